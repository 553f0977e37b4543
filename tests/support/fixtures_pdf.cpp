// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/fixtures_pdf.h"

#include <qrencode.h>

#include <QFile>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "support/aleatorio.h"
#include "support/fixtures_pdf_mupdf.h"

namespace corvinel::teste {

namespace {

constexpr double largura_a4_pt = 595.276;
constexpr double altura_a4_pt = 841.89;
constexpr double pt_por_mm = 72.0 / 25.4;
constexpr int dpi_digitalizada = 200;
constexpr double pi = 3.14159265358979323846;

QByteArray num(double v) { return QByteArray::number(v, 'f', 4); }

// Vector shapes: one path of all dark modules, filled once, so that touching modules leave no seams.
QByteArray desenhar_codigo_vetorial(const CodigoQr& c) {
  const ModulosQr m = modulos_qr(c.dados);
  const double lado_pt = c.lado_mm * pt_por_mm;
  const double mod = lado_pt / m.lado;
  const double cx = (c.x_mm + c.lado_mm / 2) * pt_por_mm;
  const double cy = altura_a4_pt - (c.y_mm + c.lado_mm / 2) * pt_por_mm;
  const double a = c.rotacao_graus * pi / 180.0;
  QByteArray s = "q\n" + num(std::cos(a)) + ' ' + num(std::sin(a)) + ' ' + num(-std::sin(a)) + ' ' +
                 num(std::cos(a)) + ' ' + num(cx) + ' ' + num(cy) + " cm\n";
  const double meio = m.lado / 2.0;
  if (c.cinzento_fundo != 255) {
    const double margem = 4 * mod;  // the quiet zone
    s += num(c.cinzento_fundo / 255.0) + " g " + num(-meio * mod - margem) + ' ' + num(-meio * mod - margem) +
         ' ' + num(lado_pt + 2 * margem) + ' ' + num(lado_pt + 2 * margem) + " re f\n";
  }
  s += num(c.cinzento / 255.0) + " g\n";
  for (int linha = 0; linha < m.lado; ++linha) {
    for (int col = 0; col < m.lado;) {
      if (!m.em(col, linha)) {
        ++col;
        continue;
      }
      int fim = col;
      while (m.em(fim, linha)) ++fim;
      s += num((col - meio) * mod) + ' ' + num((meio - linha - 1) * mod) + ' ' + num((fim - col) * mod) +
           ' ' + num(mod) + " re\n";
      col = fim;
    }
  }
  s += "f\nQ\n";
  return s;
}

QByteArray texto_pdf(const QString& texto) {
  QByteArray s = "BT /F1 11 Tf 14 TL 56.7 785 Td\n";
  for (const QString& linha : texto.split(u'\n')) {
    QByteArray lit = "(";
    for (QChar ch : linha) {
      const char16_t u = ch.unicode();
      if (u == u'(' || u == u')' || u == u'\\') {
        lit += '\\';
        lit += static_cast<char>(u);
      } else if (u >= 0x20 && u < 0x7F) {
        lit += static_cast<char>(u);
      } else if (u >= 0xA0 && u <= 0xFF) {
        lit += '\\' + QByteArray::number(u, 8).rightJustified(3, '0');
      } else {
        lit += '?';
      }
    }
    s += lit + ") Tj T*\n";
  }
  return s + "ET\n";
}

// The page as a scanner would give it: paper tone, specks, and each code sampled with its rotation.
std::vector<std::uint8_t> digitalizar(const PaginaFixture& p, int largura, int altura) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(largura) * static_cast<std::size_t>(altura));
  Aleatorio r{0x9E3779B9u};
  for (int y = 0; y < altura; ++y)
    for (int x = 0; x < largura; ++x) {
      // Paper tone shading down the page (grain only around the codes keeps the file small).
      int v = 238 - 6 * y / altura;
      if (r.proximo() % 4000 == 0) v = 90;  // a speck of dust
      px[static_cast<std::size_t>(y) * largura + x] = static_cast<std::uint8_t>(v);
    }
  const double px_por_mm = dpi_digitalizada / 25.4;
  for (const CodigoQr& c : p.codigos) {
    const ModulosQr m = modulos_qr(c.dados);
    const double a = c.rotacao_graus * pi / 180.0;
    const double cx = (c.x_mm + c.lado_mm / 2) * px_por_mm;
    const double cy = (c.y_mm + c.lado_mm / 2) * px_por_mm;
    const double mod = c.lado_mm * px_por_mm / m.lado;
    const int raio = static_cast<int>(std::ceil(c.lado_mm * px_por_mm * 0.75)) + 2;
    for (int y = std::max(0, static_cast<int>(cy) - raio); y < std::min(altura, static_cast<int>(cy) + raio);
         ++y)
      for (int x = std::max(0, static_cast<int>(cx) - raio);
           x < std::min(largura, static_cast<int>(cx) + raio); ++x) {
        // Pixel -> symbol coordinates (y grows downwards on the picture; anticlockwise on the page).
        const double dx = x + 0.5 - cx;
        const double dy = y + 0.5 - cy;
        const double u = (dx * std::cos(a) - dy * std::sin(a)) / mod + m.lado / 2.0;
        const double v = (dx * std::sin(a) + dy * std::cos(a)) / mod + m.lado / 2.0;
        if (u < -4 || v < -4 || u >= m.lado + 4 || v >= m.lado + 4) continue;
        const bool escuro = m.em(static_cast<int>(std::floor(u)), static_cast<int>(std::floor(v)));
        const int base = escuro ? c.cinzento + 25 : std::min(c.cinzento_fundo, 236);
        px[static_cast<std::size_t>(y) * largura + x] =
            static_cast<std::uint8_t>(std::clamp(base + static_cast<int>(r.proximo() % 21) - 10, 0, 255));
      }
  }
  return px;
}

}  // namespace

