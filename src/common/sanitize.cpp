#include "sanitize.h"

#include "texto.h"

namespace corvinel {

QString sanitize_filename(const QString& texto) {
  QString s = aparar(texto);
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
