// SPDX-License-Identifier: AGPL-3.0-or-later
#include "common/nif.h"

#include <algorithm>

#include "common/texto.h"

namespace corvinel {

namespace {

bool so_algarismos_ascii(const QString& s) {
  return std::ranges::all_of(s, [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The leading digits given to a kind of holder: people (1-3, 45 non-resident), companies (5),
// public bodies (6), undivided estates, funds and other special cases (70-72, 74, 75, 77, 79),
// sole traders (8), condominiums and irregular companies (90, 91), non-residents without an
// establishment (98) and civil partnerships (99).
bool prefixo_atribuido(const QString& nif) {
  const char16_t a = nif.at(0).unicode();
  const char16_t b = nif.at(1).unicode();
  switch (a) {
    case u'1':
    case u'2':
    case u'3':
    case u'5':
    case u'6':
    case u'8': return true;
    case u'4': return b == u'5';
    case u'7': return b == u'0' || b == u'1' || b == u'2' || b == u'4' || b == u'5' || b == u'7' || b == u'9';
    case u'9': return b == u'0' || b == u'1' || b == u'8' || b == u'9';
    default: return false;
  }
}

int digito_controlo(const QString& nif) {
  int soma = 0;
  for (int i = 0; i < 8; ++i) soma += (nif.at(i).unicode() - u'0') * (9 - i);
  const int resto = soma % 11;
  return resto < 2 ? 0 : 11 - resto;
}

}  // namespace

std::optional<FalhaNif> falha_nif(const QString& nif) {
  if (nif.size() != 9 || !so_algarismos_ascii(nif)) return FalhaNif::algarismos;
  if (!prefixo_atribuido(nif)) return FalhaNif::prefixo;
  if (digito_controlo(nif) != nif.at(8).unicode() - u'0') return FalhaNif::digito_controlo;
  return std::nullopt;
}

QString motivo_nif(FalhaNif falha, const QString& nif) {
  switch (falha) {
    case FalhaNif::algarismos: return QStringLiteral("não tem 9 algarismos");
    case FalhaNif::prefixo:
      // Only 0 is refused by its first digit alone; 4, 7 and 9 by the two first.
      return QStringLiteral("nenhum NIF começa por %1").arg(nif.left(nif.startsWith(u'0') ? 1 : 2));
    case FalhaNif::digito_controlo: return QStringLiteral("o dígito de controlo não confere");
  }
  return {};
}

QString normalizar_nif(const QString& texto) {
  QString r;
  for (const QChar c : aparar(texto))
    if (c != u' ' && c != u'.' && c != u'-' && !e_espaco(c.unicode())) r += c;
  if (r.startsWith(QLatin1String("PT"), Qt::CaseInsensitive)) r.remove(0, 2);
  return r;
}

}  // namespace corvinel
