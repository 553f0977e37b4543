// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// corvinel-arquivar --desfazer DIARIO / --desfazer-ultima: a run undone from its journal
// (diario/desfazer.h), one line per step and a summary, as plain text or JSON lines.
#include <QDateTime>

#include "cli/opcoes.h"
#include "cli/saida.h"

namespace corvinel::cli {

// Undoes the journal the request names (or the newest run of this working folder that began before
// `inicio` and stood undone then), already in the working folder. The exit status: 0 every step
// undone, 1 some left as they were, 2 nothing to undo, the journal cannot be read, authorisation
// failed, its run is still going, or it is already undone.
int desfazer(const PedidoDesfazer& pedido, Saida& saida, const QDateTime& inicio);

// The whole command, from the folder it was started in: --pasta entered, the output closed.
int executar_desfazer(PedidoDesfazer pedido);

}  // namespace corvinel::cli
