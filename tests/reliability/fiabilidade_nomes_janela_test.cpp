// SPDX-License-Identifier: AGPL-3.0-or-later
// Hostile characters in document numbers, and the window under the user's hands: each case
// records one row of the second table of docs/reliability.md from what it observed. At the end
// the table is written to reliability-names-window.md and compared with the committed one.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <vector>

#include "app/janela_principal.h"
#include "app/scroll_check_list.h"
#include "qr/scanner.h"
#include "reliability/tabela.h"
#include "runs/operacoes_locais.h"
#include "runs/registo.h"
#include "support/desktop_registo.h"
#include "support/dialogos_roteiro.h"
#include "support/ficheiros_teste.h"
#include "support/fixtures_pdf.h"
#include "support/pasta_trabalho.h"

namespace corvinel {
namespace {

using teste::anotar;
using teste::ler;

// Registered during static initialisation, so the table is there before a test records a row. Both
// tests on the window and the one on names add to it, four strings at a time in the order of these
// headings.
teste::TabelaFiabilidade* const tabela =
    teste::registar_tabela({{QStringLiteral("File or control"), QStringLiteral("Bad input"),
                             QStringLiteral("What the program did"), QStringLiteral("Nothing lost")},
                            QStringLiteral("names-window table"),
                            QStringLiteral("reliability-names-window.md")});

// A real PDF whose fiscal QR carries the number, read, renamed by its final name and moved into
// a month folder as a "mover" run does; the row says where the file ended up.
TEST(Nomes, NumeroDoDocumentoComCaracteresDeControlo) {
  // The control characters are added as QChar values so that they stay visible in the source. Only
  // the controls vanish from the name: after ESC is dropped, "[2J" remains as ordinary text, and
  // "FT A/2" with "fdp.exe" gives FT_A_2fdp.exe, still followed by ".pdf".
  const struct {
    const char* descricao;
    QString tipo_num;
    const char* esperado;  // the final name: the controls gone, '/' and ' ' as '_'
  } casos[] = {
      {"document number \"FT A/1\" with a NUL after \"A\"",
       QStringLiteral("FT A") + QChar(0) + QStringLiteral("/1"), "598765431_FT_A_1.pdf"},
      {"document number \"FT A/2\" followed by a right-to-left override (U+202E) and \"fdp.exe\"",
       QStringLiteral("FT A/2") + QChar(0x202E) + QStringLiteral("fdp.exe"), "598765431_FT_A_2fdp.exe.pdf"},
      {"document number \"FT A/3\" followed by the terminal escape sequence ESC [2J",
       QStringLiteral("FT A/3") + QChar(0x1B) + QStringLiteral("[2J"), "598765431_FT_A_3[2J.pdf"},
      {"document number \"FT A/4\" with the C1 control CSI (U+009B), a BEL and a DEL in it",
       QStringLiteral("FT A") + QChar(0x9B) + QChar(0x07) + QStringLiteral("/") + QChar(0x7F) +
           QStringLiteral("4"),
       "598765431_FT_A_4.pdf"},
      {"document number \"FT A/5\" wrapped in the isolates U+2066 and U+2069 and the marks U+200E, U+200F",
       QChar(0x2066) + QStringLiteral("FT A/5") + QChar(0x200E) + QChar(0x200F) + QChar(0x2069),
       "598765431_FT_A_5.pdf"},
  };
  for (const auto& c : casos) {
    // Each case gets its own folder, deleted at the end of the turn, so a file left by one case
    // cannot satisfy the checks of the next.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("2024/2024_03")));
    const QString original = dir.filePath(QStringLiteral("digitalizacao.pdf"));
    teste::escrever_pdf_fixture(original, {teste::pagina_com_numero(c.tipo_num)});
    // Read before the rename, because afterwards nothing is left at this path to compare with.
    const QByteArray bytes = ler(original);

    const std::vector<FiscalFields> registos = decode_qr_fiscais(original);
    ASSERT_EQ(registos.size(), 1u) << c.descricao;
    // The reader has to return the number with its control characters still in it. Otherwise the
    // cleaning in nome_final_pdf would have nothing to remove and the case would prove nothing.
    ASSERT_EQ(registos[0].tipo_num, c.tipo_num) << c.descricao;
    const QString nome = nome_final_pdf(registos[0]);
    const QString pasta_mes = dir.filePath(QStringLiteral("2024/2024_03"));
    std::optional<QString> caminho;
    // Renamed inside the origin folder first, then moved. The move starts from the path the rename
    // returned, and caminho is set only when both steps succeed, so the assertion below catches a
    // failure of either.
    if (const auto renomeado = renomear_local(original, nome)) {
      if (const auto movido = mover_local(*renomeado, pasta_mes + u'/' + nome)) caminho = *movido;
    }
    ASSERT_TRUE(caminho.has_value()) << c.descricao;
    EstadoRegisto estado;
    // The row takes the path the move returned, not the one that was asked for.
    estado.adicionar_linhas({registos[0]}, *caminho);

    const QStringList na_pasta = QDir(pasta_mes).entryList(QDir::Files);
    // The month folder must hold exactly one file, with the expected name, and the row must point
    // at it. The location is compared with the name read back from the disk, and value(0) gives an
    // empty string instead of failing if the folder is empty.
    const bool tudo_certo = na_pasta == QStringList{QString::fromUtf8(c.esperado)} &&
                            estado.linhas.at(0).localizacao == pasta_mes + u'/' + na_pasta.value(0);
    QString resultado = QStringLiteral("filed as ") + u'`' + na_pasta.join(QStringLiteral(", ")) + u'`';
    resultado += tudo_certo ? QStringLiteral(" in the month folder; the register row points at it")
                            : QStringLiteral(" BUT the name or the register's location is wrong");
    EXPECT_TRUE(tudo_certo) << resultado.toStdString();
    // Intact means the same bytes in the month folder and no file left at the top of the temporary
    // folder. QDir::Files leaves the 2024 subfolder out of that listing.
    const bool intacto = ler(pasta_mes + u'/' + na_pasta.value(0)) == bytes &&
                         QDir(dir.path()).entryList(QDir::Files).isEmpty();
    EXPECT_TRUE(intacto);
    anotar(QStringLiteral("PDF in the origin folder (final name, \"mover\")"), QString::fromUtf8(c.descricao),
           resultado,
           intacto ? QStringLiteral("yes: the PDF's bytes unchanged under its new name")
                   : QStringLiteral("NO: the PDF changed or was left behind"));
  }
}

// A click on a row's text, away from its square, ticks the row; a second click unticks it.
TEST(Janela, CliqueNoTextoDeUmaLinhaDaLista) {
  ScrollCheckList lista;
  lista.load_items({{QStringLiteral("1"), QStringLiteral("fatura.pdf"), QStringLiteral("2048")},
                    {QStringLiteral("2"), QStringLiteral("recibo.pdf"), QStringLiteral("1024")}});
  lista.resize(400, 300);
  lista.show();
  // The row's rectangle and the clicks below depend on a window that is laid out and on screen, so
  // the test stops here if it is not shown within five seconds.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&lista, 5000));
  QListView* vista = lista.canvas();
  const QModelIndex indice = vista->model()->index(0, 0);
  QStyleOptionViewItem opcao;
  // The position of the square depends on the style, so the style is asked for it with the row's
  // own rectangle and text. Without HasCheckIndicator in the features it would not be told that
  // the row has a square.
  opcao.initFrom(vista);
  opcao.rect = vista->visualRect(indice);
  opcao.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
  opcao.text = indice.data().toString();
  const QRect quadrado = vista->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opcao, vista);
  // Starts at the right edge of the square and goes on by the width of "fat", which lands near the
  // start of "fatura.pdf" whatever the font, at half the row's height.
  const QPoint no_texto(quadrado.right() + vista->fontMetrics().horizontalAdvance(QStringLiteral("fat")),
                        opcao.rect.center().y());
  // Guards the point of the test: a click inside the square would tick the row even if clicks on
  // the text did nothing.
  ASSERT_FALSE(quadrado.contains(no_texto));

