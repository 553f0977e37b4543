// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Small PDFs with QR codes, written at test run time (libqrencode + MuPDF's PDF writer).
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace corvinel::teste {

// One QR code in byte mode (the bytes exactly as given, no ECI marker). Positions are measured
// from the top-left corner of the page to the top-left corner of the symbol (quiet zone excluded).
struct CodigoQr {
  QByteArray dados;
  double x_mm = 20;
  double y_mm = 20;
  double lado_mm = 30;       // side of the symbol without its quiet zone
  int cinzento = 0;          // ink grey level, 0 (black) to 255; faint prints use high values
  int cinzento_fundo = 255;  // grey of the light modules and the quiet zone
  double rotacao_graus = 0;  // anticlockwise, about the symbol's centre
};

// The modules of `dados` as the fixtures draw it: byte mode, error correction level M. Throws
// std::runtime_error when libqrencode cannot encode it.
struct ModulosQr {
  int lado = 0;
  std::vector<std::uint8_t> escuro;  // lado * lado, row by row, 1 = dark module
  bool em(int coluna, int linha) const {
    return coluna >= 0 && linha >= 0 && coluna < lado && linha < lado &&
           escuro[static_cast<std::size_t>(linha * lado + coluna)];
  }
};
ModulosQr modulos_qr(const QByteArray& dados);

struct PaginaFixture {
  std::vector<CodigoQr> codigos;
  QString texto;  // optional visible text (Latin-1 characters), one line per '\n'
  // Drawn as a 200 dpi grey picture of the page with paper tone and specks, as a scanner makes it,
  // instead of vector shapes (visible text is then left out).
  bool digitalizada = false;
  // A grey picture (one byte a pixel, rows top to bottom) that covers the whole page instead of all
  // the above, when not empty.
  std::vector<std::uint8_t> imagem;
  int imagem_largura = 0;
  int imagem_altura = 0;
};

struct OpcoesPdf {
  QByteArray senha_utilizador;  // non-empty: the file cannot be read without it
  QByteArray senha_dono;
};

// Writes an A4 PDF with these pages (none is allowed). Throws std::runtime_error on failure.
void escrever_pdf_fixture(const QString& caminho, const std::vector<PaginaFixture>& paginas,
                          const OpcoesPdf& opcoes = {});

// The fields of one fiscal QR code that the tests vary.
struct Fatura {
  const char* emissor;
  const char* adquirente;
  const char* tipo_num;
  const char* data;  // YYYYMMDD
  const char* valor;
};

// A page with the fiscal QR codes of `faturas` side by side, 60 mm apart from 15 mm on the left,
// `y_mm` from the top (none: a page without QR).
PaginaFixture pagina_faturas(const std::vector<Fatura>& faturas, double y_mm = 20);

// A page with one fiscal QR code (issuer 598765431, buyer 298765430, 2024-03-15, 123.00) whose
// document number is `tipo_num`, which may hold any character, a NUL included.
PaginaFixture pagina_com_numero(const QString& tipo_num);

// A realistic AT fiscal QR text with these five fields and the other usual ones, as UTF-8.
QByteArray payload_fiscal(const QString& nif_emissor, const QString& nif_adq, const QString& tipo_num,
                          const QString& data_yyyymmdd, const QString& valor_total);

}  // namespace corvinel::teste
