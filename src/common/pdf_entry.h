// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
#include <QString>

namespace corvinel {

// One listed PDF: a Drive file id or, in local mode, the file's full local path.
struct PdfEntry {
  QString id;
  QString name;
  // Size in bytes as decimal text (Drive reports text; local sizes are written the same way).
  // Empty when the source reported none.
  QString size;
  // A Drive file's md5Checksum as listed (empty locally, or when Drive gave none): with the size,
  // what identifies its content without downloading it.
  QString md5{};

  // Whole kilobytes, remainder dropped; a missing or unreadable size counts as 0.
  qint64 kb() const {
    bool ok = false;
    const qint64 bytes = size.trimmed().toLongLong(&ok);
    return ok && bytes > 0 ? bytes / 1024 : 0;
  }
  bool operator==(const PdfEntry&) const = default;
};

}  // namespace corvinel
