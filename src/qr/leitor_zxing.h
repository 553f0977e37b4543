// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The third attempt on a page: zxing-cpp on a reduced copy of the grey page, for
// scans and photographs that ZBar cannot read. Only a fiscal result counts, so it stops at the first.
#include <QByteArray>
#include <cstdint>
#include <functional>
#include <vector>

namespace corvinel::qr_interno {

class Tela;

// Every page is reduced by this factor on each axis (600 dpi -> 300 dpi): a fiscal code of 20 mm
// keeps some 5 pixels a module, and the work drops to a quarter.
constexpr int reducao_zxing = 2;

// The reduced page, in `destino` (width and height divided by reducao_zxing, each pixel the mean of
// its block). A contrast stretch read no more of our degraded scans (90 of 96 against 91), so none.
struct ImagemReduzida {
  const std::uint8_t* cinzento = nullptr;
  int largura = 0;
  int altura = 0;
};
ImagemReduzida reduzir(const std::uint8_t* cinzento, int largura, int altura, Tela& destino);

// The data bytes of the symbols zxing-cpp finds in `imagem`, with one binarizer after another
// until `basta` accepts what one found; empty when none did. Throws ErroLeituraPdf when zxing fails.
std::vector<QByteArray> ler_zxing(const ImagemReduzida& imagem,
                                  const std::function<bool(const std::vector<QByteArray>&)>& basta);

}  // namespace corvinel::qr_interno
