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
  QString rotulo;
  Acao codigo;
};

// Position 0 is the default.
const std::vector<LinhaAcao>& tabela_acoes();
QStringList rotulos_acoes();

// `acao_map`: label -> code; absent for a text that is not one of the five labels.
std::optional<Acao> acao_map(const QString& rotulo);

}  // namespace corvinel
