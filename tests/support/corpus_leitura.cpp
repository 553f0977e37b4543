// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/corpus_leitura.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

#include "support/pdf_a_mao.h"

namespace corvinel::teste {

namespace {

FiscalFields registo(const char* emissor, const char* adq, const char* tipo_num, const char* data,
                     const char* total) {
  return {QString::fromUtf8(emissor), QString::fromUtf8(adq), QString::fromUtf8(tipo_num),
          QString::fromUtf8(data), QString::fromUtf8(total)};
}

QByteArray fatura(const char* emissor, const char* adq, const char* tipo_num, const char* data,
                  const char* total) {
  return payload_fiscal(QString::fromUtf8(emissor), QString::fromUtf8(adq), QString::fromUtf8(tipo_num),
                        QString::fromUtf8(data), QString::fromUtf8(total));
}

CodigoQr codigo(const QByteArray& dados, double x_mm = 20, double y_mm = 20, double lado_mm = 30) {
  CodigoQr c;
  c.dados = dados;
  c.x_mm = x_mm;
  c.y_mm = y_mm;
  c.lado_mm = lado_mm;
  return c;
}

PaginaFixture pagina(std::vector<CodigoQr> codigos, const char* texto = "Fatura") {
  PaginaFixture p;
  p.codigos = std::move(codigos);
  p.texto = QString::fromUtf8(texto);
  return p;
}

QByteArray ler_ficheiro(const QString& caminho) {
  QFile f(caminho);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + caminho.toStdString());
  return f.readAll();
}

// The bytes of a fixture, to be spoilt.
QByteArray bytes_de(const QString& pasta, const std::vector<PaginaFixture>& paginas) {
  const QString caminho = QDir(pasta).filePath(QStringLiteral("base-do-corpus.pdf"));
  escrever_pdf_fixture(caminho, paginas);
  QByteArray b = ler_ficheiro(caminho);
  QFile::remove(caminho);
  return b;
}

QByteArray substituir(QByteArray b, const QByteArray& de, const QByteArray& para) {
  if (b.count(de) != 1) throw std::runtime_error("the fixture does not hold " + de.toStdString() + " once");
  return b.replace(de, para);
}

}  // namespace

const FiscalFields fatura_a = registo("598765431", "298765430", "FT 2024/117", "2024-03-15", "123.00");
const FiscalFields fatura_b = registo("501234567", "298765430", "FR A/8", "2024-04-02", "45.10");
const FiscalFields fatura_c = registo("509876543", "", "NC B/2", "2024-05-20", "7.00");

QByteArray dados_de(const FiscalFields& f) {
  return payload_fiscal(f.nif_emissor, f.nif_adq, f.tipo_num, f.data.split(u'-').join(QString()),
                        f.valor_total);
}

PaginaFixture fatura_a4(int i) {
  PaginaFixture p;
  const QString num = QString::number(i + 1);
  CodigoQr c;
  c.dados = payload_fiscal(QStringLiteral("598765431"), QStringLiteral("298765430"),
                           QStringLiteral("FT 2024/") + num, QStringLiteral("20240315"),
                           QString::number(100 + i) + QStringLiteral(".00"));
  c.x_mm = 150;
  c.y_mm = 240;
  p.codigos.push_back(c);
  p.texto = QStringLiteral("Empresa Exemplo, Lda.  NIF 598765431\nFatura FT 2024/") + num +
            QStringLiteral("\nData 2024-03-15\n\nArtigo                     Qtd    Pre\u00e7o     Total\n");
  for (int l = 0; l < 25; ++l)
    p.texto += QStringLiteral("Servi\u00e7o de contabilidade ") + QString::number(l) +
               QStringLiteral("   1   4.00   4.00\n");
  return p;
}

QString escrever_documento(const DocumentoCorpus& d, const QString& pasta) {
  const QString caminho = QDir(pasta).filePath(QString::fromUtf8(d.nome) + QStringLiteral(".pdf"));
  if (!d.bytes) {
    escrever_pdf_fixture(caminho, d.paginas, d.opcoes);
    return caminho;
  }
  const QByteArray bytes = d.bytes(pasta);
  if (bytes.isNull()) return caminho;  // a file that is not there
  QFile f(caminho);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write " + caminho.toStdString());
  return caminho;
}

