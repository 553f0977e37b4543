// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Reading the text of a Portuguese fiscal (AT) QR code: `CODE:value` fields joined by `*` (or `;`).
#include <QMap>
#include <QString>

#include "qr/fiscal_fields.h"

namespace corvinel {

// Field code (ASCII upper case) -> trimmed value; the last occurrence of a code wins.
// Pieces that are not `code[ws]:value` (or whose value holds a line feed) are ignored.
QMap<QString, QString> parse_qr_text(const QString& qr_text);

// The five fields the program uses (A, B, G, F, O), each empty when missing or malformed, and the
// text itself.
FiscalFields extract_fields_from_qr(const QString& qr_text);

}  // namespace corvinel
