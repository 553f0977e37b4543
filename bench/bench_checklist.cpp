// SPDX-License-Identifier: AGPL-3.0-or-later
// How the checklist's load grows with the number of rows: load_items plus the first paint,
// at 100, 1,000 and 10,000 rows (median of several runs), then a scroll to the end.
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/scroll_check_list.h"

using corvinel::PdfEntry;
using corvinel::ScrollCheckList;

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ScrollCheckList lista(nullptr, 250);
  lista.resize(880, 300);
  lista.show();
  QApplication::processEvents();

  std::printf("%8s %14s %14s %16s\n", "linhas", "carga_ms", "ms_por_1000", "scroll_fim_ms");
  for (int n : {100, 1000, 10000}) {
    std::vector<PdfEntry> entradas;
    entradas.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
      entradas.push_back({QStringLiteral("/origem/fatura_%1.pdf").arg(i),
                          QStringLiteral("fatura_%1.pdf").arg(i), QString::number(1000 + i * 37)});
    std::vector<double> cargas, scrolls;
    for (int repeticao = 0; repeticao < 7; ++repeticao) {
      lista.load_items({});
      QApplication::processEvents();
      QElapsedTimer t;
      t.start();
      lista.load_items(entradas);
      lista.select_all(true);
      lista.canvas()->viewport()->repaint();
      QApplication::processEvents();
      cargas.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
      t.restart();
      lista.canvas()->verticalScrollBar()->setValue(lista.canvas()->verticalScrollBar()->maximum());
      lista.canvas()->viewport()->repaint();
      QApplication::processEvents();
      scrolls.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::sort(cargas.begin(), cargas.end());
    std::sort(scrolls.begin(), scrolls.end());
    const double carga = cargas[cargas.size() / 2];
    std::printf("%8d %14.2f %14.2f %16.2f\n", n, carga, carga / n * 1000.0, scrolls[scrolls.size() / 2]);
  }
  return 0;
}
