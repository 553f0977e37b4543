// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
#include <QString>

namespace corvinel {

// Makes a text safe as a file or folder name, on disk and on Drive. Control characters that
// are not white space (C0, DEL, C1) and the bidirectional controls are dropped first, so no
// NUL ever reaches a system call and no name can display reversed.
// The result is also a name nome_portavel leaves as it is.
QString sanitize_filename(const QString& texto);

// A name that FAT, exFAT, NTFS and SMB shares accept, as well as Linux: each of <>:"/\|? * and
// each control character below U+0020 becomes "_", the name is cut to 255 bytes of UTF-8 (so at
// most 255 UTF-16 units) keeping its extension, trailing dots and spaces go, and a reserved device
// name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with or without an extension) gets a leading
// "_". A name valid on all of them comes back unchanged; an empty one stays empty.
QString nome_portavel(const QString& nome);

}  // namespace corvinel