  // Item views take mouse events on their viewport, and visualRect gives viewport coordinates, so
  // the point needs no conversion.
  QTest::mouseClick(vista->viewport(), Qt::LeftButton, Qt::NoModifier, no_texto);
  // The state is read between the two clicks, since the second one is expected to undo it.
  const bool marcada = lista.vars().at(0).first;
  QTest::mouseClick(vista->viewport(), Qt::LeftButton, Qt::NoModifier, no_texto);
  const bool desmarcada = !lista.vars().at(0).first;
  EXPECT_TRUE(marcada && desmarcada);
  // The click must act on its own row only; the second row starts unticked and has to stay so.
  EXPECT_FALSE(lista.vars().at(1).first);
  anotar(QStringLiteral("the checklist (main window)"),
         QStringLiteral("a click on a row's text, away from its tick box square, then a second one"),
         QStringLiteral("first click: row ") + (marcada ? u"ticked" : u"NOT ticked") +
             QStringLiteral("; second click: row ") + (desmarcada ? u"unticked" : u"still ticked"),
         lista.vars().at(1).first ? QStringLiteral("NO: another row changed")
                                  : QStringLiteral("yes: the other row's tick unchanged"));
}

// Keys typed into a field while the window clears its stay-on-top flag, 800 ms after start-up.
// They go to the window that has the focus, as the window system sends them; with none, lost.
TEST(Janela, TeclasNoMomentoEmQueDeixaDeEstarSempreNoTopo) {
  teste::PastaTrabalho pasta;
  teste::DialogosRoteiro dialogos;
  teste::DesktopRegisto desktop;
  JanelaPrincipal janela(dialogos, desktop);
  janela.reselecionar_cliente = [](const QString&) {};
  janela.arrancar();
  // A QPointer turns null when its object is destroyed, so a window replaced during the test is
  // noticed instead of leaving a dangling pointer.
  QPointer<QWindow> nativa = janela.windowHandle();
  ASSERT_FALSE(nativa.isNull());
  // Kept as well as the pointer, because a QWindow can survive while the native window under it is
  // created again with another id.
  const WId id = janela.winId();
  // Counts the times the window was hidden. Changing a widget's flags with setWindowFlags hides
  // it, and a hide followed by a show would leave no trace in the final state.
  int escondida = 0;
  QObject::connect(nativa.get(), &QWindow::visibleChanged, [&](bool v) { escondida += v ? 0 : 1; });

  QLineEdit* origem = janela.findChild<QLineEdit*>(QStringLiteral("campo_origem"));
  ASSERT_NE(origem, nullptr);
  origem->setFocus();
  QString escrito;
  int antes = 0;
  int depois = 0;
  // Types the letters a to z in turn, starting again at a after 26, so a lost or swapped key shows
  // in the final text. The letter joins `escrito` even when there is no target, which makes a key
  // sent to no window count as lost.
  const auto escrever = [&](QWindow* alvo) {
    const char c = static_cast<char>('a' + escrito.size() % 26);
    escrito += QLatin1Char(c);
    if (alvo) QTest::keyClick(alvo, c);
  };
  // No event has been processed since start-up, so the timer cannot have fired yet.
  for (; antes < 2; ++antes) escrever(nativa.get());
  // An upper limit only: with turns of about 20 ms the 800 ms mark comes after some 40 of them,
  // and the loop ends ten keys later.
  QDeadlineTimer limite(5000);
  while (depois < 10 && !limite.hasExpired()) {
    // Runs the event loop, without which the timer that clears the flag would never fire.
    QTest::qWait(20);
    // The flag is read before the key is sent, so each key is counted on the side of the change it
    // was typed on.
    if (janela.windowFlags() & Qt::WindowStaysOnTopHint)
      ++antes;
    else
      ++depois;
    // Looked up again on each turn, because the focus could move or disappear when the flag
    // changes.
    escrever(QGuiApplication::focusWindow());
  }
  ASSERT_EQ(depois, 10) << "the stay-on-top flag was never cleared";

  // The pointer, the window's current handle and the native id must all be unchanged. Testing for
  // null first also protects the next line, which uses nativa only when this holds.
  const bool mesma = !nativa.isNull() && janela.windowHandle() == nativa.get() && janela.winId() == id;
  // Reads the flag from the native window, whereas the loop read it from the widget; both have to
  // agree that it is gone.
  const bool limpa = mesma && !(nativa->flags() & Qt::WindowStaysOnTopHint);
  // The whole text has to match in content and order. A single missing key gives -1, which fails
  // the check on the next line.
  const qsizetype chegaram = origem->text() == escrito ? escrito.size() : -1;
  EXPECT_TRUE(mesma && limpa && escondida == 0 && chegaram > 0);
  anotar(
      QStringLiteral("the main window at start-up"),
      QStringLiteral("keys typed into the origin-folder field across the 800 ms mark, when the window stops "
                     "staying on top"),
      QStringLiteral("stay-on-top ") + (limpa ? u"cleared" : u"NOT cleared") + QStringLiteral(" on ") +
          (mesma ? u"the same native window" : u"a NEW native window") + QStringLiteral(", ") +
          (escondida == 0 ? QStringLiteral("never hidden") : QStringLiteral("HIDDEN meanwhile")),
      chegaram > 0 ? QStringLiteral("yes: every key typed (before and after the mark) reached the field")
                   : QStringLiteral("NO: the field holds \"") + origem->text() +
                         QStringLiteral("\", typed \"") + escrito + u'"');
}

}  // namespace
}  // namespace corvinel
