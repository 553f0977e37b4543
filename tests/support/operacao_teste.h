// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A filing step between two places, as the journal's tests write them by hand, and such a step
// journaled as the engine takes it.
#include <gtest/gtest.h>

#include <QString>
#include <functional>

#include "common/erro.h"
#include "diario/diario.h"
#include "diario/operacao.h"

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

// The same for a Drive item.
inline Operacao op(TipoOperacao tipo, const QString& id, const QString& pasta_de, const QString& nome_de,
                   const QString& pasta_para, const QString& nome_para) {
  Operacao o = op(tipo, pasta_de, nome_de, pasta_para, nome_para);
  o.id = id;
  return o;
}

// One step as the engine takes it: announced, done by `fazer`, confirmed.
inline void passo(Diario& d, Operacao o, const std::function<Erro(Operacao&)>& fazer) {
  const Anuncio a = d.anunciar(o);
  ASSERT_FALSE(a.erro);
  const Erro erro = fazer(o);
  ASSERT_FALSE(erro) << erro->toStdString();
  ASSERT_FALSE(d.feita(a.seq, o));
}

}  // namespace corvinel::teste
