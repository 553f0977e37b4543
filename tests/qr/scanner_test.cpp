// SPDX-License-Identifier: AGPL-3.0-or-later
// The PDF QR scanner on real PDFs written at run time: which records a document gives, bad files,
// and parallel reading. A page the fast pass cannot vouch for is drawn at 600 dpi and costs about a
// second.
#include "qr/scanner.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "qr/impressao.h"
#include "qr/scanner_partes.h"
#include "support/corpus_leitura.h"
#include "support/ficheiros_teste.h"
#include "support/fixtures_pdf.h"
#include "support/pdf_a_mao.h"

namespace corvinel {
namespace {

using teste::CodigoQr;
using teste::PaginaFixture;
CodigoQr codigo(const QByteArray& dados, double x_mm = 20, double y_mm = 20) {
  CodigoQr c;
  c.dados = dados;
  c.x_mm = x_mm;
  c.y_mm = y_mm;
  return c;
}

PaginaFixture pagina(std::vector<CodigoQr> codigos, const char* texto = "Fatura") {
  PaginaFixture p;
  p.codigos = std::move(codigos);
  p.texto = QString::fromUtf8(texto);
  return p;
}

class QrScanner : public ::testing::Test {
 protected:
  QString escrever(const QString& nome, const std::vector<PaginaFixture>& paginas,
                   const teste::OpcoesPdf& o = {}) {
    const QString caminho = dir_.filePath(nome);
    teste::escrever_pdf_fixture(caminho, paginas, o);
    return caminho;
  }
  QString escrever_bytes(const QString& nome, const QByteArray& bytes) {
    const QString caminho = dir_.filePath(nome);
    teste::escrever(caminho, bytes);
    return caminho;
  }
  QTemporaryDir dir_;
};

using teste::dados_de;
using teste::fatura_a;
using teste::fatura_b;
using teste::fatura_c;

TEST_F(QrScanner, CasosDeDocumentos) {
  for (const teste::DocumentoCorpus& c : teste::casos_do_leitor()) {
    SCOPED_TRACE(c.nome);
    ASSERT_TRUE(c.registos);
    EXPECT_EQ(decode_qr_fiscais(teste::escrever_documento(c, dir_.path())), *c.registos);
  }
}

TEST_F(QrScanner, CodigoTenueEscapaAPrimeiraTentativa) {
  CodigoQr tenue = codigo(dados_de(fatura_a));
  tenue.cinzento = 140;
  tenue.cinzento_fundo = 160;
  const QString caminho = escrever(u"tenue.pdf"_qs, {pagina({tenue})});
  qr_interno::AmbienteMupdf ambiente;
  const qr_interno::FicheiroPdf ficheiro(QFile::encodeName(caminho));
  const auto doc = qr_interno::Documento::abrir(ambiente, ficheiro);
  ASSERT_TRUE(doc);
  qr_interno::LeitorZbar leitor;
  qr_interno::Telas telas;
  auto raster = qr_interno::RasterPagina::desenhar(doc, 0, telas);
  EXPECT_TRUE(leitor.ler(raster.cinzento(), raster.largura(), raster.altura()).empty());
  raster.binarizar();
  EXPECT_EQ(leitor.ler(raster.cinzento(), raster.largura(), raster.altura()).size(), 1u);
}

TEST_F(QrScanner, CinzentoPorFaixasIgualAoDaPaginaRgbInteira) {
  PaginaFixture p = pagina({codigo(dados_de(fatura_a))}, "Linha de texto (com acentos: \u00e1\u00e7)");
  p.codigos[0].cinzento = 90;
  const QString caminho = escrever(u"cinzento.pdf"_qs, {p});
  qr_interno::AmbienteMupdf ambiente;
  const qr_interno::FicheiroPdf ficheiro(QFile::encodeName(caminho));
  const auto doc = qr_interno::Documento::abrir(ambiente, ficheiro);
  ASSERT_TRUE(doc);
  qr_interno::Telas telas;
  const auto raster = qr_interno::RasterPagina::desenhar(doc, 0, telas);
  const std::size_t n =
      static_cast<std::size_t>(raster.largura()) * static_cast<std::size_t>(raster.altura());
  ASSERT_GT(n, 30'000'000u);  // A4 at 600 dpi
  EXPECT_GT(raster.faixas(), 4);
  // The whole page drawn in RGB at once, as one band.
  mw::Erro erro{};
  fz_rect limites{};
  fz_page* pg = mw::carregar_pagina(doc.ctx(), doc.get(), 0, &limites, &erro);
  ASSERT_TRUE(pg) << erro.mensagem;
  const fz_irect caixa = fz_round_rect(
      fz_transform_rect(limites, fz_scale(qr_interno::escala_pagina, qr_interno::escala_pagina)));
  int falhas = 0;
  fz_display_list* lista = mw::gravar_pagina(doc.ctx(), pg, &falhas, &erro);
  mw::largar_pagina(doc.ctx(), pg);
  ASSERT_TRUE(lista) << erro.mensagem;
  ASSERT_EQ(static_cast<std::size_t>(caixa.x1 - caixa.x0) * static_cast<std::size_t>(caixa.y1 - caixa.y0), n);
  std::vector<std::uint8_t> rgb(3 * n);
  const int desenhou =
      mw::desenhar_faixa_rgb(doc.ctx(), lista, qr_interno::escala_pagina, caixa, rgb.data(), &falhas, &erro);
  mw::largar_lista(doc.ctx(), lista);
  ASSERT_EQ(desenhou, 0) << erro.mensagem;
  std::size_t diferentes = 0;
  std::size_t cinzentos_intermedios = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double y = 0.299 * rgb[3 * i] + 0.587 * rgb[3 * i + 1] + 0.114 * rgb[3 * i + 2];
    if (raster.cinzento()[i] != static_cast<int>(std::floor(y + 0.5))) ++diferentes;
    if (raster.cinzento()[i] != 0 && raster.cinzento()[i] != 255) ++cinzentos_intermedios;
  }
  EXPECT_EQ(diferentes, 0u);
  EXPECT_GT(cinzentos_intermedios, 0u);  // the page really holds grey ink and anti-aliased edges
}

TEST_F(QrScanner, FicheirosQueNaoAbremDaoListaVazia) {
  const QString com_qr = escrever(u"bom.pdf"_qs, {pagina({codigo(dados_de(fatura_a))})});
  const QByteArray bom = teste::ler(com_qr);
  ASSERT_NE(bom, teste::kSemFicheiro);
  QByteArray aleatorio(5000, '\0');
  for (int i = 0; i < aleatorio.size(); ++i) aleatorio[i] = static_cast<char>((i * 7919 + 13) % 251);
  const struct {
    const char* nome;
    QString caminho;
  } casos[] = {
      {"inexistente", dir_.filePath(u"nao_existe.pdf"_qs)},
      {"vazio", escrever_bytes(u"vazio.pdf"_qs, {})},
      {"bytes_aleatorios", escrever_bytes(u"aleatorio.pdf"_qs, aleatorio)},
      {"texto", escrever_bytes(u"texto.pdf"_qs, "isto nao e um pdf\n")},
      {"so_cabecalho", escrever_bytes(u"cabecalho.pdf"_qs, "%PDF-1.7\n")},
      {"protegido_por_senha", escrever(u"senha.pdf"_qs, {pagina({codigo(dados_de(fatura_a))})},
                                       {QByteArray("segredo"), QByteArray("dono")})},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_TRUE(decode_qr_fiscais(c.caminho).empty());
  }
  // Half a file and a file with damaged bytes: MuPDF may repair them; whatever it reads must not crash
  // and may only give the record that is really there.
  for (const QByteArray& estragado :
       {bom.left(bom.size() / 2), QByteArray(bom).replace("stream", "strXam")}) {
    try {
      const auto r = decode_qr_fiscais(escrever_bytes(u"estragado.pdf"_qs, estragado), 1);
      EXPECT_TRUE(r.empty() || r == std::vector<FiscalFields>{fatura_a});
    } catch (const ErroLeituraPdf&) {
    }
  }
}

TEST_F(QrScanner, SoSenhaDeDonoLeSeNormalmente) {
  const QString caminho =
      escrever(u"dono.pdf"_qs, {pagina({codigo(dados_de(fatura_a))})}, {QByteArray(), QByteArray("dono")});
  EXPECT_EQ(decode_qr_fiscais(caminho, 1), std::vector<FiscalFields>{fatura_a});
}

TEST_F(QrScanner, PaginaQueNaoSeCarregaFalhaSemListaParcial) {
  // The page tree claims two pages but holds one: page 2 cannot be loaded after page 1 was read.
  QByteArray bytes = teste::ler(escrever(u"uma.pdf"_qs, {pagina({codigo(dados_de(fatura_a))})}));
  ASSERT_NE(bytes, teste::kSemFicheiro);
  ASSERT_EQ(bytes.count("/Count 1"), 1);
  bytes.replace("/Count 1", "/Count 2");
  const QString caminho = escrever_bytes(u"mentirosa.pdf"_qs, bytes);
  for (int fios : {1, 2}) {
    SCOPED_TRACE(fios);
    EXPECT_THROW(decode_qr_fiscais(caminho, fios), ErroLeituraPdf);
  }
}

TEST_F(QrScanner, PaginaGrandeDemaisFalhaSemSerDesenhada) {
  // Each raster at 600 dpi passes the pixel limit (the first two also ZBar's 2^31, where it used to
  // crash after minutes and gigabytes): refused from the page's size alone, naming the page.
  const struct {
    const char* nome;
    double largura, altura;
    const char* medida;
  } casos[] = {
      {"5600 x 5600 pt", 5600, 5600, "46667 x 46667 pixels"},
      {"3000 x 3000 pt", 3000, 3000, "25000 x 25000 pixels"},
      {"largura de 8 m", 22680, 10, "189000 x 84 pixels"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const QString caminho =
        escrever_bytes(u"grande.pdf"_qs, teste::pdf_paginas({{100, 100}, {c.largura, c.altura}}));
    for (int fios : {1, 2}) {
      try {
        decode_qr_fiscais(caminho, fios);
        ADD_FAILURE() << "no error";
      } catch (const ErroLeituraPdf& e) {
        EXPECT_STREQ(e.what(), (std::string("cannot draw page 2: at 600 dpi it would be ") + c.medida +
                                ", more than the reader allows (134217728 pixels, 65536 across)")
                                   .c_str());
      }
    }
  }
}

TEST_F(QrScanner, TaloComprido80mmPor1mLeSe) {
  // Far larger than A4 yet inside the limit, drawn in many bands: the code near the bottom is read.
  QByteArray bytes = teste::ler(escrever(u"a4.pdf"_qs, {pagina({codigo(dados_de(fatura_a))})}));
  ASSERT_NE(bytes, teste::kSemFicheiro);
  ASSERT_EQ(bytes.count("595.276 841.89"), 1);
  bytes.replace("595.276 841.89", "226.77 2834.65");  // same length: the cross-reference stays right
  const QString caminho = escrever_bytes(u"talao.pdf"_qs, bytes);
  qr_interno::AmbienteMupdf ambiente;
  const qr_interno::FicheiroPdf ficheiro(QFile::encodeName(caminho));
  const auto doc = qr_interno::Documento::abrir(ambiente, ficheiro);
  ASSERT_TRUE(doc);
  qr_interno::Telas telas;
  const auto raster = qr_interno::RasterPagina::desenhar(doc, 0, telas);
  EXPECT_EQ(raster.largura(), 1890);
  EXPECT_EQ(raster.altura(), 23623);
  EXPECT_GT(raster.faixas(), 5);
  EXPECT_EQ(decode_qr_fiscais(caminho, 1), std::vector<FiscalFields>{fatura_a});
}

TEST_F(QrScanner, ArvoreQueReclamaPaginasQueNaoTem) {
  // One page in the file, a hundred million in the tree: refused before a page is read or anything
  // is set aside for them (it used to take 3 GB).
  const QString caminho = escrever_bytes(u"reclama.pdf"_qs, teste::pdf_paginas({{100, 100}}, 100'000'000));
  qr_interno::AmbienteMupdf ambiente;
  const qr_interno::FicheiroPdf ficheiro(QFile::encodeName(caminho));
  const auto doc = qr_interno::Documento::abrir(ambiente, ficheiro);
  ASSERT_TRUE(doc);
  try {
    doc.contar_paginas();
    ADD_FAILURE() << "no error";
  } catch (const ErroLeituraPdf& e) {
    EXPECT_STREQ(e.what(), "the page tree claims 100000000 pages, more than the 5 objects in the file");
  }
  EXPECT_THROW(decode_qr_fiscais(caminho), ErroLeituraPdf);
}

TEST_F(QrScanner, MemoriaDoMupdfTemTeto) {
  // A budget smaller than the page needs (opening the document takes 380 KB): MuPDF's allocations are
  // refused, the page fails cleanly instead of showing without its picture, and the context still
  // works for a page that fits.
  QByteArray digitalizada_bytes;
  {
    PaginaFixture p = pagina({codigo(dados_de(fatura_a))});
    p.digitalizada = true;  // a 200 dpi picture: each band decodes some 300 KB of it
    digitalizada_bytes = teste::ler(escrever(u"digitalizada.pdf"_qs, {p, pagina({})}));
    ASSERT_NE(digitalizada_bytes, teste::kSemFicheiro);
  }
  const QString caminho = escrever_bytes(u"d.pdf"_qs, digitalizada_bytes);
  qr_interno::AmbienteMupdf ambiente(std::size_t{640} << 10);
  const qr_interno::FicheiroPdf ficheiro(QFile::encodeName(caminho));
  const auto doc = qr_interno::Documento::abrir(ambiente, ficheiro);
  ASSERT_TRUE(doc);
  qr_interno::LeitorZbar leitor;
  qr_interno::Telas telas;
  try {
    qr_interno::simbolos_da_pagina(doc, 0, leitor, telas);
    ADD_FAILURE() << "no error";
  } catch (const ErroLeituraPdf& e) {
    EXPECT_STREQ(e.what(), "cannot draw page 1: it needs more memory than the reader allows (640 KB)");
  }
  EXPECT_TRUE(ambiente.orcamento().recusou());
  EXPECT_LE(ambiente.orcamento().pico(), ambiente.orcamento().limite());
  EXPECT_TRUE(qr_interno::simbolos_da_pagina(doc, 1, leitor, telas).empty());
}

TEST_F(QrScanner, FicheiroQueMudaDuranteALeituraFalha) {
  const std::vector<PaginaFixture> tres = {pagina({codigo(dados_de(fatura_a))}),
                                           pagina({codigo(dados_de(fatura_b))}),
                                           pagina({codigo(dados_de(fatura_c))})};
  const QByteArray outro = teste::ler(escrever(u"outro.pdf"_qs, {pagina({codigo(dados_de(fatura_b))})}));
  ASSERT_NE(outro, teste::kSemFicheiro);
  const struct {
    const char* nome;
    std::function<void(const QString&)> mudar;
  } casos[] = {
      {"cortado a meio", [](const QString& c) { ASSERT_TRUE(QFile::resize(c, QFileInfo(c).size() / 2)); }},
      {"substituido por outro",
       [&](const QString& c) {
         const QString novo = c + u".novo"_qs;
         QFile f(novo);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write(outro);
         f.close();
         ASSERT_TRUE(::rename(QFile::encodeName(novo).constData(), QFile::encodeName(c).constData()) == 0);
       }},
      {"reescrito no lugar com o mesmo tamanho",
       [](const QString& c) {
         QFile f(c);
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         const QByteArray b = f.readAll();
         std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a later modification time
         f.seek(0);
         f.write(b);
       }},
  };
  for (const auto& c : casos) {
    for (int fios : {1, 2}) {
      SCOPED_TRACE(std::string(c.nome) + ", threads " + std::to_string(fios));
      const QString caminho = escrever(u"tres.pdf"_qs, tres);
      try {
        const auto r = qr_interno::ler_pdf(caminho, fios, [&](int p) {
          if (p == 0) c.mudar(caminho);
        });
        ADD_FAILURE() << r.size() << " records and no error";
      } catch (const ErroLeituraPdf& e) {
        EXPECT_STREQ(e.what(),
                     "the file changed while it was read (replaced, removed, resized or rewritten)");
      }
      QFile::remove(caminho);
    }
  }
}

TEST_F(QrScanner, ParaleloIgualASequencial) {
  const QString caminho = escrever(
      u"tres.pdf"_qs, {pagina({codigo(dados_de(fatura_b)), codigo(dados_de(fatura_c), 100, 100)}), pagina({}),
                       pagina({codigo(dados_de(fatura_a)), codigo(dados_de(fatura_b), 100, 100)})});
  const std::vector<FiscalFields> esperado = {fatura_b, fatura_c, fatura_a};
  EXPECT_EQ(decode_qr_fiscais(caminho, 1), esperado);
  EXPECT_EQ(decode_qr_fiscais(caminho, 4), esperado);  // more threads asked than there are pages
}

TEST_F(QrScanner, ChamadasSimultaneasDeVariosFios) {
  const std::vector<FiscalFields> faturas = {fatura_a, fatura_b, fatura_c};
  std::vector<QString> caminhos;
  for (std::size_t i = 0; i < faturas.size(); ++i)
    caminhos.push_back(escrever(QString::number(i) + u".pdf", {pagina({codigo(dados_de(faturas[i]))})}));
  caminhos.push_back(dir_.filePath(u"nao_existe.pdf"_qs));
  std::vector<std::vector<FiscalFields>> resultados(caminhos.size());
  {
    std::vector<std::jthread> fios;
    for (std::size_t i = 0; i < caminhos.size(); ++i)
      fios.emplace_back([&, i] { resultados[i] = decode_qr_fiscais(caminhos[i]); });
  }
  for (std::size_t i = 0; i < faturas.size(); ++i)
    EXPECT_EQ(resultados[i], std::vector<FiscalFields>{faturas[i]});
  EXPECT_TRUE(resultados.back().empty());
}

}  // namespace
}  // namespace corvinel
