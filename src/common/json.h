// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The program's own JSON files: parsed with a bound on their nesting, written in their exact
// layout.
#include <QByteArray>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvinel {

// Bounds for the small JSON files (settings, OAuth client, token). The registry has its own.
inline constexpr qint64 TAMANHO_MAXIMO_JSON = 1 << 20;
inline constexpr int PROFUNDIDADE_MAXIMA_JSON = 64;

// Two-space indent, members in insertion order, ASCII only with lower-case \u escapes
// (surrogate pairs above U+FFFF), no line end after the closing brace. Throws
// std::invalid_argument for a value nested deeper than the readers accept: the writer recurses.
std::string json_ascii(const nlohmann::ordered_json& valor);

// Why JSON text was not accepted.
struct FalhaJson {
  bool fundo_demais = false;  // valid as far as read, but nested deeper than allowed
  QString texto;
};

// Parses JSON text without building anything nested deeper than `profundidade` (an object or an
// array counts one level). Absent when the text is not JSON or is nested deeper.
std::optional<nlohmann::ordered_json> analisar_json(const QByteArray& texto,
                                                    int profundidade = PROFUNDIDADE_MAXIMA_JSON,
                                                    FalhaJson* falha = nullptr);
std::optional<nlohmann::json> analisar_json_simples(const QByteArray& texto,
                                                    int profundidade = PROFUNDIDADE_MAXIMA_JSON,
                                                    FalhaJson* falha = nullptr);

// The members of a top-level JSON object handed over one by one in file order, each value parsed
// as above (the top level counts one level). The top-level object itself is never built, so a
// large file costs time in proportion to its size. False, after some members may have been handed
// over, when the text is not JSON, is nested deeper or its top level is not an object.
bool percorrer_objeto_json(const QByteArray& texto, int profundidade,
                           const std::function<void(std::string nome, nlohmann::ordered_json valor)>& membro);

}  // namespace corvinel
