// SPDX-License-Identifier: AGPL-3.0-or-later
#include "drive/enderecos.h"

#include <QtGlobal>

namespace corvinel {

QUrl raiz_api_drive() {
  if (qEnvironmentVariableIsSet("CORVINEL_DRIVE_API_ROOT"))
    return QUrl(qEnvironmentVariable("CORVINEL_DRIVE_API_ROOT"));
  return QUrl(QStringLiteral("https://www.googleapis.com"));
}

QString endereco_web_drive() { return QStringLiteral("https://drive.google.com"); }

}  // namespace corvinel
