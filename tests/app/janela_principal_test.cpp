// SPDX-License-Identifier: AGPL-3.0-or-later
#include "app/janela_principal.h"
#include "clients/clientes.h"
#include "clients/linha_cliente.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "support/desktop_registo.h"
#include "support/dialogos_roteiro.h"
#include "support/ficheiros_teste.h"
#include "support/pasta_trabalho.h"

using namespace corvinel;

namespace {

// The main window built as at start-up, in a temporary working directory.
struct JanelaTeste {
  teste::PastaTrabalho pasta;
  teste::DialogosRoteiro dialogos;
  teste::DesktopRegisto desktop;
  std::unique_ptr<JanelaPrincipal> janela;
  QStringList reselecoes;

  void arrancar() {
    janela = std::make_unique<JanelaPrincipal>(dialogos, desktop);
    janela->reselecionar_cliente = [this](const QString& nome) { reselecoes << nome; };
    janela->arrancar();
  }
  QLineEdit* campo(const char* nome) { return janela->findChild<QLineEdit*>(QString::fromLatin1(nome)); }
  QByteArray config() { return teste::ler(pasta.caminho(QStringLiteral("web_config.txt"))); }
};

}  // namespace

TEST(JanelaPrincipal, ArranqueSemConfiguracao) {
  JanelaTeste t;
  testing::internal::CaptureStdout();
  t.arrancar();
  const std::string saida = testing::internal::GetCapturedStdout();
  EXPECT_EQ(saida, "");
  EXPECT_EQ(t.janela->windowTitle(), QStringLiteral("Corvinel Web/Local V5.0"));
  EXPECT_EQ(t.janela->texto_pasta_base(), QString());
  EXPECT_EQ(t.janela->texto_pasta_origem(), QString());
  EXPECT_EQ(t.janela->texto_cliente(), QString());
  EXPECT_EQ(t.janela->estado(), QStringLiteral("Pronto."));
  EXPECT_FALSE(QFileInfo::exists(t.pasta.caminho(QStringLiteral("web_config.txt"))));
  EXPECT_TRUE(QFileInfo(t.pasta.caminho(QStringLiteral("temp"))).isDir());
  // The office's invoices pass through it: owner only.
  EXPECT_EQ(QFileInfo(t.pasta.caminho(QStringLiteral("temp"))).permissions() & 0x0077, 0);
  EXPECT_TRUE(t.reselecoes.isEmpty());
}

TEST(JanelaPrincipal, ArranqueLeConfiguracaoSemARescrever) {
  const struct {
    const char* nome;
    QByteArray conteudo;
    const char* base;
    const char* origem;
    QStringList reselecoes;
  } casos[] = {
      {"simples", "  pasta antiga  \n", "pasta antiga", "", {}},
      {"json",
       "{\n  \"pasta_base\": \"B1\",\n  \"pasta_origem\": \"O1\",\n  \"ultimo_cliente\": \"\"\n}",
       "B1",
       "O1",
       {}},
      {"json com cliente",
       "{\"pasta_base\": \"B\", \"pasta_origem\": \"O\", \"ultimo_cliente\": \"Ana\"}",
       "B",
       "O",
       {QStringLiteral("Ana")}},
  };
  for (const auto& c : casos) {
    JanelaTeste t;
    teste::escrever(t.pasta.caminho(QStringLiteral("web_config.txt")), c.conteudo);
    t.arrancar();
    EXPECT_EQ(t.janela->texto_pasta_base(), QString::fromUtf8(c.base)) << c.nome;
    EXPECT_EQ(t.janela->texto_pasta_origem(), QString::fromUtf8(c.origem)) << c.nome;
    EXPECT_EQ(t.reselecoes, c.reselecoes) << c.nome;
    EXPECT_EQ(t.config(), c.conteudo) << c.nome << ": start-up must not rewrite the settings";
  }
}

