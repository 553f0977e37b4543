// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/paginas_degradadas.h"

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "support/aleatorio.h"

namespace corvinel::teste {

namespace {

constexpr int dpi = 200;
constexpr int largura = 1654;  // A4 at 200 dpi
constexpr int altura = 2339;
constexpr double px_por_mm = dpi / 25.4;
constexpr double pi = 3.14159265358979323846;

struct Imagem {
  int w, h;
  std::vector<double> px;  // 0 black .. 255 white
  double& em(int x, int y) { return px[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x]; }
};

// The code's geometry as the camera or scanner saw it: rotation and a keystone (perspective) factor.
struct Geometria {
  double rotacao = 0;
  double perspetiva = 0;  // 0: flat; 0.15: the far edge 15% narrower
  double escala = 1;      // of the picture: 150/200 for a 150 dpi scan
};

void desenhar_pagina(Imagem& im, const QByteArray& dados, const Geometria& g, Aleatorio& r) {
  im.px.assign(static_cast<std::size_t>(im.w) * static_cast<std::size_t>(im.h), 240);
  // Lines of "text": short dark bars, so that the page is no empty field for the readers.
  const double s = g.escala * px_por_mm;
  for (double y = 25; y < 230; y += 6)
    for (double x = 20; x < 190; x += r.uniforme(3, 12)) {
      const double comp = r.uniforme(2, 9);
      if (y > 225 && x > 140) continue;
      for (int yy = static_cast<int>(y * s); yy < static_cast<int>((y + 2.5) * s); ++yy)
        for (int xx = static_cast<int>(x * s); xx < static_cast<int>((x + comp) * s) && xx < im.w; ++xx)
          im.em(xx, yy) = 40;
      x += comp;
    }
  if (dados.isEmpty()) return;
  const ModulosQr codigo = modulos_qr(dados);
  const int n = codigo.lado;
  const double lado = 30 * s, mod = lado / n;
  const double cx = 170 * s, cy = 255 * s;
  const double a = g.rotacao * pi / 180;
  const int raio = static_cast<int>(lado) + 10;
  for (int y = std::max(0, static_cast<int>(cy) - raio); y < std::min(im.h, static_cast<int>(cy) + raio); ++y)
    for (int x = std::max(0, static_cast<int>(cx) - raio); x < std::min(im.w, static_cast<int>(cx) + raio);
         ++x) {
      double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      // Keystone: rows further down (dy > 0) are seen wider.
      const double k = 1 + g.perspetiva * dy / lado;
      dx /= k;
      dy /= 1 + g.perspetiva * 0.5 * dy / lado;
      const double u = (dx * std::cos(a) - dy * std::sin(a)) / mod + n / 2.0;
      const double v = (dx * std::sin(a) + dy * std::cos(a)) / mod + n / 2.0;
      if (u < -4 || v < -4 || u >= n + 4 || v >= n + 4) continue;
      const int cu = static_cast<int>(std::floor(u)), cv = static_cast<int>(std::floor(v));
      im.em(x, y) = codigo.em(cu, cv) ? 25 : 245;
    }
}

void desfocar(Imagem& im, int raio) {  // three box blurs: close to a Gaussian
  std::vector<double> linha;
  for (int passo = 0; passo < 3; ++passo) {
    for (int y = 0; y < im.h; ++y) {
      linha.assign(&im.em(0, y), &im.em(0, y) + im.w);
      for (int x = 0; x < im.w; ++x) {
        double soma = 0;
        for (int d = -raio; d <= raio; ++d)
          soma += linha[static_cast<std::size_t>(std::clamp(x + d, 0, im.w - 1))];
        im.em(x, y) = soma / (2 * raio + 1);
      }
    }
    for (int x = 0; x < im.w; ++x) {
      linha.resize(static_cast<std::size_t>(im.h));
      for (int y = 0; y < im.h; ++y) linha[static_cast<std::size_t>(y)] = im.em(x, y);
      for (int y = 0; y < im.h; ++y) {
        double soma = 0;
        for (int d = -raio; d <= raio; ++d)
          soma += linha[static_cast<std::size_t>(std::clamp(y + d, 0, im.h - 1))];
        im.em(x, y) = soma / (2 * raio + 1);
      }
    }
  }
}

void jpeg(Imagem& im, int qualidade) {
  QImage q(im.w, im.h, QImage::Format_Grayscale8);
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x)
      q.scanLine(y)[x] = static_cast<std::uint8_t>(std::clamp(std::lround(im.em(x, y)), 0L, 255L));
  QByteArray bytes;
  QBuffer b(&bytes);
  b.open(QIODevice::WriteOnly);
  if (!q.save(&b, "JPG", qualidade)) throw std::runtime_error("no JPEG writer");
  QImage de_volta;
  if (!de_volta.loadFromData(bytes, "JPG")) throw std::runtime_error("no JPEG reader");
  de_volta = de_volta.convertToFormat(QImage::Format_Grayscale8);
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x) im.em(x, y) = de_volta.constScanLine(y)[x];
}

