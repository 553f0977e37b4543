// SPDX-License-Identifier: AGPL-3.0-or-later
// The same input filed from the window and by corvinel-arquivar leaves the same files on disk and
// on Drive, the same register bytes and the same summary: one fixture run both ways for every
// action, on local folders and on the Drive emulator. The window's side is the real main window
// with scripted dialogs; corvinel-arquivar runs as a real process.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/janela_principal.h"
#include "cli/apoio_cli.h"
#include "qr/scanner.h"
#include "runs/execucao_local.h"
#include "runs/listagem_local.h"
#include "support/apoio_execucao_drive.h"
#include "support/desktop_registo.h"
#include "support/ficheiros_teste.h"
#include "support/instantaneo_pasta.h"

using namespace corvinel;
using namespace corvinel::teste;

namespace {

struct Caso {
  const char* codigo;  // --acao
  int posicao;         // the action box
};
// Shown by ctest beside each case instead of the struct's bytes.
[[maybe_unused]] void PrintTo(const Caso& c, std::ostream* os) { *os << c.codigo; }
const Caso kAcoes[] = {{"mover", 0}, {"copiar", 1}, {"renomear", 2}, {"so_csv", 3}, {"guardar_local", 4}};

// Four documents: a buyer with a folder, a buyer without one (a new folder is named), a file with
// two records, and one without QR code.
std::vector<std::pair<QString, QByteArray>> documentos() {
  return {
      {QStringLiteral("a.pdf"),
       pdf_fatura({{"598765431", "298765430", "FT A/1", "20240315", "123.00"}}, QStringLiteral("a"))},
      {QStringLiteral("b.pdf"),
       pdf_fatura({{"501234567", "111111111", "FR B/9", "20231201", "5,00"}}, QStringLiteral("b"))},
      {QStringLiteral("multi.pdf"), pdf_fatura({{"598765431", "298765430", "FT A/2", "20240320", "10.00"},
                                                {"501234567", "298765430", "NC C/3", "20240321", "2.50"}},
                                               QStringLiteral("m"))},
      {QStringLiteral("sem.pdf"), pdf_fatura({}, QStringLiteral("sem"))},
  };
}

// The last information box's text with the working folder written as <pasta>.
QString ultima_info(const DialogosRoteiro& d, const QString& pasta) {
  const auto infos = d.do_tipo(QStringLiteral("info"));
  return infos.empty() ? QString() : QString(infos.back().texto).replace(pasta, QStringLiteral("<pasta>"));
}

void comparar_resumo(const SaidaProcesso& cli, const QString& resumo_janela, const QString& pasta) {
  ASSERT_FALSE(resumo_janela.isEmpty());
  QString saida = QString::fromUtf8(cli.saida).replace(pasta, QStringLiteral("<pasta>"));
  // The journal's line closes both summaries, each naming its own run's journal (DialogosRoteiro
  // keeps the window's apart).
  static const QRegularExpression diario(QStringLiteral("\n\nDiário da execução: [^\n]*\n$"));
  if (saida.contains(diario)) saida.replace(diario, QStringLiteral("\n"));
  EXPECT_TRUE(saida.endsWith(resumo_janela + QLatin1Char('\n')))
      << "window:\n"
      << resumo_janela.toStdString() << "\ncorvinel-arquivar:\n"
      << saida.toStdString();
}

// ---------------------------------------------------------------------------------------------
// Local folders: both runs in the same folder (the register holds full paths), one after the other.

// The programs' memories in temp (readings, Drive folders) outlive a run by design and are no part of
// what a run files: the window under test here runs without them.
Instantaneo sem_memorias(Instantaneo r) {
  std::erase_if(r, [](const auto& par) {
    // Each run's journal is named by its own start.
    return par.first.startsWith("temp/leituras.sqlite") || par.first.startsWith("temp/pastas-drive.json") ||
           par.first.startsWith("temp/execucoes/");
  });
  return r;
}

class ParidadeLocal : public ::testing::TestWithParam<Caso> {
 protected:
  void preparar() {
    esvaziar(pasta.caminho());
    QDir d(pasta.caminho());
    for (const char* p : {"origem", "base/111111111_Empresa Um", "copias", "destino"})
      d.mkpath(QString::fromLatin1(p));
    for (const auto& [nome, bytes] : documentos())
      escrever(pasta.caminho(QStringLiteral("origem/") + nome), bytes);
  }
  QString caminho(const char* rel) const { return pasta.caminho(QString::fromLatin1(rel)); }

