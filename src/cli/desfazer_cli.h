// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// corvinel-arquivar --desfazer DIARIO / --desfazer-ultima: a run undone from its journal
// (diario/desfazer.h), one line per step and a summary, as plain text or JSON lines.
#include "cli/opcoes.h"
#include "cli/saida.h"

namespace corvinel::cli {

// Undoes the journal the request names (or the newest of this working folder not yet undone),
// already in the working folder. The exit status: 0 every step undone, 1 some left as they were,
// 2 the journal cannot be read, authorisation failed, or its run is still going.
int desfazer(const PedidoDesfazer& pedido, Saida& saida);

// The whole command, from the folder it was started in: --pasta entered, the output closed.
int executar_desfazer(PedidoDesfazer pedido);

}  // namespace corvinel::cli
