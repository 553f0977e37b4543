#include "runs/execucao_local.h"

#include "runs/arquivo_local.h"

namespace corvinel {

ResultadoExecucao processar_outweb(ContextoLocal& ctx, const ObservadorExecucao& observador) {
  ArquivoLocal arquivo(ctx);
  return executar_classificacao(arquivo, ctx.janela, ctx.dialogos, observador, ctx.paragem);
}

}  // namespace corvinel
