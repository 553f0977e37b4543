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
  bool operator==(const FiscalFields&) const = default;
};

}  // namespace corvinel
