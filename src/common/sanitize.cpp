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
  return out;
}

}  // namespace corvinel
