// SPDX-License-Identifier: AGPL-3.0-or-later
#include "common/ficheiros.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/metadados.h"
#include "common/temporario.h"

namespace corvinel {

namespace {

QByteArray nativo(const QString& caminho) { return caminho_nativo(caminho); }

Erro erro_de(int numero) { return Erro::sistema(numero); }

// The text given when source and destination are one file; no errno says that.
QString texto_mesmo_ficheiro(const QString& origem, const QString& destino) {
  return QStringLiteral("'%1' e '%2' são o mesmo ficheiro").arg(origem, destino);
}

bool escrever_bytes(int fd, const char* dados, qint64 n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, dados, static_cast<size_t>(n));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    dados += w;
    n -= w;
  }
  return true;
}

// Why a path that exists is not read: said in the user's words, as the system's texts are.
QString tipo_recusado(mode_t modo) {
  if (S_ISDIR(modo)) return QStringLiteral("é uma pasta, não um ficheiro");
  if (S_ISFIFO(modo)) return QStringLiteral("é um canal (FIFO), não um ficheiro");
  if (S_ISCHR(modo) || S_ISBLK(modo)) return QStringLiteral("é um dispositivo, não um ficheiro");
  if (S_ISSOCK(modo)) return QStringLiteral("é um socket, não um ficheiro");
  return QStringLiteral("não é um ficheiro normal");
}

QString texto_tamanho(qint64 limite) {
  return limite >= (1 << 20) ? QStringLiteral("%1 MiB").arg(limite >> 20)
                             : QStringLiteral("%1 bytes").arg(limite);
}

