// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
#include <nlohmann/json.hpp>

#include "qr/fiscal_fields.h"

namespace corvinel {

// One fiscal record as the command-line tools write it: the five fields under their JSON names,
// in UTF-8, in this order.
nlohmann::ordered_json documento_json(const FiscalFields& documento);

// The "records" array of a file's JSON line (empty for a file without fiscal QR codes).
template <typename Documentos>
nlohmann::ordered_json documentos_json(const Documentos& documentos) {
  nlohmann::ordered_json registos = nlohmann::ordered_json::array();
  for (const FiscalFields& d : documentos) registos.push_back(documento_json(d));
  return registos;
}

}  // namespace corvinel
