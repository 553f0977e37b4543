// SPDX-License-Identifier: AGPL-3.0-or-later
#include "runs/trinco_origem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <utility>

#include "common/ficheiros.h"

namespace corvinel {

namespace {

// A folder only this user can write, made when missing; empty when that fails. In a shared /tmp
// someone else may have made it first, or put a link there.
QString pasta_privada(const QString& caminho) {
  if (criar_pasta_privada(caminho)) return {};
  struct stat st {};
  if (::lstat(caminho_nativo(caminho).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return {};
  return caminho;
}

}  // namespace

QString texto_origem_ocupada(const QString& origem, qint64 pid) {
  return QStringLiteral(
             "A pasta de origem \"%1\" já está a ser processada por outra execução "
             "(processo %2).\nAguarde que essa execução termine e tente de novo.")
      .arg(origem)
      .arg(pid);
}

ErroOrigemOcupada::ErroOrigemOcupada(QString origem, qint64 pid)
    : std::runtime_error("pasta de origem ocupada"), origem_(std::move(origem)), pid_(pid) {}

QString TrincoOrigem::pasta_trincos() {
  // XDG_RUNTIME_DIR is the user's own, and emptied at logout and reboot. A job started by cron has
  // no XDG_RUNTIME_DIR, yet must see the locks of a window open in the user's session, which live
  // in the session's /run/user/<uid>.
  QString runtime = caminho_de_bytes(qgetenv("XDG_RUNTIME_DIR"));
  if (runtime.isEmpty()) runtime = QStringLiteral("/run/user/%1").arg(::getuid());
  if (e_pasta(runtime)) {
    QString p = pasta_privada(QDir(runtime).filePath(QStringLiteral("corvinel")));
    if (!p.isEmpty()) return p;
  }
  return pasta_privada(QDir(QDir::tempPath()).filePath(QStringLiteral("corvinel-%1").arg(::getuid())));
}

QString TrincoOrigem::caminho_trinco(const QString& origem, const QString& pasta) {
  const QFileInfo info(origem);
  const QString chave = !origem.isEmpty() && info.isDir()
                            ? QStringLiteral("local:") + info.canonicalFilePath()
                            : QStringLiteral("drive:") + origem;
  const QByteArray resumo =
      QCryptographicHash::hash(chave.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
  return QDir(pasta).filePath(QStringLiteral("origem-") + QString::fromLatin1(resumo) +
                              QStringLiteral(".lock"));
}

TrincoOrigem::TrincoOrigem(const QString& origem, const QString& pasta) {
  const QString onde = pasta.isEmpty() ? pasta_trincos() : pasta;
  if (onde.isEmpty())
    throw ErroTrinco(QStringLiteral("Não foi possível criar a pasta dos trincos de execução."));
  caminho_ = caminho_trinco(origem, onde);
  trinco_ = std::make_unique<QLockFile>(caminho_);
  trinco_->setStaleLockTime(0);  // only a holder that is gone frees it (see the header)
  if (trinco_->tryLock(0)) return;
  if (trinco_->error() == QLockFile::LockFailedError) {
    qint64 pid = 0;
    QString maquina, programa;
    trinco_->getLockInfo(&pid, &maquina, &programa);
    throw ErroOrigemOcupada(origem, pid);
  }
  throw ErroTrinco(QStringLiteral("Não foi possível criar o trinco %1.").arg(caminho_));
}

TrincoOrigem::~TrincoOrigem() = default;  // QLockFile unlocks and removes the file

}  // namespace corvinel