ModulosQr modulos_qr(const QByteArray& dados) {
  std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(
      QRcode_encodeData(static_cast<int>(dados.size()),
                        reinterpret_cast<const unsigned char*>(dados.constData()), 0, QR_ECLEVEL_M),
      &QRcode_free);
  if (!qr) throw std::runtime_error("libqrencode could not encode the data");
  ModulosQr m;
  m.lado = qr->width;
  m.escuro.resize(static_cast<std::size_t>(m.lado * m.lado));
  for (std::size_t i = 0; i < m.escuro.size(); ++i) m.escuro[i] = qr->data[i] & 1;
  return m;
}

void escrever_pdf_fixture(const QString& caminho, const std::vector<PaginaFixture>& paginas,
                          const OpcoesPdf& opcoes) {
  std::vector<QByteArray> conteudos;
  std::vector<std::vector<std::uint8_t>> rasters;
  std::vector<fx::ImagemCinzenta> imagens;
  const int largura_px = static_cast<int>(std::lround(largura_a4_pt / 72.0 * dpi_digitalizada));
  const int altura_px = static_cast<int>(std::lround(altura_a4_pt / 72.0 * dpi_digitalizada));
  conteudos.reserve(paginas.size());
  rasters.reserve(paginas.size());
  imagens.reserve(paginas.size());
  for (const PaginaFixture& p : paginas) {
    QByteArray s;
    if (!p.imagem.empty()) {
      imagens.push_back({p.imagem.data(), p.imagem_largura, p.imagem_altura});
      s = "q " + num(largura_a4_pt) + " 0 0 " + num(altura_a4_pt) + " 0 0 cm /Im0 Do Q\n";
    } else if (p.digitalizada) {
      rasters.push_back(digitalizar(p, largura_px, altura_px));
      imagens.push_back({rasters.back().data(), largura_px, altura_px});
      s = "q " + num(largura_a4_pt) + " 0 0 " + num(altura_a4_pt) + " 0 0 cm /Im0 Do Q\n";
    } else {
      if (!p.texto.isEmpty()) s += texto_pdf(p.texto);
      for (const CodigoQr& c : p.codigos) s += desenhar_codigo_vetorial(c);
    }
    conteudos.push_back(s);
  }
  std::vector<fx::Pagina> descritas;
  std::size_t proxima_imagem = 0;
  for (std::size_t i = 0; i < paginas.size(); ++i) {
    const bool com_imagem = paginas[i].digitalizada || !paginas[i].imagem.empty();
    descritas.push_back({conteudos[i].constData(), static_cast<size_t>(conteudos[i].size()),
                         !com_imagem && !paginas[i].texto.isEmpty(),
                         com_imagem ? &imagens[proxima_imagem] : nullptr, static_cast<float>(largura_a4_pt),
                         static_cast<float>(altura_a4_pt)});
    if (com_imagem) ++proxima_imagem;
  }
  char mensagem[256] = {};
  if (fx::escrever_pdf(QFile::encodeName(caminho).constData(), descritas.data(),
                       static_cast<int>(descritas.size()), opcoes.senha_utilizador.constData(),
                       opcoes.senha_dono.constData(), mensagem, sizeof mensagem) != 0)
    throw std::runtime_error("cannot write the PDF fixture: " + std::string(mensagem));
}

PaginaFixture pagina_com_numero(const QString& tipo_num) {
  CodigoQr qr;
  qr.dados = payload_fiscal(QStringLiteral("598765431"), QStringLiteral("298765430"), tipo_num,
                            QStringLiteral("20240315"), QStringLiteral("123.00"));
  PaginaFixture pagina;
  pagina.codigos.push_back(qr);
  return pagina;
}

PaginaFixture pagina_faturas(const std::vector<Fatura>& faturas, double y_mm) {
  PaginaFixture pagina;
  double x = 15;
  for (const auto& f : faturas) {
    CodigoQr qr;
    qr.dados =
        payload_fiscal(QString::fromUtf8(f.emissor), QString::fromUtf8(f.adquirente),
                       QString::fromUtf8(f.tipo_num), QString::fromUtf8(f.data), QString::fromUtf8(f.valor));
    qr.x_mm = x;
    qr.y_mm = y_mm;
    x += 60;
    pagina.codigos.push_back(qr);
  }
  return pagina;
}

QByteArray payload_fiscal(const QString& nif_emissor, const QString& nif_adq, const QString& tipo_num,
                          const QString& data_yyyymmdd, const QString& valor_total) {
  const QString tipo = tipo_num.section(u' ', 0, 0);
  return (u"A:" + nif_emissor + u"*B:" + nif_adq + u"*C:PT*D:" + tipo + u"*E:N*F:" + data_yyyymmdd + u"*G:" +
          tipo_num + u"*H:JFR8ZT9M-117*I1:PT*I7:100.00*I8:23.00*N:23.00*O:" + valor_total + u"*Q:ab1C*R:2345")
      .toUtf8();
}

}  // namespace corvinel::teste