std::vector<DocumentoCorpus> casos_do_leitor() {
  const QByteArray sem_b =
      "A:598765431*C:PT*D:FT*E:N*F:20240315*G:FT 9/1*H:0*I1:PT*N:0.00*O:10.00*Q:ab1C*R:0";
  CodigoQr tenue = codigo(dados_de(fatura_a));
  tenue.cinzento = 140;  // faint ink on grey paper: ZBar needs the thresholded image
  tenue.cinzento_fundo = 160;
  CodigoQr rodado = codigo(dados_de(fatura_a), 120, 200);
  rodado.rotacao_graus = 3.5;
  PaginaFixture digitalizada = pagina({rodado});
  digitalizada.digitalizada = true;

  return {
      {"sem_qr", {pagina({})}, {}, {}, std::vector<FiscalFields>{}},
      {"qr_nao_fiscal_apenas",
       {pagina({codigo("https://example.pt/fatura?id=7")})},
       {},
       {},
       std::vector<FiscalFields>{}},
      {"campo_b_em_falta",
       {pagina({codigo(sem_b)})},
       {},
       {},
       std::vector{registo("598765431", "", "FT 9/1", "2024-03-15", "10.00")}},
      {"incompletos_descartados",
       {pagina(
           {codigo(fatura("598765431", "298765430", "FT 1/1", "20241301", "1.00"), 20, 20),     // month 13
            codigo("A:598765431*F:20240315*O:2.00", 100, 20),                                   // no G
            codigo("A:598765431*F:20240315*G:FT 1/3", 20, 100),                                 // no O
            codigo(fatura("5987654", "298765430", "FT 1/4", "20240315", "4.00"), 100, 100)})},  // short NIF
       {},
       {},
       std::vector<FiscalFields>{}},
      {"mesmo_qr_em_duas_paginas",
       {pagina({codigo(dados_de(fatura_a))}), pagina({codigo(dados_de(fatura_a))})},
       {},
       {},
       std::vector{fatura_a}},
      // On two pages, so that "first" does not depend on ZBar's order within a page.
      {"dois_codigos_diferem_so_no_emissor",
       {pagina({codigo(dados_de(fatura_a))}),
        pagina({codigo(fatura("500000000", "298765430", "FT 2024/117", "20240315", "123.00"))})},
       {},
       {},
       std::vector{fatura_a}},
      {"varias_faturas_em_ordem_de_pagina",
       {pagina({codigo(dados_de(fatura_b), 20, 20)}), pagina({codigo(dados_de(fatura_a), 20, 20)}),
        pagina({codigo(dados_de(fatura_c), 100, 200)})},
       {},
       {},
       std::vector{fatura_b, fatura_a, fatura_c}},
      // Byte data without an ECI marker: UTF-8 accents must not be read as Shift-JIS, and a stray
      // Latin-1 byte is dropped rather than turned into a katakana.
      {"utf8_acentos_e_bytes_invalidos",
       {pagina({codigo(fatura("598765431", "298765430", "FR Série Açores/12", "20240315", "9.00"), 20, 20),
                codigo("A:598765431*F:20240316*G:FT \xC9"
                       "A/7*O:3.00\xFF",
                       20, 150)})},
       {},
       {},
       std::vector{registo("598765431", "298765430", "FR S\u00e9rie A\u00e7ores/12", "2024-03-15", "9.00"),
                   registo("598765431", "", "FT A/7", "2024-03-16", "3.00")}},
      {"codigo_tenue_so_binarizado", {pagina({tenue})}, {}, {}, std::vector{fatura_a}},
      {"zero_paginas", {}, {}, {}, std::vector<FiscalFields>{}},
      {"codigo_pequeno_15_mm",
       {pagina({codigo(dados_de(fatura_a), 150, 240, 15)})},
       {},
       {},
       std::vector{fatura_a}},
      {"pagina_digitalizada_rodada", {digitalizada}, {}, {}, std::vector{fatura_a}},
  };
}

