// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Where the program reaches Google: one place, so that tests and the offline demonstration point
// the same code at a local emulator.
#include <QString>
#include <QUrl>

namespace corvinel {

// The Drive API root: https://www.googleapis.com, or the value of CORVINEL_DRIVE_API_ROOT when
// that variable is set (the offline demonstration runs against a local emulator).
QUrl raiz_api_drive();

// The base address of the Drive web front end.
QString endereco_web_drive();

// The full Drive access scope.
inline constexpr const char* kScopeDrive = "https://www.googleapis.com/auth/drive";

}  // namespace corvinel
