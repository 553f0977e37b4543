// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Window placement shared by Corvinel and Pelvaro.
#include <QPoint>
#include <QSize>

#include <QFont>

class QWidget;

namespace corvinel {

// Offset that centres a window of `janela` size on a screen of `ecra` size (integer halves;
// negative when the screen is smaller).
QPoint offset_centrado(QSize ecra, QSize janela);

// Places `janela` with the given size in the middle of its screen.
void centralizar_janela(QWidget* janela, int largura = 920, int altura = 740);

// "Segoe UI" at the given size; where it is missing the toolkit substitutes a close font.
QFont fonte_segoe(int pontos, bool negrito = false);

}  // namespace corvinel
