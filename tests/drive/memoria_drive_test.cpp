// SPDX-License-Identifier: AGPL-3.0-or-later
// What a Drive run knows of a folder's contents: a listing as Drive gave it (maybe before the
// search caught up), corrected by what the run did since.
#include "drive/memoria_drive.h"

#include <gtest/gtest.h>

namespace corvinel {
namespace {

ItemDrive item(const char* id, const char* nome) {
  return {QString::fromUtf8(id), QString::fromUtf8(nome), {}, {}};
}

TEST(MemoriaDrive, ConteudoDaListagemCorrigidoPeloQueAExecucaoFez) {
  MemoriaDrive m;
  EXPECT_FALSE(m.conhece_conteudo("MES"));
  m.lembrar_conteudo("MES", {item("a", "A.pdf"), item("b", "B.pdf"), item("c", "C.pdf"), item("d", "D.pdf")});
  m.lembrar_conteudo("OUTRA", {});
  ASSERT_TRUE(m.conhece_conteudo("MES"));

  m.item_renomeado("a", "A2.pdf");         // renamed where it is
  m.item_colocado("b", "OUTRA", "B.pdf");  // moved away
  m.item_apagado("c");
  m.item_colocado("n", "MES", "N.pdf");  // filed here, maybe not yet in the search
  m.item_renomeado("x", "D.pdf");        // an item elsewhere given D's name
  m.item_colocado("x", "OUTRA", "D.pdf");

  struct Caso {
    const char* pasta;
    const char* nome;
    std::vector<QString> esperado;
  };
  const std::vector<Caso> casos = {
      {"MES", "A.pdf", {}},
      {"MES", "A2.pdf", {QStringLiteral("a")}},
      {"MES", "B.pdf", {}},
      {"OUTRA", "B.pdf", {QStringLiteral("b")}},
      {"MES", "C.pdf", {}},
      {"MES", "N.pdf", {QStringLiteral("n")}},
      {"MES", "D.pdf", {QStringLiteral("d")}},
      {"OUTRA", "D.pdf", {QStringLiteral("x")}},
      {"MES", "d.pdf", {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.pasta) + "/" + c.nome);
    EXPECT_EQ(m.itens_com_nome(QString::fromUtf8(c.pasta), QString::fromUtf8(c.nome)), c.esperado);
  }

  // A failed change of an item: the folders it was listed or put in are asked about again.
  m.item_incerto("b", "TERCEIRA");
  EXPECT_TRUE(m.conhece_conteudo("MES") == false && m.conhece_conteudo("OUTRA") == false);
  EXPECT_EQ(m.nome_de("b"), std::nullopt);
  m.lembrar_conteudo("MES", {item("a", "A2.pdf")});
  EXPECT_EQ(m.itens_com_nome("MES", "N.pdf"),
            std::vector<QString>{QStringLiteral("n")});  // what the run filed stays known
}

TEST(MemoriaDrive, PastasPorPaiENome) {
  MemoriaDrive m;
  m.lembrar_pasta("BASE", "2024", "ANO");
  m.lembrar_pasta_contendo("BASE", "298765430", "ADQ");
  m.lembrar_pasta_mae("ORIGEM", "MAE");
  EXPECT_EQ(m.pasta("BASE", "2024"), QStringLiteral("ANO"));
  EXPECT_EQ(m.pasta("OUTRO", "2024"), std::nullopt);
  EXPECT_EQ(m.pasta("BASE", "298765430"), std::nullopt);  // found by `contains`, not by its name
  EXPECT_EQ(m.pasta_contendo("BASE", "298765430"), QStringLiteral("ADQ"));
  EXPECT_EQ(m.pasta_mae("ORIGEM"), QStringLiteral("MAE"));
  EXPECT_EQ(m.pasta_mae("MAE"), std::nullopt);
}

}  // namespace
}  // namespace corvinel
