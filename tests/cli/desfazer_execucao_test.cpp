// SPDX-License-Identifier: AGPL-3.0-or-later
// A real run of corvinel-arquivar, then --desfazer-ultima: origin and base (and the folder PDFs were
// saved to) come back exactly as they were before the run — the same names in the same folders
// with the same bytes — for every action that changes files, a same-name file of the same document
// replaced and a file without QR code among them.
#include <gtest/gtest.h>

#include <QDir>

#include "cli/apoio_cli.h"
#include "support/apoio_drive.h"
#include "support/apoio_execucao_drive.h"
#include "support/ficheiros_teste.h"
#include "support/instantaneo_pasta.h"
#include "support/lixo_teste.h"
#include "support/pasta_trabalho.h"

using namespace corvinel;
using namespace corvinel::teste;

namespace {

const Fatura kA{"598765431", "298765430", "FT A/1", "20240315", "123.00"};
const Fatura kB{"501234567", "111111111", "FR B/9", "20231201", "5,00"};
const Fatura kC{"598765431", "298765430", "FT A/2", "20240410", "7.00"};

class DesfazerExecucao : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    QDir d(pasta.caminho());
    d.mkpath(QStringLiteral("origem"));
    d.mkpath(QStringLiteral("base/111111111_Empresa/2023/2023_12"));
    d.mkpath(QStringLiteral("guardados"));
    pdf(QStringLiteral("origem/a.pdf"), {kA});
    pdf(QStringLiteral("origem/b.pdf"), {kB});
    pdf(QStringLiteral("origem/c.pdf"), {kC});
    pdf(QStringLiteral("origem/sem.pdf"), {});
    // The same document as b.pdf under its final name, in other bytes: the run replaces it.
    pdf(QStringLiteral("base/111111111_Empresa/2023/2023_12/501234567_FR_B_9.pdf"), {kB},
        "digitalizado antes");
    // A file of a saved PDF's name in the folder PDFs are saved to: put aside, then back.
    escrever(pasta.caminho(QStringLiteral("guardados/a.pdf")), "%PDF- outro a.pdf");
  }
  void pdf(const QString& rel, std::vector<Fatura> faturas, const QString& texto = {}) {
    escrever(pasta.caminho(rel), pdf_fatura(faturas, texto.isEmpty() ? rel : texto));
  }
  // The files a user has, without the program's working files (registers, journals, cache).
  Instantaneo arvore() const { return instantaneo(pasta.caminho(), {QStringLiteral("temp")}); }

  LixoTeste lixo;
  PastaTrabalho pasta;
};

TEST_P(DesfazerExecucao, DesfazerUltimaRepoeOrigemEBase) {
  const QString acao = QString::fromLatin1(GetParam());
  const auto antes = arvore();
  QStringList args = {QStringLiteral("--origem"), pasta.caminho(QStringLiteral("origem")),
                      QStringLiteral("--base"),   pasta.caminho(QStringLiteral("base")),
                      QStringLiteral("--acao"),   acao};
  if (acao == QLatin1String("guardar_local"))
    args << QStringLiteral("--guardar-pdfs") << pasta.caminho(QStringLiteral("guardados"));
  const auto run = correr_arquivar(args << QStringLiteral("--json"), pasta.caminho());
  ASSERT_EQ(run.estado, 0) << run.saida.toStdString() << run.erros.toStdString();
  const auto linhas = run.linhas_json();
  ASSERT_FALSE(linhas.empty());
  const std::string diario = linhas.back()["summary"]["journal"].get<std::string>();
  EXPECT_TRUE(QFile::exists(QString::fromStdString(diario))) << diario;
  ASSERT_FALSE(mesmo_conteudo(antes, arvore()));  // the run changed something

  const auto desfeito = correr_arquivar({QStringLiteral("--desfazer-ultima")}, pasta.caminho());
  EXPECT_EQ(desfeito.estado, 0) << desfeito.saida.toStdString() << desfeito.erros.toStdString();
  EXPECT_TRUE(mesmo_conteudo(antes, arvore())) << desfeito.saida.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Acoes, DesfazerExecucao,
                         ::testing::Values("mover", "copiar", "renomear", "guardar_local"),
                         [](const auto& info) { return std::string(info.param); });

// The same on Drive, against the emulator: after the undo every item is back in its folder under its
// name with its bytes and its id; what the run made (copies, folders, the register) is in the bin.
class DesfazerExecucaoDrive : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    escrever_credenciais(emulador, pasta.caminho());
    escrever_token(emulador, pasta.caminho(), 3600);
    emulador.registar_cliente(kClienteId, kClienteSegredo);
    emulador.adicionar_pasta("Cliente", "root", "1Cliente");
    emulador.adicionar_pasta("Origem", "1Cliente", "1Origem");
    emulador.adicionar_pasta("Base", "1Cliente", "1Base");
    emulador.adicionar_pasta("111111111_Empresa", "1Base", "1Empresa");
    emulador.adicionar_pasta("2023", "1Empresa", "1Ano");
    emulador.adicionar_pasta("2023_12", "1Ano", "1Mes");
    ficheiro("a.pdf", "1Origem", {kA}, "1A");
    ficheiro("b.pdf", "1Origem", {kB}, "1B");
    ficheiro("c.pdf", "1Origem", {kC}, "1C");
    ficheiro("sem.pdf", "1Origem", {}, "1Sem");
    // The same document as b.pdf under its final name: the run puts it in the bin.
    ficheiro("501234567_FR_B_9.pdf", "1Mes", {kB}, "1Antigo");
  }
  void ficheiro(const char* nome, const char* pai, std::vector<Fatura> faturas, const char* id) {
    emulador.adicionar_ficheiro(nome, pai, pdf_fatura(faturas, QString::fromLatin1(id)).toStdString(),
                                kMimePdf, id);
  }
  // Every item outside the bin, by its path of names, with its id and its bytes.
  std::map<std::string, std::string> fora_do_lixo() const {
    auto r = arvore_drive(emulador);
    std::erase_if(r, [](const auto& par) { return par.first.find(" [lixo]") != std::string::npos; });
    return r;
  }

  EmuladorDrive emulador;
  PastaTrabalho pasta;
};

TEST_P(DesfazerExecucaoDrive, DesfazerUltimaRepoeItensPeloId) {
  const auto antes = fora_do_lixo();
  const auto run =
      correr_arquivar({QStringLiteral("--origem"), QStringLiteral("1Origem"), QStringLiteral("--base"),
                       QStringLiteral("1Base"), QStringLiteral("--acao"), QString::fromLatin1(GetParam()),
                       QStringLiteral("--nao-interativo")},
                      pasta.caminho(), emulador.raiz());
  ASSERT_EQ(run.estado, 0) << run.saida.toStdString() << run.erros.toStdString();
  ASSERT_NE(fora_do_lixo(), antes);
  EXPECT_TRUE(run.saida.contains("Diário da execução: temp/execucoes/")) << run.saida.toStdString();

  const auto desfeito =
      correr_arquivar({QStringLiteral("--desfazer-ultima"), QStringLiteral("--nao-interativo")},
                      pasta.caminho(), emulador.raiz());
  EXPECT_EQ(desfeito.estado, 0) << desfeito.saida.toStdString() << desfeito.erros.toStdString();
  EXPECT_EQ(fora_do_lixo(), antes) << desfeito.saida.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Acoes, DesfazerExecucaoDrive, ::testing::Values("mover", "copiar", "renomear"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
