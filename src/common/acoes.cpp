// SPDX-License-Identifier: AGPL-3.0-or-later
#include "common/acoes.h"

namespace corvinel {

const std::vector<LinhaAcao>& tabela_acoes() {
  static const std::vector<LinhaAcao> tabela = {
      {QStringLiteral("Renomear e mover para a pasta classificada"), Acao::mover, QStringLiteral("mover")},
      {QStringLiteral("Copiar e renomear para a pasta classificada"), Acao::copiar, QStringLiteral("copiar")},
      {QStringLiteral("Apenas renomear (ficam na origem)"), Acao::renomear, QStringLiteral("renomear")},
      {QStringLiteral("Apenas gerar CSV (sem alterações)"), Acao::so_csv, QStringLiteral("so_csv")},
      {QStringLiteral("Guardar ficheiros PDFs no disco"), Acao::guardar_local,
       QStringLiteral("guardar_local")},
  };
  return tabela;
}

QStringList rotulos_acoes() {
  QStringList r;
  for (const auto& l : tabela_acoes()) r << l.rotulo;
  return r;
}

std::optional<Acao> acao_map(const QString& rotulo) {
  for (const auto& l : tabela_acoes())
    if (l.rotulo == rotulo) return l.codigo;
  return std::nullopt;
}

QString codigo_acao(Acao acao) {
  for (const auto& l : tabela_acoes())
    if (l.codigo == acao) return l.nome;
  return {};
}

std::optional<Acao> acao_de_codigo(const QString& nome) {
  for (const auto& l : tabela_acoes())
    if (l.nome == nome) return l.codigo;
  return std::nullopt;
}

}  // namespace corvinel