std::vector<DocumentoCorpus> corpus_de_leitura() {
  std::vector<DocumentoCorpus> corpus = casos_do_leitor();
  const QByteArray a = dados_de(fatura_a), b = dados_de(fatura_b), c = dados_de(fatura_c);
  // A fiscal text of 400 bytes: more modules than the fast pass vouches for.
  const QByteArray longo = a + "*S:" + QByteArray(400 - a.size() - 3, 'x');

  const auto rodado = [&](double graus) {
    CodigoQr r = codigo(a, 90, 120);
    r.rotacao_graus = graus;
    return r;
  };
  CodigoQr tinta_90 = codigo(a);
  tinta_90.cinzento = 90;
  PaginaFixture digitalizada_direita = pagina({codigo(a, 150, 240, 35)});
  digitalizada_direita.digitalizada = true;
  PaginaFixture digitalizada_duas = pagina({codigo(a, 20, 30), codigo(b, 120, 200)});
  digitalizada_duas.digitalizada = true;

  const auto estragado = [](std::vector<PaginaFixture> paginas, QByteArray de, QByteArray para) {
    return [=](const QString& pasta) { return substituir(bytes_de(pasta, paginas), de, para); };
  };
  const std::vector<PaginaFixture> uma_fatura = {pagina({codigo(a)})};
  // Low on the A4 page, so that it stays inside the smaller boxes written over the A4 one.
  const std::vector<PaginaFixture> fatura_em_baixo = {pagina({codigo(a, 20, 240)})};

  std::vector<DocumentoCorpus> mais = {
      {"fatura_a4_com_texto", {fatura_a4(0)}},
      {"fatura_a4_tres_vezes", {fatura_a4(4), fatura_a4(4), fatura_a4(4)}},
      {"quarenta_faturas_a4_primeiras_cinco",
       {fatura_a4(0), fatura_a4(1), fatura_a4(2), fatura_a4(3), fatura_a4(4)}},
      {"fatura_e_codigo_de_pagamento",
       {pagina({codigo(a, 150, 240), codigo("https://pagar.example.pt/ref/77", 20, 240)})}},
      {"promocao_50_mm_e_fatura",
       {pagina({codigo("https://loja.example.pt/promo", 20, 20, 50), codigo(a, 150, 240, 35)})}},
      {"tres_faturas_lado_a_lado",
       {pagina_faturas({{"598765431", "298765430", "FT 2024/1", "20240315", "10.00"},
                        {"501234567", "298765430", "FR A/8", "20240402", "45.10"},
                        {"509876543", "", "NC B/2", "20240520", "7.00"}})}},
      {"a_mesma_fatura_duas_vezes_na_pagina", {pagina({codigo(a, 20, 20), codigo(a, 120, 200)})}},
      {"duas_faturas_em_paginas_com_duas",
       {pagina({codigo(b), codigo(c, 100, 100)}), pagina({}), pagina({codigo(a), codigo(b, 100, 100)})}},
      {"codigo_35_mm", {pagina({codigo(a, 150, 230, 35)})}},
      {"codigo_29_mm", {pagina({codigo(a, 150, 240, 29)})}},
      {"codigo_20_mm", {pagina({codigo(a, 150, 240, 20)})}},
      {"codigo_rodado_10_graus", {pagina({rodado(10)})}},
      {"codigo_rodado_45_graus", {pagina({rodado(45)})}},
      {"codigo_rodado_90_graus", {pagina({rodado(90)})}},
      {"codigo_tinta_cinzenta", {pagina({tinta_90})}},
      {"texto_fiscal_longo_400_bytes", {pagina({codigo(longo, 100, 150)})}},
      {"digitalizada_direita_35_mm", {digitalizada_direita}},
      {"digitalizada_com_duas_faturas", {digitalizada_duas}},
      {"numero_com_acentos", {pagina_com_numero(QStringLiteral("FR S\u00e9rie A\u00e7ores/12"))}},
      {"numero_com_nul_e_barras", {pagina_com_numero(QString::fromUtf8("FT A\0/1/../x", 12))}},
      {"protegido_por_senha", uma_fatura, {QByteArray("segredo"), QByteArray("dono")}},
      {"so_senha_de_dono", uma_fatura, {QByteArray(), QByteArray("dono")}},
      // Pages of other sizes, the fixture's A4 box rewritten (same length, the cross-reference stays).
      {"pagina_a5", {}, {}, estragado(fatura_em_baixo, "595.276 841.89", "419.528 595.28")},
      {"talao_80_mm_por_1_m",
       {},
       {},
       estragado({pagina({codigo(a, 20, 20)})}, "595.276 841.89", "226.77 2834.65")},
      {"pagina_a3_deitada", {}, {}, estragado(fatura_em_baixo, "595.276 841.89", "1190.55 841.89")},
      // Files that do not open, are damaged, or fail part-way.
      {"inexistente", {}, {}, [](const QString&) { return QByteArray(); }},
      {"vazio", {}, {}, [](const QString&) { return QByteArray(""); }},
      {"texto", {}, {}, [](const QString&) { return QByteArray("isto nao e um pdf\n"); }},
      {"so_cabecalho", {}, {}, [](const QString&) { return QByteArray("%PDF-1.7\n"); }},
      {"metade_de_um_pdf",
       {},
       {},
       [=](const QString& pasta) {
         const QByteArray bytes = bytes_de(pasta, uma_fatura);
         return bytes.left(bytes.size() / 2);
       }},
      {"fluxos_estragados",
       {},
       {},
       [=](const QString& pasta) { return bytes_de(pasta, uma_fatura).replace("stream", "strXam"); }},
      {"arvore_diz_duas_paginas_tem_uma", {}, {}, estragado(uma_fatura, "/Count 1", "/Count 2")},
      {"pagina_de_5600_pt",
       {},
       {},
       [](const QString&) {
         return pdf_paginas({{5600, 5600}});
       }},
      {"pagina_de_3000_pt_depois_de_uma_pequena",
       {},
       {},
       [](const QString&) {
         return pdf_paginas({{100, 100}, {3000, 3000}});
       }},
      {"arvore_reclama_cem_milhoes",
       {},
       {},
       [](const QString&) {
         return pdf_paginas({{100, 100}}, 100'000'000);
       }},
  };
  for (DocumentoCorpus& d : mais) corpus.push_back(std::move(d));
  return corpus;
}

}  // namespace corvinel::teste
