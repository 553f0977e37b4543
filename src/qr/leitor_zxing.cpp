// SPDX-License-Identifier: AGPL-3.0-or-later
#include "qr/leitor_zxing.h"

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>

#include "qr/scanner_partes.h"

namespace corvinel::qr_interno {

ImagemReduzida reduzir(const std::uint8_t* cinzento, int largura, int altura, Tela& destino) {
  constexpr int f = reducao_zxing;
  const int w = largura / f, h = altura / f;
  if (w <= 0 || h <= 0) return {};
  try {
    destino.reservar(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  } catch (const std::bad_alloc&) {
    throw ErroLeituraPdf("no memory for the reduced page");
  }
  std::uint8_t* px = destino.dados();
  static_assert(f == 2, "the mean below is of 2 x 2 blocks");
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* a = cinzento + static_cast<std::size_t>(y) * f * static_cast<std::size_t>(largura);
    const std::uint8_t* b = a + largura;
    std::uint8_t* linha = px + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    for (std::size_t x = 0; x < static_cast<std::size_t>(w); ++x)
      linha[x] = static_cast<std::uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) / 4);
  }
  return {px, w, h};
}

std::vector<QByteArray> ler_zxing(const ImagemReduzida& imagem,
                                  const std::function<bool(const std::vector<QByteArray>&)>& basta) {
  if (!imagem.cinzento) return {};
  const ZXing::ImageView vista(imagem.cinzento, imagem.largura, imagem.altura, ZXing::ImageFormat::Lum);
  // The fixed threshold read the most degraded scans in our trials; the local average reads the
  // unevenly lit ones it misses.
  for (const ZXing::Binarizer binarizador :
       {ZXing::Binarizer::FixedThreshold, ZXing::Binarizer::LocalAverage}) {
    // zxing-cpp 1.4 has no inversion option; a fiscal code is printed dark on light.
    ZXing::DecodeHints dicas;
    dicas.setFormats(ZXing::BarcodeFormat::QRCode)
        .setTryHarder(true)
        .setTryRotate(true)
        .setTryDownscale(true)
        .setBinarizer(binarizador);
    std::vector<QByteArray> simbolos;
    try {
      for (const ZXing::Result& r : ZXing::ReadBarcodes(vista, dicas))
        if (r.isValid())
          simbolos.emplace_back(reinterpret_cast<const char*>(r.bytes().data()),
                                static_cast<qsizetype>(r.bytes().size()));
    } catch (const std::exception& e) {
      throw ErroLeituraPdf(std::string("the second QR decoder failed: ") + e.what());
    }
    if (basta(simbolos)) return simbolos;
  }
  return {};
}

}  // namespace corvinel::qr_interno
