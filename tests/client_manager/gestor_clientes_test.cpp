// SPDX-License-Identifier: AGPL-3.0-or-later
#include "client_manager/gestor_clientes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "common/ficheiros.h"
#include "support/dialogos_roteiro.h"
#include "support/ficheiros_teste.h"

using namespace corvinel;
using corvinel::teste::ChamadaDialogo;
using corvinel::teste::DialogosRoteiro;

using corvinel::teste::escrever;
using corvinel::teste::ler;

namespace {

// Opens a real JanelaGestor over a temporary folder, with message, question and folder dialogs
// answered by a script. A test prepares the client dialog with no_dialogo, clicks a button of the
// window, then compares three things that must agree: the widgets, the clients held in memory and
// the bytes of clientes.json.
class GestorTeste : public ::testing::Test {
 protected:
  // Tests close their window and may open another in the same QApplication; with Qt's default,
  // closing the last visible one would ask the application to quit.
  void SetUp() override { QApplication::setQuitOnLastWindowClosed(false); }

  QString ficheiro() const { return dir.filePath(QStringLiteral("clientes.json")); }
  // Where "Fechar" leaves the selected client's name, as UTF-8 with no line end.
  QString passagem() const { return dir.filePath(QStringLiteral("ultimo_cliente.txt")); }

  // A null array means no registry is written, which is how a test starts without clientes.json.
  // Any other value, the default included, overwrites the file, so a second call in one test
  // resets the clients but leaves the rest of the folder as it was.
  JanelaGestor& abrir(const QByteArray& clientes = kClientes) {
    if (!clientes.isNull()) escrever(ficheiro(), clientes);
    // The new window is built before the assignment destroys the old one, so for a moment both
    // exist on the same folder.
    janela = std::make_unique<JanelaGestor>(dialogos, dir.path());
    janela->show();
    return *janela;
  }

  // Runs `passos` on the client dialog once "Novo" or "Editar" has opened it; a dialog that
  // the steps leave open is cancelled afterwards, and `ficou_aberto` tells.
  void no_dialogo(std::function<void(DialogoCliente&)> passos) {
    // Cleared here so that an earlier dialog's result cannot pass for this one's.
    ficou_aberto = false;
    // Must be called before the click that opens the dialog: that click returns after the dialog
    // has closed, so the steps have to be waiting in the event loop already. This is also why the
    // steps may capture a test's locals by reference.
    quando_aberto(passos, 500);
  }

  // Waits (from the event loop) until the dialog is the open modal window.
  void quando_aberto(std::function<void(DialogoCliente&)> passos, int tentativas) {
    // Polls every 10 ms and arms itself again on a miss: with 500 retries it gives up after about
    // 5 seconds. `passos` is captured by copy because the caller's function object is gone when
    // the timer fires.
    QTimer::singleShot(10, [this, passos, tentativas] {
      // Null both when no modal window is open and when the open one is of another type; either
      // way it counts as a miss.
      auto* d = qobject_cast<DialogoCliente*>(QApplication::activeModalWidget());
      if (!d) {
        if (tentativas > 0)
          quando_aberto(passos, tentativas - 1);
        else
          ADD_FAILURE() << "no open client dialog";
        return;
      }
      // Title and size are taken before the steps run, as the steps usually close the dialog and
      // the test reads these values after it has gone.
      titulo_dialogo = d->windowTitle();
      tamanho_dialogo = d->size();
      // Equal minimum and maximum sizes mean the user cannot resize it.
      fixo_dialogo = d->minimumSize() == d->maximumSize();
      passos(*d);
      // Still visible means that saving was refused or that the steps clicked no closing button.
      // Without the reject the modal loop would go on and the test's click would not return.
      if (d->isVisible()) {
        ficou_aberto = true;
        d->reject();
      }
    });
  }

  // An ASSERT in a helper leaves the helper and not the test, so after a failed lookup the test
  // goes on with the previous selection.
  void selecionar(const QString& nome) {
    const auto itens = janela->lista->findItems(nome, Qt::MatchExactly | Qt::MatchCaseSensitive);
    ASSERT_EQ(itens.size(), 1);
    janela->lista->setCurrentItem(itens.first());  // as a click does
  }

  // The names as displayed, in display order; clientes().nomes() gives the order of the file,
  // which differs.
  QStringList linhas() const {
    QStringList r;
    for (int i = 0; i < janela->lista->count(); ++i) r << janela->lista->item(i)->text();
    return r;
  }

