// SPDX-License-Identifier: AGPL-3.0-or-later
// The same invoice already in a client's local archive: real PDFs in real month folders, read by
// the real reader.
#include "runs/mesma_fatura.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "qr/scanner.h"
#include "runs/registo.h"
#include "support/ficheiros_teste.h"
#include "support/fixtures_pdf.h"

namespace corvinel {
namespace {

class MesmaFatura : public ::testing::Test {
 protected:
  // A PDF whose one fiscal code is `fatura`, at base/<relativo>.
  QString arquivar(const QString& relativo, const std::vector<teste::Fatura>& faturas) {
    const QString caminho = base.filePath(relativo);
    EXPECT_TRUE(QDir().mkpath(QFileInfo(caminho).path()));
    teste::escrever_pdf_fixture(caminho, {teste::pagina_faturas(faturas)});
    return caminho;
  }

  std::vector<FiscalFields> ler(const QString& caminho) {
    lidos << QFileInfo(caminho).fileName();
    return decode_qr_fiscais(caminho, 1);
  }

  FaturasArquivadas::LerRegistos leitor() {
    return [this](const QString& c) { return ler(c); };
  }

  QTemporaryDir dir;
  QDir base{dir.path()};
  QStringList lidos;
  const teste::Fatura x{"598765433", "501234560", "FT A/1", "20240315", "10.00"};
  const FiscalFields primeiro{QStringLiteral("598765433"), QStringLiteral("501234560"),
                              QStringLiteral("FT A/1"), QStringLiteral("2024-03-15"),
                              QStringLiteral("10.00")};
};

TEST_F(MesmaFatura, NoutroMesOuComNumeroEncontradaNoMaisNao) {
  ASSERT_EQ(nome_final_pdf(primeiro), QStringLiteral("598765433_FT_A_1.pdf"));
  const QString proprio = arquivar(u"501234560_Cliente/2024/2024_04/598765433_FT_A_1.pdf"_qs, {x});
  const QString noutro_mes = arquivar(u"501234560_Cliente/2024/2024_03/598765433_FT_A_1.pdf"_qs, {x});
  const QString numerada = arquivar(u"desconhecido/2023/2023_12/598765433_FT_A_1 (2).pdf"_qs, {x});
  // Named after the document but another one (its name was numbered because it differs).
  arquivar(u"501234560_Cliente/2024/2024_04/598765433_FT_A_1 (3).pdf"_qs,
           {{"598765433", "501234560", "FT A/10", "20240415", "20.00"}});
  // A copy the reader cannot read: the name it was given stands.
  const QString sem_qr = base.filePath(u"501234560_Cliente/2024/2024_02/598765433_FT_A_1.pdf"_qs);
  QDir().mkpath(QFileInfo(sem_qr).path());
  teste::escrever_pdf_fixture(sem_qr, {teste::pagina_faturas({})});
  // Not in the name's series, or not where documents are filed.
  arquivar(u"501234560_Cliente/2024/2024_03/598765433_FT_A_1 (1).pdf"_qs, {x});
  arquivar(u"501234560_Cliente/2024/2024_03/598765433_FT_A_12.pdf"_qs, {x});
  arquivar(u"501234560_Cliente/598765433_FT_A_1.pdf"_qs, {x});
  arquivar(u"598765433_FT_A_1.pdf"_qs, {x});

  FaturasArquivadas arquivo(dir.path());
  EXPECT_EQ(arquivo.mesma_fatura(primeiro, proprio, leitor()), (QStringList{sem_qr, noutro_mes, numerada}));
  // Same bytes as the document's own file: no reading needed.
  EXPECT_FALSE(lidos.contains(u"598765433_FT_A_1 (2).pdf"_qs));
  EXPECT_TRUE(lidos.contains(u"598765433_FT_A_1 (3).pdf"_qs));

  // Not yet filed (a run that only registers): its own copy in the archive counts too.
  EXPECT_EQ(arquivo.mesma_fatura(primeiro, QString(), leitor()).size(), 4);
}

TEST_F(MesmaFatura, UmArquivadoDepoisDaListagemConta) {
  FaturasArquivadas arquivo(dir.path());
  const QString primeiro_ficheiro = arquivar(u"501234560_X/2024/2024_03/598765433_FT_A_1.pdf"_qs, {x});
  EXPECT_EQ(arquivo.mesma_fatura(primeiro, primeiro_ficheiro, leitor()), QStringList());
  const QString segundo = arquivar(u"501234560_X/2024/2024_05/598765433_FT_A_1.pdf"_qs, {x});
  arquivo.acrescentar(segundo);
  EXPECT_EQ(arquivo.mesma_fatura(primeiro, primeiro_ficheiro, leitor()), QStringList{segundo});
  EXPECT_EQ(arquivo.mesma_fatura(primeiro, segundo, leitor()), QStringList{primeiro_ficheiro});
  // Gone since it was listed: no longer there to report.
  ASSERT_TRUE(QFile::remove(segundo));
  EXPECT_EQ(arquivo.mesma_fatura(primeiro, primeiro_ficheiro, leitor()), QStringList());
  // A base that does not exist holds nothing.
  FaturasArquivadas nenhum(dir.filePath(u"nao_existe"_qs));
  EXPECT_EQ(nenhum.mesma_fatura(primeiro, QString(), leitor()), QStringList());
}

TEST(NomeSemNumero, SoOQueANumeracaoFaz) {
  const std::pair<const char*, const char*> casos[] = {
      {"a.pdf", "a.pdf"},
      {"a (2).pdf", "a.pdf"},
      {"a (17).PDF", "a.PDF"},
      {"a (1).pdf", "a (1).pdf"},
      {"a (02).pdf", "a (02).pdf"},
      {"a(2).pdf", "a(2).pdf"},
      {"a (2) (3).pdf", "a (2).pdf"},
      {"sem extensao (4)", "sem extensao"},
  };
  for (const auto& [nome, esperado] : casos)
    EXPECT_EQ(nome_sem_numero(QString::fromUtf8(nome)), QString::fromUtf8(esperado)) << nome;
}

}  // namespace
}  // namespace corvinel
