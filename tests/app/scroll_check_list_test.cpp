// SPDX-License-Identifier: AGPL-3.0-or-later
#include "app/scroll_check_list.h"

#include <QListView>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvinel;

TEST(ScrollCheckList, TextoDasLinhas) {
  const struct {
    const char* size;
    const char* esperado;
  } casos[] = {{"1023", "a.pdf  (0 KB)"}, {"1024", "a.pdf  (1 KB)"}, {"2047", "a.pdf  (1 KB)"},
               {"2048", "a.pdf  (2 KB)"}, {"", "a.pdf  (0 KB)"},     {"5242880", "a.pdf  (5120 KB)"}};
  for (const auto& c : casos)
    EXPECT_EQ(ModeloChecklist::texto_linha(
                  {QStringLiteral("id"), QStringLiteral("a.pdf"), QString::fromLatin1(c.size)}),
              QString::fromLatin1(c.esperado));
}

TEST(ScrollCheckList, CargaSelecaoEMarcacoes) {
  ScrollCheckList lista;
  std::vector<PdfEntry> e = {{QStringLiteral("1"), QStringLiteral("um.pdf"), QStringLiteral("10")},
                             {QStringLiteral("2"), QStringLiteral("dois.pdf"), QStringLiteral("20")},
                             {QStringLiteral("3"), QStringLiteral("tres.pdf"), QString()}};
  lista.load_items(e);
  EXPECT_EQ(lista.vars().size(), 3u);
  EXPECT_TRUE(lista.selected_files().empty());
  auto* modelo = lista.canvas()->model();
  modelo->setData(modelo->index(0, 0), Qt::Checked, Qt::CheckStateRole);
  modelo->setData(modelo->index(2, 0), Qt::Checked, Qt::CheckStateRole);
  EXPECT_EQ(lista.selected_files(), (std::vector<PdfEntry>{e[0], e[2]}));

  lista.select_all(true);
  EXPECT_EQ(lista.selected_files().size(), 3u);
  lista.load_items(e);  // a new load starts unticked
  EXPECT_TRUE(lista.selected_files().empty());
  lista.select_all(true);
  lista.select_all(false);
  EXPECT_TRUE(lista.selected_files().empty());
  lista.load_items({});
  EXPECT_TRUE(lista.vazia());
  EXPECT_EQ(modelo->rowCount(), 0);
}

TEST(ScrollCheckList, MenuDeContextoGuardaAEntradaEAbre) {
  ScrollCheckList lista;
  EXPECT_FALSE(lista.right_click_file().has_value());
  ASSERT_EQ(lista.menu()->actions().size(), 1);
  EXPECT_EQ(lista.menu()->actions().first()->text(), QStringLiteral("Abrir PDF"));
  QSignalSpy pedidos(&lista, &ScrollCheckList::abrir_pdf_pedido);
  lista.menu()->actions().first()->trigger();  // nothing right-clicked yet: nothing happens
  EXPECT_EQ(pedidos.count(), 0);

  const PdfEntry e{QStringLiteral("x"), QStringLiteral("x.pdf"), QStringLiteral("1")};
  lista.load_items({e});
  lista.mostrar_menu_contexto(QPoint(10, 10), e);
  lista.menu()->hide();
  lista.load_items({});  // a load does not forget the last right-clicked entry
  ASSERT_TRUE(lista.right_click_file().has_value());
  lista.menu()->actions().first()->trigger();
  ASSERT_EQ(pedidos.count(), 1);
  EXPECT_EQ(pedidos.first().first().value<PdfEntry>(), e);
}

// A row is a tick box with its text: a left click on the text ticks or unticks it, a click on
// the square still does, and other clicks change nothing.
TEST(ScrollCheckList, CliqueNoTextoMarcaADesmarca) {
  ScrollCheckList lista;
  const std::vector<PdfEntry> e = {{QStringLiteral("1"), QStringLiteral("um.pdf"), QStringLiteral("10")},
                                   {QStringLiteral("2"), QStringLiteral("dois.pdf"), QStringLiteral("20")},
                                   {QStringLiteral("3"), QStringLiteral("tres.pdf"), QStringLiteral("30")}};
  lista.load_items(e);
  lista.resize(400, 300);
  lista.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&lista, 5000));
  QListView* vista = lista.canvas();
  QWidget* area = vista->viewport();
  const auto retangulo = [&](int linha) { return vista->visualRect(vista->model()->index(linha, 0)); };

  // Where the square is drawn, as the style places it in the row.
  const auto quadrado = [&](int linha) {
    QStyleOptionViewItem opcao;
    opcao.initFrom(vista);
    opcao.rect = retangulo(linha);
    opcao.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    opcao.text = vista->model()->index(linha, 0).data().toString();
    return vista->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opcao, vista);
  };
  // A point on the row's text, well to the right of the square.
  const auto no_texto = [&](int linha) {
    const QRect r = retangulo(linha);
    const QPoint p(quadrado(linha).right() + vista->fontMetrics().horizontalAdvance(QStringLiteral("um.p")),
                   r.center().y());
    EXPECT_TRUE(r.contains(p));
    EXPECT_FALSE(quadrado(linha).contains(p));
    return p;
  };
  const auto marcadas = [&] {
    std::vector<bool> r;
    for (const auto& [marcado, entrada] : lista.vars()) r.push_back(marcado);
    return r;
  };

  const struct {
    const char* passo;
    int linha;
    Qt::MouseButton botao;
    bool no_quadrado;
    std::vector<bool> depois;
  } passos[] = {
      {"texto da linha 1", 0, Qt::LeftButton, false, {true, false, false}},
      {"texto da linha 3", 2, Qt::LeftButton, false, {true, false, true}},
      {"texto da linha 1 outra vez", 0, Qt::LeftButton, false, {false, false, true}},
      {"quadrado da linha 2", 1, Qt::LeftButton, true, {false, true, true}},
      {"quadrado da linha 2 outra vez", 1, Qt::LeftButton, true, {false, false, true}},
      {"botão direito no texto", 0, Qt::RightButton, false, {false, false, true}},
      {"botão do meio no texto", 1, Qt::MiddleButton, false, {false, false, true}},
  };
  for (const auto& p : passos) {
    const QPoint ponto = p.no_quadrado ? quadrado(p.linha).center() : no_texto(p.linha);
    QTest::mouseClick(area, p.botao, Qt::NoModifier, ponto);
    EXPECT_EQ(marcadas(), p.depois) << p.passo;
  }
  EXPECT_EQ(lista.selected_files(), (std::vector<PdfEntry>{e[2]}));

  // Below the last row there is no row to tick.
  const QPoint abaixo(no_texto(2).x(), retangulo(2).bottom() + 20);
  ASSERT_FALSE(vista->indexAt(abaixo).isValid());
  QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, abaixo);
  EXPECT_EQ(marcadas(), (std::vector<bool>{false, false, true}));
}
