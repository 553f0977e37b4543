#pragma once
// The program's own files: bounded reads of regular files only, JSON parsed with a bound on its
// nesting, whole-file writes that never leave a half-written file behind, the exact JSON layout
// of the settings and registry files, and the owner-only working folder.
#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/erro.h"

namespace corvinel {

// The text for an errno value, in Portuguese for the usual ones ("Ficheiro ou pasta inexistente").
QString texto_erro_sistema(int numero);

// Bounds for the small JSON files (settings, OAuth client, token). The registry has its own.
inline constexpr qint64 TAMANHO_MAXIMO_JSON = 1 << 20;
inline constexpr int PROFUNDIDADE_MAXIMA_JSON = 64;
// Anything else read whole (a CSV register being uploaded, for example).
inline constexpr qint64 TAMANHO_MAXIMO_LEITURA = qint64(256) << 20;

// Two-space indent, members in insertion order, ASCII only with lower-case \u escapes
// (surrogate pairs above U+FFFF), no line end after the closing brace. Throws
// std::invalid_argument for a value nested deeper than the readers accept: the writer recurses.
std::string json_ascii(const nlohmann::ordered_json& valor);

// Replaces `caminho` atomically with `dados` (a temporary file beside it, common/temporario.h).
// The new file gets `permissoes` when given, else the mode of the file it replaces (a new file
// gets the usual mode). Gives the system's error text on failure; the old file is then untouched.
Erro escrever_atomico(const QString& caminho, const QByteArray& dados,
                      std::optional<QFileDevice::Permissions> permissoes = {});

// Reads a whole regular file of at most `limite` bytes. A FIFO, device, socket or folder is
// refused at once without blocking, and so is a larger file. Absent with `erro` set (the system's
// text, or why the file was refused) when it cannot be opened or read.
std::optional<QByteArray> ler_ficheiro(const QString& caminho, QString* erro = nullptr,
                                       qint64 limite = TAMANHO_MAXIMO_LEITURA);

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

// Makes the folder (and its parents) and restricts it to its owner (0700), also when it already
// existed. Gives the system's error text on failure.
Erro criar_pasta_privada(const QString& caminho);

}  // namespace corvinel
