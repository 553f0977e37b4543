// SPDX-License-Identifier: AGPL-3.0-or-later
// The program's own JSON: the exact layout written, and nesting bounded while reading.
#include "common/json.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace corvinel;

TEST(Json, AsciiExato) {
  nlohmann::ordered_json j;
  j["pasta_base"] = "Jo\xC3\xA3o";
  j["emoji"] = "\xF0\x9F\x98\x80";
  j["del"] = "\x7f";
  EXPECT_EQ(
      json_ascii(j),
      "{\n  \"pasta_base\": \"Jo\\u00e3o\",\n  \"emoji\": \"\\ud83d\\ude00\",\n  \"del\": \"\\u007f\"\n}");
  EXPECT_EQ(json_ascii(nlohmann::ordered_json::object()), "{}");
}

TEST(Json, FundoDemaisRecusadoSemRebentar) {
  const auto encaixado = [](int n, const QByteArray& abre, const QByteArray& fecha,
                            const QByteArray& meio = "1") -> QByteArray {
    return abre.repeated(n) + meio + fecha.repeated(n);
  };
  struct Caso {
    const char* nome;
    QByteArray texto;
    bool aceite;
    bool fundo_demais;
  };
  const Caso casos[] = {
      {"64 arrays", encaixado(64, "[", "]"), true, false},
      {"65 arrays", encaixado(65, "[", "]"), false, true},
      {"65 objects", encaixado(65, "{\"a\":", "}"), false, true},
      {"300000 arrays", encaixado(300000, "[", "]"), false, true},
      {"100000 objects, cut short", encaixado(100000, "{\"a\":", ""), false, true},
      {"brackets inside a string", "[\"" + QByteArray(100000, '[') + "\"]", true, false},
      {"not JSON", "{\"a\": ", false, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    FalhaJson falha;
    const auto j = analisar_json(c.texto, PROFUNDIDADE_MAXIMA_JSON, &falha);
    EXPECT_EQ(j.has_value(), c.aceite);
    EXPECT_EQ(falha.fundo_demais, c.fundo_demais);
    if (c.aceite) {
      EXPECT_EQ(*j, nlohmann::ordered_json::parse(c.texto.toStdString()));
    }
    const auto simples = analisar_json_simples(c.texto);
    EXPECT_EQ(simples.has_value(), c.aceite);
  }
  // Members one by one, repeated names replaced in place as nlohmann's parser does.
  std::vector<std::pair<std::string, nlohmann::ordered_json>> membros;
  auto guardar = [&](std::string nome, nlohmann::ordered_json valor) { membros.emplace_back(nome, valor); };
  EXPECT_TRUE(percorrer_objeto_json(R"({"b": {"x": 1, "y": [2], "x": 3}, "a": "t"})", 4, guardar));
  ASSERT_EQ(membros.size(), 2u);
  EXPECT_EQ(membros[0].first, "b");
  EXPECT_EQ(membros[0].second.dump(), R"({"x":3,"y":[2]})");
  EXPECT_EQ(membros[1].second, "t");
  membros.clear();
  for (const char* mau : {"[1]", "\"a\"", "{\"a\": [[[[1]]]]}", "{\"a\": 1", ""})
    EXPECT_FALSE(percorrer_objeto_json(mau, 4, guardar)) << mau;

  // An object with many members keeps its order and its last value for a repeated name.
  QByteArray muitos = "{";
  for (int i = 0; i < 1000; ++i)
    muitos += "\"k" + QByteArray::number(i % 500) + "\": " + QByteArray::number(i) + ",";
  muitos += "\"fim\": 0}";
  const auto j = analisar_json(muitos);
  ASSERT_TRUE(j.has_value());
  EXPECT_EQ(*j, nlohmann::ordered_json::parse(muitos.toStdString()));

  // The writer refuses what no reader would accept, rather than recursing without bound.
  const auto fundo = analisar_json(encaixado(1000, "[", "]"), 2000);
  ASSERT_TRUE(fundo.has_value());
  EXPECT_THROW((void)json_ascii(*fundo), std::invalid_argument);
}
