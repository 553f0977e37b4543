#pragma once
#include <QString>

namespace corvinel {

// Makes a text safe as a file or folder name, on disk and on Drive. Control characters that
// are not white space (C0, DEL, C1) and the bidirectional controls are dropped first, so no
// NUL ever reaches a system call and no name can display reversed.
QString sanitize_filename(const QString& texto);

}  // namespace corvinel
