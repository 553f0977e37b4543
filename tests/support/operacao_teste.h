#pragma once
// A filing step between two places, as the journal's tests write them by hand.
#include <QString>

#include "runs/operacao.h"

namespace corvinel::teste {

inline Operacao op(TipoOperacao tipo, const QString& pasta_de, const QString& nome_de,
                   const QString& pasta_para, const QString& nome_para) {
  Operacao o;
  o.tipo = tipo;
  o.pasta_de = pasta_de;
  o.nome_de = nome_de;
  o.pasta_para = pasta_para;
  o.nome_para = nome_para;
  return o;
}

}  // namespace corvinel::teste
