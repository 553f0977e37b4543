// SPDX-License-Identifier: AGPL-3.0-or-later
#include "clients/linha_cliente.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "common/desktop_sistema.h"
#include "common/ficheiros.h"
#include "support/dialogos_roteiro.h"
#include "support/ficheiros_teste.h"

using namespace corvinel;
using corvinel::teste::DialogosRoteiro;
using corvinel::teste::escrever;
using corvinel::teste::ler;

namespace {

// Stands in for Corvinel's main window: two folder fields, a checklist with a count of rows and
// the status line, and a record of what the client row did to them.
class JanelaFalsa : public JanelaClientes {
 public:
  void definir_pasta_base(const QString& t) override {
    base = t;
    eventos << QStringLiteral("base:") + t;
  }
  void definir_pasta_origem(const QString& t) override {
    origem = t;
    eventos << QStringLiteral("origem:") + t;
  }
  QString texto_pasta_origem() const override { return origem; }
  bool lista_tem_itens() const override { return itens > 0; }
  void limpar_lista_pdfs() override {
    itens = 0;
    estado = QStringLiteral("0 PDF(s) listados.");
    eventos << QStringLiteral("limpar");
  }
  void bloquear_entrada(bool b) override {
    eventos << (b ? QStringLiteral("bloquear") : QStringLiteral("desbloquear"));
  }

  QString base, origem, estado = QStringLiteral("Pronto.");
  int itens = 0;
  QStringList eventos;
};

QStringList itens_da_caixa(const QComboBox& c) {
  QStringList r;
  for (int i = 0; i < c.count(); ++i) r << c.itemText(i);
  return r;
}

class LinhaClienteTeste : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDir().mkpath(pasta_programa()));
    ASSERT_TRUE(QDir().mkpath(pasta_trabalho()));
    caixa.setEditable(true);
  }
  QString pasta_programa() const { return dir.filePath(QStringLiteral("programa")); }
  QString pasta_trabalho() const { return dir.filePath(QStringLiteral("trabalho")); }

  LinhaCliente& criar(const ClientRegistry& r) {
    clientes = r;
    linha = std::make_unique<LinhaCliente>(caixa, janela, clientes, dialogos, desktop, pasta_programa(),
                                           pasta_trabalho());
    caixa.show();
    return *linha;
  }

  static ClientRegistry clientes_base() {
    ClientRegistry r;
    r.definir(QStringLiteral("anabela"),
              ClientEntry::objeto(QStringLiteral("b-anabela"), QStringLiteral("o-anabela")));
    r.definir(QStringLiteral("Z\u00e9"), ClientEntry::texto_simples(QStringLiteral("pasta-z\u00e9")));
    r.definir(QStringLiteral("Ana Maria"),
              ClientEntry::objeto(QStringLiteral("b-am"), QStringLiteral("o-am")));
    r.definir(QStringLiteral("\u00c1lvaro"),
              ClientEntry::objeto(QStringLiteral("b-alv"), QStringLiteral("o-alv")));
    return r;
  }

  void escolher_da_lista(const QString& nome) {
    caixa.showPopup();
    QAbstractItemView* vista = caixa.view();
    const int i = caixa.findText(nome, Qt::MatchExactly | Qt::MatchCaseSensitive);
    ASSERT_GE(i, 0);
    const QRect r = vista->visualRect(vista->model()->index(i, 0));
    QTest::mouseClick(vista->viewport(), Qt::LeftButton, {}, r.center());
  }

  QTemporaryDir dir;
  QComboBox caixa;
  JanelaFalsa janela;
  ClientRegistry clientes;
  DialogosRoteiro dialogos;
  DesktopSistema desktop;
  std::unique_ptr<LinhaCliente> linha;
};

TEST_F(LinhaClienteTeste, CaixaComNomesEmOrdemDeApresentacaoETextoVazio) {
  criar(clientes_base());
  EXPECT_EQ(itens_da_caixa(caixa), (QStringList{"Ana Maria", "anabela", "Z\u00e9", "\u00c1lvaro"}));
  EXPECT_EQ(caixa.currentText(), QString());
}