// The file a write to `caminho` lands in: a link's target, when there is one.
QByteArray alvo_de(const QString& caminho) {
  QByteArray nome = nativo(caminho);
  struct stat st {};
  if (::lstat(nome.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return nome;
  char alvo[PATH_MAX];
  return ::realpath(nome.constData(), alvo) != nullptr ? QByteArray(alvo) : nome;
}

}  // namespace

Resultado<Descritor> abrir_ficheiro(const QString& caminho, int flags) {
  // Non-blocking: opening a FIFO without a writer, or a device, must not wait.
  // A file it makes (O_CREAT) is its owner's only.
  Descritor d(::open(nativo(caminho).constData(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, MODO_SO_DONO));
  if (!d) return erro_de(errno);
  struct stat info {};
  if (::fstat(d.get(), &info) != 0) return erro_de(errno);
  if (!S_ISREG(info.st_mode))
    return Erro::sistema(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, tipo_recusado(info.st_mode));
  return d;
}

Resultado<QByteArray> ler_descritor(int fd, qint64 limite) {
  const QString grande = QStringLiteral("o ficheiro tem mais de %1").arg(texto_tamanho(limite));
  struct stat info {};
  if (::fstat(fd, &info) != 0) return erro_de(errno);
  if (info.st_size > limite) return Erro::sistema(EFBIG, grande);
  // One byte beyond the limit tells a file that grew while being read.
  QByteArray dados(static_cast<qsizetype>(info.st_size) + 1, Qt::Uninitialized);
  qint64 lidos = 0;
  for (;;) {
    if (lidos == dados.size()) {
      if (lidos > limite) return Erro::sistema(EFBIG, grande);
      dados.resize(std::min<qint64>(dados.size() * 2, limite + 1));
    }
    const ssize_t n = ::pread(fd, dados.data() + lidos, static_cast<size_t>(dados.size() - lidos), lidos);
    if (n < 0) {
      if (errno == EINTR) continue;
      return erro_de(errno);
    }
    if (n == 0) break;
    lidos += n;
  }
  if (lidos > limite) return Erro::sistema(EFBIG, grande);
  dados.truncate(static_cast<qsizetype>(lidos));
  return dados;
}

Resultado<QByteArray> ler_ficheiro(const QString& caminho, qint64 limite) {
  const auto d = abrir_ficheiro(caminho, O_RDONLY);
  if (!d) return d.erro();
  return ler_descritor(d->get(), limite);
}

Erro escrever_tudo(int fd, const QByteArray& dados) {
  if (!escrever_bytes(fd, dados.constData(), dados.size())) return erro_de(errno);
  return std::nullopt;
}

Erro trancar(int fd, bool exclusivo, bool esperar) {
  const int modo = (exclusivo ? LOCK_EX : LOCK_SH) | (esperar ? 0 : LOCK_NB);
  while (::flock(fd, modo) != 0) {
    if (errno != EINTR) return erro_de(errno);
  }
  return std::nullopt;
}

bool trancado_por_outro(const QString& caminho) {
  const auto d = abrir_ficheiro(caminho, O_RDONLY);
  return d && trancar(d->get(), false, false).numero() == EWOULDBLOCK;
}

ResumoFicheiro resumo_ficheiro(const QString& caminho, QCryptographicHash::Algorithm algoritmo) {
  const auto d = abrir_ficheiro(caminho, O_RDONLY);
  if (!d) return {};
  QCryptographicHash h(algoritmo);
  std::vector<char> bloco(1 << 16);
  qint64 tamanho = 0;
  for (;;) {
    const ssize_t n = ::read(d->get(), bloco.data(), bloco.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    h.addData(QByteArrayView(bloco.data(), n));
    tamanho += n;
  }
  return {h.result(), tamanho};
}

Erro escrever_atomico(const QString& caminho, const QByteArray& dados, std::optional<mode_t> modo) {
  const QByteArray destino = alvo_de(caminho);
  // The mode of the file being replaced (group sharing, read-only), read before anything changes.
  struct stat antigo {};
  if (::stat(destino.constData(), &antigo) == 0 && S_ISREG(antigo.st_mode)) {
    if (::access(destino.constData(), W_OK) != 0) return erro_de(errno);
    if (!modo) modo = antigo.st_mode & 07777;
  }
  const QByteArray pasta = nativo(pasta_de(caminho_de_bytes(destino)));

  auto escrever = [&](bool sem_nome, bool* repetir) -> Erro {
    Temporario t;
    // Owner-only from the start when a mode is set afterwards, so that a secret is never readable
    // by others even for a moment; otherwise the usual mode of a new file.
    if (const int e = t.abrir(pasta, modo ? MODO_SO_DONO : 0666, sem_nome)) return erro_de(e);
    if (modo) {
      if (const int e = fchmod_possivel(t.fd(), *modo)) return erro_de(e);
    }
    if (!escrever_bytes(t.fd(), dados.constData(), dados.size())) return erro_de(errno);
    if (const int e = t.colocar(destino, repetir)) return erro_de(e);
    return std::nullopt;
  };
  bool repetir = false;
  Erro erro = escrever(true, &repetir);
  if (repetir) erro = escrever(false, &repetir);
  return erro;
}

Resultado<Descritor> criar_ficheiro_privado(const QString& caminho) {
  Descritor fd(::open(nativo(caminho).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, MODO_SO_DONO));
  if (!fd) return erro_de(errno);
  if (const int e = fchmod_possivel(fd.get(), MODO_SO_DONO)) return erro_de(e);
  return fd;
}

Resultado<Descritor> criar_ficheiro_novo(const QString& caminho) {
  Descritor fd(
      ::open(nativo(caminho).constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, MODO_SO_DONO));
  if (!fd) return erro_de(errno);
  // Owner-only whatever the umask; best effort where the file system keeps no modes.
  if (const int e = fchmod_possivel(fd.get(), MODO_SO_DONO)) return erro_de(e);
  return fd;
}

Erro criar_pasta_privada(const QString& caminho) {
  const QByteArray nome = nativo(caminho);
  int r = ::mkdir(nome.constData(), MODO_PASTA_SO_DONO);
  // Missing parents are made as usual; only this folder is made owner-only.
  if (r != 0 && errno == ENOENT && !criar_pastas(pasta_de(caminho)))
    r = ::mkdir(nome.constData(), MODO_PASTA_SO_DONO);
  if (r != 0 && errno != EEXIST) return erro_de(errno);
  struct stat info {};
  if (::stat(nome.constData(), &info) != 0) return erro_de(errno);
  // Something else holds the name: said as mkdir says it, like criar_pastas.
  if (!S_ISDIR(info.st_mode)) return erro_de(EEXIST);
  // An older version made temp readable by everyone, and the office's invoices pass through it.
  if ((info.st_mode & 07777) != MODO_PASTA_SO_DONO) {
    if (const int e = chmod_possivel(nome.constData(), MODO_PASTA_SO_DONO)) return erro_de(e);
  }
  return std::nullopt;
}

Erro criar_pastas(const QString& caminho) {
  const QByteArray p = nativo(caminho);
  if (::mkdir(p.constData(), 0777) == 0) return std::nullopt;
  int e = errno;
  if (e == ENOENT) {
    const QString pai = QFileInfo(caminho).path();
    if (!caminho.isEmpty() && pai != caminho && pai != QStringLiteral(".")) {
      if (auto erro = criar_pastas(pai)) return erro;
      if (::mkdir(p.constData(), 0777) == 0) return std::nullopt;
      e = errno;
    }
  }
  if (e == EEXIST && e_pasta(caminho)) return std::nullopt;
  return erro_de(e);
}

Erro criar_pasta(const QString& caminho) {
  if (::mkdir(nativo(caminho).constData(), 0777) == 0) return std::nullopt;
  return erro_de(errno);
}

Erro remover_pasta_vazia(const QString& caminho) {
  if (::rmdir(nativo(caminho).constData()) == 0) return std::nullopt;
  // Some systems say EEXIST for a folder that is not empty.
  return erro_de(errno == EEXIST ? ENOTEMPTY : errno);
}

Erro apagar_arvore(const QString& caminho) {
  struct stat st {};
  if (::lstat(nativo(caminho).constData(), &st) != 0) return erro_de(errno);
  if (!S_ISDIR(st.st_mode)) return ::unlink(nativo(caminho).constData()) == 0 ? Erro() : erro_de(errno);
  const auto nomes = listar_pasta(caminho);
  if (!nomes) return nomes.erro();
  for (const QString& nome : *nomes)
    if (Erro erro = apagar_arvore(juntar_caminho(caminho, nome))) return erro;
  return remover_pasta_vazia(caminho);
}

bool mesmo_ficheiro(const QString& a, const QString& b) {
  if (caminho_absoluto(a) == caminho_absoluto(b)) return true;
  struct stat sa {
  }, sb{};
  if (::stat(nativo(a).constData(), &sa) != 0 || ::stat(nativo(b).constData(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Erro erro_se_nao_ficheiro(const QString& caminho) {
  struct stat st {};
  if (::stat(nativo(caminho).constData(), &st) != 0) return erro_de(errno);
  if (S_ISREG(st.st_mode)) return std::nullopt;
  return erro_de(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
}

Erro renomear_sem_substituir(const QString& origem, const QString& destino) {
  const QByteArray o = nativo(origem);
  const QByteArray d = nativo(destino);

  // The name is held: only the file itself may hold it (a change of case on a file system that
  // ignores case), and then a plain rename does it.
  auto nome_ocupado = [&]() -> Erro {
    struct stat st {};
    if (mesmo_ficheiro(origem, destino) && ::stat(o.constData(), &st) == 0 && st.st_nlink == 1) {
      if (::rename(o.constData(), d.constData()) == 0) return std::nullopt;
      return erro_de(errno);
    }
    return erro_de(EEXIST);
  };

  if (::renameat2(AT_FDCWD, o.constData(), AT_FDCWD, d.constData(), RENAME_NOREPLACE) == 0)
    return std::nullopt;
  const int e = errno;
  if (e == EEXIST) return nome_ocupado();
  if (!metadado_recusado(e)) return erro_de(e);

  // A file system without RENAME_NOREPLACE: link(2) also refuses a name that is taken.
  if (::link(o.constData(), d.constData()) == 0) {
    if (::unlink(o.constData()) == 0) return std::nullopt;
    const int e2 = errno;
    ::unlink(d.constData());
    return erro_de(e2);
  }
  const int e3 = errno;
  if (e3 == EEXIST) return nome_ocupado();
  if (!metadado_recusado(e3) && e3 != EMLINK && e3 != EXDEV) return erro_de(e3);
  // No hard links either (FAT and the like): test, then rename.
  struct stat st {};
  if (::lstat(d.constData(), &st) == 0) return nome_ocupado();
  if (::rename(o.constData(), d.constData()) == 0) return std::nullopt;
  return erro_de(errno);
}

namespace {

// Copies `entrada` (at its start) into a fresh temporary file in `destino`'s folder and puts it
// in place of `destino`. `sem_nome` says whether to try O_TMPFILE first; `*repetir` is set when
// the unnamed copy could not be named and the copy should be made again under a name.
Erro copiar_para(int entrada, const struct stat& st, const QString& destino, bool sem_nome, bool* repetir) {
  Temporario t;
  if (const int e = t.abrir(nativo(pasta_de(destino)), MODO_SO_DONO, sem_nome)) return erro_de(e);
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(entrada, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return erro_de(errno);
    }
    if (n == 0) break;
    if (!escrever_bytes(t.fd(), buffer.data(), n)) return erro_de(errno);
  }
  if (const int e = fchmod_possivel(t.fd(), st.st_mode & 07777)) return erro_de(e);
  const struct timespec tempos[2] = {st.st_atim, st.st_mtim};
  if (const int e = futimens_possivel(t.fd(), tempos)) return erro_de(e);
  // On disk before it replaces anything (and, for a move, before the source goes).
  if (const int e = t.colocar(nativo(destino), repetir)) return erro_de(e);
  return std::nullopt;
}

// Copies into a fresh temporary file in `destino`'s folder and puts it in place of `destino`.
Erro copiar_substituindo(const QString& origem, const QString& destino) {
  Descritor entrada(::open(nativo(origem).constData(), O_RDONLY | O_CLOEXEC));
  if (!entrada) return erro_de(errno);
  struct stat st {};
  if (::fstat(entrada.get(), &st) != 0) return erro_de(errno);
  if (!S_ISREG(st.st_mode)) return erro_de(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  bool repetir = false;
  Erro erro = copiar_para(entrada.get(), st, destino, true, &repetir);
  if (!repetir) return erro;
  if (::lseek(entrada.get(), 0, SEEK_SET) != 0) return erro_de(errno);
  return copiar_para(entrada.get(), st, destino, false, &repetir);
}

}  // namespace

int erro_pasta_inacessivel(const QString& pasta, dev_t dispositivo) {
  const Descritor fd(::open(nativo(pasta).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return errno;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (st.st_dev != dispositivo) return ENODEV;
  const int copia = ::dup(fd.get());
  DIR* d = copia < 0 ? nullptr : ::fdopendir(copia);
  if (d == nullptr) {
    const int e = errno;
    if (copia >= 0) ::close(copia);
    return e;
  }
  errno = 0;
  const int erro = ::readdir(d) == nullptr ? errno : 0;
  ::closedir(d);
  return erro;
}

int limpar_temporarios(const QString& pasta) { return limpar_temporarios(nativo(pasta)); }

Erro copiar_ficheiro(const QString& origem, const QString& destino) {
  if (mesmo_ficheiro(origem, destino)) return texto_mesmo_ficheiro(origem, destino);
  return copiar_substituindo(origem, destino);
}

Erro mover_ficheiro(const QString& origem, const QString& destino) {
  if (mesmo_ficheiro(origem, destino)) return texto_mesmo_ficheiro(origem, destino);
  if (auto erro = erro_se_nao_ficheiro(origem)) return erro;
  const QByteArray o = nativo(origem);
  if (::rename(o.constData(), nativo(destino).constData()) == 0) return std::nullopt;
  if (errno != EXDEV) return erro_de(errno);

  // Across volumes. The source must be removable afterwards, or the move would end as a copy.
  if (::faccessat(AT_FDCWD, nativo(pasta_de(origem)).constData(), W_OK | X_OK, AT_EACCESS) != 0)
    return erro_de(errno);
  if (auto erro = copiar_substituindo(origem, destino)) return erro;
  if (::unlink(o.constData()) != 0) return erro_de(errno);
  if (const int e = fsync_pasta_possivel(nativo(pasta_de(origem)).constData())) return erro_de(e);
  return std::nullopt;
}

}  // namespace corvinel
