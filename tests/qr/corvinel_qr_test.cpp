// SPDX-License-Identifier: AGPL-3.0-or-later
// The corvinel-qr command, run as a real process on real PDFs.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "support/fixtures_pdf.h"
#include "support/pdf_a_mao.h"

namespace corvinel {
namespace {

using nlohmann::ordered_json;

struct Saida {
  // Stays -1 when the process did not end normally. A normal exit gives 0 to 255, so the two
  // cannot be confused.
  int estado = -1;
  std::vector<ordered_json> linhas;
  // Standard output byte for byte, for comparing whole runs and for checking that nothing was
  // written.
  QByteArray bruto;
  QByteArray erros;
};

// Runs the command to its end and gathers its status and both outputs. Standard output must be one
// JSON value per line: a line that is not JSON makes parse throw, which fails the test. Text such
// as the help therefore cannot go through here.
Saida correr(const QStringList& argumentos, int limite_ms = 120000) {
  QProcess p;
  p.start(QStringLiteral(CORVINEL_QR_EXE), argumentos);
  // A run past the limit is recorded as a failure without leaving the function. The process is
  // then killed and waited for, so none is left behind, and the state comes out as -1.
  if (!p.waitForFinished(limite_ms)) {
    ADD_FAILURE() << "corvinel-qr still running after " << limite_ms << " ms";
    p.kill();
    p.waitForFinished(10000);
  }
  Saida s;
  s.estado = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  s.bruto = p.readAllStandardOutput();
  s.erros = p.readAllStandardError();
  for (const QByteArray& l : s.bruto.split('\n'))
    if (!l.isEmpty()) s.linhas.push_back(ordered_json::parse(l.toStdString()));
  return s;
}

// Makes one page with the given codes stacked down it, 120 mm apart: the first at 20 mm, a second
// at 140, a third at 260. The vector is taken by value so that its contents can be moved into the
// page.
teste::PaginaFixture pagina(std::vector<QByteArray> dados) {
  teste::PaginaFixture p;
  double y = 20;
  for (QByteArray& d : dados) {
    teste::CodigoQr c;
    c.dados = std::move(d);
    c.y_mm = y;
    y += 120;
    p.codigos.push_back(std::move(c));
  }
  return p;
}

// Expected JSON of one record. An ordered_json keeps its keys in insertion order and compares them
// in that order, so the order written here is part of what the tests check.
ordered_json registo(const char* a, const char* b, const char* g, const char* f, const char* o) {
  return {{"nif_emissor", a}, {"nif_adq", b}, {"tipo_num", g}, {"data", f}, {"valor_total", o}};
}

class CorvinelQr : public ::testing::Test {
 protected:
  // Writes a fixture PDF into the test's own directory and returns its full path, the same text
  // the command is expected to repeat in "file".
  QString pdf(const char* nome, const std::vector<teste::PaginaFixture>& paginas) {
    const QString caminho = dir_.filePath(QString::fromUtf8(nome));
    teste::escrever_pdf_fixture(caminho, paginas);
    return caminho;
  }
  QTemporaryDir dir_;
};

TEST_F(CorvinelQr, UmaLinhaPorFicheiroNaOrdemDada) {
  const QString duas = pdf(
      "duas faturas.pdf",
      {pagina({teste::payload_fiscal(u"598765431"_qs, u"298765430"_qs, u"FR Série Açores/12"_qs,
                                     u"20240315"_qs, u"9.00"_qs)}),
       pagina(
           {teste::payload_fiscal(u"501234567"_qs, QString(), u"FT A/8"_qs, u"20240402"_qs, u"45.10"_qs)})});
  // A code that is read but is not fiscal: the line must carry an empty "records" list, not an
  // "error".
  const QString nao_fiscal = pdf("nao_fiscal.pdf", {pagina({"https://example.pt/"})});
  const QString inexistente = dir_.filePath(u"inexistente.pdf"_qs);
  // With two jobs the files may finish in another order; the lines must still follow the
  // arguments.
  const Saida s = correr({u"--jobs"_qs, u"2"_qs, duas, nao_fiscal, inexistente});
  EXPECT_EQ(s.estado, 1) << s.erros.toStdString();  // the missing file
  ASSERT_EQ(s.linhas.size(), 3u) << s.bruto.toStdString();
  const ordered_json esperado_1 = {
      {"file", duas.toStdString()},
      {"records",
       {registo("598765431", "298765430", "FR S\u00e9rie A\u00e7ores/12", "2024-03-15", "9.00"),
        registo("501234567", "", "FT A/8", "2024-04-02", "45.10")}}};
  EXPECT_EQ(s.linhas[0], esperado_1);
  EXPECT_EQ(s.linhas[1],
            (ordered_json{{"file", nao_fiscal.toStdString()}, {"records", ordered_json::array()}}));
  EXPECT_EQ(s.linhas[2],
            (ordered_json{{"file", inexistente.toStdString()}, {"error", "o ficheiro não existe"}}));
  EXPECT_EQ(s.erros.toStdString(), "corvinel-qr: " + inexistente.toStdString() + ": o ficheiro não existe\n");
  EXPECT_EQ(s.linhas[0].dump().find("\\u"), std::string::npos);  // UTF-8 as is, not escaped

  // Every page at 600 dpi: the same lines, the same status.
  const Saida exaustiva = correr({u"--exaustivo"_qs, u"--jobs=1"_qs, duas, nao_fiscal, inexistente});
  EXPECT_EQ(exaustiva.estado, s.estado);
  // Compared as raw bytes, so order, spacing and escaping must match too, not only the parsed
  // values.
  EXPECT_EQ(exaustiva.bruto, s.bruto);
  EXPECT_EQ(exaustiva.erros, s.erros);
}

TEST_F(CorvinelQr, FalhaDeLeituraDaErroEEstado1) {
  // A page tree that claims two pages but holds one: the file opens, then page 2 fails.
  const QString uma = pdf("uma.pdf", {pagina({"https://example.pt/"})});
  QFile f(uma);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  QByteArray bytes = f.readAll();
  // Makes sure that the replacement below touches one place only, the page tree.
  ASSERT_EQ(bytes.count("/Count 1"), 1);
  // Both texts have the same length, so the byte offsets in the PDF's cross-reference table still
  // hold and writing from the start covers the old contents exactly.
  bytes.replace("/Count 1", "/Count 2");
  f.seek(0);
  f.write(bytes);
  f.close();
  const QString inexistente = dir_.filePath(u"inexistente.pdf"_qs);
  const Saida s = correr({u"--jobs=1"_qs, inexistente, uma});
  EXPECT_EQ(s.estado, 1);
  ASSERT_EQ(s.linhas.size(), 2u) << s.bruto.toStdString();
  EXPECT_EQ(s.linhas[0]["error"], "o ficheiro não existe");
  EXPECT_EQ(s.linhas[1]["file"], uma.toStdString());
  // Page 1 can be read, but a file that fails later gives no partial records, only the error.
  EXPECT_FALSE(s.linhas[1].contains("records"));
  ASSERT_TRUE(s.linhas[1].contains("error"));
  EXPECT_FALSE(s.linhas[1]["error"].get<std::string>().empty());
}

// --verificar: each line gains "findings" (the record's index, code, severity, text); status 1 only
// for a finding of severity "erro". The same from a cache: the checks need the code's whole text.
TEST_F(CorvinelQr, VerificarJuntaAsConstatacoesEDaEstado1SoComErro) {
  // Counted back from today, so these invoices do not grow old as the years pass and bring in a
  // finding about age.
  const QString recente = QDate::currentDate().addDays(-30).toString(u"yyyyMMdd"_qs);
  // Builds the text of a code from its document state, buyer and number. The number goes into both
  // G and the end of H, since arg replaces each %1. The amounts agree with one another: 200.00
  // plus 46.00 of tax gives 246.00.
  const auto codigo = [&](const char* estado, const char* adquirente, int numero) {
    return (u"A:598765433*B:"_qs + QString::fromLatin1(adquirente) + u"*C:PT*D:FT*E:"_qs +
            QString::fromLatin1(estado) + u"*F:"_qs + recente + u"*G:FT A/%1*H:JJ3XY2KD-%1"_qs.arg(numero) +
            u"*I1:PT*I7:200.00*I8:46.00*N:46.00*O:246.00*Q:Ab1z*R:1234"_qs)
        .toUtf8();
  };
  const QString limpa = pdf("limpa.pdf", {pagina({codigo("N", "501234560", 1)})});
  // The annulled document sits on the second page, so its finding must name record 1, counted from
  // zero, and leave record 0 alone.
  const QString anulada =
      pdf("anulada.pdf", {pagina({codigo("N", "501234560", 2)}), pagina({codigo("A", "501234560", 3)})});
  const QString consumidor = pdf("consumidor.pdf", {pagina({codigo("N", "999999990", 4)})});
  // The authority's example of a simplified invoice, from 2019.
  const QString exemplo =
      pdf("exemplo.pdf",
          {pagina({"A:123456789*B:999999990*C:PT*D:FS*E:N*F:20190812*G:FS CDVF/12345*"
                   "H:CDF7T5HD-12345*I1:PT*I7:0.65*I8:0.15*N:0.15*O:0.80*Q:YhGV*R:9999*S:NU;0.80"})});
  const ordered_json consumidor_final = {
      {"record", 0},
      {"code", "adquirente_consumidor_final"},
      {"severity", "aviso"},
      {"text", "emitida a consumidor final (999999990): o IVA não é dedutível"}};

  Saida s = correr({u"--verificar"_qs, limpa, consumidor, exemplo});
  // Three files and several warnings, yet the status is 0: severity "aviso" does not change it.
  EXPECT_EQ(s.estado, 0) << s.erros.toStdString();
  ASSERT_EQ(s.linhas.size(), 3u) << s.bruto.toStdString();
  EXPECT_EQ(s.linhas[0]["findings"], ordered_json::array());
  EXPECT_EQ(s.linhas[0]["records"].size(), 1u);
  EXPECT_EQ(s.linhas[1]["findings"], ordered_json::array({consumidor_final}));
  EXPECT_EQ(s.linhas[2]["findings"],
            ordered_json::array({consumidor_final,
                                 {{"record", 0},
                                  {"code", "data_antiga"},
                                  {"severity", "aviso"},
                                  {"text", "documento com mais de 4 anos: 2019-08-12"}}}));
  // Zero turns the age check off and does not mean zero years: the 2019 document loses its
  // data_antiga finding and keeps the other.
  s = correr({u"--verificar"_qs, u"--idade-maxima=0"_qs, exemplo});
  EXPECT_EQ(s.linhas.at(0)["findings"], ordered_json::array({consumidor_final}));

  const QString cache = dir_.filePath(u"leituras.sqlite"_qs);
  // The first pass fills the cache and the second finds it filled. Both must give the same
  // findings and the same status.
  for (int vez = 0; vez < 2; ++vez) {
    SCOPED_TRACE(vez == 0 ? "lido" : "da cache");
    s = correr({u"--verificar"_qs, u"--cache"_qs, cache, limpa, anulada});
    EXPECT_EQ(s.estado, 1);
    ASSERT_EQ(s.linhas.size(), 2u) << s.bruto.toStdString();
    EXPECT_EQ(s.linhas[1]["findings"], ordered_json::array({{{"record", 1},
                                                             {"code", "documento_anulado"},
                                                             {"severity", "erro"},
                                                             {"text", "documento anulado (estado A)"}}}));
    EXPECT_TRUE(s.erros.isEmpty()) << s.erros.toStdString();
  }
  // Without --verificar the lines are as they always were.
  s = correr({anulada});
  EXPECT_EQ(s.estado, 0);
  EXPECT_FALSE(s.linhas.at(0).contains("findings"));

  // Three wrong uses: an age limit without --verificar, a limit that is not a number, and the
  // option placed last with no value after it.
  for (const QStringList& argumentos : {QStringList{u"--idade-maxima"_qs, u"3"_qs, limpa},
                                        QStringList{u"--verificar"_qs, u"--idade-maxima=tres"_qs, limpa},
                                        QStringList{u"--verificar"_qs, limpa, u"--idade-maxima"_qs}}) {
    SCOPED_TRACE(argumentos.join(u' ').toStdString());
    s = correr(argumentos);
    EXPECT_EQ(s.estado, 2);
    // The PDF named here is readable, but the arguments are refused before any line is written.
    EXPECT_TRUE(s.bruto.isEmpty());
  }
}

TEST_F(CorvinelQr, SoFicheirosRegularesSaoLidosSemEsperar) {
  // A FIFO used to block the reader for ever and /dev/zero to be read without end: now each is a
  // file that cannot be read, said at once.
  const QByteArray fifo = QFile::encodeName(dir_.filePath(u"fifo.pdf"_qs));
  ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
  const QString zero = dir_.filePath(u"zero.pdf"_qs);
  // QFile::link takes the target first and the new link second. The reason expected for a link is
  // that of its target: a device here, a FIFO for ligacao.pdf.
  ASSERT_TRUE(QFile::link(u"/dev/zero"_qs, zero));
  const QString pasta = dir_.filePath(u"pasta.pdf"_qs);
  ASSERT_TRUE(QDir().mkdir(pasta));
  const QString ligacao_fifo = dir_.filePath(u"ligacao.pdf"_qs);
  ASSERT_TRUE(QFile::link(QFile::decodeName(fifo), ligacao_fifo));
  const QStringList nomes = {QFile::decodeName(fifo), zero, pasta, ligacao_fifo};
  // In the same order as nomes: the loop below pairs the two lists by index.
  const char* const motivos[] = {"é um canal (FIFO), não um ficheiro PDF",
                                 "é um dispositivo, não um ficheiro PDF", "é uma pasta, não um ficheiro PDF",
                                 "é um canal (FIFO), não um ficheiro PDF"};
  // The limit is 20 seconds instead of the usual 120, so a reader that blocks on one of these is
  // reported soon.
  const Saida s = correr(QStringList{u"--jobs=2"_qs} + nomes, 20000);
  EXPECT_EQ(s.estado, 1) << s.erros.toStdString();
  ASSERT_EQ(s.linhas.size(), 4u) << s.bruto.toStdString();
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(s.linhas[static_cast<std::size_t>(i)],
              (ordered_json{{"file", nomes[i].toStdString()}, {"error", motivos[i]}}));
}

// What a new user hands the checker by mistake: each says why, on its line and on standard error,
// and the status says that something was not read; a PDF without codes is no failure.
TEST_F(CorvinelQr, FicheiroIlegivelDizPorqueEDaEstado1) {
  const QString sem_codigos = pdf("sem.pdf", {pagina({"https://example.pt/"})});
  const QString fatura =
      pdf("fatura.pdf", {pagina({teste::payload_fiscal(u"598765431"_qs, u"298765430"_qs, u"FT 1/2"_qs,
                                                       u"20240315"_qs, u"9.00"_qs)})});
  // The QFile is destroyed on return, which flushes and closes it, so the bytes are on disk before
  // the command runs.
  const auto escrever = [&](const char* nome, const QByteArray& bytes) {
    const QString caminho = dir_.filePath(QString::fromUtf8(nome));
    QFile f(caminho);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return caminho;
  };
  QFile inteiro(fatura);
  ASSERT_TRUE(inteiro.open(QIODevice::ReadOnly));
  const QByteArray bytes = inteiro.readAll();
  // The order matters: it is the order of the arguments, of the output lines and of the expected
  // errors. Readable files stand at both ends, so the failures in between must not stop the run.
  const struct {
    QString caminho;
    const char* motivo;  // nullptr: read
  } casos[] = {
      {sem_codigos, nullptr},
      {escrever("notas.txt", "Lista de compras\n"), "não é um PDF"},
      {escrever("vazio.pdf", {}), "o ficheiro está vazio"},
      {escrever("cortado.pdf", bytes.left(60)),
       "o PDF está danificado ou incompleto: não tem páginas legíveis"},
      {dir_.filePath(u"falta.pdf"_qs), "o ficheiro não existe"},
      {fatura, nullptr},
  };
  QStringList argumentos;
  for (const auto& c : casos) argumentos << c.caminho;
  const Saida s = correr(argumentos);
  EXPECT_EQ(s.estado, 1);
  ASSERT_EQ(s.linhas.size(), std::size(casos)) << s.bruto.toStdString();
  // Gathers the expected standard error in argument order, with one line for each failed file and
  // none for those that were read.
  std::string erros_esperados;
  for (std::size_t i = 0; i < std::size(casos); ++i) {
    SCOPED_TRACE(casos[i].caminho.toStdString());
    if (!casos[i].motivo) {
      EXPECT_TRUE(s.linhas[i].contains("records"));
      EXPECT_FALSE(s.linhas[i].contains("error"));
      continue;
    }
    EXPECT_EQ(s.linhas[i],
              (ordered_json{{"file", casos[i].caminho.toStdString()}, {"error", casos[i].motivo}}));
    erros_esperados += "corvinel-qr: " + casos[i].caminho.toStdString() + ": " + casos[i].motivo + "\n";
  }
  EXPECT_EQ(s.linhas.back()["records"].size(), 1u);
  // The whole text is compared, so an extra message about a file that was read would fail the
  // test.
  EXPECT_EQ(s.erros.toStdString(), erros_esperados);

  // Every file read, none with codes: nothing failed.
  const Saida so_sem = correr({sem_codigos});
  EXPECT_EQ(so_sem.estado, 0);
  EXPECT_TRUE(so_sem.erros.isEmpty());
}

TEST_F(CorvinelQr, PaginasHostisFalhamDepressaEPoucaMemoria) {
  // A giant page and a page tree claiming 10^8 pages, after a good invoice: each fails naming what,
  // with little memory (the giant page used to take 6.4 GB and crash, the claim 3 GB).
  const QString boa =
      pdf("boa.pdf", {pagina({teste::payload_fiscal(u"598765431"_qs, u"298765430"_qs, u"FT 2024/117"_qs,
                                                    u"20240315"_qs, u"123.00"_qs)})});
  const auto escrever = [&](const char* nome, const QByteArray& bytes) {
    const QString caminho = dir_.filePath(QString::fromUtf8(nome));
    QFile f(caminho);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return caminho;
  };
  // A PDF point is 1/72 inch, so 5600 points at 600 dpi come to 5600 * 600 / 72 = 46666.7,
  // reported as 46667 pixels a side.
  const QString enorme = escrever("enorme.pdf", teste::pdf_paginas({{5600, 5600}}));
  // Page 1 is small and can be drawn, so the error must name page 2. Its 3000 points come to 25000
  // pixels a side: under the 65536 allowed across, but 625 million pixels in all, over the
  // 134217728 allowed.
  const QString grande = escrever("grande.pdf", teste::pdf_paginas({{100, 100}, {3000, 3000}}));
  // The last argument is the number of pages that the tree claims; the file itself holds a single
  // page.
  const QString reclama = escrever("reclama.pdf", teste::pdf_paginas({{100, 100}}, 100'000'000));
  const Saida s = correr({boa, enorme, grande, reclama});
  EXPECT_EQ(s.estado, 1);
  ASSERT_EQ(s.linhas.size(), 4u) << s.bruto.toStdString();
  EXPECT_EQ(s.linhas[0]["records"].size(), 1u);
  const std::string limite = ", more than the reader allows (134217728 pixels, 65536 across))";
  const std::string falha = "o PDF não pôde ser lido até ao fim (";
  EXPECT_EQ(s.linhas[1]["error"],
            falha + "cannot draw page 1: at 600 dpi it would be 46667 x 46667 pixels" + limite);
  EXPECT_EQ(s.linhas[2]["error"],
            falha + "cannot draw page 2: at 600 dpi it would be 25000 x 25000 pixels" + limite);
  EXPECT_EQ(s.linhas[3]["error"],
            falha + "the page tree claims 100000000 pages, more than the 5 objects in the file)");
  // RUSAGE_CHILDREN covers the children already waited for, and its ru_maxrss is the peak of the
  // largest one, not a sum. Runs made by earlier tests in the same process count as well.
  rusage filhos{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &filhos), 0);
  // Linux gives ru_maxrss in kilobytes, so 1536 * 1024 is 1.5 GiB.
  EXPECT_LT(filhos.ru_maxrss, 1536L * 1024) << "KB at the peak of the largest corvinel-qr run";
}

TEST_F(CorvinelQr, UsoErradoDaEstado2ELinhaDeUso) {
  // The a.pdf named here is not created by the test. Status 2, where a file that cannot be read
  // would give 1, shows that the arguments are judged first. The cases cover missing values, a
  // value out of range, a value that is not a number, an unknown option, no file at all, and two
  // options that exclude each other.
  const QStringList casos[] = {{},
                               {u"--jobs"_qs},
                               {u"--jobs"_qs, u"0"_qs, u"a.pdf"_qs},
                               {u"--jobs=dois"_qs, u"a.pdf"_qs},
                               {u"--rapido"_qs, u"a.pdf"_qs},
                               {u"--jobs"_qs, u"2"_qs},
                               {u"a.pdf"_qs, u"--cache"_qs},
                               {u"--cache="_qs, u"a.pdf"_qs},
                               {u"--exaustivo"_qs, u"--cache"_qs, u"c.sqlite"_qs, u"a.pdf"_qs}};
  for (const QStringList& argumentos : casos) {
    SCOPED_TRACE(argumentos.join(u' ').toStdString());
    const Saida s = correr(argumentos);
    EXPECT_EQ(s.estado, 2);
    EXPECT_TRUE(s.bruto.isEmpty());
    // Searched for within the text because a line with the particular reason may come before the
    // usage; two of those reasons are checked below.
    EXPECT_TRUE(
        s.erros.contains("Utilização: corvinel-qr [OPÇÕES] FICHEIRO.pdf...\nVeja corvinel-qr --help.\n"))
        << s.erros.toStdString();
  }
  EXPECT_TRUE(
      correr({u"--rapido"_qs, u"a.pdf"_qs}).erros.startsWith("corvinel-qr: opção desconhecida: --rapido\n"));
  // A cached reading is a fast one: the exhaustive reading, there to compare with it, reads every file.
  EXPECT_TRUE(correr({u"--cache=c.sqlite"_qs, u"--exaustivo"_qs, u"a.pdf"_qs})
                  .erros.startsWith("corvinel-qr: --exaustivo lê sempre tudo e não se usa com --cache\n"));
}

// --help and --version on standard output with status 0; the help fits 80 columns, as a terminal
// and a manual page want it. A full standard output is a failure, said on standard error.
TEST_F(CorvinelQr, AjudaVersaoESaidaCheia) {
  // Runs its own process because correr would try to parse the help text as JSON.
  const auto texto_de = [](const QString& opcao) {
    QProcess p;
    p.start(QStringLiteral(CORVINEL_QR_EXE), {opcao});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << opcao.toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
  };
  const QString ajuda = texto_de(u"--help"_qs);
  for (const char* parte :
       {"Utilização: corvinel-qr", "--jobs N", "--exaustivo", "Exemplos:", "Estados de saída:", "\"error\""})
    EXPECT_TRUE(ajuda.contains(QString::fromUtf8(parte))) << parte;
  // The text has been decoded from UTF-8, so an accented letter counts as one column and not as
  // its two bytes.
  for (const QString& linha : ajuda.split(u'\n')) EXPECT_LE(linha.size(), 80) << linha.toStdString();
  const QString versao = texto_de(u"--version"_qs);
  EXPECT_TRUE(versao.contains(QRegularExpression(u"^corvinel-qr \\d+\\.\\d+\n$"_qs))) << versao.toStdString();

  const QString sem = pdf("sem.pdf", {pagina({"https://example.pt/"})});
  // One run writes result lines and the other the help: both ways of writing must notice that the
  // output failed.
  for (const QStringList& argumentos : {QStringList{sem}, QStringList{u"--help"_qs}}) {
    QProcess p;
    // On Linux every write to /dev/full fails with "no space left on device". The redirection has
    // to be set before start to take effect.
    p.setStandardOutputFile(u"/dev/full"_qs);
    p.start(QStringLiteral(CORVINEL_QR_EXE), argumentos);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1) << argumentos.join(u' ').toStdString();
    EXPECT_EQ(p.readAllStandardError().toStdString(),
              "corvinel-qr: não foi possível escrever na saída padrão: Não há espaço livre no dispositivo\n");
  }
}

}  // namespace
}  // namespace corvinel
