// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Text helpers shared by every subsystem: Unicode white space, trimming, UTF-8 decoding.
#include <QByteArray>
#include <QString>
#include <optional>
#include <string>

namespace corvinel {

// Unicode white space: tab, line feed, vertical tab, form feed, carriage return, the no-break
// space and every other Unicode space or line/paragraph separator.
bool e_espaco(char32_t c);

// Removes white space (as above) at both ends.
QString aparar(const QString& texto);

// Replaces every run of white space by `substituto`.
QString colapsar_espacos(const QString& texto, const QString& substituto);

// Decodes UTF-8, dropping every invalid byte sequence (never fails).
QString utf8_descartando_invalidos(const QByteArray& bytes);

// Decodes UTF-8 strictly: absent when the bytes are not valid UTF-8.
std::optional<QString> utf8_estrito(const QByteArray& bytes);

// Decodes a JSON string's UTF-8 (invalid sequences become U+FFFD). Unlike QString::fromStdString,
// a U+FEFF at the start is kept: it is a character of the value, not a byte-order mark, and
// dropping it changed a value between a write and the next read.
QString utf8_de_valor(const std::string& bytes);

}  // namespace corvinel
