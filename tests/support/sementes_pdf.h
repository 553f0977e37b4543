// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The seed corpus of fuzz_pdf: small-page PDFs with fiscal and other QR codes, text, an image, several
// pages, a password and a hand-written uncompressed file. Pages are a few centimetres wide so that one
// input is read in milliseconds, not the half second of an A4 page. fuzz/sementes_pdf writes them for
// the fuzzer; the reading tests read them too.
#include <QString>
#include <vector>

namespace corvinel::teste {

// Writes the seeds into `pasta` (made when missing) and gives their paths. Throws std::runtime_error.
std::vector<QString> escrever_sementes_pdf(const QString& pasta);

}  // namespace corvinel::teste
