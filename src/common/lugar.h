// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Where a run works: folders of this computer (the window's OUTWEB mode) or Google Drive.
#include <QString>
#include <optional>

namespace corvinel {

enum class Lugar { local, drive };

// "local" or "drive", as the journal writes it; and back (absent for any other text).
inline QString nome_lugar(Lugar lugar) {
  return lugar == Lugar::drive ? QStringLiteral("drive") : QStringLiteral("local");
}
inline std::optional<Lugar> lugar_de_nome(const QString& nome) {
  if (nome == QLatin1String("local")) return Lugar::local;
  if (nome == QLatin1String("drive")) return Lugar::drive;
  return std::nullopt;
}

}  // namespace corvinel
