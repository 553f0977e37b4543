#include "app/scroll_check_list.h"

#include <QListView>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace corvinel;

TEST(ScrollCheckList, TextoDasLinhas) {
  const struct {
    const char* size;
    const char* esperado;
  } casos[] = {{"1023", "a.pdf  (0 KB)"}, {"1024", "a.pdf  (1 KB)"}, {"2047", "a.pdf  (1 KB)"},
               {"2048", "a.pdf  (2 KB)"}, {"", "a.pdf  (0 KB)"},     {"5242880", "a.pdf  (5120 KB)"}};
  for (const auto& c : casos)
    EXPECT_EQ(ModeloChecklist::texto_linha({QStringLiteral("id"), QStringLiteral("a.pdf"), QString::fromLatin1(c.size)}),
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
  lista._mostrar_menu_contexto(QPoint(10, 10), e);
  lista.menu()->hide();
  lista.load_items({});  // a load does not forget the last right-clicked entry
  ASSERT_TRUE(lista.right_click_file().has_value());
  lista.menu()->actions().first()->trigger();
  ASSERT_EQ(pedidos.count(), 1);
  EXPECT_EQ(pedidos.first().first().value<PdfEntry>(), e);
}
