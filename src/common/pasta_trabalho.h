// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The working folder given on the command line (--pasta PASTA), for programs installed where their user cannot
// write: their files are kept there instead of the current folder or beside the executable.
#include <QString>
#include <QStringList>
#include <optional>

#include "common/erro.h"

namespace corvinel {

// The value of --pasta PASTA or --pasta=PASTA among `argumentos` (the program's name first); the last one given
// counts. Absent when there is none; empty when it has no value.
std::optional<QString> opcao_pasta(const QStringList& argumentos);

// Makes `pasta` the current folder. Says why not: it does not exist, is not a folder, cannot be entered.
Erro entrar_na_pasta(const QString& pasta);

}  // namespace corvinel
