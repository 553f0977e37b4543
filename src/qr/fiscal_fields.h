// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
#include <QString>

namespace corvinel {

// The five fields of one fiscal QR code; each possibly empty.
struct FiscalFields {
  QString nif_emissor;
  QString nif_adq;
  QString tipo_num;
  QString data;  // YYYY-MM-DD
  QString valor_total;
  // The code's whole text as read (empty when not known), for the checks of the fields the five
  // above do not carry: status, ATCUD, the VAT lines and totals.
  QString texto_qr{};

  // The same document: the same five fields, however the code spelled the rest.
  bool operator==(const FiscalFields& outro) const {
    return nif_emissor == outro.nif_emissor && nif_adq == outro.nif_adq && tipo_num == outro.tipo_num &&
           data == outro.data && valor_total == outro.valor_total;
  }
};

}  // namespace corvinel
