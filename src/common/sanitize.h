#pragma once
#include <QString>

namespace corvinel {

// Makes a text safe as a file or folder name, on disk and on Drive.
QString sanitize_filename(const QString& texto);

}  // namespace corvinel
