#include "sistema_ficheiros.h"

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
  if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP) return erro_de(e);

  // A file system without RENAME_NOREPLACE: link(2) also refuses a name that is taken.
  if (::link(o.constData(), d.constData()) == 0) {
    if (::unlink(o.constData()) == 0) return std::nullopt;
    const int e2 = errno;
    ::unlink(d.constData());
    return erro_de(e2);
  }
  const int e3 = errno;
  if (e3 == EEXIST) return nome_ocupado();
  if (e3 != EPERM && e3 != EOPNOTSUPP && e3 != EMLINK && e3 != EXDEV) return erro_de(e3);
  // No hard links either (FAT and the like): test, then rename.
  struct stat st {};
  if (::lstat(d.constData(), &st) == 0) return nome_ocupado();
  if (::rename(o.constData(), d.constData()) == 0) return std::nullopt;
  return erro_de(errno);
}

namespace {

// Copies into a fresh temporary file in `destino`'s folder and renames it over `destino`.
Erro copiar_substituindo(const QString& origem, const QString& destino) {
  Descritor entrada(::open(nativo(origem).constData(), O_RDONLY | O_CLOEXEC));
  if (entrada.get() < 0) return erro_de(errno);
  struct stat st {};
  if (::fstat(entrada.get(), &st) != 0) return erro_de(errno);
  if (!S_ISREG(st.st_mode)) return erro_de(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);

  QByteArray modelo = nativo(juntar_caminho(pasta_de(destino), QStringLiteral(".corvinel-XXXXXX")));
  Descritor saida(::mkostemp(modelo.data(), O_CLOEXEC));
  if (saida.get() < 0) return erro_de(errno);
  const QByteArray temporario = modelo;

  auto falhar = [&](int numero) -> std::optional<QString> {
    if (saida.get() >= 0) saida.fechar();
    ::unlink(temporario.constData());
    return erro_de(numero);
  };

  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(entrada.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return falhar(errno);
    }
    if (n == 0) break;
    if (!escrever_tudo(saida.get(), buffer.data(), n)) return falhar(errno);
  }
  if (::fchmod(saida.get(), st.st_mode & 07777) != 0) return falhar(errno);
  const struct timespec tempos[2] = {st.st_atim, st.st_mtim};
  if (::futimens(saida.get(), tempos) != 0) return falhar(errno);
  // On disk before it replaces anything (and, for a move, before the source goes).
  if (::fsync(saida.get()) != 0) return falhar(errno);
  if (saida.fechar() != 0) return falhar(errno);
  if (::rename(temporario.constData(), nativo(destino).constData()) != 0) return falhar(errno);
  return std::nullopt;
}

}  // namespace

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
  return std::nullopt;
}

}  // namespace corvinel
