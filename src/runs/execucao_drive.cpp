#include "runs/execucao_drive.h"

#include "runs/arquivo_drive.h"

namespace corvinel {

ResultadoExecucao processar_drive(ContextoDrive& ctx, const ObservadorExecucao& observador) {
  ArquivoDrive arquivo(ctx);
  return executar_classificacao(arquivo, ctx.janela, ctx.dialogos, observador, ctx.paragem);
}

}  // namespace corvinel
