// SPDX-License-Identifier: AGPL-3.0-or-later
#include "qr/passagem_rapida.h"

#include <QLineF>
#include <QSizeF>
#include <algorithm>
#include <array>
#include <cmath>

#include "qr/scanner_partes.h"

namespace corvinel::qr_interno {

namespace {

constexpr double mm_por_pt = 25.4 / 72.0;
constexpr double largura_a4_mm = 210.0;
constexpr double altura_a4_mm = 297.0;

// Byte-mode capacity of versions 1 to 40 at error-correction level H (ISO/IEC 18004, table 7).
constexpr std::array<int, 40> capacidade_h = {
    7,   14,  24,  34,  44,  58,  64,  84,  98,  119, 137, 155, 177, 194, 220, 250,  280,  310,  338,  382,
    403, 439, 461, 511, 535, 593, 625, 658, 698, 742, 790, 842, 898, 958, 983, 1051, 1093, 1139, 1219, 1273};

// The shortest side of the quadrilateral, in points.
double lado_pt(const std::vector<QPointF>& cantos) {
  double menor = 0;
  for (std::size_t i = 0; i < cantos.size(); ++i) {
    const double l = QLineF(cantos[i], cantos[(i + 1) % cantos.size()]).length();
    menor = i == 0 ? l : std::min(menor, l);
  }
  return menor;
}

}  // namespace

double lado_minimo_mm(const QSizeF& pagina_pt) {
  const double w = pagina_pt.width() * mm_por_pt, h = pagina_pt.height() * mm_por_pt;
  if (w <= 0 || h <= 0) return lado_conforme_mm;
  // The enlargement that fits the page on A4, upright or turned, whichever is larger; never below 1.
  const double ampliacao = std::max(
      {1.0, std::min(largura_a4_mm / w, altura_a4_mm / h), std::min(altura_a4_mm / w, largura_a4_mm / h)});
  return lado_conforme_mm / ampliacao;
}

int modulos_no_maximo(qsizetype bytes) {
  // The versions that do not hold them, counted from 1; 40 of them: none holds them, the largest is taken.
  const auto pequenas =
      std::count_if(capacidade_h.begin(), capacidade_h.end(), [&](int c) { return c < bytes; });
  return 17 + 4 * static_cast<int>(std::min<std::ptrdiff_t>(pequenas + 1, 40));
}

std::optional<CodigoNaPagina> codigo_que_basta(const std::vector<CodigoNaPagina>& codigos,
                                               const QSizeF& pagina_pt) {
  const CodigoNaPagina* fiscal = nullptr;
  for (const CodigoNaPagina& c : codigos) {
    if (!e_registo_fiscal(c.dados)) continue;
    if (fiscal && fiscal->dados != c.dados) return std::nullopt;  // rule 1
    if (!fiscal) fiscal = &c;
  }
  if (!fiscal || fiscal->cantos.size() < 4) return std::nullopt;
  const double minimo_mm = lado_minimo_mm(pagina_pt);
  if (lado_pt(fiscal->cantos) * mm_por_pt < minimo_mm - tolerancia_lado_mm) return std::nullopt;  // rule 2
  const double minimo_px = minimo_mm / 25.4 * dpi_rapido;
  if (minimo_px / modulos_no_maximo(fiscal->dados.size()) < pixeis_por_modulo) return std::nullopt;  // rule 3
  return *fiscal;
}

QRectF regiao_de_confirmacao(const CodigoNaPagina& codigo) {
  if (codigo.cantos.empty()) return {};
  QPointF menor = codigo.cantos.front(), maior = menor;
  for (const QPointF& p : codigo.cantos) {
    menor = {std::min(menor.x(), p.x()), std::min(menor.y(), p.y())};
    maior = {std::max(maior.x(), p.x()), std::max(maior.y(), p.y())};
  }
  const double margem = 0.1 * lado_pt(codigo.cantos) + 1 / mm_por_pt;
  return QRectF(menor, maior).adjusted(-margem, -margem, margem, margem);
}

bool confirma(const std::vector<QByteArray>& simbolos, const QByteArray& dados) {
  bool achou = false;
  for (const QByteArray& s : simbolos) {
    if (s == dados)
      achou = true;
    else if (e_registo_fiscal(s))
      return false;
  }
  return achou;
}

}  // namespace corvinel::qr_interno