void aplicar(Imagem& im, Degradacao d, double px_mm, Aleatorio& r) {
  switch (d) {
    case Degradacao::desfocada: desfocar(im, static_cast<int>(r.uniforme(1, 3))); break;
    case Degradacao::ruido: {
      const double sigma = r.uniforme(45, 75);
      for (double& v : im.px) v += sigma * r.normal();
      break;
    }
    case Degradacao::sal_e_pimenta: {
      const std::uint32_t em_mil = static_cast<std::uint32_t>(r.uniforme(80, 150));
      for (double& v : im.px)
        if (r.proximo() % 1000 < em_mil) v = r.proximo() % 2 ? 255 : 0;
      break;
    }
    case Degradacao::pouco_contraste: {
      const double centro = r.uniforme(120, 200), amplitude = r.uniforme(20, 35);
      for (double& v : im.px) v = centro + (v - 128) * amplitude / 255;
      break;
    }
    case Degradacao::jpeg: jpeg(im, static_cast<int>(r.uniforme(2, 6))); break;
    case Degradacao::vinco: {  // a fold across the code: a dark crease with a bright ridge beside it
      const double y0 = 255 * px_mm + r.uniforme(-40, 40), inclinacao = r.uniforme(-0.2, 0.2);
      for (int y = 0; y < im.h; ++y)
        for (int x = 0; x < im.w; ++x) {
          const double d = y - (y0 + inclinacao * (x - im.w / 2.0));
          if (std::abs(d) < 5) im.em(x, y) = d < 0 ? im.em(x, y) * 0.35 : std::min(255.0, im.em(x, y) + 120);
        }
      break;
    }
    case Degradacao::mancha:
      for (int i = 0; i < 3; ++i) {  // grey blots of coffee or a thumb
        const double cx = 170 * px_mm + r.uniforme(-90, 90), cy = 255 * px_mm + r.uniforme(-90, 90);
        const double raio = r.uniforme(15, 35), tom = r.uniforme(110, 170);
        for (int y = std::max(0, static_cast<int>(cy - raio));
             y < std::min(im.h, static_cast<int>(cy + raio)); ++y)
          for (int x = std::max(0, static_cast<int>(cx - raio));
               x < std::min(im.w, static_cast<int>(cx + raio)); ++x)
            if (std::hypot(x - cx, y - cy) < raio) im.em(x, y) = std::min(im.em(x, y), tom);
      }
      break;
    case Degradacao::luz_desigual: {  // a lamp to one side: the far side of the page in shadow
      const double angulo = r.uniforme(0, 2 * pi), forca = r.uniforme(0.55, 0.8);
      for (int y = 0; y < im.h; ++y)
        for (int x = 0; x < im.w; ++x) {
          const double t = ((x - im.w / 2.0) * std::cos(angulo) + (y - im.h / 2.0) * std::sin(angulo)) / im.h;
          im.em(x, y) *= 1 - forca * std::clamp(t + 0.5, 0.0, 1.0);
        }
      break;
    }
    default: break;  // the geometric kinds are drawn in
  }
}

Imagem a_200_dpi(const Imagem& pequena) {  // bilinear enlargement of a 150 dpi scan
  Imagem g{largura, altura, {}};
  g.px.resize(static_cast<std::size_t>(largura) * altura);
  for (int y = 0; y < altura; ++y)
    for (int x = 0; x < largura; ++x) {
      const double u = std::min((x + 0.5) * pequena.w / largura - 0.5, pequena.w - 1.001);
      const double v = std::min((y + 0.5) * pequena.h / altura - 0.5, pequena.h - 1.001);
      const int u0 = std::max(0, static_cast<int>(u)), v0 = std::max(0, static_cast<int>(v));
      const double fu = std::clamp(u - u0, 0.0, 1.0), fv = std::clamp(v - v0, 0.0, 1.0);
      const auto p = [&](int a, int b) { return pequena.px[static_cast<std::size_t>(b) * pequena.w + a]; };
      g.em(x, y) = (1 - fv) * ((1 - fu) * p(u0, v0) + fu * p(u0 + 1, v0)) +
                   fv * ((1 - fu) * p(u0, v0 + 1) + fu * p(u0 + 1, v0 + 1));
    }
  return g;
}

}  // namespace

std::vector<Degradacao> todas_as_degradacoes() {
  std::vector<Degradacao> v;
  for (int i = 0; i <= static_cast<int>(Degradacao::combinada); ++i) v.push_back(static_cast<Degradacao>(i));
  return v;
}

const char* nome_degradacao(Degradacao d) {
  static const char* const nomes[] = {"blur",   "noise",    "salt and pepper", "low contrast",
                                      "JPEG",   "rotation", "perspective",     "150 dpi upscaled",
                                      "crease", "smudge",   "uneven light",    "combination"};
  return nomes[static_cast<int>(d)];
}

PaginaFixture pagina_degradada(const QByteArray& dados, Degradacao tipo, std::uint32_t semente) {
  Aleatorio r{semente * 2654435761u + 0x9E3779B9u + static_cast<std::uint32_t>(tipo)};
  std::vector<Degradacao> tipos{tipo};
  if (tipo == Degradacao::combinada) {
    tipos.clear();
    for (int i = 0; i < 2; ++i) tipos.push_back(static_cast<Degradacao>(r.proximo() % 11));
  }
  Geometria g;
  for (Degradacao d : tipos) {
    if (d == Degradacao::rodada) g.rotacao = r.uniforme(-40, 40);
    if (d == Degradacao::perspetiva) g.perspetiva = r.uniforme(0.12, 0.25) * (r.proximo() % 2 ? 1 : -1);
    if (d == Degradacao::a_150_dpi) g.escala = 150.0 / dpi;
  }
  Imagem im{static_cast<int>(std::lround(largura * g.escala)),
            static_cast<int>(std::lround(altura * g.escala)),
            {}};
  desenhar_pagina(im, dados, g, r);
  for (Degradacao d : tipos) aplicar(im, d, g.escala * px_por_mm, r);
  if (g.escala != 1) im = a_200_dpi(im);
  PaginaFixture p;
  p.imagem.resize(im.px.size());
  for (std::size_t i = 0; i < im.px.size(); ++i)
    p.imagem[i] = static_cast<std::uint8_t>(std::clamp(std::lround(im.px[i]), 0L, 255L));
  p.imagem_largura = largura;
  p.imagem_altura = altura;
  return p;
}

}  // namespace corvinel::teste
