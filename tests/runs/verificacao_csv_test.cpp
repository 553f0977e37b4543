// SPDX-License-Identifier: AGPL-3.0-or-later
// The findings CSV beside the register: its name, its bytes in the register's conventions, and
// the register left alone.
#include "runs/verificacao_csv.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "support/ficheiros_teste.h"
#include "support/pasta_trabalho.h"

namespace corvinel {
namespace {

TEST(VerificacaoCsv, NomeAoLadoDoRegisto) {
  EXPECT_EQ(nome_csv_verificacao(QStringLiteral("298765430_2024_03.csv")),
            QStringLiteral("298765430_2024_03_verificacao.csv"));
  EXPECT_EQ(nome_csv_verificacao(QStringLiteral("desconhecido.csv")),
            QStringLiteral("desconhecido_verificacao.csv"));
  EXPECT_EQ(nome_csv_verificacao(QStringLiteral("MULTIADQ_.csv")),
            QStringLiteral("MULTIADQ__verificacao.csv"));
}

TEST(VerificacaoCsv, BytesNasConvencoesDoRegisto) {
  const QList<LinhaVerificacao> linhas = {
      {QStringLiteral("598765433"),
       QStringLiteral("FT A/117"),
       {QStringLiteral("atcud_zero"), Gravidade::erro,
        QStringLiteral("ATCUD 0 num documento de 2024-03-15: desde 2023 o ATCUD é obrigatório")},
       QStringLiteral("/arquivo/501234560/2024/2024_03/598765433_FT_A_117.pdf")},
      // A comma in the text is quoted; what the code holds cannot become a spreadsheet formula.
      {QStringLiteral("598765431"),
       QStringLiteral("=HYPERLINK(\"x\")"),
       {QStringLiteral("identificacao_invalida"), Gravidade::erro,
        QStringLiteral("identificação do documento «=HYPERLINK(\"x\")» inválida, veja")},
       QStringLiteral("/arquivo/b.pdf")},
      {QStringLiteral("598765433"),
       QStringLiteral("FT A/118"),
       {QStringLiteral("data_antiga"), Gravidade::aviso,
        QStringLiteral("documento com mais de 4 anos: 2019-01-01")},
       QStringLiteral("/arquivo/c.pdf")},
  };
  EXPECT_EQ(
      conteudo_verificacao_csv(linhas, Lugar::local),
      QByteArray(
          "\xEF\xBB\xBF"
          "NIF Emissor,Tipo e N\xC3\xBAmero,C\xC3\xB3"
          "digo,Gravidade,Descri\xC3\xA7\xC3\xA3o,Localiza\xC3\xA7\xC3\xA3o\r\n"
          "598765433,FT A/117,atcud_zero,erro,ATCUD 0 num documento de 2024-03-15: desde 2023 o ATCUD "
          "\xC3\xA9 obrigat\xC3\xB3rio,/arquivo/501234560/2024/2024_03/598765433_FT_A_117.pdf\r\n"
          "598765431,\"'=HYPERLINK(\"\"x\"\")\",identificacao_invalida,erro,\"identifica\xC3\xA7\xC3\xA3o"
          " do documento \xC2\xAB=HYPERLINK(\"\"x\"\")\xC2\xBB inv\xC3\xA1lida, veja\",/arquivo/b.pdf\r\n"
          "598765433,FT A/118,data_antiga,aviso,documento com mais de 4 anos: 2019-01-01,"
          "/arquivo/c.pdf\r\n"));
  EXPECT_TRUE(conteudo_verificacao_csv({}, Lugar::drive).endsWith(",Link no Drive\r\n"));
}

TEST(VerificacaoCsv, EscreveEmTempSemTocarNoRegisto) {
  teste::PastaTrabalho pt;
  const QList<RegisterRow> registo{linha_sem_qr(QStringLiteral("/a.pdf"))};
  const QString caminho_registo =
      escrever_registo_csv(registo, QStringLiteral("x_2024_03.csv"), Lugar::local);
  const QByteArray antes = teste::ler(pt.caminho(caminho_registo));
  const QList<LinhaVerificacao> linhas{
      {QStringLiteral("598765433"),
       QStringLiteral("FT A/1"),
       {QStringLiteral("documento_anulado"), Gravidade::erro, QStringLiteral("documento anulado (estado A)")},
       QStringLiteral("/a.pdf")}};
  const QString caminho = escrever_verificacao_csv(linhas, QStringLiteral("x_2024_03.csv"), Lugar::local);
  EXPECT_EQ(caminho, QStringLiteral("temp/x_2024_03_verificacao.csv"));
  EXPECT_EQ(teste::ler(pt.caminho(caminho)), conteudo_verificacao_csv(linhas, Lugar::local));
  EXPECT_EQ(teste::ler(pt.caminho(caminho_registo)), antes);
}

}  // namespace
}  // namespace corvinel
