// SPDX-License-Identifier: AGPL-3.0-or-later
// Paths as the system has them: any bytes survive the trip through a QString, and listing and
// lookups see every name the system holds, whatever its encoding.
#include "common/caminhos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>

#include "common/ficheiros.h"
#include "support/ficheiros_teste.h"

namespace corvinel {
namespace {

// Any bytes survive the trip into a QString and back; valid UTF-8 reads as usual; people see U+FFFD.
TEST(CaminhoDeBytes, QualquerNomeVoltaAosMesmosBytes) {
  const struct {
    const char* descricao;
    QByteArray bytes;
    QString legivel;
  } casos[] = {
      {"UTF-8", "fatura_\xC3\xA9_\xF0\x9F\x93\x84.pdf", QStringLiteral("fatura_é_📄.pdf")},
      {"Latin-1 é", "fatura_\xE9.pdf", QStringLiteral("fatura_\uFFFD.pdf")},
      {"lone continuation byte", "a\x80z", QStringLiteral("a\uFFFDz")},
      {"overlong slash", "a\xC0\xAFz", QStringLiteral("a\uFFFD\uFFFDz")},
      {"encoded surrogate", "a\xED\xB2\x80z", QStringLiteral("a\uFFFD\uFFFD\uFFFDz")},
      {"cut sequence at the end", "a\xE2\x82", QStringLiteral("a\uFFFD\uFFFD")},
      {"above U+10FFFF", "\xF4\x90\x80\x80", QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD")},
  };
  for (const auto& c : casos) {
    const QString s = caminho_de_bytes(c.bytes);
    EXPECT_EQ(caminho_nativo(s), c.bytes) << c.descricao;
    EXPECT_EQ(caminho_legivel(s), c.legivel) << c.descricao;
    EXPECT_EQ(tem_bytes_soltos(s), caminho_legivel(s) != s) << c.descricao;
  }
}

// A folder named in another encoding (Latin-1 "é") and a file beside it: listed with their bytes,
// found again by the path the listing gives. Qt's own listing loses such names.
TEST(ListarPasta, NomesQueNaoSaoUtf8) {
  QTemporaryDir t;
  const QByteArray base = caminho_nativo(t.path()) + '/';
  const QByteArray pasta = "298765430_Jos\xE9";
  const QByteArray ficheiro = "fatura_\xE9.pdf";
  ASSERT_EQ(::mkdir(QByteArray(base + pasta).constData(), 0777), 0);
  teste::escrever_nativo(QByteArray(base + ficheiro), "%PDF-a");
  teste::escrever(t.filePath(QStringLiteral("normal.pdf")), "%PDF-b");

  const auto nomes = listar_pasta(t.path());
  ASSERT_TRUE(nomes.has_value());
  QStringList vistos = *nomes;
  std::sort(vistos.begin(), vistos.end());
  QStringList esperados{caminho_de_bytes(pasta), caminho_de_bytes(ficheiro), QStringLiteral("normal.pdf")};
  std::sort(esperados.begin(), esperados.end());
  EXPECT_EQ(vistos, esperados);

  EXPECT_TRUE(e_pasta(juntar_caminho(t.path(), caminho_de_bytes(pasta))));
  EXPECT_FALSE(e_pasta(juntar_caminho(t.path(), caminho_de_bytes(ficheiro))));
  EXPECT_FALSE(e_pasta(QString()));
  EXPECT_EQ(teste::ler_nativo(caminho_nativo(juntar_caminho(t.path(), caminho_de_bytes(ficheiro)))),
            "%PDF-a");

  const auto ausente = listar_pasta(t.filePath(QStringLiteral("nao_existe")));
  EXPECT_FALSE(ausente.has_value());
  EXPECT_EQ(ausente.erro(), Erro::sistema(ENOENT));
  const auto de_ficheiro = listar_pasta(t.filePath(QStringLiteral("normal.pdf")));
  EXPECT_FALSE(de_ficheiro.has_value());
  EXPECT_EQ(de_ficheiro.erro(), Erro::sistema(ENOTDIR));
}

}  // namespace
}  // namespace corvinel