  QStringList detalhes() const {
    return {janela->linha_nome->text(), janela->linha_base->text(), janela->linha_origem->text()};
  }

  // One client for each form an entry can take: an object with both folders, an object without
  // "origem" and a plain string. The names are unsorted, mix upper and lower case and include a
  // two-byte UTF-8 letter, so sorting and encoding are both put to the test.
  static inline const QByteArray kClientes =
      "{\"Bruno\": {\"base\": \"bb\", \"origem\": \"bo\"}, \"anabela\": {\"base\": \"ab\"}, "
      "\"Z\xC3\xA9\": \"pasta-z\xC3\xA9\", \"Ana Maria\": {\"base\": \"amb\", \"origem\": \"amo\"}}";

  QTemporaryDir dir;
  // Declared before `janela`, as is `dir`: members are destroyed in reverse order, so the window
  // goes before the dialogs it was given.
  DialogosRoteiro dialogos;
  std::unique_ptr<JanelaGestor> janela;
  // Set by quando_aberto, and true also for steps that just read the fields and leave the closing
  // to the helper.
  bool ficou_aberto = false;
  QString titulo_dialogo;
  QSize tamanho_dialogo;
  bool fixo_dialogo = false;
};

TEST_F(GestorTeste, ArranqueListaEmOrdemSemSelecao) {
  abrir();
  EXPECT_EQ(janela->windowTitle(), QStringLiteral("Gestor de Clientes"));
  EXPECT_EQ(janela->size(), QSize(750, 400));
  EXPECT_EQ(janela->minimumSize(), janela->maximumSize());
  // The order ignores case: a plain code point sort would put "anabela" last, after "Zé". The
  // space counts, and sorts before "b", so "Ana Maria" comes before "anabela".
  EXPECT_EQ(linhas(), (QStringList{"Ana Maria", "anabela", "Bruno", "Z\u00e9"}));
  EXPECT_TRUE(janela->lista->selectedItems().isEmpty());
  EXPECT_EQ(detalhes(), (QStringList{"Selecione um cliente...", "", ""}));
}

TEST_F(GestorTeste, DetalhesDoClienteEscolhido) {
  abrir();
  selecionar(QStringLiteral("Z\u00e9"));
  // A plain string entry stands for both folders, so the same text shows as base and as origin.
  EXPECT_EQ(detalhes(), (QStringList{"Nome: Z\u00e9", "ID da pasta base: pasta-z\u00e9",
                                     "ID da pasta de origem (Com PDFs): pasta-z\u00e9"}));
  selecionar(QStringLiteral("anabela"));  // origem missing: shown as nothing
  EXPECT_EQ(detalhes(),
            (QStringList{"Nome: anabela", "ID da pasta base: ab", "ID da pasta de origem (Com PDFs): "}));
}

TEST_F(GestorTeste, PesquisaACadaTecla) {
  // Enough clients to need scrolling: the match must be brought into view.
  QByteArray muitos = "{";
  // Names run from "Cliente 00" to "Cliente 39", padded to two digits; with the three added below
  // the list has 43 rows.
  for (int i = 0; i < 40; ++i)
    muitos += QStringLiteral("\"Cliente %1\": \"c%1\", ").arg(i, 2, 10, QLatin1Char('0')).toUtf8();
  muitos += "\"Zulmira\": \"zz\", \"anabela\": \"ab\", \"Ana Maria\": \"am\"}";
  abrir(muitos);

  // The typed text is trimmed and compared without case. Both "anabela" and "Ana Maria" match
  // "an"; the one higher in the list wins, although the file has them the other way round.
  QTest::keyClicks(janela->campo_pesquisa, QStringLiteral(" AN "));
  EXPECT_EQ(janela->selecionado(), QStringLiteral("Ana Maria"));
  EXPECT_EQ(janela->lista->currentItem()->text(), QStringLiteral("Ana Maria"));
  EXPECT_EQ(detalhes()[0], QStringLiteral("Nome: Ana Maria"));

  janela->campo_pesquisa->clear();
  // "Zulmira" sorts last, in row 42, well below what a window 400 pixels high can show at first.
  QTest::keyClicks(janela->campo_pesquisa, QStringLiteral("zu"));
  EXPECT_EQ(janela->selecionado(), QStringLiteral("Zulmira"));
  // visualItemRect is in viewport coordinates, so it can be compared with the viewport's own
  // rectangle; `contains` demands that the whole row be visible.
  const QRect linha = janela->lista->visualItemRect(janela->lista->currentItem());
  EXPECT_TRUE(janela->lista->viewport()->rect().contains(linha)) << "not scrolled into view";

  // No match: selection cleared, the details keep the last client. Erasing does the same.
  QTest::keyClicks(janela->campo_pesquisa, QStringLiteral("x"));
  EXPECT_TRUE(janela->selecionado().isEmpty());
  EXPECT_EQ(detalhes()[0], QStringLiteral("Nome: Zulmira"));
  QTest::keyClick(janela->campo_pesquisa, Qt::Key_Backspace);
  EXPECT_EQ(janela->selecionado(), QStringLiteral("Zulmira"));
  // Empties the field in a single edit. An empty search selects nothing, rather than matching the
  // first client.
  janela->campo_pesquisa->selectAll();
  QTest::keyClick(janela->campo_pesquisa, Qt::Key_Backspace);
  EXPECT_TRUE(janela->selecionado().isEmpty());
  EXPECT_EQ(detalhes()[0], QStringLiteral("Nome: Zulmira"));
  EXPECT_EQ(janela->lista->count(), 43);  // the search never filters
}

TEST_F(GestorTeste, NovoClienteGuardadoAparadoEComOrigemDaBase) {
  abrir(QByteArray());  // no clientes.json: the first save creates it
  EXPECT_EQ(janela->lista->count(), 0);
  no_dialogo([](DialogoCliente& d) {
    // Spaces and a tab surround the values to show that both are trimmed, while an origin of
    // blanks counts as empty and takes the base's value.
    d.campo_nome->setText(QStringLiteral("  Jo\u00e3o  "));
    d.campo_base->setText(QStringLiteral(" /base/jo\u00e3o\t"));
    d.campo_origem->setText(QStringLiteral("   "));
    d.botao_guardar->click();
  });
  janela->botao_novo->click();
  EXPECT_FALSE(ficou_aberto);
  EXPECT_EQ(titulo_dialogo, QStringLiteral("Novo Cliente"));
  EXPECT_EQ(tamanho_dialogo, QSize(500, 250));
  EXPECT_TRUE(fixo_dialogo);
  EXPECT_EQ(ler(ficheiro()), QByteArray("{\n  \"Jo\\u00e3o\": {\n    \"base\": \"/base/jo\\u00e3o\",\n"
                                        "    \"origem\": \"/base/jo\\u00e3o\"\n  }\n}"));
  EXPECT_EQ(dialogos.chamadas,
            (std::vector<ChamadaDialogo>{{"info", "Sucesso", "Cliente 'Jo\u00e3o' guardado com sucesso."}}));
  // The saved client becomes the selected one, with its details shown, without a click on the
  // list.
  EXPECT_EQ(janela->selecionado(), QStringLiteral("Jo\u00e3o"));
  EXPECT_EQ(janela->lista->currentRow(), 0);
  EXPECT_EQ(detalhes(), (QStringList{"Nome: Jo\u00e3o", "ID da pasta base: /base/jo\u00e3o",
                                     "ID da pasta de origem (Com PDFs): /base/jo\u00e3o"}));
}

TEST_F(GestorTeste, ValidacoesMantemDialogoAberto) {
  abrir();
  const QByteArray antes = ler(ficheiro());
  struct Caso {
    QString nome, base, aviso;
  };
  // The second case lacks both name and base yet expects the name's message, which fixes the order
  // of the checks: name first, then base.
  const Caso casos[] = {{" ", "b", "O nome do cliente \u00e9 obrigat\u00f3rio."},
                        {"", "", "O nome do cliente \u00e9 obrigat\u00f3rio."},
                        {"Novo", " \t", "O ID da pasta base \u00e9 obrigat\u00f3rio."}};
  for (const auto& c : casos) {
    dialogos.chamadas.clear();
    QString nome_apos;
    no_dialogo([&](DialogoCliente& d) {
      d.campo_nome->setText(c.nome);
      d.campo_base->setText(c.base);
      d.botao_guardar->click();
      // Read inside the steps, while the dialog is still open; the helper cancels it right after
      // them.
      nome_apos = d.campo_nome->text();
    });
    janela->botao_novo->click();
    EXPECT_TRUE(ficou_aberto) << c.aviso.toStdString();
    EXPECT_EQ(nome_apos, c.nome);  // what was typed stays
    EXPECT_EQ(dialogos.chamadas, (std::vector<ChamadaDialogo>{{"aviso", "Aviso", c.aviso}}));
  }
  EXPECT_EQ(ler(ficheiro()), antes);
}

TEST_F(GestorTeste, NovoComNomeExistenteSubstituiNoLugar) {
  abrir();
  selecionar(QStringLiteral("Z\u00e9"));  // "Novo" starts empty whatever is selected
  QStringList iniciais;
  no_dialogo([&](DialogoCliente& d) {
    iniciais = {d.campo_nome->text(), d.campo_base->text(), d.campo_origem->text()};
    d.campo_nome->setText(QStringLiteral("Bruno"));
    d.campo_base->setText(QStringLiteral("nb"));
    d.campo_origem->setText(QStringLiteral("no"));
    d.botao_guardar->click();
  });
  janela->botao_novo->click();
  EXPECT_EQ(iniciais, (QStringList{"", "", ""}));
  // "Bruno" keeps its first place in the file: replacing an entry does not move it to the end.
  EXPECT_EQ(janela->clientes().nomes(), (QStringList{"Bruno", "anabela", "Z\u00e9", "Ana Maria"}));
  EXPECT_EQ(janela->clientes().entrada(QStringLiteral("Bruno"))->origem(), QStringLiteral("no"));
  // Reads the file again, so that what is in memory and what reached the disk are known to be
  // equal.
  EXPECT_EQ(carregar_clientes(ficheiro()), janela->clientes());
  EXPECT_EQ(janela->selecionado(), QStringLiteral("Bruno"));
}

TEST_F(GestorTeste, EditarTextoSimplesGuardaObjeto) {
  abrir();
  selecionar(QStringLiteral("Z\u00e9"));
  QStringList iniciais;
  no_dialogo([&](DialogoCliente& d) {
    iniciais = {d.campo_nome->text(), d.campo_base->text(), d.campo_origem->text()};
    d.botao_guardar->click();
  });
  janela->botao_editar->click();
  EXPECT_EQ(titulo_dialogo, QStringLiteral("Editar Cliente"));
  EXPECT_EQ(iniciais, (QStringList{"Z\u00e9", "pasta-z\u00e9", "pasta-z\u00e9"}));
  EXPECT_EQ(janela->clientes().nomes(), (QStringList{"Bruno", "anabela", "Z\u00e9", "Ana Maria"}));
  EXPECT_EQ(ler(ficheiro()).split('\n').mid(8, 4),
            (QList<QByteArray>{"  \"Z\\u00e9\": {", "    \"base\": \"pasta-z\\u00e9\",",
                               "    \"origem\": \"pasta-z\\u00e9\"", "  },"}));
}

TEST_F(GestorTeste, EditarComNovoNomeNaoDeixaONomeAntigo) {
  abrir();
  selecionar(QStringLiteral("Bruno"));
  no_dialogo([](DialogoCliente& d) {
    d.campo_nome->setText(QStringLiteral("Bruno Silva"));
    d.botao_guardar->click();
  });
  janela->botao_editar->click();
  // Unlike a replacement, a rename to an unused name moves the entry: "Bruno" was first and "Bruno
  // Silva" is last.
  EXPECT_EQ(janela->clientes().nomes(), (QStringList{"anabela", "Z\u00e9", "Ana Maria", "Bruno Silva"}));
  EXPECT_EQ(janela->clientes().entrada(QStringLiteral("Bruno Silva"))->base(), QStringLiteral("bb"));
  EXPECT_EQ(linhas(), (QStringList{"Ana Maria", "anabela", "Bruno Silva", "Z\u00e9"}));
  EXPECT_EQ(carregar_clientes(ficheiro()), janela->clientes());

  // Renamed onto another client: that one is replaced, the old name goes.
  selecionar(QStringLiteral("Bruno Silva"));
  no_dialogo([](DialogoCliente& d) {
    d.campo_nome->setText(QStringLiteral("anabela"));
    d.botao_guardar->click();
  });
  janela->botao_editar->click();
  // Renamed onto an existing name, the entry takes that client's place in the order and brings its
  // own folders, hence base "bb" where "ab" was.
  EXPECT_EQ(janela->clientes().nomes(), (QStringList{"anabela", "Z\u00e9", "Ana Maria"}));
  EXPECT_EQ(janela->clientes().entrada(QStringLiteral("anabela"))->base(), QStringLiteral("bb"));
}

// The optional NIF: checked before anything is saved, stored as nine digits, shown again by
// "Editar". A registry without NIFs is left byte for byte as it was by a save of another client.
TEST_F(GestorTeste, NifDoClienteValidadoGuardadoEMostrado) {
  // Already in the exact layout a save produces; otherwise the byte comparisons below would fail
  // on spacing alone.
  const QByteArray antigo =
      "{\n  \"Ana\": {\n    \"base\": \"/a\",\n    \"origem\": \"/ao\"\n  },\n  \"Bruno\": {\n"
      "    \"base\": \"/b\",\n    \"origem\": \"/bo\"\n  }\n}";
  abrir(antigo);
  struct Caso {
    const char* nif;
    const char* aviso;
  };
  // One case per rule. For 50123456 the weights 9 down to 2 give 122, which leaves 1 modulo 11, so
  // the control digit is 0 and a final 7 is wrong. The second message shows the text trimmed
  // outside but with its inner space kept. The last has valid digits, yet the prefix "ES" is not
  // dropped as "PT" is further down.
  const Caso invalidos[] = {
      {"501234567", "O NIF 501234567 não é válido: o dígito de controlo não confere."},
      {" 7312 34561 ", "O NIF 7312 34561 não é válido: nenhum NIF começa por 73."},
      {"50123456", "O NIF 50123456 não é válido: não tem 9 algarismos."},
      {"ES501234560", "O NIF ES501234560 não é válido: não tem 9 algarismos."},
  };
  for (const Caso& c : invalidos) {
    SCOPED_TRACE(c.nif);
    dialogos.chamadas.clear();
    no_dialogo([&](DialogoCliente& d) {
      d.campo_nome->setText(QStringLiteral("Carla"));
      d.campo_base->setText(QStringLiteral("/c"));
      d.campo_nif->setText(QString::fromUtf8(c.nif));
      d.botao_guardar->click();
    });
    janela->botao_novo->click();
    EXPECT_TRUE(ficou_aberto);
    EXPECT_EQ(dialogos.chamadas,
              (std::vector<ChamadaDialogo>{{"aviso", "Aviso", QString::fromUtf8(c.aviso)}}));
    EXPECT_EQ(ler(ficheiro()), antigo);
  }

  // Saving Ana unchanged, with the NIF field left empty, writes the file as it was.
  selecionar(QStringLiteral("Ana"));
  // A value the field cannot hold at first, so the check for an empty field also proves that the
  // steps ran.
  QString nif_inicial = QStringLiteral("?");
  no_dialogo([&](DialogoCliente& d) {
    nif_inicial = d.campo_nif->text();
    d.botao_guardar->click();
  });
  janela->botao_editar->click();
  EXPECT_EQ(nif_inicial, QString());
  EXPECT_EQ(ler(ficheiro()), antigo);

  // A NIF as people write it is kept as its nine digits, after the folders.
  no_dialogo([](DialogoCliente& d) {
    d.campo_nome->setText(QStringLiteral("Carla"));
    d.campo_base->setText(QStringLiteral("/c"));
    // Outer spaces, the "PT" prefix and the dots are dropped, leaving 501234560.
    d.campo_nif->setText(QStringLiteral(" PT 501.234.560 "));
    d.botao_guardar->click();
  });
  janela->botao_novo->click();
  EXPECT_FALSE(ficou_aberto);
  // chopped(2) removes the final line break and brace, so that the new entry can follow Ana's and
  // Bruno's unchanged bytes.
  EXPECT_EQ(ler(ficheiro()), antigo.chopped(2) +
                                 ",\n  \"Carla\": {\n    \"base\": \"/c\",\n    \"origem\": \"/c\",\n"
                                 "    \"nif\": \"501234560\"\n  }\n}");
  selecionar(QStringLiteral("Carla"));
  // Just reads the field; the helper then cancels the dialog and nothing is saved.
  no_dialogo([&](DialogoCliente& d) { nif_inicial = d.campo_nif->text(); });
  janela->botao_editar->click();
  EXPECT_EQ(nif_inicial, QStringLiteral("501234560"));
  EXPECT_EQ(tamanho_dialogo, QSize(500, 250));

  // Emptied again: the entry goes back to its form without NIF.
  no_dialogo([](DialogoCliente& d) {
    d.campo_nif->clear();
    d.botao_guardar->click();
  });
  janela->botao_editar->click();
  // Compared with an entry built from the two folders alone: an emptied NIF must leave no "nif"
  // key, not even an empty one.
  EXPECT_EQ(carregar_clientes(ficheiro()).entrada(QStringLiteral("Carla"))->json(),
            ClientEntry::objeto(QStringLiteral("/c"), QStringLiteral("/c")).json());
}

TEST_F(GestorTeste, EscolherPastaECancelar) {
  abrir();
  const QByteArray antes = ler(ficheiro());
  // Answers are taken in order: a folder for the base button, then nullopt, a cancelled choice,
  // for the origin button.
  dialogos.respostas_pasta = {QStringLiteral("/escolhida/base"), std::nullopt};
  QStringList campos;
  no_dialogo([&](DialogoCliente& d) {
    // Typed beforehand so that a cancelled choice has something to preserve.
    d.campo_origem->setText(QStringLiteral("escrita"));
    d.botao_pasta_base->click();
    d.botao_pasta_origem->click();  // cancelled
    campos = {d.campo_base->text(), d.campo_origem->text()};
    d.botao_cancelar->click();
  });
  janela->botao_novo->click();
  EXPECT_FALSE(ficou_aberto);
  EXPECT_EQ(campos, (QStringList{"/escolhida/base", "escrita"}));
  EXPECT_EQ(dialogos.chamadas, (std::vector<ChamadaDialogo>{{"pasta", "Selecionar pasta", ""},
                                                            {"pasta", "Selecionar pasta", ""}}));
  EXPECT_EQ(ler(ficheiro()), antes);
}

TEST_F(GestorTeste, EditarOuEliminarSemSelecaoAvisa) {
  abrir();
  janela->botao_editar->click();
  janela->botao_eliminar->click();
  EXPECT_EQ(dialogos.chamadas,
            (std::vector<ChamadaDialogo>{{"aviso", "Aviso", "Selecione um cliente para editar."},
                                         {"aviso", "Aviso", "Selecione um cliente para eliminar."}}));
}

TEST_F(GestorTeste, Eliminar) {
  abrir("{\"Z\xC3\xA9\": \"z\", \"Bruno\": {\"base\": \"b\", \"origem\": \"o\"}}");
  const QByteArray antes = ler(ficheiro());
  selecionar(QStringLiteral("Z\u00e9"));
  // The first click is answered no and must change nothing; the second, yes.
  dialogos.respostas_pergunta = {false, true};
  janela->botao_eliminar->click();  // no
  EXPECT_EQ(ler(ficheiro()), antes);
  EXPECT_EQ(janela->selecionado(), QStringLiteral("Z\u00e9"));
  janela->botao_eliminar->click();  // yes
  EXPECT_EQ(
      dialogos.do_tipo(QStringLiteral("pergunta")),
      (std::vector<ChamadaDialogo>(2, {"pergunta", "Confirmar", "Deseja eliminar o cliente 'Z\u00e9'?"})));
  EXPECT_EQ(linhas(), QStringList{QStringLiteral("Bruno")});
  EXPECT_TRUE(janela->selecionado().isEmpty());
  // Deleting resets the details to their initial text, whereas a search without a match leaves the
  // last client shown.
  EXPECT_EQ(detalhes(), (QStringList{"Selecione um cliente...", "", ""}));
  EXPECT_EQ(ler(ficheiro()),
            QByteArray("{\n  \"Bruno\": {\n    \"base\": \"b\",\n    \"origem\": \"o\"\n  }\n}"));

  selecionar(QStringLiteral("Bruno"));
  dialogos.respostas_pergunta = {true};
  janela->botao_eliminar->click();
  // Deleting the last client leaves an empty object in the file; the file itself stays.
  EXPECT_EQ(ler(ficheiro()), QByteArray("{}"));
}

TEST_F(GestorTeste, FalhaAoGravarDeixaDialogoAbertoEAlteracaoEmMemoria) {
  abrir(QByteArray());
  // A directory under the file's name makes the save fail whatever the user's rights, which
  // read-only permissions would not do for root.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("clientes.json")));  // cannot be written
  no_dialogo([](DialogoCliente& d) {
    d.campo_nome->setText(QStringLiteral("Novo"));
    d.campo_base->setText(QStringLiteral("b"));
    d.botao_guardar->click();
  });
  janela->botao_novo->click();
  EXPECT_TRUE(ficou_aberto);
  // No success message, and no other scripted dialog either: staying open is what the test sees of
  // the failure.
  EXPECT_TRUE(dialogos.chamadas.empty());
  EXPECT_TRUE(janela->clientes().contem(QStringLiteral("Novo")));
  EXPECT_EQ(janela->lista->count(), 0);  // not refilled
}

TEST_F(GestorTeste, FecharEscreveOuApagaFicheiroDePassagem) {
  abrir();
  selecionar(QStringLiteral("Z\u00e9"));
  janela->botao_fechar->click();
  EXPECT_FALSE(janela->isVisible());
  // The name's raw UTF-8 bytes, not the escaped form used in clientes.json.
  EXPECT_EQ(ler(passagem()), QByteArray("Z\xC3\xA9"));

  // The frame's close button leaves the file alone.
  abrir();
  selecionar(QStringLiteral("Bruno"));
  // close() does not go through botao_fechar, so the name stored by the first window must survive
  // although "Bruno" is selected.
  janela->close();
  EXPECT_EQ(ler(passagem()), QByteArray("Z\xC3\xA9"));

  // A selection cleared by the search counts as none: the file goes.
  abrir();
  selecionar(QStringLiteral("Bruno"));
  // No client matches "xx", so the search drops the selection made just before.
  QTest::keyClicks(janela->campo_pesquisa, QStringLiteral("xx"));
  janela->botao_fechar->click();
  EXPECT_FALSE(QFile::exists(passagem()));
  EXPECT_FALSE(janela->isVisible());

  // Nothing selected and no file: still closes.
  abrir();
  janela->botao_fechar->click();
  EXPECT_FALSE(janela->isVisible());
}

}  // namespace

