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

// How the pages are read. Both give the same records.
enum class ModoLeitura {
  // Each page at 200 dpi first, where that suffices (qr/passagem_rapida.h); the rest as `exaustiva`.
  rapida,
  // Every page at 600 dpi, then binarised, then with zxing-cpp: the reading the fast one is held to
  // (corvinel-qr --exaustivo).
  exaustiva,
};

// Every complete fiscal record on the pages of `pdf_path`, in page order, without repeats of
// (tipo_num, data, valor_total); the first record with a key wins. A file that cannot be opened as a
// document (missing, empty, not a document, locked by a password) gives an empty list; any failure
// after opening throws ErroLeituraPdf and no partial list.
//
// Pages are read by `paginas_em_paralelo` threads (0: the cores that other readings of this process
// leave free, at least this one); the result is the same for any value. Safe to call from several
// threads at once: each call has its own MuPDF context.
std::vector<FiscalFields> decode_qr_fiscais(const QString& pdf_path, int paginas_em_paralelo = 0,
                                            ModoLeitura modo = ModoLeitura::rapida);

}  // namespace corvinel
