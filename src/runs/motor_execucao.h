// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The classification run, one skeleton for local folders and Drive: the start checks, the loop
// over the ticked files, the counters, what files without fiscal QR codes get, the register's
// rows, the register and the summary. What differs between the two places (finding and making
// folders, renaming, moving and copying, a name already taken, delivering the register) is the
// filing's, behind `Arquivo`. Every failure is data, handed to whoever started the run
// (PerguntasExecucao) as it happens and kept in the run's result.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "common/acoes.h"
#include "common/erro.h"
#include "common/pdf_entry.h"
#include "diario/operacao.h"
#include "qr/fiscal_fields.h"
#include "runs/arquivo.h"
#include "runs/perguntas_execucao.h"
#include "runs/registo.h"
#include "runs/resultado_execucao.h"

namespace corvinel {

class JanelaExecucao;
class PedidoParagem;

using ObservadorExecucao = std::function<void(const FicheiroTratado&)>;

// The run with the window's answers and progress. `observador`, when set, is told about every
// file once it is done. `paragem`, when set, is read between files and between the steps of a
// file (see PedidoParagem for what a request does). The run holds its origin folder's lock
// (TrincoOrigem) from its start checks to its end; a folder held by another run is refused.
ResultadoExecucao executar_classificacao(Arquivo& arquivo, JanelaExecucao& janela,
                                         PerguntasExecucao& perguntas,
                                         const ObservadorExecucao& observador = {},
                                         const PedidoParagem* paragem = nullptr);

// The first line of a stopped run's summary, instead of the one saying it is done.
QString titulo_interrupcao();
// The summary's extra line of a stopped run.
QString linha_interrupcao(int feitos, int total);

// The folder a run works on, as its lock knows it: the folder of the ticked local files, or
// else the origin field (a Drive folder id, or a local folder).
QString origem_da_execucao(const JanelaExecucao& janela, const std::vector<PdfEntry>& ficheiros);

}  // namespace corvinel
