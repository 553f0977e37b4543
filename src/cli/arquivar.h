// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// corvinel-arquivar's work: the runs the options ask for, one per client (or one for
// --origem/--base), each through the same run engine as the window, in the working directory's
// files (clientes.json, credentials_V5.json, token_V5.json, temp/).
#include "cli/opcoes.h"
#include "cli/saida.h"

namespace corvinel::cli {

// Exit statuses.
enum EstadoSaida : int {
  kTudoTratado = 0,   // every file was filed
  kComFalhas = 1,     // some file failed (the summary's "Falhas"), or the run could not list or save
  kNaoExecutado = 2,  // wrong usage, a missing client, failed authorisation, a folder already being
                      // worked on: the run was refused before touching any file
};

// Every run asked for, in order; the worst status of them (kNaoExecutado before kComFalhas).
// Several clients: a client whose run fails or is refused does not stop the others (a named client
// missing from clientes.json refuses them all before any starts).
int arquivar(const OpcoesArquivar& opcoes, Saida& saida);

}  // namespace corvinel::cli