namespace {

// Two Pelvaro windows on one registry (two colleagues): each save applies its own change to the
// file as it is then, so neither loses the other's, and each window then lists both.
TEST_F(GestorTeste, DuasJanelasNaoPerdemAsAlteracoesUmaDaOutra) {
  abrir("{\"Bruno\": {\"base\": \"bb\", \"origem\": \"bo\"}, \"Rui\": \"r\"}");
  // The second window has its own script, so its yes to the deletion and its messages stay apart
  // from the first window's.
  DialogosRoteiro dialogos_outra;
  JanelaGestor outra(dialogos_outra, dir.path());
  outra.show();

  no_dialogo([](DialogoCliente& d) {
    d.campo_nome->setText(QStringLiteral("Ana"));
    d.campo_base->setText(QStringLiteral("ab"));
    d.botao_guardar->click();
  });
  janela->botao_novo->click();
  // The other window, opened before, renames Bruno and deletes Rui.
  const auto itens = outra.lista->findItems(QStringLiteral("Bruno"), Qt::MatchExactly);
  ASSERT_EQ(itens.size(), 1);
  outra.lista->setCurrentItem(itens.first());
  // The helper looks for the application's active modal window, so it serves this window's dialog
  // as well as the fixture's.
  no_dialogo([](DialogoCliente& d) {
    d.campo_nome->setText(QStringLiteral("Bruno Silva"));
    d.botao_guardar->click();
  });
  outra.botao_editar->click();
  outra.lista->setCurrentItem(outra.lista->findItems(QStringLiteral("Rui"), Qt::MatchExactly).first());
  dialogos_outra.respostas_pergunta = {true};
  outra.botao_eliminar->click();

  // Step by step the file holds Bruno, Rui; then Bruno, Rui, Ana; the rename moves Bruno to the
  // end, giving Rui, Ana, Bruno Silva; the deletion leaves Ana, Bruno Silva. Had the second window
  // written the list it loaded at the start, Ana would be missing.
  EXPECT_EQ(carregar_clientes(ficheiro()).nomes(), (QStringList{"Ana", "Bruno Silva"}));
  EXPECT_EQ(carregar_clientes(ficheiro()), outra.clientes());
  EXPECT_EQ(carregar_clientes(ficheiro()).entrada(QStringLiteral("Bruno Silva"))->origem(),
            QStringLiteral("bo"));

  // The first window's next save keeps the other's changes and shows them.
  no_dialogo([](DialogoCliente& d) {
    d.campo_nome->setText(QStringLiteral("Carla"));
    d.campo_base->setText(QStringLiteral("cb"));
    d.botao_guardar->click();
  });
  janela->botao_novo->click();
  EXPECT_EQ(carregar_clientes(ficheiro()).nomes(), (QStringList{"Ana", "Bruno Silva", "Carla"}));
  EXPECT_EQ(linhas(), (QStringList{"Ana", "Bruno Silva", "Carla"}));
}

// A save that failed is not lost: it reaches the file with the next save that succeeds.
TEST_F(GestorTeste, GravacaoFalhadaChegaAoFicheiroNaSeguinte) {
  abrir("{}");
  // The file has to go first, as a directory cannot be created under a name in use.
  ASSERT_TRUE(QFile::remove(ficheiro()));
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("clientes.json")));  // cannot be written
  no_dialogo([](DialogoCliente& d) {
    d.campo_nome->setText(QStringLiteral("Ana"));
    d.campo_base->setText(QStringLiteral("ab"));
    d.botao_guardar->click();
  });
  janela->botao_novo->click();
  ASSERT_TRUE(ficou_aberto);
  // The path is free again but holds no file, so Ana can now come from the window's memory alone.
  ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("clientes.json")));
  no_dialogo([](DialogoCliente& d) {
    d.campo_nome->setText(QStringLiteral("Bruno"));
    d.campo_base->setText(QStringLiteral("bb"));
    d.botao_guardar->click();
  });
  janela->botao_novo->click();
  EXPECT_FALSE(ficou_aberto);
  // Ana precedes Bruno: the change left over from the failed save is applied before the new one.
  EXPECT_EQ(carregar_clientes(ficheiro()).nomes(), (QStringList{"Ana", "Bruno"}));
}

