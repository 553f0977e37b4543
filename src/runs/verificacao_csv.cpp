// SPDX-License-Identifier: AGPL-3.0-or-later
#include "runs/verificacao_csv.h"

#include "common/caminhos.h"

namespace corvinel {

QString nome_csv_verificacao(const QString& nome_registo) {
  const QString sufixo = QStringLiteral(".csv");
  const QString raiz =
      nome_registo.endsWith(sufixo, Qt::CaseInsensitive) ? nome_registo.chopped(sufixo.size()) : nome_registo;
  return raiz + QStringLiteral("_verificacao.csv");
}

QStringList cabecalho_verificacao(Lugar modo) {
  return {QStringLiteral("NIF Emissor"),
          QStringLiteral("Tipo e Número"),
          QStringLiteral("Código"),
          QStringLiteral("Gravidade"),
          QStringLiteral("Descrição"),
          modo == Lugar::local ? QStringLiteral("Localização") : QStringLiteral("Link no Drive")};
}

QByteArray conteudo_verificacao_csv(const QList<LinhaVerificacao>& linhas, Lugar modo) {
  QList<QStringList> todas{cabecalho_verificacao(modo)};
  for (const auto& l : linhas) {
    // The texts quote what the code holds, so they are neutralised like the register's fields.
    todas.append({neutralizar_formula(l.nif_emissor), neutralizar_formula(l.tipo_num), l.constatacao.codigo,
                  texto_gravidade(l.constatacao.gravidade), neutralizar_formula(l.constatacao.texto),
                  neutralizar_formula(caminho_legivel(l.localizacao))});
  }
  return conteudo_csv(todas);
}

QString escrever_verificacao_csv(const QList<LinhaVerificacao>& linhas, const QString& nome_registo,
                                 Lugar modo) {
  return escrever_em_temp(conteudo_verificacao_csv(linhas, modo), nome_csv_verificacao(nome_registo));
}

}  // namespace corvinel
