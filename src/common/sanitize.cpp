// SPDX-License-Identifier: AGPL-3.0-or-later
#include "sanitize.h"

#include "texto.h"

namespace corvinel {

namespace {

// Control characters that are not white space, and the bidirectional controls. A NUL cuts a
// name short at the system call (the ".pdf" is lost), escape sequences reach terminals, and a
// right-to-left override makes "x\u202Efdp.exe" read as "xexe.pdf". Control characters that
// are white space (tab, line breaks, the separators U+001C to U+001F, U+0085) are left to the
// white-space step, which turns them into "_" like any other gap between words.
bool e_controlo_a_remover(char16_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return !e_espaco(c);
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

QString sanitize_filename(const QString& texto) {
  // Removed before the other steps, so that a control character between two gaps cannot keep
  // them apart, nor one at an end keep white space from being trimmed.
  QString s;
  s.reserve(texto.size());
  for (QChar c : texto)
    if (!e_controlo_a_remover(c.unicode())) s += c;

  s = aparar(s);
  s.replace(QChar(0x00A0), QLatin1Char(' '));
  s.replace(QLatin1Char('/'), QLatin1Char('_'));
  s.replace(QLatin1Char('\\'), QLatin1Char('_'));
  s.replace(QLatin1Char('|'), QLatin1Char('_'));
  s.replace(QLatin1Char(':'), QLatin1Char(' '));
  s = colapsar_espacos(s, QStringLiteral("_"));

  static const QString proibidos = QStringLiteral("\\/*?:\"<>|");
  QString out;
  out.reserve(s.size());
  bool em_corrida = false;
  for (QChar c : s) {
    if (proibidos.contains(c)) {
      if (!em_corrida) out += QLatin1Char('_');
      em_corrida = true;
    } else {
      out += c;
      em_corrida = false;
    }
  }
  return nome_portavel(out);
}

namespace {

constexpr qsizetype kMaximoBytes = 255;  // a name on Linux; FAT's 255 UTF-16 units follow
constexpr qsizetype kMaximoExtensao = 16;

bool proibido_em_windows(char16_t c) {
  return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'/' || c == u'\\' ||
         c == u'|' || c == u'?' || c == u'*';
}

// Cut to the byte limit, taking whole characters from before the extension.
QString cortar(const QString& nome) {
  if (nome.toUtf8().size() <= kMaximoBytes) return nome;
  const qsizetype ponto = nome.lastIndexOf(QLatin1Char('.'));
  const QString extensao = ponto > 0 && nome.size() - ponto <= kMaximoExtensao ? nome.mid(ponto) : QString();
  QString tronco = nome.left(nome.size() - extensao.size());
  const qsizetype limite = kMaximoBytes - extensao.toUtf8().size();
  while (!tronco.isEmpty() && tronco.toUtf8().size() > limite)
    tronco.chop(tronco.size() >= 2 && tronco.back().isLowSurrogate() ? 2 : 1);
  return tronco + extensao;
}

bool reservado(const QString& nome) {
  QString tronco = nome.left(nome.indexOf(QLatin1Char('.')));
  while (tronco.endsWith(QLatin1Char(' '))) tronco.chop(1);
  tronco = tronco.toUpper();
  if (tronco == u"CON" || tronco == u"PRN" || tronco == u"AUX" || tronco == u"NUL") return true;
  return tronco.size() == 4 && (tronco.startsWith(u"COM") || tronco.startsWith(u"LPT")) &&
         tronco[3] >= QLatin1Char('1') && tronco[3] <= QLatin1Char('9');
}

}  // namespace

QString nome_portavel(const QString& nome) {
  if (nome.isEmpty()) return nome;
  QString s = nome;
  for (QChar& c : s)
    if (proibido_em_windows(c.unicode())) c = QLatin1Char('_');
  s = cortar(s);
  while (s.endsWith(QLatin1Char('.')) || s.endsWith(QLatin1Char(' '))) s.chop(1);
  if (s.isEmpty()) return QStringLiteral("_");
  if (reservado(s)) s.prepend(QLatin1Char('_'));
  return s;
}

}  // namespace corvinel