TEST_F(LinhaClienteTeste, CompletarAoAbrir) {
  criar(clientes_base());
  struct Caso {
    QString digitado;
    bool rato;
    QString esperado;
  };
  const Caso casos[] = {
      {"ana", false, "Ana Maria"},
      {"  ANA ", true, "Ana Maria"},
      {"anab", false, "anabela"},
      {"\u00e1", true, "\u00c1lvaro"},
      {"xyz", false, "xyz"},
      {"   ", true, "   "},
      {"", false, ""},
  };
  for (const auto& c : casos) {
    caixa.setCurrentIndex(-1);
    caixa.setEditText(c.digitado);
    if (c.rato)
      QTest::mouseClick(caixa.lineEdit(), Qt::LeftButton);
    else
      QTest::keyClick(&caixa, Qt::Key_Down);
    EXPECT_EQ(caixa.currentText(), c.esperado) << c.digitado.toStdString();
    if (c.esperado != c.digitado) {
      EXPECT_EQ(caixa.itemText(caixa.currentIndex()), c.esperado);
    }
    if (!c.rato) {
      // Down opens the list at the completed name instead of stepping to another client.
      EXPECT_TRUE(caixa.view()->isVisible());
      if (c.esperado != c.digitado) {
        EXPECT_EQ(caixa.view()->currentIndex().row(), caixa.currentIndex());
      }
    }
    caixa.hidePopup();
  }
  EXPECT_TRUE(janela.eventos.isEmpty()) << janela.eventos.join(QLatin1Char(' ')).toStdString();
}

TEST_F(LinhaClienteTeste, CompletaTambemClienteAcabadoDeAcrescentar) {
  criar(clientes_base());
  clientes.definir(QStringLiteral("Anacleto"), ClientEntry());
  linha->preencher_lista();
  caixa.setEditText(QStringLiteral("anac"));
  QTest::keyClick(&caixa, Qt::Key_Down);
  caixa.hidePopup();
  EXPECT_EQ(caixa.currentText(), QStringLiteral("Anacleto"));
}

TEST_F(LinhaClienteTeste, TeclasSemListaAbertaNaoEscolhemCliente) {
  criar(clientes_base());
  caixa.setEditText(QStringLiteral("Z\u00e9"));
  for (Qt::Key k : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Up, Qt::Key_PageDown}) QTest::keyClick(&caixa, k);
  // Nor does leaving the field with a registered name typed in it.
  emit caixa.lineEdit()->editingFinished();
  EXPECT_TRUE(janela.eventos.isEmpty()) << janela.eventos.join(QLatin1Char(' ')).toStdString();
}

TEST_F(LinhaClienteTeste, EscolhaDaListaPreencheCamposEEsvaziaListaDePdfs) {
  criar(clientes_base());
  janela.itens = 3;
  escolher_da_lista(QStringLiteral("Z\u00e9"));
  EXPECT_EQ(janela.eventos, (QStringList{"limpar", "base:pasta-z\u00e9", "origem:pasta-z\u00e9"}));
  EXPECT_EQ(janela.estado, QStringLiteral("0 PDF(s) listados."));
  EXPECT_EQ(caixa.currentText(), QStringLiteral("Z\u00e9"));

  // Nothing listed: nothing emptied, the status line untouched.
  janela.eventos.clear();
  janela.estado = QStringLiteral("Pronto.");
  escolher_da_lista(QStringLiteral("Ana Maria"));
  EXPECT_EQ(janela.eventos, (QStringList{"base:b-am", "origem:o-am"}));
  EXPECT_EQ(janela.estado, QStringLiteral("Pronto."));

  // The same client again: the fields go back to the registry's folders.
  janela.eventos.clear();
  janela.base = QStringLiteral("mudado");
  escolher_da_lista(QStringLiteral("Ana Maria"));
  EXPECT_EQ(janela.base, QStringLiteral("b-am"));

  // A typed name that is not a client chooses nothing.
  janela.eventos.clear();
  janela.itens = 2;
  caixa.setEditText(QStringLiteral("Ningu\u00e9m"));
  linha->selecionar_cliente();
  EXPECT_EQ(janela.eventos, (QStringList{"limpar"}));
}

