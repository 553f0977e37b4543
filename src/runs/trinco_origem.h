// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// One run per origin folder at a time on this machine: a run holds the lock of its origin
// folder from its start checks to its summary, whichever program started it (the window or
// the command line).
//
// The lock is a QLockFile named after a hash of the origin (a local folder by its canonical
// path, a Drive folder by its id) in the user's runtime folder, owner-only: $XDG_RUNTIME_DIR/corvinel,
// else /run/user/<uid>/corvinel (where a job started by cron meets a window of the user's session),
// else <system temp>/corvinel-<uid>. A lock left by a process that is gone (a crash, a kill, a
// reboot) is taken over at once: QLockFile checks the holder's process id and
// name. There is no age limit: a live run may wait for hours at a question and keeps its lock.
#include <QString>
#include <memory>
#include <stdexcept>

class QLockFile;

namespace corvinel {

// "A pasta de origem ... já está a ser processada por outra execução (processo N)." and what to do.
QString texto_origem_ocupada(const QString& origem, qint64 pid);

// Another run holds the origin folder. The command line maps it to exit status 2.
class ErroOrigemOcupada : public std::runtime_error {
 public:
  ErroOrigemOcupada(QString origem, qint64 pid);
  const QString& origem() const { return origem_; }
  qint64 pid() const { return pid_; }

 private:
  QString origem_;
  qint64 pid_;
};

// The lock could not be made at all (the runtime folder cannot be written, say).
class ErroTrinco : public std::runtime_error {
 public:
  explicit ErroTrinco(const QString& mensagem)
      : std::runtime_error(mensagem.toStdString()), mensagem_(mensagem) {}
  const QString& mensagem() const { return mensagem_; }

 private:
  QString mensagem_;
};

class TrincoOrigem {
 public:
  // Takes the lock of `origem`, a local folder path or a Drive folder id. Throws
  // ErroOrigemOcupada when a live process holds it, ErroTrinco when it cannot be made.
  // `pasta` empty: the user's runtime folder.
  explicit TrincoOrigem(const QString& origem, const QString& pasta = {});
  ~TrincoOrigem();  // released
  TrincoOrigem(const TrincoOrigem&) = delete;
  TrincoOrigem& operator=(const TrincoOrigem&) = delete;

  const QString& caminho() const { return caminho_; }

  // Where the locks live (made, owner-only, when missing).
  static QString pasta_trincos();
  // The lock file of `origem` in `pasta`: the same for every spelling of a local folder.
  static QString caminho_trinco(const QString& origem, const QString& pasta);

 private:
  QString caminho_;
  std::unique_ptr<QLockFile> trinco_;
};

}  // namespace corvinel
