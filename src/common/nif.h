// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Portuguese tax numbers (NIF): nine digits, the first ones saying what kind of holder it is, the
// last a check digit over the other eight. Shared by the checks of fiscal records and by the client
// registry's dialog.
#include <QString>
#include <optional>

namespace corvinel {

// The consumer without a tax number, as invoices name a buyer who gave none.
inline constexpr const char* NIF_CONSUMIDOR_FINAL = "999999990";

enum class FalhaNif {
  algarismos,       // not nine digits
  prefixo,          // no kind of holder starts so
  digito_controlo,  // the last digit is not the check digit of the others
};

// Why `nif` is not a valid NIF; nothing when it is. Only nine ASCII digits can be one: spaces and
// a country prefix make it invalid here (see normalizar_nif).
std::optional<FalhaNif> falha_nif(const QString& nif);
inline bool nif_valido(const QString& nif) { return !falha_nif(nif); }

// The reason in Portuguese, to follow "inválido: " ("o dígito de controlo não confere").
QString motivo_nif(FalhaNif falha, const QString& nif);

// A NIF as people write it, reduced to what it should be: spaces, dots and hyphens dropped, and a
// leading "PT" (any case). Whatever else it holds is kept, for falha_nif to refuse.
QString normalizar_nif(const QString& texto);

}  // namespace corvinel
