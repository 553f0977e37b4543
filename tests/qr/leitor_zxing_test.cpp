// SPDX-License-Identifier: AGPL-3.0-or-later
// The third attempt (zxing-cpp) on degraded scans made by our generator, real PDFs read by MuPDF.
#include "qr/leitor_zxing.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "qr/impressao.h"
#include "qr/scanner.h"
#include "qr/scanner_partes.h"
#include "support/fixtures_pdf.h"
#include "support/paginas_degradadas.h"

namespace corvinel {
namespace {

using teste::Degradacao;

const FiscalFields esperado{QStringLiteral("598765431"), QStringLiteral("298765430"),
                            QStringLiteral("FT 2024/77"), QStringLiteral("2024-03-15"),
                            QStringLiteral("123.45")};

QByteArray dados_fiscais() {
  return teste::payload_fiscal(esperado.nif_emissor, esperado.nif_adq, esperado.tipo_num,
                               QStringLiteral("20240315"), esperado.valor_total);
}

// The page's records as ZBar alone gives them at 600 dpi (the grey and binarised attempts).
std::vector<FiscalFields> so_zbar(const QString& pdf) {
  using namespace qr_interno;
  AmbienteMupdf ambiente;
  const FicheiroPdf ficheiro(QFile::encodeName(pdf));
  const Documento doc = Documento::abrir(ambiente, ficheiro);
  LeitorZbar leitor;
  Telas telas;
  Recolha recolha;
  recolha.acrescentar(simbolos_da_pagina(doc, 0, leitor, telas, {.rapida = false, .zxing = false}));
  return recolha.registos;
}

TEST(TerceiraTentativa, LeOQueOZbarNaoLeEmDigitalizacoesDegradadas) {
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("degradada.pdf"));
  struct Caso {
    Degradacao tipo;
    std::uint32_t semente;
  };
  for (const Caso c :
       {Caso{Degradacao::ruido, 1}, Caso{Degradacao::ruido, 2}, Caso{Degradacao::sal_e_pimenta, 1}}) {
    SCOPED_TRACE(std::string(teste::nome_degradacao(c.tipo)) + " " + std::to_string(c.semente));
    teste::escrever_pdf_fixture(pdf, {teste::pagina_degradada(dados_fiscais(), c.tipo, c.semente)});
    EXPECT_EQ(so_zbar(pdf), std::vector<FiscalFields>{});
    EXPECT_EQ(decode_qr_fiscais(pdf, 1), std::vector{esperado});
  }
}

// Only a fiscal text that parses counts, as with ZBar: another code read on a degraded page, or no
// code at all, gives no record.
TEST(TerceiraTentativa, UmCodigoQueNaoEFiscalNaoConta) {
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("degradada.pdf"));
  struct Caso {
    const char* nome;
    QByteArray dados;
  };
  QByteArray sem_total = dados_fiscais();
  sem_total.replace("*O:", "*X:");
  for (const Caso& c : {Caso{"address", "https://www.exemplo.pt/fatura?id=77&nif=598765431"},
                        Caso{"fiscal text without its total", sem_total}, Caso{"no code", {}}}) {
    SCOPED_TRACE(c.nome);
    teste::escrever_pdf_fixture(pdf, {teste::pagina_degradada(c.dados, Degradacao::ruido, 1)});
    EXPECT_EQ(decode_qr_fiscais(pdf, 1), std::vector<FiscalFields>{});
  }
}

}  // namespace
}  // namespace corvinel