TEST_F(LinhaClienteTeste, ReselecaoNoArranque) {
  struct Caso {
    QString ultimo;
    QString caixa;
    QStringList eventos;
  };
  const Caso casos[] = {
      {"Z\u00e9", "Z\u00e9", {"base:pasta-z\u00e9", "origem:pasta-z\u00e9"}},
      {"Ana Maria", "Ana Maria", {"base:b-am", "origem:o-am"}},
      {"z\u00e9", "", {}},  // case counts
      {"Apagado", "", {}},
      {"", "", {}},
  };
  for (const auto& c : casos) {
    janela.eventos.clear();
    criar(clientes_base());
    linha->reselecionar_no_arranque(c.ultimo);
    EXPECT_EQ(caixa.currentText(), c.caixa) << c.ultimo.toStdString();
    EXPECT_EQ(janela.eventos, c.eventos) << c.ultimo.toStdString();
  }
}

TEST_F(LinhaClienteTeste, AtualizarOrigemDoCliente) {
  ClientRegistry r;
  r.definir(QStringLiteral("A"), ClientEntry::objeto(QStringLiteral("a"), QStringLiteral("velha")));
  r.definir(QStringLiteral("B"), ClientEntry::texto_simples(QStringLiteral("bb")));
  r.definir(QStringLiteral("C"), ClientEntry::de_json(nlohmann::ordered_json::parse(R"({"base": "c"})")));
  criar(r);
  const QString ficheiro = QDir(pasta_trabalho()).filePath(QStringLiteral("clientes.json"));
  EXPECT_EQ(linha->ficheiro_clientes(), ficheiro);

  // Unknown or empty client: the file is left alone (its odd layout would not survive a write).
  escrever(ficheiro, "{\"A\":\"a\"}");
  for (const QString& t : {QStringLiteral("X"), QString(), QStringLiteral("b")}) {
    caixa.setEditText(t);
    janela.origem = QStringLiteral("nova");
    linha->atualizar_origem_cliente();
    EXPECT_EQ(ler(ficheiro), QByteArray("{\"A\":\"a\"}")) << t.toStdString();
  }

  guardar_clientes(r, ficheiro);
  caixa.setEditText(QStringLiteral("B"));
  janela.origem = QStringLiteral("  1XyZ \t");
  linha->atualizar_origem_cliente();
  caixa.setEditText(QStringLiteral("C"));
  janela.origem = QStringLiteral("oc");
  linha->atualizar_origem_cliente();
  EXPECT_EQ(ler(ficheiro), QByteArray("{\n"
                                      "  \"A\": {\n    \"base\": \"a\",\n    \"origem\": \"velha\"\n  },\n"
                                      "  \"B\": {\n    \"base\": \"bb\",\n    \"origem\": \"1XyZ\"\n  },\n"
                                      "  \"C\": {\n    \"base\": \"c\",\n    \"origem\": \"oc\"\n  }\n"
                                      "}"));

  // Rewritten even when nothing changed.
  escrever(ficheiro,
           "{\"A\":{\"base\":\"a\",\"origem\":\"velha\"},\"B\":{\"base\":\"bb\",\"origem\":\"1XyZ\"},"
           "\"C\":{\"base\":\"c\",\"origem\":\"oc\"}}");
  linha->atualizar_origem_cliente();
  EXPECT_EQ(ler(ficheiro), texto_clientes(clientes));
  EXPECT_EQ(carregar_clientes(ficheiro), clientes);

  // Another program saved meanwhile (Pelvaro added D and deleted B): the origin is recorded in the
  // file as it is now, nothing of the other save is lost, and the box offers what the file holds.
  escrever(ficheiro,
           "{\"A\": {\"base\": \"a\"}, \"C\": \"c\", \"D\": {\"base\": \"d\", \"origem\": \"od\"}}");
  caixa.setEditText(QStringLiteral("C"));
  janela.origem = QStringLiteral("nova-c");
  linha->atualizar_origem_cliente();
  EXPECT_EQ(ler(ficheiro), QByteArray("{\n"
                                      "  \"A\": {\n    \"base\": \"a\"\n  },\n"
                                      "  \"C\": {\n    \"base\": \"c\",\n    \"origem\": \"nova-c\"\n  },\n"
                                      "  \"D\": {\n    \"base\": \"d\",\n    \"origem\": \"od\"\n  }\n"
                                      "}"));
  EXPECT_EQ(clientes, carregar_clientes(ficheiro));
  EXPECT_EQ(itens_da_caixa(caixa), (QStringList{"A", "C", "D"}));
  EXPECT_EQ(caixa.currentText(), QStringLiteral("C"));
  // A client deleted there meanwhile is not brought back by recording its origin.
  escrever(ficheiro, "{\"D\": \"d\"}");
  caixa.setEditText(QStringLiteral("A"));
  linha->atualizar_origem_cliente();
  EXPECT_EQ(carregar_clientes(ficheiro).nomes(), QStringList{QStringLiteral("D")});

  // A write that fails goes to the caller.
  linha.reset();
  caixa.clear();
  linha = std::make_unique<LinhaCliente>(caixa, janela, clientes, dialogos, desktop, pasta_programa(),
                                         dir.filePath(QStringLiteral("nao/existe")));
  caixa.setEditText(QStringLiteral("D"));
  EXPECT_THROW(linha->atualizar_origem_cliente(), ErroClientes);

  // An origin whose save failed goes with the next save instead of being dropped by it.
  linha.reset();
  caixa.clear();
  const QString outra = dir.filePath(QStringLiteral("outra"));
  ASSERT_TRUE(QDir().mkpath(outra + QStringLiteral("/clientes.json")));  // a folder: no file can be written
  linha = std::make_unique<LinhaCliente>(caixa, janela, clientes, dialogos, desktop, pasta_programa(), outra);
  caixa.setEditText(QStringLiteral("D"));
  janela.origem = QStringLiteral("od2");
  EXPECT_THROW(linha->atualizar_origem_cliente(), ErroClientes);
  ASSERT_TRUE(QDir(outra + QStringLiteral("/clientes.json")).removeRecursively());
  escrever(outra + QStringLiteral("/clientes.json"), "{\"D\": \"d\", \"E\": \"e\"}");
  clientes.definir(QStringLiteral("E"), ClientEntry::texto_simples(QStringLiteral("e")));
  caixa.setEditText(QStringLiteral("E"));
  janela.origem = QStringLiteral("oe");
  linha->atualizar_origem_cliente();
  const ClientRegistry gravados = carregar_clientes(outra + QStringLiteral("/clientes.json"));
  ASSERT_TRUE(gravados.contem(QStringLiteral("D")) && gravados.contem(QStringLiteral("E")));
  EXPECT_EQ(gravados.entrada(QStringLiteral("D"))->origem(), QStringLiteral("od2"));
  EXPECT_EQ(gravados.entrada(QStringLiteral("E"))->origem(), QStringLiteral("oe"));
}

