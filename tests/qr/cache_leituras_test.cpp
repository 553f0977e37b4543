// SPDX-License-Identifier: AGPL-3.0-or-later
// The cache of readings on real PDFs, a real SQLite file and, for two programs at once, two real
// corvinel-qr processes.
#include "qr/cache_leituras.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <stdexcept>

#include "qr/impressao.h"
#include "qr/scanner.h"
#include "support/ficheiros_teste.h"
#include "support/fixtures_pdf.h"

namespace corvinel {
namespace {

using teste::Fatura;

// Expected record for one invoice. The date is fixed here in ISO form, 2024-03-15, and must match
// the 20240315 that escrever_fatura puts in the PDF; change both together. Only five fields are
// set, and the code's whole text (texto_qr) is checked in a test of its own.
FiscalFields registo(const char* tipo_num, const char* valor) {
  return {QStringLiteral("598765431"), QStringLiteral("298765430"), QString::fromUtf8(tipo_num),
          QStringLiteral("2024-03-15"), QString::fromUtf8(valor)};
}

// Writes a one-page PDF with a single invoice. Calling it again with the same path changes the
// bytes under an unchanged name, which is how a test tells apart a cache keyed by content and one
// keyed by file name.
void escrever_fatura(const QString& caminho, const char* tipo_num, const char* valor) {
  teste::escrever_pdf_fixture(
      caminho, {teste::pagina_faturas({{"598765431", "298765430", tipo_num, "20240315", valor}})});
}

// The real reader, counting how often it is asked to read.
struct LeitorContado {
  int leituras = 0;
  // While set, each call is counted and then throws, so failed attempts show in leituras too.
  bool falhar = false;
  std::vector<FiscalFields> operator()(const QString& caminho) {
    ++leituras;
    if (falhar) throw ErroLeituraPdf("page 1 cannot be drawn");
    return decode_qr_fiscais(caminho, 1);
  }
};

class CacheLeiturasTeste : public ::testing::Test {
 protected:
  // Must stay declared before pdf and base: members are initialised in declaration order and both
  // call dir.filePath. GoogleTest builds a new fixture for each test, so no cache file passes from
  // one test to the next.
  QTemporaryDir dir;
  QString pdf = dir.filePath(QStringLiteral("fatura.pdf"));
  QString base = dir.filePath(QStringLiteral("leituras.sqlite"));
  LeitorContado leitor;

  std::vector<FiscalFields> ler(const CacheLeituras& cache) {
    // The lambda captures this and calls the member, so the count stays in the fixture even if the
    // callable itself is copied.
    return ler_com_cache(&cache, pdf, [this](const QString& c) { return leitor(c); });
  }
};

TEST_F(CacheLeiturasTeste, OsMesmosBytesLemSeUmaVezEOutrosBytesComOMesmoNomeDeNovo) {
  escrever_fatura(pdf, "FT A/1", "10.00");
  {
    const CacheLeituras cache(base);
    EXPECT_EQ(ler(cache), std::vector{registo("FT A/1", "10.00")});
    EXPECT_EQ(ler(cache), std::vector{registo("FT A/1", "10.00")});
    // Two calls but one reading: the second answer came from the store.
    EXPECT_EQ(leitor.leituras, 1);
  }
  // Another program later, the same name now holding another invoice: read, never the old answer.
  escrever_fatura(pdf, "FT A/2", "20.00");
  const CacheLeituras outra(base);
  EXPECT_EQ(ler(outra), std::vector{registo("FT A/2", "20.00")});
  EXPECT_EQ(leitor.leituras, 2);
  // A file without fiscal QR is remembered as such.
  teste::escrever_pdf_fixture(pdf, {teste::pagina_faturas({})});
  EXPECT_TRUE(ler(outra).empty());
  EXPECT_TRUE(ler(outra).empty());
  // An empty result is stored like any other: two readings before, one for this new content, and
  // none for the repeated call, makes 3.
  EXPECT_EQ(leitor.leituras, 3);
  // Owner-only: it holds the office's invoice data.
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(base).constData(), &st), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CacheLeiturasTeste, UmaLeituraFalhadaNaoFicaGuardada) {
  escrever_fatura(pdf, "FT A/1", "10.00");
  const CacheLeituras cache(base);
  leitor.falhar = true;
  EXPECT_THROW(ler(cache), ErroLeituraPdf);
  leitor.falhar = false;
  EXPECT_EQ(ler(cache), std::vector{registo("FT A/1", "10.00")});
  // The failed call and the good one after it make 2. A count of 1 would mean that the failure had
  // been stored as an answer.
  EXPECT_EQ(leitor.leituras, 2);
}

TEST_F(CacheLeiturasTeste, OutraVersaoDoLeitorComecaDeNovo) {
  escrever_fatura(pdf, "FT A/1", "10.00");
  // The temporary cache is destroyed at the end of this statement, before the test opens the same
  // file through a connection of its own.
  ler(CacheLeituras(base));
  // What an older reader stored (the same key, another version and other records).
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("teste"));
    db.setDatabaseName(base);
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    // No WHERE is needed, since a single reading has been stored. The record put in its place, FT
    // VELHA/9, is not what the PDF holds, so an answer taken from this row would show in the
    // comparison below.
    ASSERT_TRUE(
        q.exec(QStringLiteral("UPDATE leituras SET versao = 'leitor antigo', registos = "
                              "'[[\"598765431\",\"\",\"FT VELHA/9\",\"2020-01-01\",\"1.00\"]]'")));
    db.close();
  }
  // Done outside the block, once db and q are destroyed: Qt requires that no QSqlDatabase or
  // QSqlQuery still uses a connection when it is removed.
  QSqlDatabase::removeDatabase(QStringLiteral("teste"));
  EXPECT_EQ(ler(CacheLeituras(base)), std::vector{registo("FT A/1", "10.00")});
  EXPECT_EQ(leitor.leituras, 2);
}

