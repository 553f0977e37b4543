// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Finding the fiscal QR codes on the pages of a PDF (MuPDF draws, ZBar decodes).
#include <QString>
#include <stdexcept>
#include <vector>

#include "qr/fiscal_fields.h"

namespace corvinel {

// A document that opened but could not be read to its end (page count, drawing, decoding).
class ErroLeituraPdf : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every complete fiscal record on the pages of `pdf_path`, in page order, without repeats of
// (tipo_num, data, valor_total); the first record with a key wins. A file that cannot be opened as a
// document (missing, empty, not a document, locked by a password) gives an empty list; any failure
// after opening throws ErroLeituraPdf and no partial list.
//
// Pages are read by `paginas_em_paralelo` threads (0: one per core); the result is the same for any
// value. Safe to call from several threads at once: each call has its own MuPDF context. Callers that
// already read several files side by side pass 1.
std::vector<FiscalFields> decode_qr_fiscais(const QString& pdf_path, int paginas_em_paralelo = 0);

}  // namespace corvinel
