// SPDX-License-Identifier: AGPL-3.0-or-later
#include "janela.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace corvinel {

QPoint offset_centrado(QSize ecra, QSize janela) {
  return {ecra.width() / 2 - janela.width() / 2, ecra.height() / 2 - janela.height() / 2};
}

void centralizar_janela(QWidget* janela, int largura, int altura) {
  QCoreApplication::processEvents();  // so that the screen and geometry are current
  QScreen* ecra = janela->screen() ? janela->screen() : QGuiApplication::primaryScreen();
  const QRect area = ecra ? ecra->geometry() : QRect(0, 0, largura, altura);
  const QPoint p = offset_centrado(area.size(), QSize(largura, altura));
  janela->setGeometry(area.x() + p.x(), area.y() + p.y(), largura, altura);
}

QFont fonte_segoe(int pontos, bool negrito) {
  QFont f(QStringLiteral("Segoe UI"), pontos);
  f.setBold(negrito);
  return f;
}

}  // namespace corvinel
