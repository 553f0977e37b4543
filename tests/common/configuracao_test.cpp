// SPDX-License-Identifier: AGPL-3.0-or-later
#include "common/configuracao.h"

#include <gtest/gtest.h>

#include "support/ficheiros_teste.h"
#include "support/pasta_trabalho.h"

using namespace corvinel;
using Forma = LeituraConfiguracao::Forma;

TEST(Configuracao, Leitura) {
  const struct {
    const char* nome;
    QByteArray conteudo;
    Forma forma;
    const char* base;
    const char* origem;
    const char* cliente;
  } casos[] = {
      {"json",
       "{\n  \"pasta_base\": \"B\",\n  \"pasta_origem\": \"O\",\n  \"ultimo_cliente\": \"Jo\\u00e3o\"\n}",
       Forma::Json, "B", "O", "Jo\xC3\xA3o"},
      {"json sem chaves", "{}", Forma::Json, "", "", ""},
      {"texto simples", "  /home/x/base \n", Forma::Simples, "/home/x/base", "", ""},
      {"json que nao e objeto", "[1, 2]", Forma::Simples, "[1, 2]", "", ""},
      {"valor nao texto", "{\"pasta_base\": 5}", Forma::Simples, "{\"pasta_base\": 5}", "", ""},
      {"utf8 invalido", "{\"pasta_base\": \"\xE1\"}", Forma::Ilegivel, "", "", ""},
      // Hand-edited or hostile: refused before anything deep or large is built.
      {"100000 niveis",
       "{\"pasta_base\": " + QByteArray("[").repeated(100000) + QByteArray("]").repeated(100000) + "}",
       Forma::Ilegivel, "", "", ""},
      {"mais de 1 MiB", "{\"pasta_base\": \"" + QByteArray(1 << 20, 'x') + "\"}", Forma::Ilegivel, "", "",
       ""},
      {"64 niveis ainda e JSON",
       "{\"pasta_base\": \"B\", \"x\": " + QByteArray("[").repeated(63) + QByteArray("]").repeated(63) + "}",
       Forma::Json, "B", "", ""},
  };
  for (const auto& c : casos) {
    teste::PastaTrabalho pasta;
    teste::escrever(pasta.caminho(QStringLiteral("web_config.txt")), c.conteudo);
    const auto r = ler_configuracao(QStringLiteral("web_config.txt"));
    EXPECT_EQ(r.forma, c.forma) << c.nome;
    EXPECT_EQ(r.valores.pasta_base, QString::fromUtf8(c.base)) << c.nome;
    EXPECT_EQ(r.valores.pasta_origem, QString::fromUtf8(c.origem)) << c.nome;
    EXPECT_EQ(r.valores.ultimo_cliente, QString::fromUtf8(c.cliente)) << c.nome;
    if (c.forma == Forma::Ilegivel) {
      EXPECT_FALSE(r.erro.isEmpty());
    }
  }
  teste::PastaTrabalho vazia;
  EXPECT_EQ(ler_configuracao(QStringLiteral("web_config.txt")).forma, Forma::Ausente);
}

TEST(Configuracao, EscritaExataEmAscii) {
  Configuracao c{QStringLiteral("  base "), QString::fromUtf8("Orig\xC3\xA9m\xF0\x9F\x93\x81"),
                 QStringLiteral("\tCliente X ")};
  EXPECT_EQ(serializar_configuracao(c),
            QByteArray("{\n  \"pasta_base\": \"base\",\n  \"pasta_origem\": \"Orig\\u00e9m\\ud83d\\udcc1\",\n"
                       "  \"ultimo_cliente\": \"Cliente X\"\n}"));
  teste::PastaTrabalho pasta;
  ASSERT_FALSE(escrever_configuracao(QStringLiteral("web_config.txt"), c));
  EXPECT_EQ(teste::ler(pasta.caminho(QStringLiteral("web_config.txt"))), serializar_configuracao(c));
  // Round trip.
  const auto r = ler_configuracao(QStringLiteral("web_config.txt"));
  EXPECT_EQ(r.valores.pasta_origem, QString::fromUtf8("Orig\xC3\xA9m\xF0\x9F\x93\x81"));
}
