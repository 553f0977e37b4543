// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The PDFs of a local origin folder, as the checklist lists them.
#include <QString>
#include <vector>

#include "common/pdf_entry.h"

namespace corvinel {

// Every entry of the folder whose name ends in ".pdf" (any case), in the order the file system
// lists them: the full path as id, the name, the size in bytes. Read with the system's own
// listing, because QDir gives an empty list for a folder it cannot read, which would pass for a
// folder without PDFs. A name that is not valid UTF-8 is listed too: its id keeps the bytes
// (caminho_de_bytes), its name shows them as U+FFFD. Throws std::runtime_error ("<path>: <system text>") when
// the folder or one of its PDFs cannot be read.
std::vector<PdfEntry> listar_pdfs_da_pasta_local(const QString& pasta);

}  // namespace corvinel
