// SPDX-License-Identifier: AGPL-3.0-or-later
#include "verificacao/constatacoes_json.h"

namespace corvinel {

nlohmann::ordered_json constatacao_json(const Constatacao& constatacao, std::size_t registo) {
  return {{"record", registo},
          {"code", constatacao.codigo.toStdString()},
          {"severity", texto_gravidade(constatacao.gravidade).toStdString()},
          {"text", constatacao.texto.toStdString()}};
}

nlohmann::ordered_json constatacoes_json(const std::vector<FiscalFields>& documentos,
                                         const RegrasVerificacao& regras, bool& com_erro) {
  nlohmann::ordered_json r = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < documentos.size(); ++i) {
    const std::vector<Constatacao> constatacoes = verificar_documento(documentos[i], regras);
    com_erro = com_erro || tem_erro(constatacoes);
    for (const Constatacao& c : constatacoes) r.push_back(constatacao_json(c, i));
  }
  return r;
}

}  // namespace corvinel
