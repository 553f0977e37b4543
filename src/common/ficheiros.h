#pragma once
// Whole-file writes that never leave a half-written file behind, and the exact JSON layout
// that the settings and registry files use.
#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvinel {

// Two-space indent, members in insertion order, ASCII only with lower-case \u escapes
// (surrogate pairs above U+FFFF), no line end after the closing brace.
std::string json_ascii(const nlohmann::ordered_json& valor);

// Replaces `caminho` atomically with `dados` (write to a temporary file beside it, then rename).
// Gives the system's error text on failure; the old file is then untouched.
std::optional<QString> escrever_atomico(const QString& caminho, const QByteArray& dados,
                                        std::optional<QFileDevice::Permissions> permissoes = {});

// Reads a whole file; absent with `erro` set when it cannot be opened or read.
std::optional<QByteArray> ler_ficheiro(const QString& caminho, QString* erro = nullptr);

}  // namespace corvinel
