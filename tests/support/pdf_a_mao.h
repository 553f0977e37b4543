// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Small PDFs written byte by byte, for page sizes and page trees that the fixture writer does not
// make: giant pages and trees that claim pages they do not hold.
#include <QByteArray>
#include <vector>

namespace corvinel::teste {

// A PDF whose object n is objetos[n - 1], with a correct cross-reference table; object 1 is the catalog.
inline QByteArray pdf_a_mao(const std::vector<QByteArray>& objetos) {
  QByteArray pdf = "%PDF-1.7\n";
  std::vector<qsizetype> posicoes;
  for (std::size_t i = 0; i < objetos.size(); ++i) {
    posicoes.push_back(pdf.size());
    pdf += QByteArray::number(static_cast<qulonglong>(i + 1)) + " 0 obj\n" + objetos[i] + "\nendobj\n";
  }
  const qsizetype xref = pdf.size();
  pdf += "xref\n0 " + QByteArray::number(static_cast<qulonglong>(objetos.size() + 1)) +
         "\n0000000000 65535 f \n";
  for (qsizetype p : posicoes) pdf += QByteArray::number(p).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer\n<< /Size " + QByteArray::number(static_cast<qulonglong>(objetos.size() + 1)) +
         " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  return pdf;
}

// Pages of the given sizes in points, each with a line drawn on it; `paginas_reclamadas` (0: the
// real number) is what the page tree's /Count says.
inline QByteArray pdf_paginas(const std::vector<std::pair<double, double>>& tamanhos_pt,
                              long long paginas_reclamadas = 0) {
  std::vector<QByteArray> objetos = {
      "<< /Type /Catalog /Pages 2 0 R >>", {}, "<< /Length 15 >>\nstream\n0 0 m 99 99 l S\nendstream"};
  QByteArray filhos;
  for (const auto& [largura, altura] : tamanhos_pt) {
    filhos += QByteArray::number(static_cast<qulonglong>(objetos.size() + 1)) + " 0 R ";
    objetos.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(largura) + ' ' +
                      QByteArray::number(altura) + "] /Contents 3 0 R >>");
  }
  const long long n = paginas_reclamadas ? paginas_reclamadas : static_cast<long long>(tamanhos_pt.size());
  objetos[1] = "<< /Type /Pages /Kids [" + filhos + "] /Count " + QByteArray::number(n) + " >>";
  return pdf_a_mao(objetos);
}

}  // namespace corvinel::teste