TEST(JanelaPrincipal, ConfiguracaoIlegivelDaLinhaDeAviso) {
  JanelaTeste t;
  teste::escrever(t.pasta.caminho(QStringLiteral("web_config.txt")), "{\"pasta_base\": \"\xE9\"}");
  testing::internal::CaptureStdout();
  t.arrancar();
  const QString saida = QString::fromStdString(testing::internal::GetCapturedStdout());
  EXPECT_TRUE(saida.startsWith(QStringLiteral("⚠️ Erro a ler web_config.txt: "))) << saida.toStdString();
  EXPECT_TRUE(saida.endsWith(QLatin1Char('\n')));
  EXPECT_EQ(t.janela->texto_pasta_base(), QString());
}

TEST(JanelaPrincipal, CadaTeclaReescreveAConfiguracao) {
  JanelaTeste t;
  t.arrancar();
  QLineEdit* origem = t.campo("campo_origem");
  origem->setFocus();
  const QString texto = QStringLiteral("a b");
  for (int i = 0; i < texto.size(); ++i) {
    teste::escrever(t.pasta.caminho(QStringLiteral("web_config.txt")), "marca");  // each key must replace it
    QTest::keyClick(origem, texto.at(i).toLatin1());
    const QString esperado = texto.left(i + 1).trimmed();
    EXPECT_EQ(t.config(), QByteArray("{\n  \"pasta_base\": \"\",\n  \"pasta_origem\": \"") +
                              esperado.toUtf8() + "\",\n  \"ultimo_cliente\": \"\"\n}");
  }
}

TEST(JanelaPrincipal, EscritaDoProgramaComOMesmoTextoTambemGrava) {
  JanelaTeste t;
  t.arrancar();
  t.janela->definir_pasta_base(QStringLiteral("X"));
  teste::escrever(t.pasta.caminho(QStringLiteral("web_config.txt")), "marca");
  t.janela->definir_pasta_base(QStringLiteral("X"));
  EXPECT_NE(t.config(), QByteArray("marca"));
}

TEST(JanelaPrincipal, NomeEscritoNaCaixaDeClienteVaiParaAConfiguracao) {
  JanelaTeste t;
  t.arrancar();
  t.janela->caixa_cliente()->setEditText(QStringLiteral("Novo Cliente"));
  EXPECT_FALSE(
      QFileInfo::exists(t.pasta.caminho(QStringLiteral("web_config.txt"))));  // the box alone writes nothing
  QTest::keyClick(t.campo("campo_base"), 'z');
  EXPECT_EQ(t.config(), QByteArray("{\n  \"pasta_base\": \"z\",\n  \"pasta_origem\": \"\",\n  "
                                   "\"ultimo_cliente\": \"Novo Cliente\"\n}"));
}

TEST(JanelaPrincipal, FalhaAGravarDaLinhaDeAviso) {
  JanelaTeste t;
  t.arrancar();
  QDir(t.pasta.caminho()).mkdir(QStringLiteral("web_config.txt"));  // a folder in the way
  testing::internal::CaptureStdout();
  t.janela->definir_pasta_base(QStringLiteral("y"));
  const QString saida = QString::fromStdString(testing::internal::GetCapturedStdout());
  EXPECT_TRUE(saida.startsWith(QStringLiteral("⚠️ Erro ao gravar web_config.txt: ")))
      << saida.toStdString();
  EXPECT_EQ(t.janela->texto_pasta_base(), QStringLiteral("y"));
}

TEST(JanelaPrincipal, PastaTempImpossivelDaLinhaDeAviso) {
  JanelaTeste t;
  teste::escrever(t.pasta.caminho(QStringLiteral("temp")), "um ficheiro no caminho");
  testing::internal::CaptureStdout();
  t.arrancar();
  const QString saida = QString::fromStdString(testing::internal::GetCapturedStdout());
  EXPECT_TRUE(saida.startsWith(QStringLiteral("⚠️ Não foi possível criar a pasta temporária: ")))
      << saida.toStdString();
  EXPECT_TRUE(t.janela->isVisible());
}

