// SPDX-License-Identifier: AGPL-3.0-or-later
// The main window around a run: "Cancelar" and Esc are off outside a run and during a run stop
// it after the file in hand; a run done leaves the list emptied and says so.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

#include "app/corvinel.h"
#include "app/janela_principal.h"
#include "qr/scanner.h"
#include "support/desktop_registo.h"
#include "support/dialogos_roteiro.h"
#include "support/fixtures_pdf.h"
#include "support/pasta_trabalho.h"

using namespace corvinel;

namespace {

// Scripted dialogs that, when the run asks for a buyer's name, let the test act first.
class DialogosComGancho : public teste::DialogosRoteiro {
 public:
  std::function<void()> ao_pedir_texto;
  std::optional<QString> pedir_texto(const QString& titulo, const QString& texto) override {
    if (ao_pedir_texto) ao_pedir_texto();
    return DialogosRoteiro::pedir_texto(titulo, texto);
  }
};

void pdf(const QString& caminho, const QString& numero) {
  teste::PaginaFixture pagina;
  teste::CodigoQr qr;
  qr.dados = teste::payload_fiscal(QStringLiteral("598765431"), QStringLiteral("298765430"), numero,
                                   QStringLiteral("20240315"), QStringLiteral("1.00"));
  pagina.codigos.push_back(qr);
  teste::escrever_pdf_fixture(caminho, {pagina});
}

void premir_esc(JanelaPrincipal& janela) {
  QApplication::setActiveWindow(&janela);
  QTest::keyClick(&janela, Qt::Key_Escape);
}

// The window and its handlers as the program joins them, over origem/ and base/ of a working
// folder, with the files at `nomes` listed and ticked for "mover".
struct JanelaEmExecucao {
  explicit JanelaEmExecucao(const QStringList& nomes) {
    janela.arrancar();
    app.leitor = [](const QString& c) { return decode_qr_fiscais(c, 1); };
    app.ligar();
    QDir(pasta.caminho()).mkpath(QStringLiteral("origem"));
    QDir(pasta.caminho()).mkpath(QStringLiteral("base"));
    std::vector<PdfEntry> entradas;
    for (int k = 0; k < nomes.size(); ++k) {
      const QString caminho = origem(nomes[k]);
      pdf(caminho, QStringLiteral("FT A/%1").arg(k + 1));
      entradas.push_back({caminho, nomes[k], {}});
    }
    janela.definir_pasta_base(pasta.caminho(QStringLiteral("base")));
    janela.definir_pasta_origem(pasta.caminho(QStringLiteral("origem")));
    app.outweb = true;
    janela.checklist()->load_items(entradas);
    janela.checklist()->select_all(true);
    janela.findChild<QComboBox*>(QStringLiteral("caixa_acao"))->setCurrentIndex(0);  // mover
  }
  QString origem(const QString& nome) const { return pasta.caminho(QStringLiteral("origem/") + nome); }

  teste::PastaTrabalho pasta;
  DialogosComGancho dialogos;
  teste::DesktopRegisto desktop;
  JanelaPrincipal janela{dialogos, desktop};
  Corvinel app{janela, dialogos, desktop};
};

}  // namespace

TEST(Cancelar, SoDuranteUmaExecucaoEscOuOBotaoParamDepoisDoFicheiroEmCurso) {
  JanelaEmExecucao e({QStringLiteral("a.pdf"), QStringLiteral("b.pdf")});
  JanelaPrincipal& janela = e.janela;
  DialogosComGancho& dialogos = e.dialogos;
  teste::PastaTrabalho& pasta = e.pasta;
  const QString a = e.origem(QStringLiteral("a.pdf"));
  const QString b = e.origem(QStringLiteral("b.pdf"));

  QPushButton* cancelar = janela.findChild<QPushButton*>(QStringLiteral("botao_cancelar"));
  ASSERT_TRUE(cancelar);
  EXPECT_EQ(cancelar->text(), QStringLiteral("Cancelar"));
  EXPECT_FALSE(cancelar->isEnabled());
  // Outside a run Esc does nothing, and is not remembered for the next run.
  premir_esc(janela);
  EXPECT_EQ(janela.estado(), QStringLiteral("Pronto."));

  // The first file's buyer has no folder: while the run asks for its name, the user cancels
  // with Esc, then presses the button as well.
  bool em_curso = false;
  QStringList estados;
  dialogos.ao_pedir_texto = [&] {
    em_curso = cancelar->isEnabled();
    premir_esc(janela);
    estados << janela.estado();
    cancelar->click();
    estados << janela.estado();
  };
  dialogos.respostas_texto.push_back(QStringLiteral("Empresa"));
  dialogos.respostas_pasta.push_back(std::nullopt);  // the register is not saved elsewhere

  janela.botao_processar()->click();

  EXPECT_TRUE(em_curso);
  const QString terminar = QStringLiteral("A cancelar: o ficheiro em curso é concluído primeiro.");
  const QString abandonar =
      QStringLiteral("A cancelar: o ficheiro em curso fica intacto, se ainda não começou a ser arquivado.");
  EXPECT_EQ(estados, (QStringList{terminar, abandonar}));
  EXPECT_FALSE(cancelar->isEnabled());
  // The file in hand was filed whole; the other is untouched.
  EXPECT_TRUE(QFileInfo::exists(
      pasta.caminho(QStringLiteral("base/298765430_Empresa/2024/2024_03/598765431_FT_A_1.pdf"))));
  EXPECT_FALSE(QFileInfo::exists(a));
  EXPECT_TRUE(QFileInfo::exists(b));
  const auto infos = dialogos.do_tipo(QStringLiteral("info"));
  ASSERT_FALSE(infos.empty());
  EXPECT_TRUE(
      infos.back().texto.contains(QStringLiteral("\n• Falhas: 0\nInterrompido após 1 de 2 ficheiros.\n")))
      << infos.back().texto.toStdString();
  EXPECT_TRUE(infos.back().texto.startsWith(QStringLiteral("Processamento interrompido.\n")));
  EXPECT_TRUE(dialogos.respostas_esgotadas());
}

// The window's side of a run's end (the engine's tests see only that the list was emptied).
TEST(Cancelar, ExecucaoConcluidaEsvaziaALista) {
  JanelaEmExecucao e({QStringLiteral("a.pdf")});
  JanelaPrincipal& janela = e.janela;
  QDir(e.pasta.caminho()).mkpath(QStringLiteral("base/298765430_Empresa"));
  e.dialogos.respostas_pasta.push_back(std::nullopt);  // the register is not saved elsewhere

  janela.botao_processar()->click();

  EXPECT_TRUE(QFileInfo::exists(
      e.pasta.caminho(QStringLiteral("base/298765430_Empresa/2024/2024_03/598765431_FT_A_1.pdf"))));
  EXPECT_TRUE(janela.checklist()->vazia());
  EXPECT_EQ(janela.estado(), QStringLiteral("0 PDF(s) listados."));
  EXPECT_EQ(janela.progresso(), 0);
  EXPECT_TRUE(e.dialogos.respostas_esgotadas());
}
