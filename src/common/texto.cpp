// SPDX-License-Identifier: AGPL-3.0-or-later
#include "texto.h"

#include <QStringDecoder>

namespace corvinel {

bool e_espaco(char32_t c) {
  if (c >= 0x09 && c <= 0x0D) return true;
  if (c >= 0x1C && c <= 0x20) return true;  // file/group/record/unit separators count as space too
  if (c == 0x85 || c == 0xA0) return true;
  return QChar::isSpace(c);
}

static bool e_espaco_em(const QString& s, qsizetype i) { return e_espaco(s.at(i).unicode()); }

QString aparar(const QString& texto) {
  // No white space lies outside the Basic Multilingual Plane, so UTF-16 units suffice.
  qsizetype inicio = 0;
  qsizetype fim = texto.size();
  while (inicio < fim && e_espaco_em(texto, inicio)) ++inicio;
  while (fim > inicio && e_espaco_em(texto, fim - 1)) --fim;
  return texto.mid(inicio, fim - inicio);
}

QString colapsar_espacos(const QString& texto, const QString& substituto) {
  QString out;
  out.reserve(texto.size());
  bool em_espaco = false;
  for (qsizetype i = 0; i < texto.size(); ++i) {
    if (e_espaco_em(texto, i)) {
      if (!em_espaco) out += substituto;
      em_espaco = true;
    } else {
      out += texto.at(i);
      em_espaco = false;
    }
  }
  return out;
}

QString utf8_descartando_invalidos(const QByteArray& bytes) {
  // Walk the bytes by hand: Qt's decoder replaces bad sequences with U+FFFD, and a real U+FFFD
  // in the input must survive while invalid bytes vanish.
  QString out;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  qsizetype i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    int len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b < 0x80) {
      out += QChar(b);
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
      min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
      min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
      min = 0x10000;
    } else {
      ++i;  // stray continuation byte or invalid lead byte
      continue;
    }
    qsizetype j = 1;
    for (; j < len && i + j < n; ++j) {
      const unsigned char c = p[i + j];
      if ((c & 0xC0) != 0x80) break;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (j < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      i += (j > 0 ? j : 1);  // drop the maximal invalid prefix, resume at the byte that broke it
      continue;
    }
    const char32_t u[1] = {cp};
    out += QString::fromUcs4(u, 1);
    i += len;
  }
  return out;
}

QString utf8_de_valor(const std::string& bytes) {
  QStringDecoder dec(QStringDecoder::Utf8,
                     QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  return dec.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::optional<QString> utf8_estrito(const QByteArray& bytes) {
  QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = dec.decode(bytes);
  if (dec.hasError()) return std::nullopt;
  return s;
}

}  // namespace corvinel
