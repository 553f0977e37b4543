// SPDX-License-Identifier: AGPL-3.0-or-later
#include "qr/documentos_json.h"

namespace corvinel {

namespace {

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

}  // namespace

nlohmann::ordered_json documento_json(const FiscalFields& documento) {
  return {{"nif_emissor", utf8(documento.nif_emissor)},
          {"nif_adq", utf8(documento.nif_adq)},
          {"tipo_num", utf8(documento.tipo_num)},
          {"data", utf8(documento.data)},
          {"valor_total", utf8(documento.valor_total)}};
}

}  // namespace corvinel
