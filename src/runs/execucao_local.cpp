// SPDX-License-Identifier: AGPL-3.0-or-later
#include "runs/execucao_local.h"

#include "runs/arquivo_local.h"
#include "runs/perguntas_dialogos.h"

namespace corvinel {

ResultadoExecucao processar_outweb(ContextoLocal& ctx, const ObservadorExecucao& observador) {
  PerguntasDialogos da_janela(ctx.dialogos, &ctx.desktop);
  PerguntasExecucao& perguntas = ctx.perguntas ? *ctx.perguntas : da_janela;
  ArquivoLocal arquivo(ctx, perguntas);
  arquivo.acumular_registo(ctx.registo_acumulado);
  return executar_classificacao(arquivo, ctx.janela, perguntas, observador, ctx.paragem);
}

}  // namespace corvinel
