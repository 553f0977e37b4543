// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Paths as the system has them: bytes, not text. Every system call of the program takes its path
// through caminho_nativo, and every name read from the system comes back through caminho_de_bytes,
// so that a name which is not UTF-8 is found, listed, moved and shown like any other.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "common/erro.h"

namespace corvinel {

// A path that is not valid UTF-8 keeps each stray byte b as the lone surrogate U+DC00 + b, so
// that it survives the trip into a QString and back to the same bytes (QFile's own conversion
// would turn it into U+FFFD and lose the file). Valid UTF-8 reads as usual.
QString caminho_de_bytes(const QByteArray& bytes);
QByteArray caminho_nativo(const QString& caminho);
// The path for people to read: each stray byte shown as U+FFFD.
QString caminho_legivel(const QString& caminho);
// True when the path holds stray bytes that only caminho_nativo gives back.
bool tem_bytes_soltos(const QString& caminho);

// The path made absolute and cleaned of "." and ".." (symbolic links are not followed).
QString caminho_absoluto(const QString& caminho);

// `pasta` and `nome` joined with one separator; `pasta` empty gives `nome`.
QString juntar_caminho(const QString& pasta, const QString& nome);

// The folder of a path, "." when it has none; its last component.
QString pasta_de(const QString& caminho);
QString nome_de(const QString& caminho);

// True when something (a file, a folder, a link even to nothing) holds the path.
bool existe(const QString& caminho);

// True when a folder (links followed) is at the path.
bool e_pasta(const QString& caminho);
// True for the text of a folder field that names a folder on this computer (a Drive folder's
// name or id does not).
bool e_pasta_local(const QString& texto);

// The names in a folder, "." and ".." left out, in the file system's own order: any bytes at all
// (caminho_de_bytes). Absent, with the system's text, when the folder cannot be listed.
Resultado<QStringList> listar_pasta(const QString& pasta);

}  // namespace corvinel
