// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// clientes.json as the command line reads it: from the working folder, and when it cannot be used
// a reason that says where the file was looked for and what to do.
#include <QString>
#include <QStringList>
#include <variant>

#include "clients/clientes.h"

namespace corvinel::cli {

// The registry of the working folder's clientes.json, or why it cannot be used (missing,
// unreadable, not valid JSON with its line, not an object of clients).
std::variant<ClientRegistry, QString> ler_clientes_da_pasta();

// Why `nome` is not a client, with the names the user may have meant first.
QString texto_cliente_inexistente(const ClientRegistry& registo, const QString& nome);

}  // namespace corvinel::cli
