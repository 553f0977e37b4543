// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Readable GoogleTest output for fiscal records.
#include <ostream>

#include "qr/fiscal_fields.h"

namespace corvinel {

inline void PrintTo(const FiscalFields& f, std::ostream* os) {
  *os << "{" << f.nif_emissor.toStdString() << " | " << f.nif_adq.toStdString() << " | "
      << f.tipo_num.toStdString() << " | " << f.data.toStdString() << " | " << f.valor_total.toStdString()
      << "}";
}

}  // namespace corvinel
