// SPDX-License-Identifier: AGPL-3.0-or-later
// "Cancelar" and Esc in the main window: off outside a run, and during a run they stop it after
// the file in hand.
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
  qr.dados = teste::payload_fiscal(QStringLiteral("598765433"), QStringLiteral("298765438"), numero,
                                   QStringLiteral("20240315"), QStringLiteral("1.00"));
  pagina.codigos.push_back(qr);
  teste::escrever_pdf_fixture(caminho, {pagina});
}

void premir_esc(JanelaPrincipal& janela) {
  QApplication::setActiveWindow(&janela);
  QTest::keyClick(&janela, Qt::Key_Escape);
}

}  // namespace

TEST(Cancelar, SoDuranteUmaExecucaoEscOuOBotaoParamDepoisDoFicheiroEmCurso) {
  teste::PastaTrabalho pasta;
  DialogosComGancho dialogos;
  teste::DesktopRegisto desktop;
  JanelaPrincipal janela(dialogos, desktop);
  janela.arrancar();
  Corvinel app(janela, dialogos, desktop);
  app.leitor = [](const QString& c) { return decode_qr_fiscais(c, 1); };
  app.ligar();

  QDir(pasta.caminho()).mkpath(QStringLiteral("origem"));
  QDir(pasta.caminho()).mkpath(QStringLiteral("base"));
  const QString a = pasta.caminho(QStringLiteral("origem/a.pdf"));
  const QString b = pasta.caminho(QStringLiteral("origem/b.pdf"));
  pdf(a, QStringLiteral("FT A/1"));
  pdf(b, QStringLiteral("FT A/2"));
  janela.definir_pasta_base(pasta.caminho(QStringLiteral("base")));
  janela.definir_pasta_origem(pasta.caminho(QStringLiteral("origem")));
  app.outweb = true;
  janela.checklist()->load_items({{a, QStringLiteral("a.pdf"), {}}, {b, QStringLiteral("b.pdf"), {}}});
  janela.checklist()->select_all(true);
  janela.findChild<QComboBox*>(QStringLiteral("caixa_acao"))->setCurrentIndex(0);  // mover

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
      pasta.caminho(QStringLiteral("base/298765438_Empresa/2024/2024_03/598765433_FT_A_1.pdf"))));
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
