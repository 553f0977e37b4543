// SPDX-License-Identifier: AGPL-3.0-or-later
// Inputs found by the fuzz targets (fuzz/), kept as they were found under tests/data/fuzz/.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "clients/clientes.h"
#include "common/configuracao.h"
#include "common/texto.h"

namespace corvinel {
namespace {

const QString dados = QStringLiteral(CORVINEL_DADOS_TESTE "/fuzz/");

// " \xEF\xBB\xBF{": read in the older plain form as the base folder "\uFEFF{". Written back, the
// value came back as "{": the U+FEFF at the start of a JSON string was taken for a byte-order mark.
TEST(RegressaoFuzz, ValorQueComecaPorFeffSobreviveAGravarELer) {
  const LeituraConfiguracao lida = ler_configuracao(dados + QStringLiteral("configuracao-feff-no-valor.bin"));
  ASSERT_EQ(lida.forma, LeituraConfiguracao::Forma::Simples);
  EXPECT_EQ(lida.valores.pasta_base, QStringLiteral("\uFEFF{"));
  QTemporaryDir pasta;
  const QString caminho = pasta.filePath(FICHEIRO_CONFIGURACAO);
  ASSERT_FALSE(escrever_configuracao(caminho, lida.valores));
  const LeituraConfiguracao de_novo = ler_configuracao(caminho);
  ASSERT_EQ(de_novo.forma, LeituraConfiguracao::Forma::Json);
  EXPECT_EQ(de_novo.valores.pasta_base, lida.valores.pasta_base);
}

// The same decoding serves the registry: a client name or folder starting with U+FEFF keeps it.
TEST(RegressaoFuzz, ClienteQueComecaPorFeffSobreviveAGravarELer) {
  QTemporaryDir pasta;
  const QString caminho = pasta.filePath(QStringLiteral("clientes.json"));
  ClientRegistry registo;
  registo.definir(QStringLiteral("\uFEFFAna"),
                  ClientEntry::objeto(QStringLiteral("\uFEFFb"), QStringLiteral("o")));
  registo.definir(QStringLiteral("Rui"), ClientEntry::texto_simples(QStringLiteral("\uFEFFr")));
  guardar_clientes(registo, caminho);
  EXPECT_EQ(carregar_clientes(caminho), registo);
  // A byte-order mark at the start of the file is still not part of the first name.
  QFile f(caminho);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray texto = f.readAll();
  EXPECT_EQ(clientes_de_bytes("\xEF\xBB\xBF" + texto), registo);
}

TEST(RegressaoFuzz, Utf8DeValor) {
  EXPECT_EQ(utf8_de_valor("\xEF\xBB\xBF"
                          "a"),
            QStringLiteral("\uFEFFa"));
  EXPECT_EQ(utf8_de_valor("S\xC3\xA3o"), QStringLiteral("São"));
  EXPECT_EQ(utf8_de_valor(""), QString());
}

}  // namespace
}  // namespace corvinel
