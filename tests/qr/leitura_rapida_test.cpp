// SPDX-License-Identifier: AGPL-3.0-or-later
// The fast reading against the exhaustive one: the rule that lets a page read at 200 dpi stand, the
// pages where it stands on real PDFs, and the same records (or the same failure) file by file over the
// reading corpus, the demonstration's sample invoices, the degraded scans and the fuzzing seeds.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "qr/impressao.h"
#include "qr/passagem_rapida.h"
#include "qr/scanner.h"
#include "qr/scanner_partes.h"
#include "support/corpus_leitura.h"
#include "support/fixtures_pdf.h"
#include "support/paginas_degradadas.h"
#include "support/sementes_pdf.h"

namespace corvinel {
namespace {

using qr_interno::CodigoNaPagina;
using teste::dados_de;
using teste::fatura_a;
using teste::fatura_b;

constexpr double pt_por_mm = 72 / 25.4;
const QSizeF a4(595.276, 841.89);

// A code `lado_mm` wide at 100 x 100 pt, upright or turned by `graus`.
CodigoNaPagina codigo(const QByteArray& dados, double lado_mm, double graus = 0) {
  const double l = lado_mm * pt_por_mm, a = graus * 3.14159265358979 / 180;
  const QPointF o(100, 100), u(l * std::cos(a), l * std::sin(a)), v(-u.y(), u.x());
  return {dados, {o, o + u, o + u + v, o + v}};
}

TEST(PassagemRapida, RegraDaPaginaEDoCodigo) {
  const QByteArray a = dados_de(fatura_a), b = dados_de(fatura_b);
  ASSERT_EQ(a.size(), 133);  // the numbers below are for a text of this length
  const QByteArray longo = a + "*S:" + QByteArray(221 - a.size() - 3, 'x');
  const struct {
    const char* nome;
    std::vector<CodigoNaPagina> codigos;
    QSizeF pagina;
    bool basta;
  } casos[] = {
      {"A4, a compliant code", {codigo(a, 30)}, a4, true},
      {"A4, a code turned 30 degrees", {codigo(a, 30, 30)}, a4, true},
      {"A4, 29.6 mm: within the measuring tolerance", {codigo(a, 29.6)}, a4, true},
      {"A4, 29 mm: below the rule", {codigo(a, 29)}, a4, false},
      {"A4, 15 mm", {codigo(a, 15)}, a4, false},
      {"A4, the same code twice", {codigo(a, 30), codigo(a, 30)}, a4, true},
      {"A4, a fiscal code and an address", {codigo("https://example.pt/", 20), codigo(a, 30)}, a4, true},
      {"A4, two different fiscal codes", {codigo(a, 30), codigo(b, 30)}, a4, false},
      {"A4, only an address", {codigo("https://example.pt/", 30)}, a4, false},
      {"A4, a text of 220 bytes: version 15 at level H, 3.07 px a module",
       {codigo(longo.left(220), 30)},
       a4,
       true},
      {"A4, a text of 221 bytes: version 16 at level H, 2.92 px a module", {codigo(longo, 30)}, a4, false},
      {"A4, a large code with a text of 221 bytes", {codigo(longo, 60)}, a4, false},
      {"Letter", {codigo(a, 30)}, QSizeF(612, 792), true},
      {"A3 landscape", {codigo(a, 30)}, QSizeF(1190.55, 841.89), true},
      {"A5: may be printed at 141%, a compliant code may be 21.2 mm",
       {codigo(a, 30)},
       QSizeF(419.528, 595.28),
       false},
      {"a seed page of 110 pt", {codigo(a, 30.3)}, QSizeF(110, 110), false},
      {"a code whose corners ZBar did not give", {{a, {}}}, a4, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const auto r = qr_interno::codigo_que_basta(c.codigos, c.pagina);
    EXPECT_EQ(r.has_value(), c.basta);
    if (r) {
      EXPECT_TRUE(qr_interno::e_registo_fiscal(r->dados));
    }
  }
  EXPECT_DOUBLE_EQ(qr_interno::lado_minimo_mm(a4), 30);
  EXPECT_NEAR(qr_interno::lado_minimo_mm(QSizeF(419.528, 595.28)), 21.21, 0.01);
  EXPECT_EQ(qr_interno::modulos_no_maximo(136), 61);
  EXPECT_EQ(qr_interno::modulos_no_maximo(1273), 177);
  EXPECT_EQ(qr_interno::modulos_no_maximo(5000), 177);
  // The region read again at 600 dpi holds the code, turned here, with the quiet zone of a code of 33
  // modules (4 of them) or more, and not much else.
  const QRectF r = qr_interno::regiao_de_confirmacao(codigo(a, 30, 45));
  const double l = 30 * pt_por_mm, d = l / std::sqrt(2.0), zona = 4 * l / 33;
  EXPECT_TRUE(r.contains(QRectF(100 - d - zona, 100 - zona, 2 * d + 2 * zona, 2 * d + 2 * zona)));
  EXPECT_LT(r.width(), 2 * d + 2 * 0.2 * l);
}

TEST(PassagemRapida, BastaSoOndeOCodigoRespondePelaPagina) {
  QTemporaryDir dir;
  const struct {
    const char* documento;
    bool basta;
  } casos[] = {
      {"fatura_a4_com_texto", true},
      {"codigo_35_mm", true},
      {"codigo_rodado_45_graus", true},
      {"fatura_e_codigo_de_pagamento", true},
      {"a_mesma_fatura_duas_vezes_na_pagina", true},
      {"digitalizada_direita_35_mm", true},
      {"talao_80_mm_por_1_m", true},
      {"sem_qr", false},
      {"qr_nao_fiscal_apenas", false},
      {"codigo_tenue_so_binarizado", false},
      {"codigo_pequeno_15_mm", false},
      {"tres_faturas_lado_a_lado", false},
      {"texto_fiscal_longo_400_bytes", false},
      {"pagina_a5", false},
  };
  const std::vector<teste::DocumentoCorpus> corpus = teste::corpus_de_leitura();
  for (const auto& c : casos) {
    SCOPED_TRACE(c.documento);
    const auto d = std::find_if(corpus.begin(), corpus.end(), [&](const teste::DocumentoCorpus& x) {
      return std::string(x.nome) == c.documento;
    });
    ASSERT_NE(d, corpus.end());
    const QString caminho = teste::escrever_documento(*d, dir.path());
    qr_interno::AmbienteMupdf ambiente;
    const qr_interno::FicheiroPdf ficheiro(QFile::encodeName(caminho));
    const auto doc = qr_interno::Documento::abrir(ambiente, ficheiro);
    ASSERT_TRUE(doc);
    qr_interno::LeitorZbar leitor;
    qr_interno::Telas telas;
    const auto simbolos = qr_interno::passagem_rapida(doc, 0, leitor, telas);
    EXPECT_EQ(simbolos.has_value(), c.basta);
    if (simbolos) {
      EXPECT_TRUE(qr_interno::ha_registo_fiscal(*simbolos));
    }
  }
}

// What a reading gives: its records, or why it failed.
struct Leitura {
  std::vector<FiscalFields> registos;
  std::string falha;
  bool operator==(const Leitura&) const = default;
};

void PrintTo(const Leitura& l, std::ostream* os) {
  if (!l.falha.empty()) {
    *os << "failure: " << l.falha;
    return;
  }
  *os << l.registos.size() << " record(s)";
  for (const FiscalFields& f : l.registos) {
    *os << ' ';
    PrintTo(f, os);
  }
}

Leitura ler(const QString& caminho, ModoLeitura modo) {
  try {
    return {decode_qr_fiscais(caminho, 1, modo), {}};
  } catch (const ErroLeituraPdf& e) {
    return {{}, e.what()};
  }
}

void esperar_iguais(const QString& caminho) {
  EXPECT_EQ(ler(caminho, ModoLeitura::rapida), ler(caminho, ModoLeitura::exaustiva));
}

TEST(LeituraRapida, IgualAExaustivaNoCorpus) {
  QTemporaryDir dir;
  for (const teste::DocumentoCorpus& d : teste::corpus_de_leitura()) {
    SCOPED_TRACE(d.nome);
    esperar_iguais(teste::escrever_documento(d, dir.path()));
  }
}

TEST(LeituraRapida, IgualAExaustivaNasSementesDoFuzzing) {
  QTemporaryDir dir;
  for (const QString& caminho : teste::escrever_sementes_pdf(dir.path())) {
    SCOPED_TRACE(caminho.toStdString());
    esperar_iguais(caminho);
  }
}

// The sample invoices of the offline demonstration, as its generator writes them.
TEST(LeituraRapida, IgualAExaustivaNasAmostrasDaDemonstracao) {
  QTemporaryDir dir;
  QProcess gerar;
  gerar.start(QStringLiteral(CORVINEL_DEMO_AMOSTRAS), {dir.path()});
  ASSERT_TRUE(gerar.waitForFinished(120000));
  ASSERT_EQ(gerar.exitCode(), 0) << gerar.readAllStandardError().toStdString();
  int pdfs = 0;
  for (QDirIterator i(dir.path(), {QStringLiteral("*.pdf"), QStringLiteral("*.PDF")}, QDir::Files,
                      QDirIterator::Subdirectories);
       i.hasNext();) {
    const QString caminho = i.next();
    SCOPED_TRACE(caminho.toStdString());
    esperar_iguais(caminho);
    ++pdfs;
  }
  EXPECT_GE(pdfs, 10);
}

// The degraded set of the benchmark: every kind, seeds 1 to 8, and the same pages without a code.
class LeituraRapidaDegradada : public ::testing::TestWithParam<teste::Degradacao> {};

TEST_P(LeituraRapidaDegradada, IgualAExaustiva) {
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("degradada.pdf"));
  for (std::uint32_t semente = 1; semente <= 8; ++semente) {
    SCOPED_TRACE(semente);
    teste::escrever_pdf_fixture(pdf, {teste::pagina_degradada(dados_de(fatura_a), GetParam(), semente)});
    esperar_iguais(pdf);
  }
  teste::escrever_pdf_fixture(pdf, {teste::pagina_degradada({}, GetParam(), 1)});
  esperar_iguais(pdf);
}

INSTANTIATE_TEST_SUITE_P(Todas, LeituraRapidaDegradada, ::testing::ValuesIn(teste::todas_as_degradacoes()),
                         [](const auto& info) {
                           std::string nome = teste::nome_degradacao(info.param);
                           for (char& ch : nome)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return nome;
                         });

}  // namespace
}  // namespace corvinel