// The checks read the code's whole text: a remembered reading gives it back as read, and an entry
// stored without it (five fields) is not taken for a reading of this version.
TEST_F(CacheLeiturasTeste, OTextoDoCodigoVoltaDaCacheEUmaEntradaSemEleLeSeDeNovo) {
  escrever_fatura(pdf, "FT A/1", "10.00");
  const QString texto = QString::fromUtf8(
      teste::payload_fiscal(QStringLiteral("598765431"), QStringLiteral("298765430"),
                            QStringLiteral("FT A/1"), QStringLiteral("20240315"), QStringLiteral("10.00")));
  const CacheLeituras cache(base);
  ASSERT_EQ(ler(cache).at(0).texto_qr, texto);
  ASSERT_EQ(ler(cache).at(0).texto_qr, texto);
  EXPECT_EQ(leitor.leituras, 1);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("teste"));
    db.setDatabaseName(base);
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    // Unlike the test above, versao is left as it was, so the missing sixth value alone must cause
    // the new reading.
    ASSERT_TRUE(
        q.exec(QStringLiteral("UPDATE leituras SET registos = '[[\"598765431\",\"298765430\",\"FT "
                              "A/1\",\"2024-03-15\",\"10.00\"]]'")));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("teste"));
  EXPECT_EQ(ler(cache).at(0).texto_qr, texto);
  EXPECT_EQ(leitor.leituras, 2);
  // The reading just made has replaced the short entry, so this call finds the text and the count
  // stays at 2.
  EXPECT_EQ(ler(cache).at(0).texto_qr, texto);
  EXPECT_EQ(leitor.leituras, 2);
}

TEST_F(CacheLeiturasTeste, UmaCacheDanificadaEIgnoradaEFeitaDeNovo) {
  escrever_fatura(pdf, "FT A/1", "10.00");
  // Fills a cache, lets it go and only then takes the file's bytes, which serve as the sound copy
  // for the cases below.
  const QByteArray bons = [&] {
    ler(CacheLeituras(base));
    return teste::ler(base);
  }();
  // The damage below starts at byte 4096; a file no larger than that would be left intact and the
  // case would test nothing.
  ASSERT_GT(bons.size(), 4096);
  struct Caso {
    const char* nome;
    QByteArray bytes;
  };
  QByteArray paginas_estragadas = bons;
  // The first 4096 bytes, including SQLite's 100-byte header, are kept, so the file still looks
  // like a database and the damage lies further in.
  for (qsizetype i = 4096; i < paginas_estragadas.size(); ++i) paginas_estragadas[i] = '\x5a';
  const std::vector<Caso> casos = {
      {"not a database", QByteArray(8192, 'x')},
      {"header only", bons.left(100)},
      {"damaged pages", paginas_estragadas},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    teste::escrever(base, c.bytes);
    // The counter runs on through all the cases, so each one is compared with its value at the
    // start.
    const int antes = leitor.leituras;
    EXPECT_EQ(ler(CacheLeituras(base)), std::vector{registo("FT A/1", "10.00")});
    EXPECT_EQ(leitor.leituras, antes + 1);
    // Made again: the next program finds the reading.
    const CacheLeituras depois(base);
    EXPECT_TRUE(depois.erro().isEmpty()) << depois.erro().toStdString();
    EXPECT_EQ(ler(depois), std::vector{registo("FT A/1", "10.00")});
    EXPECT_EQ(leitor.leituras, antes + 1);
  }
}