  PastaTrabalho pasta;
};

TEST_P(ParidadeLocal, MesmasPastasRegistoEResumo) {
  const Caso caso = GetParam();

  // The window: list, tick all, choose the action, press the button; the dialogs answered.
  preparar();
  const auto antes = instantaneo(pasta.caminho());
  DialogosRoteiro dialogos;
  DesktopRegisto desktop;
  {
    JanelaPrincipal janela(dialogos, desktop);
    janela.arrancar();
    janela.definir_pasta_origem(caminho("origem"));
    janela.definir_pasta_base(caminho("base"));
    janela.checklist()->load_items(listar_pdfs_da_pasta_local(caminho("origem")));
    janela.checklist()->select_all(true);
    janela.findChild<QComboBox*>(QStringLiteral("caixa_acao"))->setCurrentIndex(caso.posicao);
    dialogos.respostas_pergunta.push_back(true);                       // so_csv: files without QR too
    dialogos.respostas_texto.push_back(QStringLiteral("João Silva"));  // the new buyer folder
    dialogos.respostas_pasta.push_back(caminho(caso.posicao == 4 ? "destino" : "copias"));
    std::optional<QString> semqr;
    ContextoLocal ctx{janela, dialogos, desktop, semqr,
                      [](const QString& c) { return decode_qr_fiscais(c, 1); }};
    processar_outweb(ctx);
  }
  const auto depois_janela = sem_memorias(instantaneo(pasta.caminho(), {QStringLiteral("web_config.txt")}));
  const QString resumo_janela = ultima_info(dialogos, pasta.caminho());

  preparar();
  QStringList args = {QStringLiteral("--origem"),
                      caminho("origem"),
                      QStringLiteral("--base"),
                      caminho("base"),
                      QStringLiteral("--acao"),
                      QString::fromLatin1(caso.codigo),
                      QStringLiteral("--nome-adquirente"),
                      QStringLiteral("298765430=João Silva")};
  if (caso.posicao == 3) args << QStringLiteral("--incluir-sem-qr");
  if (caso.posicao == 4)
    args << QStringLiteral("--guardar-pdfs") << caminho("destino");
  else
    args << QStringLiteral("--guardar-csv") << caminho("copias");
  const SaidaProcesso cli = correr_arquivar(args, pasta.caminho());
  EXPECT_EQ(cli.estado, 0) << cli.erros.toStdString();
  const auto depois_cli = sem_memorias(instantaneo(pasta.caminho(), {QStringLiteral("web_config.txt")}));

  EXPECT_TRUE(mesmo_conteudo(depois_janela, depois_cli))
      << "before: the window's run; after: corvinel-arquivar's";
  comparar_resumo(cli, resumo_janela, pasta.caminho());
  // The run did something worth comparing.
  EXPECT_NE(depois_janela, antes) << caso.codigo;
}

INSTANTIATE_TEST_SUITE_P(Acoes, ParidadeLocal, ::testing::ValuesIn(kAcoes),
                         [](const auto& i) { return std::string(i.param.codigo); });

// ---------------------------------------------------------------------------------------------
// Drive: two emulators seeded alike, so that the ids they make match; a registered client chosen
// in the window's client box and named with --cliente.

const QByteArray kClientes = R"({
  "Cliente Teste": {
    "base": "1Base",
    "origem": "1Origem"
  }
})";

struct RunDrive {
  std::map<std::string, std::string> drive;
  Instantaneo local;
  QString resumo;
};

void semear(EmuladorDrive& e) {
  e.adicionar_pasta("Cliente", "root", "1Cliente");
  e.adicionar_pasta("Origem", "1Cliente", "1Origem");
  e.adicionar_pasta("Base", "1Cliente", "1Base");
  e.adicionar_pasta("111111111_Empresa", "1Base", "1Empresa");
  int n = 0;
  for (const auto& [nome, bytes] : documentos())
    e.adicionar_ficheiro(nome.toStdString(), "1Origem", bytes.toStdString(), kMimePdf,
                         "1Fich" + std::to_string(++n));
}

// What a run leaves in the working folder, without the two authorisation files (the client file
// names the emulator's port).
Instantaneo local_drive(const QString& pasta) {
  return sem_memorias(
      instantaneo(pasta, {QStringLiteral("credentials_V5.json"), QStringLiteral("token_V5.json")}));
}

class ParidadeDrive : public ::testing::TestWithParam<Caso> {};

TEST_P(ParidadeDrive, MesmaArvoreRegistoEResumo) {
  const Caso caso = GetParam();
  RunDrive janela, cli;
  {
    AmbienteDrive a(kClientes);
    semear(a.emulador);
    escrever_token(a.emulador, a.pasta.caminho());
    QDir(a.pasta.caminho()).mkpath(QStringLiteral("copias"));
    a.escolher_cliente(QStringLiteral("Cliente Teste"));
    a.carregar_e_marcar();
    a.escolher_acao(caso.posicao);
    if (caso.posicao == 3) a.dialogos.respostas_pergunta.push_back(true);  // files without QR too
    a.dialogos.respostas_pergunta.push_back(true);                         // a copy of the register
    a.dialogos.respostas_pasta.push_back(
        a.pasta.caminho(QStringLiteral("copias")));  // the register or the PDFs
    a.processar();
    janela = {arvore_drive(a.emulador), local_drive(a.pasta.caminho()),
              ultima_info(a.dialogos, a.pasta.caminho())};
  }
  {
    AmbienteDrive b(kClientes);
    semear(b.emulador);
    escrever_token(b.emulador, b.pasta.caminho());
    QDir(b.pasta.caminho()).mkpath(QStringLiteral("copias"));
    QStringList args = {QStringLiteral("--cliente"), QStringLiteral("Cliente Teste"),
                        QStringLiteral("--acao"), QString::fromLatin1(caso.codigo),
                        QStringLiteral("--nao-interativo")};
    if (caso.posicao == 3) args << QStringLiteral("--incluir-sem-qr");
    args << (caso.posicao == 4 ? QStringLiteral("--guardar-pdfs") : QStringLiteral("--guardar-csv"))
         << b.pasta.caminho(QStringLiteral("copias"));
    const SaidaProcesso r = correr_arquivar(args, b.pasta.caminho(), b.emulador.raiz());
    EXPECT_EQ(r.estado, 0) << r.erros.toStdString();
    cli = {arvore_drive(b.emulador), local_drive(b.pasta.caminho()), QString()};
    comparar_resumo(r, janela.resumo, b.pasta.caminho());
  }
  EXPECT_EQ(cli.drive, janela.drive);
  EXPECT_TRUE(mesmo_conteudo(janela.local, cli.local))
      << "before: the window's run; after: corvinel-arquivar's";
  EXPECT_TRUE(janela.local.count("web_config.txt"));
}

INSTANTIATE_TEST_SUITE_P(Acoes, ParidadeDrive, ::testing::ValuesIn(kAcoes),
                         [](const auto& i) { return std::string(i.param.codigo); });

}  // namespace
