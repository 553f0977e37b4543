// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// --pasta: the folders and files named on the command line belong to the folder where the command
// was started; the program's own files (clientes.json, the Google files, temp/) to the working folder.
#include <QDir>

#include "cli/opcoes.h"
#include "common/erro.h"

namespace corvinel::cli {

// Makes every relative path of `o` absolute against `inicio`: the answer folders always; the origin and
// base when they are local (they hold a '/' or exist there; a Drive id has neither); a --ficheiro only
// when it holds a '/', as a bare name is matched against the listed names.
void resolver_caminhos(OpcoesArquivar& o, const QDir& inicio);

// With --pasta: resolves `o`'s paths against the current folder, then makes the working folder current.
// Without it nothing changes. Says why when the working folder cannot be used.
Erro entrar_na_pasta_de_trabalho(OpcoesArquivar& o);

}  // namespace corvinel::cli
