// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Invoice pages as bad scans and photographs make them: one fiscal QR code on a 200 dpi grey picture
// of the page, spoilt in one way or several. Deterministic: a kind and a seed give the same page on
// every machine. The spoiling stays within what a person can still read as a code.
#include <QByteArray>
#include <cstdint>
#include <vector>

#include "support/fixtures_pdf.h"

namespace corvinel::teste {

enum class Degradacao {
  desfocada,
  ruido,
  sal_e_pimenta,
  pouco_contraste,
  jpeg,
  rodada,
  perspetiva,
  a_150_dpi,
  vinco,
  mancha,
  luz_desigual,
  combinada,  // two of the above together, chosen by the seed
};

std::vector<Degradacao> todas_as_degradacoes();
const char* nome_degradacao(Degradacao d);

// A page holding `dados` as a QR code of 30 mm (the least the tax authority allows) near the bottom right, spoilt by `tipo`; `dados` empty:
// the same page without any code.
PaginaFixture pagina_degradada(const QByteArray& dados, Degradacao tipo, std::uint32_t semente);

}  // namespace corvinel::teste
