// SPDX-License-Identifier: AGPL-3.0-or-later
#include "runs/execucao_drive.h"

#include "runs/arquivo_drive.h"
#include "runs/perguntas_dialogos.h"

namespace corvinel {

ResultadoExecucao processar_drive(ContextoDrive& ctx, const ObservadorExecucao& observador) {
  PerguntasDialogos da_janela(ctx.dialogos, nullptr);
  PerguntasExecucao& perguntas = ctx.perguntas ? *ctx.perguntas : da_janela;
  ArquivoDrive arquivo(ctx);
  arquivo.acumular_registo(ctx.registo_acumulado);
  return executar_classificacao(arquivo, ctx.janela, perguntas, observador, ctx.paragem);
}

}  // namespace corvinel
