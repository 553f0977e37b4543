// SPDX-License-Identifier: AGPL-3.0-or-later
#include "runs/resultado_execucao.h"

#include <algorithm>

namespace corvinel {

bool e_recusa(TipoOcorrencia tipo) {
  switch (tipo) {
    case TipoOcorrencia::sem_ficheiros:
    case TipoOcorrencia::sem_acao:
    case TipoOcorrencia::sem_origem:
    case TipoOcorrencia::sem_base:
    case TipoOcorrencia::base_cancelada:
    case TipoOcorrencia::origem_ocupada:
    case TipoOcorrencia::trinco_falhou:
    case TipoOcorrencia::diario_nao_criado:
    case TipoOcorrencia::guardar_cancelado: return true;
    default: return false;
  }
}

bool e_problema(TipoOcorrencia tipo) {
  switch (tipo) {
    case TipoOcorrencia::destino_perdido:
    case TipoOcorrencia::guardar_falhou:
    case TipoOcorrencia::registo_nao_escrito:
    case TipoOcorrencia::registo_nao_enviado:
    case TipoOcorrencia::copia_registo_falhou:
    case TipoOcorrencia::clientes_nao_gravados: return true;
    default: return false;
  }
}

bool ResultadoExecucao::houve(TipoOcorrencia tipo) const {
  return std::any_of(ocorrencias.begin(), ocorrencias.end(),
                     [tipo](const Ocorrencia& o) { return o.tipo == tipo; });
}

bool ResultadoExecucao::recusada() const {
  return std::any_of(ocorrencias.begin(), ocorrencias.end(),
                     [](const Ocorrencia& o) { return e_recusa(o.tipo); });
}

void contar(const Operacoes& operacoes, RunCounters& c) {
  for (const Operacao& o : operacoes) {
    switch (o.tipo) {
      case TipoOperacao::renomeado: ++c.renomeados; break;
      case TipoOperacao::movido: ++c.movidos; break;
      case TipoOperacao::copiado: ++c.copiados; break;
      case TipoOperacao::ignorado: ++c.ignorados; break;
      case TipoOperacao::falhou: ++c.falhas; break;
      case TipoOperacao::pasta_criada:
      case TipoOperacao::substituido:
      case TipoOperacao::registo_enviado:
      case TipoOperacao::enviado_para_lixo:
      case TipoOperacao::restaurado_do_lixo:
      case TipoOperacao::pasta_removida: break;
    }
  }
}

Desfecho desfecho_de(const Operacoes& operacoes) {
  const auto houve = [&](TipoOperacao tipo) {
    return std::any_of(operacoes.begin(), operacoes.end(),
                       [tipo](const Operacao& o) { return o.tipo == tipo; });
  };
  if (houve(TipoOperacao::falhou)) return Desfecho::falhou;
  if (houve(TipoOperacao::ignorado)) return Desfecho::ignorado;
  if (houve(TipoOperacao::movido)) return Desfecho::movido;
  if (houve(TipoOperacao::copiado)) return Desfecho::copiado;
  if (houve(TipoOperacao::renomeado)) return Desfecho::renomeado;
  return Desfecho::sem_alteracao;
}

bool falha_de_operacao_local(Lugar lugar, const Operacao& o) {
  if (lugar != Lugar::local || o.tipo != TipoOperacao::falhou || o.recusada_pelo_diario) return false;
  switch (o.tentado) {
    case TipoOperacao::pasta_criada:
    case TipoOperacao::renomeado:
    case TipoOperacao::movido:
    case TipoOperacao::copiado: return true;
    default: return false;
  }
}

}  // namespace corvinel
