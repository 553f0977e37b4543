// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/sementes_pdf.h"

#include <qrencode.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fixtures_pdf.h"
#include "support/fixtures_pdf_mupdf.h"

namespace corvinel::teste {

namespace {

constexpr float lado_pagina = 110;  // points

struct Modulos {
  int largura = 0;
  std::vector<unsigned char> escuro;
};

Modulos codificar(const QByteArray& dados) {
  std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(
      QRcode_encodeData(static_cast<int>(dados.size()),
                        reinterpret_cast<const unsigned char*>(dados.constData()), 0, QR_ECLEVEL_M),
      &QRcode_free);
  if (!qr) throw std::runtime_error("libqrencode could not encode the data");
  Modulos m;
  m.largura = qr->width;
  for (int i = 0; i < qr->width * qr->width; ++i) m.escuro.push_back(qr->data[i] & 1);
  return m;
}

// Content stream drawing the code with its lower-left corner at (x, y), `lado` points wide.
std::string desenho_qr(const QByteArray& dados, double x, double y, double lado) {
  const Modulos m = codificar(dados);
  const double passo = lado / m.largura;
  std::string s = "0 g\n";
  char linha[96];
  for (int r = 0; r < m.largura; ++r)
    for (int c = 0; c < m.largura; ++c)
      if (m.escuro[static_cast<size_t>(r * m.largura + c)]) {
        std::snprintf(linha, sizeof linha, "%.3f %.3f %.3f %.3f re\n", x + c * passo,
                      y + (m.largura - 1 - r) * passo, passo, passo);
        s += linha;
      }
  return s + "f\n";
}

struct Semente {
  std::vector<std::string> conteudos;
  const fx::ImagemCinzenta* imagem = nullptr;
  bool fonte = false;
  const char* senha = nullptr;
};

void escrever(const QString& caminho, const Semente& s) {
  std::vector<fx::Pagina> paginas;
  for (const auto& c : s.conteudos)
    paginas.push_back({c.data(), c.size(), s.fonte ? 1 : 0, s.imagem, lado_pagina, lado_pagina});
  char erro[256] = {};
  if (fx::escrever_pdf(QFile::encodeName(caminho).constData(), paginas.data(),
                       static_cast<int>(paginas.size()), s.senha, nullptr, erro, sizeof erro) != 0)
    throw std::runtime_error(erro);
}

// A classic uncompressed file with a correct cross-reference table, so that mutations reach the
// content stream and the object syntax directly.
QByteArray pdf_em_texto(const std::string& conteudo) {
  std::vector<std::string> objetos = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 110 110] /Contents 4 0 R /Resources << >> >>",
      "<< /Length " + std::to_string(conteudo.size()) + " >>\nstream\n" + conteudo + "\nendstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> posicoes;
  for (size_t i = 0; i < objetos.size(); ++i) {
    posicoes.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objetos[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objetos.size() + 1) + "\n0000000000 65535 f \n";
  char entrada[32];
  for (size_t p : posicoes) {
    std::snprintf(entrada, sizeof entrada, "%010zu 00000 n \n", p);
    pdf += entrada;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objetos.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return QByteArray::fromStdString(pdf);
}

}  // namespace

std::vector<QString> escrever_sementes_pdf(const QString& pasta) {
  QDir().mkpath(pasta);
  std::vector<QString> escritos;
  const auto em = [&](const char* nome) -> QString {
    escritos.push_back(pasta + QLatin1Char('/') + QLatin1String(nome));
    return escritos.back();
  };
  const QByteArray fiscal =
      payload_fiscal(QStringLiteral("500000000"), QStringLiteral("123456789"), QStringLiteral("FT A/1"),
                     QStringLiteral("20240131"), QStringLiteral("12.30"));
  const QByteArray outra =
      payload_fiscal(QStringLiteral("501234567"), QStringLiteral("999999990"), QStringLiteral("FR B/22"),
                     QStringLiteral("20240229"), QStringLiteral("7.00"));
  escrever(em("fiscal.pdf"), {{desenho_qr(fiscal, 12, 12, 86)}});
  escrever(em("nao_fiscal.pdf"), {{desenho_qr("https://example.org/", 20, 20, 70)}});
  escrever(em("duas_paginas.pdf"), {{desenho_qr(fiscal, 12, 12, 86), desenho_qr(outra, 12, 12, 86)}});
  escrever(em("texto.pdf"), {{"BT /F1 12 Tf 10 50 Td (Sem codigo) Tj ET\n"}, nullptr, true});
  escrever(em("senha.pdf"), {{desenho_qr(fiscal, 12, 12, 86)}, nullptr, false, "segredo"});
  escrever(em("sem_paginas.pdf"), {});

  // The code as a grey picture, as a scanner makes it.
  const Modulos m = codificar(fiscal);
  const int escala = 4;
  const int lado = (m.largura + 8) * escala;
  std::vector<unsigned char> pixeis(static_cast<size_t>(lado * lado), 235);
  for (int y = 0; y < lado; ++y)
    for (int x = 0; x < lado; ++x) {
      const int r = y / escala - 4, c = x / escala - 4;
      if (r >= 0 && c >= 0 && r < m.largura && c < m.largura &&
          m.escuro[static_cast<size_t>(r * m.largura + c)])
        pixeis[static_cast<size_t>(y * lado + x)] = 30;
    }
  const fx::ImagemCinzenta imagem{pixeis.data(), lado, lado};
  escrever(em("imagem.pdf"), {{"q 100 0 0 100 5 5 cm /Im0 Do Q\n"}, &imagem});

  QFile f(em("texto_simples.pdf"));
  if (!f.open(QIODevice::WriteOnly) || f.write(pdf_em_texto(desenho_qr(fiscal, 12, 12, 86))) < 0)
    throw std::runtime_error("cannot write texto_simples.pdf");
  return escritos;
}

}  // namespace corvinel::teste
