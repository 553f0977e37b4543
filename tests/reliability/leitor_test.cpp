// SPDX-License-Identifier: AGPL-3.0-or-later
// Hostile files given to the PDF scanner: giant pages, page trees that claim pages they do not hold,
// names that are no regular files, and files changed while they are read. Every case records one row
// of the scanner's table in docs/reliability.md (reliability-scanner-table.md here).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "qr/scanner.h"
#include "qr/scanner_partes.h"
#include "reliability/tabela.h"
#include "support/ficheiros_teste.h"
#include "support/fixtures_pdf.h"
#include "support/pdf_a_mao.h"

namespace corvinel {
namespace {

using teste::anotar;
using teste::escrever;

teste::TabelaFiabilidade* const tabela = teste::registar_tabela(
    {{QStringLiteral("File"), QStringLiteral("Bad input"), QStringLiteral("What the program did"),
      QStringLiteral("Nothing lost (files compared before/after)")},
     QStringLiteral("table scanner"),
     QStringLiteral("reliability-scanner-table.md")});

::testing::Environment* const locale_c = ::testing::AddGlobalTestEnvironment(new teste::LocaleC);

const QString ficheiro_pdf = QStringLiteral("PDF in the origin folder (scanner)");

// The scanner's answer, as the runs see it. A call still busy after a minute ends the test process:
// a reader stuck on a FIFO cannot be stopped any other way.
QString ler_com_limite(const std::function<std::vector<FiscalFields>()>& ler_pdf) {
  struct Estado {
    std::mutex m;
    std::condition_variable pronto;
    bool feito = false;
    QString resultado;
  };
  auto estado = std::make_shared<Estado>();
  std::thread([estado, ler_pdf] {
    QString r;
    try {
      const auto registos = ler_pdf();
      r = registos.empty() ? QStringLiteral("no records: filed as a document without QR")
                           : QStringLiteral("%1 record(s) read").arg(registos.size());
    } catch (const ErroLeituraPdf& e) {
      r = QStringLiteral("read error (\"%1\"): filed as a document without QR")
              .arg(QString::fromUtf8(e.what()));
    }
    std::lock_guard<std::mutex> l(estado->m);
    estado->resultado = r;
    estado->feito = true;
    estado->pronto.notify_all();
  }).detach();
  std::unique_lock<std::mutex> l(estado->m);
  if (!estado->pronto.wait_for(l, std::chrono::seconds(60), [&] { return estado->feito; })) {
    std::fprintf(stderr, "FAILED: the scanner was still reading after 60 s\n");
    std::_Exit(1);
  }
  return estado->resultado;
}

QByteArray fatura_a4(const QString& numero) {
  QTemporaryDir d;
  const QString c = d.filePath(QStringLiteral("f.pdf"));
  teste::PaginaFixture p;
  p.codigos.push_back(
      teste::CodigoQr{teste::payload_fiscal(QStringLiteral("500000000"), QStringLiteral("123456789"), numero,
                                            QStringLiteral("20240131"), QStringLiteral("12.30"))});
  teste::escrever_pdf_fixture(c, {p, p, p});
  const QByteArray bytes = teste::ler(c);
  EXPECT_NE(bytes, teste::kSemFicheiro);
  return bytes;
}

TEST(Leitor, PaginasEArvoresHostis) {
  const struct {
    const char* entrada;
    QByteArray dados;
  } casos[] = {
      {"a page of 5600 x 5600 points (46667 x 46667 pixels at 600 dpi, past 2^31)",
       teste::pdf_paginas({{5600, 5600}})},
      {"a page of 3000 x 3000 points (25000 x 25000 pixels at 600 dpi) after a small one",
       teste::pdf_paginas({{100, 100}, {3000, 3000}})},
      {"a page 8 m wide and 10 points high", teste::pdf_paginas({{22680, 10}})},
      {"a page tree claiming 100000000 pages, one in the file",
       teste::pdf_paginas({{100, 100}}, 100'000'000)},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.entrada);
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("caso.pdf"));
    escrever(caminho, c.dados);
    const auto antes = teste::instantaneo(pasta.path());
    const QString resultado = ler_com_limite([&] { return decode_qr_fiscais(caminho); });
    EXPECT_TRUE(resultado.startsWith(QStringLiteral("read error"))) << resultado.toStdString();
    const auto depois = teste::instantaneo(pasta.path());
    EXPECT_TRUE(teste::mesmo_conteudo(antes, depois));
    anotar(ficheiro_pdf, QString::fromUtf8(c.entrada), resultado, teste::igual_ou_nao(antes, depois));
  }
}

TEST(Leitor, NomesQueNaoSaoFicheiros) {
  const struct {
    const char* entrada;
    std::function<void(const QString&)> criar;
  } casos[] = {
      {"a FIFO named .pdf (no writer)",
       [](const QString& c) { ASSERT_EQ(::mkfifo(QFile::encodeName(c).constData(), 0600), 0); }},
      {"a symbolic link to /dev/zero named .pdf",
       [](const QString& c) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), c)); }},
      {"a folder named .pdf", [](const QString& c) { ASSERT_TRUE(QDir().mkdir(c)); }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.entrada);
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("caso.pdf"));
    c.criar(caminho);
    const auto antes = teste::instantaneo(pasta.path());
    const QString resultado = ler_com_limite([&] { return decode_qr_fiscais(caminho); });
    EXPECT_EQ(resultado, QStringLiteral("no records: filed as a document without QR"));
    const auto depois = teste::instantaneo(pasta.path());
    EXPECT_TRUE(teste::mesmo_conteudo(antes, depois));
    anotar(ficheiro_pdf, QString::fromUtf8(c.entrada), u"cannot be opened: " + resultado,
           teste::igual_ou_nao(antes, depois));
  }
}

TEST(Leitor, FicheiroQueMudaDuranteALeitura) {
  const QByteArray tres = fatura_a4(QStringLiteral("FT A/1"));
  const QByteArray outro = fatura_a4(QStringLiteral("FT A/2"));
  const struct {
    const char* entrada;
    bool substituir;  // otherwise cut to half its size in place
  } casos[] = {
      {"a 3-page invoice cut to half its size after page 1 was read", false},
      {"a 3-page invoice replaced by another file (renamed over it) after page 1 was read", true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.entrada);
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("caso.pdf"));
    escrever(caminho, tres);
    teste::Instantaneo esperado;  // what the test itself leaves in the folder
    esperado["caso.pdf"] = c.substituir ? outro : tres.left(tres.size() / 2);
    const QString resultado = ler_com_limite([&] {
      return qr_interno::ler_pdf(caminho, 1, [&](int pagina) {
        if (pagina != 0) return;
        if (c.substituir) {
          const QString novo = pasta.filePath(QStringLiteral("novo.pdf"));
          escrever(novo, outro);
          ASSERT_EQ(std::rename(QFile::encodeName(novo).constData(), QFile::encodeName(caminho).constData()),
                    0);
        } else {
          ASSERT_TRUE(QFile::resize(caminho, tres.size() / 2));
        }
      });
    });
    EXPECT_TRUE(resultado.startsWith(QStringLiteral("read error"))) << resultado.toStdString();
    const auto depois = teste::instantaneo(pasta.path());
    EXPECT_TRUE(teste::mesmo_conteudo(esperado, depois));
    anotar(ficheiro_pdf, QString::fromUtf8(c.entrada), resultado, teste::igual_ou_nao(esperado, depois));
  }
}

}  // namespace
}  // namespace corvinel
