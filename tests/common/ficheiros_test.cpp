#include "common/ficheiros.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvinel;

TEST(Ficheiros, JsonAsciiExato) {
  nlohmann::ordered_json j;
  j["pasta_base"] = "Jo\xC3\xA3o";
  j["emoji"] = "\xF0\x9F\x98\x80";
  j["del"] = "\x7f";
  EXPECT_EQ(json_ascii(j),
            "{\n  \"pasta_base\": \"Jo\\u00e3o\",\n  \"emoji\": \"\\ud83d\\ude00\",\n  \"del\": \"\\u007f\"\n}");
  EXPECT_EQ(json_ascii(nlohmann::ordered_json::object()), "{}");
}

TEST(Ficheiros, EscritaAtomicaSubstituiOuFalhaSemEstragar) {
  QTemporaryDir dir;
  const QString caminho = dir.filePath(QStringLiteral("f.txt"));
  ASSERT_FALSE(escrever_atomico(caminho, "um").has_value());
  ASSERT_FALSE(escrever_atomico(caminho, "dois").has_value());
  EXPECT_EQ(ler_ficheiro(caminho).value(), QByteArray("dois"));
  ASSERT_FALSE(escrever_atomico(caminho, "s", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  const auto p = QFile::permissions(caminho);
  EXPECT_TRUE(p & QFileDevice::ReadOwner);
  EXPECT_FALSE(p & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                    QFileDevice::WriteOther));

  // A folder that does not exist: an error text, nothing written.
  const auto erro = escrever_atomico(dir.filePath(QStringLiteral("nao/existe.txt")), "x");
  ASSERT_TRUE(erro.has_value());
  EXPECT_FALSE(erro->isEmpty());
  QString e;
  EXPECT_FALSE(ler_ficheiro(dir.filePath(QStringLiteral("nada")), &e).has_value());
  EXPECT_FALSE(e.isEmpty());
}
