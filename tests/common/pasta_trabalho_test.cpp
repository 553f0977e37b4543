// SPDX-License-Identifier: AGPL-3.0-or-later
#include "common/pasta_trabalho.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "support/ficheiros_teste.h"
#include "support/pasta_trabalho.h"

using namespace corvinel;
using corvinel::teste::PastaTrabalho;

namespace {

TEST(PastaTrabalho, OpcaoPasta) {
  struct Caso {
    QStringList argumentos;
    std::optional<QString> pasta;
  };
  const Caso casos[] = {
      {{"prog"}, std::nullopt},
      {{"prog", "--pasta", "/a b"}, QStringLiteral("/a b")},
      {{"prog", "--pasta=rel/x"}, QStringLiteral("rel/x")},
      {{"prog", "--pasta", "um", "--pasta=dois"}, QStringLiteral("dois")},
      {{"prog", "--pasta"}, QString()},
      {{"prog", "--", "--pasta", "x"}, std::nullopt},
      {{"--pasta", "prog"}, std::nullopt},  // the program's own name is no option
  };
  for (const auto& c : casos)
    EXPECT_EQ(opcao_pasta(c.argumentos), c.pasta) << c.argumentos.join(u' ').toStdString();
}

TEST(PastaTrabalho, EntrarNaPasta) {
  PastaTrabalho aqui;
  QDir(aqui.caminho()).mkpath(QStringLiteral("dentro"));
  corvinel::teste::escrever(aqui.caminho(QStringLiteral("ficheiro")), "x");
  EXPECT_EQ(entrar_na_pasta(QStringLiteral("nada")), QStringLiteral("A pasta de trabalho nada não existe."));
  EXPECT_EQ(entrar_na_pasta(QStringLiteral("ficheiro")), QStringLiteral("ficheiro não é uma pasta."));
  EXPECT_EQ(entrar_na_pasta({}), QStringLiteral("Indique a pasta de trabalho a seguir a --pasta."));
  EXPECT_EQ(QDir::currentPath(), QDir(aqui.caminho()).canonicalPath());
  EXPECT_EQ(entrar_na_pasta(QStringLiteral("dentro")), Erro{});
  EXPECT_EQ(QDir::currentPath(), QDir(aqui.caminho(QStringLiteral("dentro"))).canonicalPath());
}

}  // namespace
