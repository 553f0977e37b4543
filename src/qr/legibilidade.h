// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Why a file cannot be read as a PDF, in the user's words. The scanner reads a file that does not
// open as a document as one without codes (a run files it as such); a checking tool must tell
// the two apart.
#include <QString>

#include "common/erro.h"

namespace corvinel {

// Empty when `caminho` opens as a PDF with at least one page. Otherwise why not: missing, a
// folder or another kind of file, not readable, empty, not a PDF, damaged, or locked by a
// password.
Erro motivo_pdf_ilegivel(const QString& caminho);

// The reason of a failure thrown while reading a PDF that opened (ErroLeituraPdf), in the
// user's words, with the reader's own detail.
QString motivo_falha_leitura(const char* detalhe);

}  // namespace corvinel
