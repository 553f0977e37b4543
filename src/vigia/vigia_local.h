// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Watching one local folder for PDFs that arrive in it, and handing each out once it is complete.
//
// Woken by inotify where the file system delivers events (a name made, renamed in, closed after
// writing, deleted) and by a rescan of the whole folder every `intervalo`, for where it does not
// (network shares and FUSE mounts often deliver none, or only this machine's). A file is complete
// when its size and modification time have stayed the same for `estabilidade`, no process of this
// machine has it open for writing (as far as /proc shows), and it is a whole PDF. Until then it is
// never read; a file that stays broken is reported once and looked at again only when it changes.
// Files are looked at a tenth of the delay after the first of them is due, so that those dropped
// together are handed out together.
//
// Idle, nothing runs but the rescan: the stability timer is armed only while a file is waiting.
// What is remembered is bounded by the folder's contents: a file that leaves the folder is
// forgotten (a few thousand of the latest are kept by their inode, so that a file renamed inside
// the folder, as the rename action does, is not taken for a new one).
#include <sys/types.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "common/erro.h"

class QSocketNotifier;
class QTimer;

namespace corvinel {

struct OpcoesVigiaLocal {
  std::chrono::milliseconds intervalo{30'000};    // between rescans of the whole folder
  std::chrono::milliseconds estabilidade{5'000};  // size and time unchanged this long
  bool inotify = true;                            // false: rescans only (as on a share without events)
  bool ver_escritores = true;                     // false: /proc is not looked at
};

class VigiaLocal : public QObject {
  Q_OBJECT

 public:
  VigiaLocal(QString pasta, OpcoesVigiaLocal opcoes = {}, QObject* pai = nullptr);
  ~VigiaLocal() override;
  VigiaLocal(const VigiaLocal&) = delete;
  VigiaLocal& operator=(const VigiaLocal&) = delete;

  // Starts watching: the files already in the folder are looked at first (they too must be
  // stable). A folder that cannot be listed is reported (pasta_inacessivel) and tried again at
  // every rescan.
  void iniciar();
  void parar();

  // Hands files out again (a batch that failed for a reason that was not theirs): looked at once
  // more at the next check, which comes at once.
  void devolver(const QStringList& caminhos);

  const QString& pasta() const { return pasta_; }
  // What is remembered now: the names in the folder that were looked at, and how many of them wait
  // to be stable. For checks of memory and idleness.
  std::size_t entradas() const;
  std::size_t pendentes() const;
  bool a_espera() const;  // the stability timer is armed

 signals:
  // Emitted from the event loop once the watcher's own state is settled. A receiver that runs a
  // nested event loop (a run does) may get further signals meanwhile: it queues them rather than
  // start a second run inside the first.
  //
  // Complete files, each handed out once (until it changes or is given back), by full path.
  void prontos(const QStringList& caminhos);
  // A file that is not a whole PDF once stable: reported once, until it changes.
  void avariado(const QString& caminho, const QString& motivo);
  // The folder cannot be listed (gone, unmounted, no permission); said once until it can again.
  void pasta_inacessivel(const QString& motivo);
  void pasta_acessivel();

 private:
  enum class Estado { Pendente, Entregue, Avariado };
  struct Assinatura {
    dev_t dispositivo = 0;
    ino_t inode = 0;
    off_t tamanho = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const Assinatura&) const = default;
  };
  struct Entrada {
    Assinatura assinatura;
    Estado estado = Estado::Pendente;
    std::chrono::steady_clock::time_point desde;  // since when the signature has been the same
  };

  void ler_eventos();
  void armar_inotify();
  void reexaminar();
  void tocar(const QString& nome);
  void esquecer(const QString& nome);
  void verificar();
  void agendar();
  QString caminho(const QString& nome) const;

  QString pasta_;
  OpcoesVigiaLocal opcoes_;
  std::map<QString, Entrada> entradas_;
  // Files that left recently (delivered or broken), by device and inode, oldest first in the
  // queue: a name that appears with the same signature is the same file renamed.
  std::map<std::pair<dev_t, ino_t>, std::pair<Assinatura, Estado>> saidos_;
  std::deque<std::pair<dev_t, ino_t>> ordem_saidos_;
  int inotify_ = -1;
  int vigia_ = -1;
  std::unique_ptr<QSocketNotifier> notificador_;
  QTimer* reexame_ = nullptr;
  QTimer* estabilidade_ = nullptr;
  Erro falha_pasta_;  // set while the folder cannot be listed
};

}  // namespace corvinel
