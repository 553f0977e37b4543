// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// When a page read at low resolution may stand for the page: the rule, and the numbers it rests on.
//
// The fast pass draws the whole page at 200 dpi (a ninth of the pixels of 600 dpi) and lets ZBar read
// it. Its symbols are the page's symbols only when they give the records the full reading would give.
// It finds what the full reading finds except codes whose modules are too small at 200 dpi, so it may
// stand when the one fiscal code it found shows that no compliant code on the page is of that kind:
//
//  1. One fiscal code: it found a complete fiscal record, and every symbol that holds one holds the
//     same bytes. ZBar's order among different codes may change with the resolution, and the first
//     record of a key wins, so a page with two different fiscal codes is read in full.
//  2. A compliant code: the found code is at least `lado_minimo_mm` wide on this page.
//  3. Large modules: a compliant code on this page, at its smallest, with as many modules as the found
//     code may have, shows at least `pixeis_por_modulo` at 200 dpi. Every compliant code with no more
//     modules (its kind: the found code's bytes, or fewer, at any error-correction level) is then read
//     by the fast pass, at any angle.
//  4. The same code at 600 dpi: ZBar reads it again, and no other fiscal code, in the code's region
//     drawn at 600 dpi, so the full reading's first attempt finds it and stops there (the scanner
//     checks this on the page's own drawing; `regiao_de_confirmacao` gives the region).
//
// The numbers:
//  - The authority requires the code printed at least 30 x 30 mm. A page smaller than A4 may be printed
//    enlarged onto A4 (print dialogs fit small pages to the paper), so there a compliant code may
//    measure 30 mm divided by that enlargement: `lado_minimo_mm` is 30 mm on A4, Letter and larger
//    pages, 21.2 mm on A5.
//  - ZBar reads clean codes at 200 dpi at any angle from about 2.8 pixels a module: bench_scanner
//    --modulos reads 8 of 8 codes at 0, 10, 30 and 45 degrees down to 2.78 px (version 17 at 30 mm),
//    and misses some from 2.54 px (version 19) down. Rule 3 asks for 3 px.
//  - ZBar does not report a code's version, so its modules are counted at their most: the smallest
//    version that holds its bytes in byte mode at level H (encoders take the smallest version that holds
//    the text; other modes and lower levels need fewer modules).
// On A4 a 30 mm code is 236 px at 200 dpi: 78 modules at 3 px, version 15. A fiscal text of up to 220
// bytes passes rule 3 (those of our fixtures and sample invoices have 130 to 140), and every compliant
// code of up to version 15 (412 bytes at level M, 220 at level H) on the page is read by the fast pass.
// What the rule does not vouch for: a code printed below the rule beside a compliant one, and a compliant
// code of more modules than rule 3 allows (above version 15 on A4: a text of more than 412 bytes at
// level M) beside the found one. A page whose found code is of either kind is read in full.
#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <optional>
#include <vector>

namespace corvinel::qr_interno {

constexpr int dpi_rapido = 200;
constexpr double pixeis_por_modulo = 3.0;
constexpr double lado_conforme_mm = 30.0;
// ZBar's corners fall within a pixel of the code's (0.13 mm at 200 dpi); a code drawn 30 mm wide is
// not refused for measuring 29.9.
constexpr double tolerancia_lado_mm = 0.5;

// A symbol of the fast pass and where ZBar saw it, in points on the page.
struct CodigoNaPagina {
  QByteArray dados;
  std::vector<QPointF> cantos;
};

// The least side a compliant code can have on a page of this size (in points), in mm.
double lado_minimo_mm(const QSizeF& pagina_pt);

// The modules on a side of the largest symbol an encoder makes for `bytes` bytes: the smallest version
// that holds them in byte mode at level H (177, the largest there is, past its capacity).
int modulos_no_maximo(qsizetype bytes);

// The fiscal code whose fast reading may stand for the page (rules 1 to 3), or none.
std::optional<CodigoNaPagina> codigo_que_basta(const std::vector<CodigoNaPagina>& codigos,
                                               const QSizeF& pagina_pt);

// Where to read `codigo` again at 600 dpi, in points: its corners' box and a margin of a tenth of its side
// and 1 mm, which holds the quiet zone (4 modules) of any code of 33 modules (version 4) or more. The
// smaller the region, the cheaper the reading; one too tight for ZBar only sends the page to the full
// reading.
QRectF regiao_de_confirmacao(const CodigoNaPagina& codigo);

// Whether the symbols read in that region confirm `dados` (rule 4): some hold it, and no symbol holds
// another fiscal record.
bool confirma(const std::vector<QByteArray>& simbolos, const QByteArray& dados);

}  // namespace corvinel::qr_interno
