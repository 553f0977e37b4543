// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The five actions, in the fixed order the action box shows them.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace corvinel {

enum class Acao { mover, copiar, renomear, so_csv, guardar_local };

struct LinhaAcao {
  QString rotulo;  // the action box's label
  Acao codigo;
  QString nome;  // its code where files and the command line name it ("mover", ...)
};

// Position 0 is the default.
const std::vector<LinhaAcao>& tabela_acoes();
QStringList rotulos_acoes();

// `acao_map`: label -> code; absent for a text that is not one of the five labels.
std::optional<Acao> acao_map(const QString& rotulo);

// The code's name ("mover", "copiar", "renomear", "so_csv", "guardar_local"), and back (absent for
// any other text).
QString codigo_acao(Acao acao);
std::optional<Acao> acao_de_codigo(const QString& nome);

}  // namespace corvinel