TEST(JanelaPrincipal, OpcoesSemQrExcluemSe) {
  JanelaTeste t;
  t.arrancar();
  auto* pasta = t.janela->findChild<QCheckBox*>(QStringLiteral("opcao_semqr_pasta"));
  auto* individual = t.janela->findChild<QCheckBox*>(QStringLiteral("opcao_semqr_individual"));
  ASSERT_TRUE(pasta && individual);
  EXPECT_FALSE(pasta->isChecked() || individual->isChecked());
  individual->click();
  pasta->click();
  EXPECT_TRUE(pasta->isChecked());
  EXPECT_FALSE(individual->isChecked());
  pasta->click();
  EXPECT_FALSE(pasta->isChecked() || individual->isChecked());
  pasta->click();
  individual->click();
  EXPECT_TRUE(individual->isChecked());
  EXPECT_FALSE(pasta->isChecked());
}

TEST(JanelaPrincipal, CaixaDeAcaoTemAsCincoAcoes) {
  JanelaTeste t;
  t.arrancar();
  auto* caixa = t.janela->findChild<QComboBox*>(QStringLiteral("caixa_acao"));
  ASSERT_TRUE(caixa);
  EXPECT_FALSE(caixa->isEditable());
  const QStringList esperados = {
      QStringLiteral("Renomear e mover para a pasta classificada"),
      QStringLiteral("Copiar e renomear para a pasta classificada"),
      QStringLiteral("Apenas renomear (ficam na origem)"),
      QStringLiteral("Apenas gerar CSV (sem alterações)"),
      QStringLiteral("Guardar ficheiros PDFs no disco"),
  };
  QStringList rotulos;
  for (int i = 0; i < caixa->count(); ++i) rotulos << caixa->itemText(i);
  EXPECT_EQ(rotulos, esperados);
  EXPECT_EQ(caixa->currentIndex(), 0);
  EXPECT_EQ(t.janela->get_selected_action(), Acao::mover);
  QTest::keyClicks(caixa, QStringLiteral("xyz"));  // typing picks no new text
  EXPECT_TRUE(esperados.contains(caixa->currentText()));
  const Acao codigos[] = {Acao::mover, Acao::copiar, Acao::renomear, Acao::so_csv, Acao::guardar_local};
  for (int i = 0; i < 5; ++i) {
    caixa->setCurrentIndex(i);
    EXPECT_EQ(t.janela->get_selected_action(), codigos[i]);
  }
}

TEST(JanelaPrincipal, SempreNoTopoSoNosPrimeiros800ms) {
  JanelaTeste t;
  t.arrancar();
  EXPECT_TRUE(t.janela->windowFlags() & Qt::WindowStaysOnTopHint);
  QTRY_VERIFY_WITH_TIMEOUT(!(t.janela->windowFlags() & Qt::WindowStaysOnTopHint), 3000);
  EXPECT_TRUE(t.janela->isVisible());
}

