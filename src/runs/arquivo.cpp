// SPDX-License-Identifier: AGPL-3.0-or-later
#include "runs/arquivo.h"

#include "common/caminhos.h"
#include "common/esperar.h"
#include "common/ficheiros.h"
#include "common/lixo.h"
#include "diario/diario.h"
#include "drive/erro_drive.h"
#include "runs/operacoes_locais.h"

namespace corvinel {

bool Arquivo::fazer(Operacao& o, const std::function<Erro()>& acao) {
  if (Erro erro = anunciar(o)) {
    o.falhar(erro);
    o.recusada_pelo_diario = true;
    return false;
  }
  Erro erro;
  try {
    erro = acao();
  } catch (const std::exception& e) {
    erro = erro_de(e);
  }
  if (erro) o.falhar(erro);
  confirmar(o);
  return !erro;
}

Erro Arquivo::anunciar(Operacao& o) {
  if (!diario_) return std::nullopt;
  const Anuncio a = diario_->anunciar(o);
  o.seq = a.seq;
  return a.erro;
}

void Arquivo::confirmar(const Operacao& o) {
  if (!diario_ || o.seq == 0) return;
  if (o.tipo == TipoOperacao::falhou)
    (void)diario_->falhou(o.seq, o);
  else
    (void)diario_->feita(o.seq, o);
}

bool Arquivo::por_de_parte_local(const QString& alvo, const QString& caminho, Operacao& feito) {
  if (!diario_ || !existe(alvo) || mesmo_ficheiro(alvo, caminho)) return true;
  feito = etapa_local(TipoOperacao::substituido, alvo);
  if (Erro erro = anunciar(feito)) {
    feito.falhar(erro);
    feito.recusada_pelo_diario = true;
    return false;
  }
  const NoLixo l = em_fundo([&] { return enviar_para_lixo(alvo, diario_->pasta_reserva()); });
  if (l.erro) {
    feito.falhar(l.erro.com_contexto(
        QStringLiteral("não foi possível pôr de parte \"%1\": ").arg(caminho_legivel(alvo))));
    confirmar(feito);
    return false;
  }
  feito.lixo = l.caminho;
  feito.lixo_info = l.info;
  return true;
}

void Arquivo::repor_local_se_falhou(Operacao& posto_de_parte, bool substituido, const QString& alvo) {
  if (posto_de_parte.seq == 0 || posto_de_parte.tipo == TipoOperacao::falhou) return;
  if (!substituido) {
    const Erro erro = restaurar_do_lixo({posto_de_parte.lixo, posto_de_parte.lixo_info, std::nullopt}, alvo);
    if (!erro) posto_de_parte.falhar(QStringLiteral("reposto: o passo que o substituía falhou"));
  }
  confirmar(posto_de_parte);
}

}  // namespace corvinel
