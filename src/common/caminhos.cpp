// SPDX-License-Identifier: AGPL-3.0-or-later
#include "common/caminhos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace corvinel {

namespace {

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

QString pasta_de(const QString& caminho) {
  const QString p = QFileInfo(caminho).path();
  return p.isEmpty() ? QStringLiteral(".") : p;
}

QString nome_de(const QString& caminho) { return QFileInfo(caminho).fileName(); }

bool existe(const QString& caminho) {
  struct stat st {};
  return !caminho.isEmpty() && ::lstat(caminho_nativo(caminho).constData(), &st) == 0;
}

bool e_pasta(const QString& caminho) {
  struct stat st {};
  return !caminho.isEmpty() && ::stat(caminho_nativo(caminho).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool e_pasta_local(const QString& texto) { return e_pasta(texto); }

Resultado<QStringList> listar_pasta(const QString& pasta) {
  DIR* d = ::opendir(caminho_nativo(pasta.isEmpty() ? QStringLiteral(".") : pasta).constData());
  if (d == nullptr) return Erro::sistema(errno);
  QStringList nomes;
  for (;;) {
    errno = 0;
    const struct dirent* e = ::readdir(d);
    if (e == nullptr) break;
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      nomes << caminho_de_bytes(QByteArray(e->d_name));
  }
  const int erro = errno;
  ::closedir(d);
  if (erro != 0) return Erro::sistema(erro);
  return nomes;
}

}  // namespace corvinel