// Clearing the stay-on-top flag must leave the native window as it is: the same window, shown
// throughout, and every key typed across the 800 ms mark reaches the field. Keys go to the
// window that has the focus, as the window system sends them; with none, they are lost.
TEST(JanelaPrincipal, FimDoSempreNoTopoNaoRecriaAJanelaNemPerdeTeclas) {
  JanelaTeste t;
  t.arrancar();
  QPointer<QWindow> nativa = t.janela->windowHandle();
  ASSERT_FALSE(nativa.isNull());
  const WId id = t.janela->winId();
  EXPECT_TRUE(nativa->flags() & Qt::WindowStaysOnTopHint);

  // Every hide, show or change of native window from here on.
  struct Vigia : QObject {
    QStringList eventos;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Hide) eventos << QStringLiteral("Hide");
      if (e->type() == QEvent::Show) eventos << QStringLiteral("Show");
      if (e->type() == QEvent::WinIdChange) eventos << QStringLiteral("WinIdChange");
      return false;
    }
  } vigia;
  t.janela->installEventFilter(&vigia);
  bool nativa_destruida = false;
  // The watcher is the context: the window outlives these locals and is hidden and destroyed after them.
  QObject::connect(nativa.get(), &QObject::destroyed, &vigia, [&] { nativa_destruida = true; });
  QObject::connect(nativa.get(), &QWindow::visibleChanged, &vigia, [&](bool v) {
    vigia.eventos << (v ? QStringLiteral("nativa visível") : QStringLiteral("nativa escondida"));
  });

  QLineEdit* origem = t.campo("campo_origem");
  origem->setFocus();
  const QString letras = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
  QString escrito;
  int perdidas = 0;
  const auto escrever = [&](QWindow* janela) {
    const QChar c = letras.at(escrito.size() % letras.size());
    escrito += c;
    if (janela)
      QTest::keyClick(janela, c.toLatin1());
    else
      ++perdidas;
  };
  // No event has been processed since start-up, so the timer cannot have fired yet.
  escrever(nativa.get());
  escrever(nativa.get());
  int depois_da_marca = 0;
  QDeadlineTimer limite(5000);
  while (depois_da_marca < 10 && !limite.hasExpired()) {
    QTest::qWait(20);
    if (!(t.janela->windowFlags() & Qt::WindowStaysOnTopHint)) ++depois_da_marca;
    ASSERT_TRUE(t.janela->isVisible()) << "after " << escrito.size() << " keys";
    escrever(QGuiApplication::focusWindow());
  }
  ASSERT_EQ(depois_da_marca, 10) << "the stay-on-top flag was never cleared";

  ASSERT_FALSE(nativa_destruida);
  EXPECT_EQ(t.janela->windowHandle(), nativa.get());
  EXPECT_EQ(t.janela->winId(), id);
  EXPECT_FALSE(nativa->flags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(nativa->isVisible());
  EXPECT_TRUE(vigia.eventos.isEmpty()) << vigia.eventos.join(QStringLiteral(", ")).toStdString();
  EXPECT_EQ(perdidas, 0);
  EXPECT_EQ(origem->text().toStdString(), escrito.toStdString());
}

// Start-up with the real client row: a remembered client that is registered is chosen again
// (its folders replace the file's), one that is not leaves the box empty; neither rewrites
// the settings.
TEST(JanelaPrincipal, ArranqueReselecionaOClienteRegistado) {
  const QByteArray config =
      "{\n  \"pasta_base\": \"B do ficheiro\",\n  \"pasta_origem\": \"O do ficheiro\",\n  "
      "\"ultimo_cliente\": \"%1\"\n}";
  const struct {
    const char* ultimo;
    const char* caixa;
    const char* base;
    const char* origem;
  } casos[] = {{"Ana", "Ana", "/base/ana", "/origem/ana"},
               {"Zé Antigo", "", "B do ficheiro", "O do ficheiro"}};
  for (const auto& c : casos) {
    JanelaTeste t;
    const QByteArray conteudo = QString::fromUtf8(config).arg(QString::fromUtf8(c.ultimo)).toUtf8();
    teste::escrever(t.pasta.caminho(QStringLiteral("web_config.txt")), conteudo);
    ClientRegistry registo;
    registo.definir(QStringLiteral("Ana"),
                    ClientEntry::objeto(QStringLiteral("/base/ana"), QStringLiteral("/origem/ana")));
    t.janela = std::make_unique<JanelaPrincipal>(t.dialogos, t.desktop);
    LinhaCliente linha(*t.janela->caixa_cliente(), *t.janela, registo, t.dialogos, t.desktop,
                       t.pasta.caminho(), t.pasta.caminho());
    t.janela->reselecionar_cliente = [&linha](const QString& nome) { linha.reselecionar_no_arranque(nome); };
    t.janela->arrancar();
    EXPECT_EQ(t.janela->texto_cliente(), QString::fromUtf8(c.caixa)) << c.ultimo;
    EXPECT_EQ(t.janela->texto_pasta_base(), QString::fromUtf8(c.base)) << c.ultimo;
    EXPECT_EQ(t.janela->texto_pasta_origem(), QString::fromUtf8(c.origem)) << c.ultimo;
    EXPECT_EQ(t.config(), conteudo) << c.ultimo;
    EXPECT_EQ(t.janela->estado(), QStringLiteral("Pronto."));
  }
}
