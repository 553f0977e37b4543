// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The documents the PDF reader is held to: the scanner's cases with the records they must give, and
// the other kinds of page and file the tests read (invoices as the runs and the benchmark make them,
// several codes on a page, codes turned, faint, small or long, small and tall pages, damaged,
// protected and hostile files). The reading tests compare the fast and the exhaustive reading over
// all of them.
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "qr/fiscal_fields.h"
#include "support/fixtures_pdf.h"

namespace corvinel::teste {

struct DocumentoCorpus {
  const char* nome;
  std::vector<PaginaFixture> paginas;
  OpcoesPdf opcoes{};
  // When set, the file is these bytes instead of `paginas` (given a folder for its own scratch files).
  std::function<QByteArray(const QString& pasta)> bytes{};
  // The records it must give, where the test knows them (none: the file fails or is only compared).
  std::optional<std::vector<FiscalFields>> registos{};
};

// Writes the document into `pasta` under its name and gives its path (none is written for a file that
// is not there). Throws std::runtime_error.
QString escrever_documento(const DocumentoCorpus& d, const QString& pasta);

// The scanner's cases: each with the records it must give.
std::vector<DocumentoCorpus> casos_do_leitor();

// casos_do_leitor() and every other kind of document the tests read.
std::vector<DocumentoCorpus> corpus_de_leitura();

// An A4 invoice page as the benchmark and the runs meet it: 25 lines of text and a fiscal code of
// 30 mm near the bottom right, numbered `i` (FT 2024/i+1, 100+i euros).
PaginaFixture fatura_a4(int i);

// The records the scanner's cases use.
extern const FiscalFields fatura_a;
extern const FiscalFields fatura_b;
extern const FiscalFields fatura_c;
QByteArray dados_de(const FiscalFields& f);

}  // namespace corvinel::teste
