// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The measured tables of docs/reliability.md. A reliability test program registers its one table;
// each case then notes one row from what it observed. At the end the table is written to a file in
// the working folder and, when every case ran and passed, compared with the one committed in the
// document between the table's markers. A program that includes this defines
// CORVINEL_DOC_FIABILIDADE, the document's path.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <string>
#include <utility>

#include "support/instantaneo_pasta.h"

#ifndef CORVINEL_DOC_FIABILIDADE
#error "CORVINEL_DOC_FIABILIDADE names docs/reliability.md for the reliability tables"
#endif

namespace corvinel::teste {

// How a table looks and where it goes.
struct FormaTabela {
  QStringList colunas;  // the header's cells after "Test"
  QString marcador;     // the document holds the table between "<!-- marcador: start -->" and ": end -->"
  QString saida;        // the measured table is written to this file of the working folder
};

class TabelaFiabilidade : public ::testing::Environment {
 public:
  explicit TabelaFiabilidade(FormaTabela forma) : forma_(std::move(forma)) {}

  // One row for the running case.
  void anotar(const QString& ficheiro, const QString& entrada, const QString& resultado,
              const QString& nada_perdido) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString teste = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
    linhas_ += u"| `" + teste + u"` | " + celula(ficheiro) + u" | " + celula(entrada) + u" | " +
               celula(resultado) + u" | " + celula(nada_perdido) + u" |\n";
  }

  void TearDown() override {
    QString medida = u"| Test | " + forma_.colunas.join(QStringLiteral(" | ")) + u" |\n|---|";
    for (qsizetype i = 0; i < forma_.colunas.size(); ++i) medida += QStringLiteral("---|");
    medida += u'\n' + linhas_;
    QFile saida(forma_.saida);
    ASSERT_TRUE(saida.open(QIODevice::WriteOnly));
    saida.write(medida.toUtf8());
    saida.close();
    const auto* u = ::testing::UnitTest::GetInstance();
    if (u->test_to_run_count() != u->total_test_count() || u->failed_test_count() > 0) return;
    QFile doc(QStringLiteral(CORVINEL_DOC_FIABILIDADE));
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly)) << "docs/reliability.md is missing";
    const QString texto = QString::fromUtf8(doc.readAll());
    const QString inicio = u"<!-- " + forma_.marcador + u": start -->\n";
    const QString fim = u"<!-- " + forma_.marcador + u": end -->";
    const qsizetype a = texto.indexOf(inicio);
    const qsizetype b = texto.indexOf(fim);
    ASSERT_TRUE(a >= 0 && b > a) << "docs/reliability.md has no markers \"" << forma_.marcador.toStdString()
                                 << "\"";
    EXPECT_EQ(texto.mid(a + inicio.size(), b - a - inicio.size()).toStdString(), medida.toStdString())
        << "docs/reliability.md differs from what the tests measured; the measured table is in "
        << QDir::current().absoluteFilePath(forma_.saida).toStdString();
  }

 private:
  // A Markdown cell: pipes escaped, one line.
  static QString celula(QString s) { return s.replace(u'|', QStringLiteral("\\|")).replace(u'\n', u' '); }

  FormaTabela forma_;
  QString linhas_;
};

// The table of this test program, once registered.
inline TabelaFiabilidade*& tabela_do_programa() {
  static TabelaFiabilidade* tabela = nullptr;
  return tabela;
}

// Registers the program's table with GoogleTest (which owns it from then on); call once, at start-up.
inline TabelaFiabilidade* registar_tabela(FormaTabela forma) {
  auto* tabela = new TabelaFiabilidade(std::move(forma));
  ::testing::AddGlobalTestEnvironment(tabela);
  return tabela_do_programa() = tabela;
}

// One row of the program's table for the running case.
inline void anotar(const QString& ficheiro, const QString& entrada, const QString& resultado,
                   const QString& nada_perdido) {
  ASSERT_NE(tabela_do_programa(), nullptr) << "no table registered";
  tabela_do_programa()->anotar(ficheiro, entrada, resultado, nada_perdido);
}

// The "Nothing lost" cell of a folder compared before and after.
inline QString igual_ou_nao(const Instantaneo& antes, const Instantaneo& depois) {
  return antes == depois ? QStringLiteral("yes: every file byte-identical")
                         : QStringLiteral("NO: files changed");
}

}  // namespace corvinel::teste