TEST_F(CacheLeiturasTeste, GuardaAteAoLimiteEOsMaisAntigosSaemPrimeiro) {
  const CacheLeituras cache(base, 3);
  for (int i = 0; i < 5; ++i)
    cache.guardar(CacheLeituras::chave_local(QByteArray(32, static_cast<char>(i))),
                  {registo("FT A/1", QByteArray::number(i).constData())});
  for (int i = 0; i < 5; ++i) {
    const auto r = cache.procurar(CacheLeituras::chave_local(QByteArray(32, static_cast<char>(i))));
    // Five entries with a limit of 3: 0 and 1 have gone, while 2, 3 and 4 remain.
    EXPECT_EQ(r.has_value(), i >= 2) << i;
  }
}

TEST_F(CacheLeiturasTeste, UmaCacheQueNaoSePodeAbrirDeixaLerSemElaEDizPorque) {
  escrever_fatura(pdf, "FT A/1", "10.00");
  // SQLite creates a missing file but not a missing directory, so this cache cannot be opened.
  const CacheLeituras cache(dir.filePath(QStringLiteral("nao_existe/leituras.sqlite")));
  EXPECT_EQ(ler(cache), std::vector{registo("FT A/1", "10.00")});
  EXPECT_EQ(ler(cache), std::vector{registo("FT A/1", "10.00")});
  EXPECT_EQ(leitor.leituras, 2);
  EXPECT_FALSE(cache.erro().isEmpty());
}

// Two corvinel-qr processes sharing one cache, over the same files in opposite orders: both give
// every file's records, and the cache ends up knowing each file once.
TEST(CacheLeiturasProcessos, DoisProgramasAoMesmoTempo) {
  QTemporaryDir dir;
  QStringList ficheiros;
  for (int i = 0; i < 8; ++i) {
    ficheiros << dir.filePath(QStringLiteral("f%1.pdf").arg(i));
    escrever_fatura(ficheiros.back(), QStringLiteral("FT A/%1").arg(i).toUtf8().constData(), "10.00");
  }
  const QString base = dir.filePath(QStringLiteral("leituras.sqlite"));
  QStringList invertidos(ficheiros.rbegin(), ficheiros.rend());
  QProcess a, b;
  a.start(QStringLiteral(CORVINEL_QR_EXE),
          QStringList{QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--cache"), base} +
              ficheiros);
  // Started before the first process is waited for, so that the two can overlap on the same cache.
  b.start(QStringLiteral(CORVINEL_QR_EXE),
          QStringList{QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--cache"), base} +
              invertidos);
  ASSERT_TRUE(a.waitForFinished(240000));
  ASSERT_TRUE(b.waitForFinished(240000));
  EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
  EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
  const QByteArray sa = a.readAllStandardOutput(), sb = b.readAllStandardOutput();
  for (int i = 0; i < 8; ++i) {
    const QByteArray numero = "\"tipo_num\":\"FT A/" + QByteArray::number(i) + '"';
    EXPECT_TRUE(sa.contains(numero) && sb.contains(numero)) << i;
  }
  EXPECT_EQ(sa.count('\n'), 8);
  EXPECT_EQ(sb.count('\n'), 8);
  const CacheLeituras cache(base);
  for (int i = 0; i < 8; ++i) {
    // The key is worked out here from the file's hash, so the entry is found only if the programs
    // stored it under the same key.
    const auto r = cache.procurar(CacheLeituras::chave_local(sha256_ficheiro(ficheiros[i])));
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(*r, std::vector{registo(QStringLiteral("FT A/%1").arg(i).toUtf8().constData(), "10.00")});
  }
  // Without --cache nothing is kept anywhere.
  QProcess c;
  c.start(QStringLiteral(CORVINEL_QR_EXE), {ficheiros.front()});
  ASSERT_TRUE(c.waitForFinished(120000));
  EXPECT_EQ(c.exitCode(), 0);
  // The pattern would also match SQLite's side files, such as a journal, so exactly one file may
  // be left, even with the cache above still open.
  EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.sqlite*")}, QDir::Files),
            QStringList{QStringLiteral("leituras.sqlite")});
}

}  // namespace
}  // namespace corvinel