// "Gerir Clientes" against small stand-in programs (real processes started without a shell).
TEST_F(LinhaClienteTeste, GerirClientesComProgramasSubstitutos) {
  struct Caso {
    const char* nome;
    QByteArray programa;  // empty: no program at all
    bool executavel;
    QString erro;  // part of the error text; empty: no error box
    QStringList lista;
    QString caixa;
    QStringList eventos;
  };
  const QStringList antes{"Ana Maria", "anabela", "Z\u00e9", "\u00c1lvaro"};
  const QByteArray novo_ficheiro =
      "printf '{\"Novo\": {\"base\": \"nb\", \"origem\": \"no\"}, \"Ana Maria\": \"am\"}' > clientes.json\n";
  const Caso casos[] = {
      {"sem programa", "", false, "n\u00e3o existe", antes, "anabela", {"limpar"}},
      {"não executável",
       "#!/bin/sh\nexit 0\n",
       false,
       "n\u00e3o foi poss\u00edvel iniciar",
       antes,
       "anabela",
       {"limpar", "bloquear", "desbloquear"}},
      {"código 3",
       "#!/bin/sh\n" + novo_ficheiro + "exit 3\n",
       true,
       "terminou com o c\u00f3digo 3",
       antes,
       "anabela",
       {"limpar", "bloquear", "desbloquear"}},
      {"escolhe Novo",
       "#!/bin/sh\n" + novo_ficheiro + "printf ' Novo\\n' > \"$(dirname \"$0\")/ultimo_cliente.txt\"\n",
       true,
       "",
       {"Ana Maria", "Novo"},
       "Novo",
       {"limpar", "bloquear", "desbloquear", "base:nb", "origem:no"}},
      {"sem passagem",
       "#!/bin/sh\n" + novo_ficheiro,
       true,
       "",
       {"Ana Maria", "Novo"},
       "anabela",
       {"limpar", "bloquear", "desbloquear"}},
      {"passagem desconhecida",
       "#!/bin/sh\n" + novo_ficheiro + "printf 'Outro' > \"$(dirname \"$0\")/ultimo_cliente.txt\"\n",
       true,
       "",
       {"Ana Maria", "Novo"},
       "anabela",
       {"limpar", "bloquear", "desbloquear"}},
      {"passagem ilegível",
       "#!/bin/sh\n" + novo_ficheiro + "printf 'Novo\\377' > \"$(dirname \"$0\")/ultimo_cliente.txt\"\n",
       true,
       "UTF-8",
       {"Ana Maria", "Novo"},
       "anabela",
       {"limpar", "bloquear", "desbloquear"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    QFile::remove(QDir(pasta_programa()).filePath(QStringLiteral("Pelvaro")));
    QFile::remove(QDir(pasta_programa()).filePath(QStringLiteral("ultimo_cliente.txt")));
    QFile::remove(QDir(pasta_trabalho()).filePath(QStringLiteral("clientes.json")));
    if (!c.programa.isEmpty())
      escrever(QDir(pasta_programa()).filePath(QStringLiteral("Pelvaro")), c.programa, c.executavel);
    dialogos.chamadas.clear();
    criar(clientes_base());
    caixa.setEditText(QStringLiteral("anabela"));
    janela.eventos.clear();
    janela.itens = 1;

    linha->gerir_clientes();

    if (c.erro.isEmpty()) {
      EXPECT_TRUE(dialogos.chamadas.empty());
    } else {
      ASSERT_EQ(dialogos.chamadas.size(), 1u);
      EXPECT_EQ(dialogos.chamadas[0].tipo, QStringLiteral("erro"));
      EXPECT_EQ(dialogos.chamadas[0].titulo, QStringLiteral("Erro"));
      EXPECT_TRUE(
          dialogos.chamadas[0].texto.startsWith(QStringLiteral("Falha ao abrir gestor de clientes:\n")));
      EXPECT_TRUE(dialogos.chamadas[0].texto.contains(c.erro)) << dialogos.chamadas[0].texto.toStdString();
    }
    EXPECT_EQ(itens_da_caixa(caixa), c.lista);
    EXPECT_EQ(clientes.nomes().size(), c.lista.size());
    EXPECT_EQ(caixa.currentText(), c.caixa);
    EXPECT_EQ(janela.eventos, c.eventos);
  }
}

// The real client manager, driven by a script of steps, saves a client and closes with "Fechar";
// Corvinel then offers that client and takes it over.
TEST_F(LinhaClienteTeste, GerirClientesComPelvaroVerdadeiro) {
  // Both programs in one folder, as installed: they share clientes.json and ultimo_cliente.txt.
  const QString programa = QDir(pasta_programa()).filePath(QStringLiteral("Pelvaro"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(PELVARO_EXECUTAVEL), programa));
  const QString roteiro = dir.filePath(QStringLiteral("roteiro.txt"));
  escrever(roteiro,
           "clicar botao_novo\n"
           "escrever campo_nome   Cliente R\xC3\xA9  \n"
           "escrever campo_base /dados/base\n"
           "clicar botao_guardar\n"
           "clicar botao_fechar\n");
  qputenv("PELVARO_ROTEIRO_TESTE", roteiro.toLocal8Bit());
  qputenv("QT_QPA_PLATFORM", "offscreen");

  clientes = ClientRegistry{};
  linha = std::make_unique<LinhaCliente>(caixa, janela, clientes, dialogos, desktop, pasta_programa(),
                                         pasta_programa());
  caixa.show();
  EXPECT_EQ(caixa.count(), 0);
  linha->gerir_clientes();
  qunsetenv("PELVARO_ROTEIRO_TESTE");

  EXPECT_TRUE(dialogos.chamadas.empty());
  EXPECT_EQ(ler(QDir(pasta_programa()).filePath(QStringLiteral("clientes.json"))),
            QByteArray("{\n  \"Cliente R\\u00e9\": {\n    \"base\": \"/dados/base\",\n"
                       "    \"origem\": \"/dados/base\"\n  }\n}"));
  EXPECT_EQ(ler(QDir(pasta_programa()).filePath(QStringLiteral("ultimo_cliente.txt"))),
            QByteArray("Cliente R\xC3\xA9"));
  EXPECT_EQ(itens_da_caixa(caixa), QStringList{QStringLiteral("Cliente R\u00e9")});
  EXPECT_EQ(caixa.currentText(), QStringLiteral("Cliente R\u00e9"));
  EXPECT_EQ(janela.eventos,
            (QStringList{"bloquear", "desbloquear", "base:/dados/base", "origem:/dados/base"}));

  // The type-ahead knows the new client too.
  caixa.setEditText(QStringLiteral("cli"));
  QTest::keyClick(&caixa, Qt::Key_Down);
  caixa.hidePopup();
  EXPECT_EQ(caixa.currentText(), QStringLiteral("Cliente R\u00e9"));
}

// Installed system-wide, Corvinel works in a folder of its own (--pasta) and starts Pelvaro on it: the
// client saved there and the hand-off file are in that folder, none beside the programs.
TEST_F(LinhaClienteTeste, GerirClientesNaPastaDeTrabalhoComPelvaroVerdadeiro) {
  const QString programa = QDir(pasta_programa()).filePath(QStringLiteral("Pelvaro"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(PELVARO_EXECUTAVEL), programa));
  const QString roteiro = dir.filePath(QStringLiteral("roteiro.txt"));
  escrever(roteiro,
           "clicar botao_novo\n"
           "escrever campo_nome Oficina\n"
           "escrever campo_base /dados/oficina\n"
           "clicar botao_guardar\n"
           "clicar botao_fechar\n");
  qputenv("PELVARO_ROTEIRO_TESTE", roteiro.toLocal8Bit());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  criar(ClientRegistry{});
  linha->definir_gestor_na_pasta_trabalho(true);
  linha->gerir_clientes();
  qunsetenv("PELVARO_ROTEIRO_TESTE");

  EXPECT_TRUE(dialogos.chamadas.empty());
  EXPECT_TRUE(carregar_clientes(QDir(pasta_trabalho()).filePath(QStringLiteral("clientes.json")))
                  .contem(QStringLiteral("Oficina")));
  EXPECT_EQ(ler(QDir(pasta_trabalho()).filePath(QStringLiteral("ultimo_cliente.txt"))),
            QByteArray("Oficina"));
  EXPECT_EQ(QDir(pasta_programa()).entryList(QDir::Files), QStringList{QStringLiteral("Pelvaro")});
  EXPECT_EQ(caixa.currentText(), QStringLiteral("Oficina"));
  EXPECT_EQ(janela.eventos,
            (QStringList{"bloquear", "desbloquear", "base:/dados/oficina", "origem:/dados/oficina"}));

  // A working folder that is gone: Pelvaro says so and ends with status 2 before any window.
  qputenv("PELVARO_ROTEIRO_TESTE", roteiro.toLocal8Bit());
  const auto r = desktop.executar(
      programa, {QStringLiteral("--pasta"), dir.filePath(QStringLiteral("sumiu"))}, pasta_trabalho());
  qunsetenv("PELVARO_ROTEIRO_TESTE");
  EXPECT_TRUE(r.iniciou);
  EXPECT_EQ(r.codigo_saida, 2);
}

}  // namespace
