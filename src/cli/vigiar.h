// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// corvinel-arquivar --vigiar: the origins the options name are watched (local folders by
// VigiaLocal, Drive folders through Drive's changes feed) and what arrives in them is filed in
// batches, each one run of the engine exactly as a run started by hand (its journal, its summary,
// its rows added to the month's register), until SIGTERM or SIGINT.
#include "cli/opcoes.h"
#include "cli/saida.h"

namespace corvinel::cli {

// Watches until stopped. Exit status: 0 stopped by a signal (the file in hand finished first);
// 1 the Drive authorisation was lost; 2 nothing could be watched (the same refusals as a run).
// Drive out of reach, a busy origin, a base folder gone: said once, tried again later.
int vigiar(const OpcoesArquivar& opcoes, Saida& saida);

}  // namespace corvinel::cli
