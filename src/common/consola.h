// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The programs' console lines: notices for the person at the terminal and failure reports.
// Libraries hand their texts to the program, or write through here, never by hand.
#include <QString>
#include <optional>

namespace corvinel {

enum class CanalConsola { saida, erros };

// One line, with its line end, flushed at once so that it keeps its place among other output.
void escrever_consola(const QString& linha, CanalConsola canal = CanalConsola::saida);

// A notice: the line begins with "⚠️ ".
void avisar_consola(const QString& texto, CanalConsola canal = CanalConsola::saida);

// Shows `pedido` on standard output (no line end) and reads one line from standard input;
// absent when the input has ended.
std::optional<QString> perguntar_consola(const QString& pedido);

}  // namespace corvinel
