// SPDX-License-Identifier: AGPL-3.0-or-later
#include "common/temporario.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <QStringBuilder>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "common/metadados.h"

namespace corvinel {

namespace {

constexpr char kPrefixo[] = ".corvinel-tmp-";
constexpr int kTentativas = 100;

}  // namespace

QByteArray nome_maquina() {
  char buffer[256] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return QByteArrayLiteral("local");
  QByteArray r;
  for (const char* c = buffer; *c != 0 && r.size() < 32; ++c)
    if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '-')
      r += *c;
  return r.isEmpty() ? QByteArrayLiteral("local") : r;
}

bool processo_terminado(qint64 pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

namespace {

// `pasta` ending in one separator, "./" for the current folder.
QByteArray com_barra(const QByteArray& pasta) {
  if (pasta.isEmpty()) return QByteArrayLiteral("./");
  return pasta.endsWith('/') ? pasta : QByteArray(pasta + '/');
}

QByteArray pasta_de(const QByteArray& caminho) {
  const qsizetype barra = caminho.lastIndexOf('/');
  if (barra < 0) return QByteArrayLiteral(".");
  return barra == 0 ? QByteArrayLiteral("/") : caminho.left(barra);
}

QByteArray nome_novo(const QByteArray& pasta) {
  QByteArray nome = com_barra(pasta);
  nome += prefixo_temporario(::getpid());
  nome += QByteArray::number(QRandomGenerator::global()->generate64(), 36);
  return nome;
}

// Whether an unnamed file could not be named for a reason a named one avoids.
bool sem_nome_impossivel(int numero) {
  return metadado_recusado(numero) || numero == ENOENT || numero == EMLINK || numero == EXDEV ||
         numero == EACCES;
}

// Whether the temporary file `nome` in the open folder `pasta` was left by a process of this
// machine that is gone, and no one holds its lock.
bool abandonado(int pasta, const char* nome, const QByteArray& maquina) {
  const QByteArray resto = QByteArray(nome).mid(qsizetype(sizeof kPrefixo) - 1);
  if (!resto.startsWith(QByteArray(maquina + '-'))) return false;
  const QByteArray depois = resto.mid(maquina.size() + 1);
  const qsizetype hifen = depois.indexOf('-');
  bool ok = false;
  const qint64 pid = depois.left(hifen).toLongLong(&ok);
  if (hifen <= 0 || !ok || pid <= 0 || pid == ::getpid()) return false;
  if (!processo_terminado(pid)) return false;
  const Descritor fd(::openat(pasta, nome, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

}  // namespace

QByteArray prefixo_temporario(qint64 pid) {
  QByteArray r(kPrefixo);
  r += nome_maquina();
  r += '-';
  r += QByteArray::number(pid);
  r += '-';
  return r;
}

Temporario::~Temporario() { descartar(); }

void Temporario::descartar() {
  fd_ = Descritor();
  if (!nome_.isEmpty()) ::unlink(nome_.constData());
  nome_.clear();
}

int Temporario::abrir(const QByteArray& pasta, mode_t modo, bool sem_nome) {
  descartar();
  if (sem_nome) {
    fd_ = Descritor(::open(com_barra(pasta).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, modo));
    if (fd_) return 0;
  }
  for (int i = 0; i < kTentativas; ++i) {
    const QByteArray nome = nome_novo(pasta);
    fd_ = Descritor(::open(nome.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, modo));
    if (fd_) {
      nome_ = nome;
      (void)::flock(fd_.get(), LOCK_EX | LOCK_NB);  // a file system without locks still has the pid
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int Temporario::nomear(const QByteArray& destino) {
  const QByteArray proc = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd_.get());
  if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, destino.constData(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != EEXIST) return errno;
  // The name is held: linked under a temporary name, which then replaces it in one step.
  (void)::flock(fd_.get(), LOCK_EX | LOCK_NB);
  for (int i = 0; i < kTentativas; ++i) {
    const QByteArray nome = nome_novo(pasta_de(destino));
    if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, nome.constData(), AT_SYMLINK_FOLLOW) == 0) {
      nome_ = nome;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int Temporario::colocar(const QByteArray& destino, bool* sem_nome_falhou) {
  if (::fsync(fd_.get()) != 0) return errno;
  // Unnamed, it is linked straight under the final name when that is free.
  const bool direto = nome_.isEmpty();
  if (direto) {
    if (const int e = nomear(destino)) {
      if (sem_nome_falhou) *sem_nome_falhou = sem_nome_impossivel(e);
      return e;
    }
  }
  if (fd_.fechar() != 0) return errno;
  if (!nome_.isEmpty()) {
    if (::rename(nome_.constData(), destino.constData()) != 0) return errno;
    nome_.clear();
  }
  return fsync_pasta_possivel(pasta_de(destino).constData());
}

int limpar_temporarios(const QByteArray& pasta) {
  Descritor fd(::open(com_barra(pasta).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return 0;
  DIR* d = ::fdopendir(fd.get());
  if (d == nullptr) return 0;
  const int pasta_fd = fd.soltar();  // closedir closes it
  const QByteArray maquina = nome_maquina();
  int removidos = 0;
  while (const struct dirent* e = ::readdir(d)) {
    if (std::strncmp(e->d_name, kPrefixo, sizeof kPrefixo - 1) != 0) continue;
    if (abandonado(pasta_fd, e->d_name, maquina) && ::unlinkat(pasta_fd, e->d_name, 0) == 0) ++removidos;
  }
  ::closedir(d);
  return removidos;
}

}  // namespace corvinel
