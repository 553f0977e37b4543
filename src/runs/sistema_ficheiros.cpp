#include "sistema_ficheiros.h"

#include "common/metadados.h"
#include "common/temporario.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

namespace corvinel {

namespace {

QByteArray nativo(const QString& caminho) { return caminho_nativo(caminho); }

Erro erro_de(int numero) { return texto_erro_sistema(numero); }

// The text given when source and destination are one file; no errno says that.
QString texto_mesmo_ficheiro(const QString& origem, const QString& destino) {
  return QStringLiteral("'%1' e '%2' são o mesmo ficheiro").arg(origem, destino);
}

class Descritor {
 public:
  explicit Descritor(int fd = -1) : fd_(fd) {}
  ~Descritor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descritor(const Descritor&) = delete;
  Descritor& operator=(const Descritor&) = delete;
  int get() const { return fd_; }
  // Closes now, so that a late write error (NFS, full disk) is seen.
  int fechar() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

bool escrever_tudo(int fd, const char* dados, ssize_t n) {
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

// Folder of a path, "." when it has none.
QString pasta_de(const QString& caminho) {
  const QString p = QFileInfo(caminho).path();
  return p.isEmpty() ? QStringLiteral(".") : p;
}

constexpr char16_t kPrimeiroSolto = 0xDC80, kUltimoSolto = 0xDCFF;

bool e_solto(QChar c) { return c.unicode() >= kPrimeiroSolto && c.unicode() <= kUltimoSolto; }

bool continuacao(unsigned char b, unsigned char min = 0x80, unsigned char max = 0xBF) {
  return b >= min && b <= max;
}

// Length of the well-formed UTF-8 sequence at `i` (no overlong forms, no surrogates, nothing
// above U+10FFFF), or 0 when the byte there starts none.
int sequencia_utf8(const QByteArray& s, qsizetype i) {
  auto at = [&](qsizetype k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0; };
  const unsigned char b = at(i);
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return continuacao(at(i + 1)) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    const unsigned char min = b == 0xE0 ? 0xA0 : 0x80, max = b == 0xED ? 0x9F : 0xBF;
    return continuacao(at(i + 1), min, max) && continuacao(at(i + 2)) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    const unsigned char min = b == 0xF0 ? 0x90 : 0x80, max = b == 0xF4 ? 0x8F : 0xBF;
    return continuacao(at(i + 1), min, max) && continuacao(at(i + 2)) && continuacao(at(i + 3)) ? 4 : 0;
  }
  return 0;
}

}  // namespace

QString caminho_de_bytes(const QByteArray& bytes) {
  QString r;
  r.reserve(bytes.size());
  qsizetype inicio = 0, i = 0;  // [inicio, i): well-formed UTF-8 not yet converted
  while (i < bytes.size()) {
    const int n = sequencia_utf8(bytes, i);
    if (n > 0) {
      i += n;
      continue;
    }
    r += QString::fromUtf8(bytes.constData() + inicio, i - inicio);
    r += QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i])));
    inicio = ++i;
  }
  r += QString::fromUtf8(bytes.constData() + inicio, i - inicio);
  return r;
}

bool tem_bytes_soltos(const QString& caminho) {
  for (qsizetype i = 0; i < caminho.size(); ++i) {
    if (caminho[i].isHighSurrogate() && i + 1 < caminho.size() && caminho[i + 1].isLowSurrogate()) {
      ++i;  // a pair: one character above U+FFFF
      continue;
    }
    if (e_solto(caminho[i])) return true;
  }
  return false;
}

QByteArray caminho_nativo(const QString& caminho) {
  if (!tem_bytes_soltos(caminho)) return caminho.toUtf8();
  QByteArray r;
  qsizetype inicio = 0;
  for (qsizetype i = 0; i < caminho.size(); ++i) {
    if (caminho[i].isHighSurrogate() && i + 1 < caminho.size() && caminho[i + 1].isLowSurrogate()) {
      ++i;
      continue;
    }
    if (!e_solto(caminho[i])) continue;
    r += QStringView(caminho).mid(inicio, i - inicio).toUtf8();
    r += static_cast<char>(caminho[i].unicode() - 0xDC00);
    inicio = i + 1;
  }
  r += QStringView(caminho).mid(inicio).toUtf8();
  return r;
}

QString caminho_legivel(const QString& caminho) {
  if (!tem_bytes_soltos(caminho)) return caminho;
  return QString::fromUtf8(caminho_nativo(caminho));  // each stray byte becomes U+FFFD
}

QString caminho_absoluto(const QString& caminho) {
  return QDir::cleanPath(QFileInfo(caminho).absoluteFilePath());
}

QString juntar_caminho(const QString& pasta, const QString& nome) {
  if (pasta.isEmpty()) return nome;
  if (pasta.endsWith(QLatin1Char('/'))) return pasta + nome;
  return pasta + QLatin1Char('/') + nome;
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
  if (e == EEXIST) {
    struct stat st {};
    if (::stat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
  }
  return erro_de(e);
}

Erro renomear_sem_substituir(const QString& origem, const QString& destino) {
  const QByteArray o = nativo(origem);
  const QByteArray d = nativo(destino);

  // The name is held: only the file itself may hold it (a change of case on a file system that
  // ignores case), and then a plain rename does it.
  auto nome_ocupado = [&]() -> std::optional<QString> {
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
  if (const int e = t.abrir(nativo(pasta_de(destino)), 0600, sem_nome)) return erro_de(e);
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(entrada, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return erro_de(errno);
    }
    if (n == 0) break;
    if (!escrever_tudo(t.fd(), buffer.data(), n)) return erro_de(errno);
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
  if (entrada.get() < 0) return erro_de(errno);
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
  if (fd.get() < 0) return errno;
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