// The same with two Pelvaro processes, as two colleagues run them: the first opens, the second
// opens and saves a client, then the first saves another. Both clients are in the file.
TEST(GestorProcessos, DoisPelvarosAbertosNaoPerdemClientes) {
  QTemporaryDir dir;
  const QString programa = dir.filePath(QStringLiteral("Pelvaro"));
  // QFile::copy keeps the permissions, so the copy can be run. It sits in the temporary folder,
  // where the test then looks for clientes.json.
  ASSERT_TRUE(QFile::copy(QStringLiteral(PELVARO_ROTEIRO), programa));
  const QString pronto = dir.filePath(QStringLiteral("primeiro-aberto.png"));
  const QString segundo_acabou = dir.filePath(QStringLiteral("segundo-acabou"));
  // The first process shows that its window is up by saving a picture, fills in the new client and
  // then waits, dialog open, for the marker file. Its save thus comes after the second process has
  // finished, with a registry loaded before Bruno existed.
  escrever(dir.filePath(QStringLiteral("primeiro.txt")),
           "captura " + pronto.toUtf8() +
               "\nclicar botao_novo\nescrever campo_nome Ana\nescrever campo_base /a\n"
               "esperar_ficheiro " +
               segundo_acabou.toUtf8() + "\nclicar botao_guardar\nclicar botao_fechar\n");
  escrever(dir.filePath(QStringLiteral("segundo.txt")),
           "clicar botao_novo\nescrever campo_nome Bruno\nescrever campo_base /b\nclicar botao_guardar\n"
           "clicar botao_fechar\n");
  // Each process gets its own script through the environment; the offscreen platform lets both run
  // without a display.
  const auto iniciar = [&](QProcess& p, const char* roteiro) {
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert(QStringLiteral("PELVARO_ROTEIRO_TESTE"), dir.filePath(QString::fromLatin1(roteiro)));
    ambiente.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(ambiente);
    p.start(programa, {});
  };
  // Declared after `dir`, so destroyed before it: if an ASSERT ends the test early, the QProcess
  // destructors kill what still runs before the folder is removed.
  QProcess primeiro, segundo;
  iniciar(primeiro, "primeiro.txt");
  QDeadlineTimer limite(30000);
  while (!QFile::exists(pronto) && !limite.hasExpired()) QTest::qWait(20);
  ASSERT_TRUE(QFile::exists(pronto)) << "the first Pelvaro did not start";
  iniciar(segundo, "segundo.txt");
  ASSERT_TRUE(segundo.waitForFinished(30000));
  EXPECT_EQ(segundo.exitCode(), 0) << segundo.readAllStandardError().toStdString();
  // Just Bruno so far: the first process is still waiting for the marker and has saved nothing.
  EXPECT_EQ(carregar_clientes(dir.filePath(QStringLiteral("clientes.json"))).nomes(), QStringList{"Bruno"});
  // An empty file is enough, as the script waits for it to exist; from here the first process can
  // save.
  escrever(segundo_acabou, "");
  ASSERT_TRUE(primeiro.waitForFinished(30000));
  EXPECT_EQ(primeiro.exitCode(), 0) << primeiro.readAllStandardError().toStdString();
  // Bruno comes first because Ana was added to the file as the second process left it; a save of
  // the first one's older list would have left Ana alone.
  EXPECT_EQ(carregar_clientes(dir.filePath(QStringLiteral("clientes.json"))).nomes(),
            (QStringList{"Bruno", "Ana"}));
}

}  // namespace
