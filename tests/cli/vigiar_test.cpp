// SPDX-License-Identifier: AGPL-3.0-or-later
// corvinel-arquivar --vigiar as a real process on real folders and on the Drive emulator: the files
// already there filed first, files dropped later filed in batches that are runs like any other
// (their journal undone one batch at a time, their rows added to the month's register), a file
// still being written never taken, a broken one said once, and SIGTERM ending it cleanly.
#include <fcntl.h>
#include <unistd.h>
#include <utime.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <functional>
#include <numeric>

#include "cli/apoio_cli.h"
#include "support/apoio_drive.h"
#include "support/apoio_execucao_drive.h"
#include "support/ficheiros_teste.h"
#include "support/pasta_trabalho.h"

using namespace corvinel;
using namespace corvinel::teste;

namespace {

const Fatura kA{"598765431", "298765430", "FT A/1", "20240315", "123.00"};
const Fatura kA2{"598765431", "298765430", "FT A/2", "20240320", "7.00"};
const Fatura kA3{"598765431", "298765430", "FT A/3", "20240321", "8.00"};

// The watcher running in `pasta`, its output gathered as it comes.
class Vigia {
 public:
  Vigia(const QStringList& argumentos, const QString& pasta, const std::string& raiz_drive = {}) {
    p_.setProgram(programa_arquivar());
    p_.setArguments(QStringList{QStringLiteral("--vigiar"), QStringLiteral("--intervalo"),
                                QStringLiteral("0.2"), QStringLiteral("--estabilidade"),
                                QStringLiteral("0.15"), QStringLiteral("--json")} +
                    argumentos);
    p_.setWorkingDirectory(pasta);
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    if (!raiz_drive.empty()) ambiente.insert(QStringLiteral("CORVINEL_DRIVE_API_ROOT"), qs(raiz_drive));
    p_.setProcessEnvironment(ambiente);
    p_.start();
  }
  ~Vigia() {
    if (p_.state() != QProcess::NotRunning) {
      p_.kill();
      p_.waitForFinished(10'000);
    }
  }
  Vigia(const Vigia&) = delete;
  Vigia& operator=(const Vigia&) = delete;

  // Waits (at most `ms`) until `condicao` holds, reading the output meanwhile.
  bool esperar(const std::function<bool()>& condicao, int ms = 30'000) {
    const QDeadlineTimer limite(ms);
    while (!condicao()) {
      if (limite.hasExpired() || p_.state() == QProcess::NotRunning) return condicao();
      p_.waitForReadyRead(20);
      ler();
    }
    return true;
  }
  // The JSON lines of the files (a "file" member) and of the batches ("summary").
  std::vector<nlohmann::json> ficheiros() const { return com("file"); }
  std::vector<nlohmann::json> lotes() const { return com("summary"); }
  // The files its batches moved, by their summaries.
  int movidos() const {
    int n = 0;
    for (const auto& l : lotes()) n += l["summary"]["movidos"].get<int>();
    return n;
  }
  // SIGTERM, and the exit status once it is over (-1: it did not end within 30 s).
  int terminar() {
    p_.terminate();
    if (!p_.waitForFinished(30'000)) return -1;
    ler();
    return p_.exitStatus() == QProcess::NormalExit ? p_.exitCode() : -1;
  }
  const QByteArray& erros() const { return erros_; }
  const QByteArray& saida() const { return saida_.saida; }
  // What it wrote until now.
  void ler() {
    p_.waitForReadyRead(0);
    saida_.saida += p_.readAllStandardOutput();
    erros_ += p_.readAllStandardError();
  }

 private:
  std::vector<nlohmann::json> com(const char* chave) const {
    std::vector<nlohmann::json> r;
    for (const auto& j : saida_.linhas_json())
      if (j.contains(chave)) r.push_back(j);
    return r;
  }
  QProcess p_;
  SaidaProcesso saida_;
  QByteArray erros_;
};

class VigiarLocal : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir d(pasta.caminho());
    d.mkpath(QStringLiteral("origem"));
    d.mkpath(QStringLiteral("base"));
  }
  QString c(const QString& rel) const { return pasta.caminho(rel); }
  QStringList argumentos() const {
    return {QStringLiteral("--origem"), c(QStringLiteral("origem")), QStringLiteral("--base"),
            c(QStringLiteral("base"))};
  }
  // Written elsewhere and renamed in, as a scanner or a mail client saves.
  void largar(const QString& nome, const std::vector<Fatura>& faturas) {
    escrever(c(QStringLiteral("fora.tmp")), pdf_fatura(faturas, nome));
    ASSERT_TRUE(QFile::rename(c(QStringLiteral("fora.tmp")), c(QStringLiteral("origem/") + nome)));
  }
  // A one-page PDF whose fiscal QR code is invoice "FT A/`n`" of March 2024.
  void numerada(const QString& caminho, int n) {
    escrever_pdf_fixture(caminho, {pagina_com_numero(QStringLiteral("FT A/%1").arg(n))});
  }
  // The invoice numbers of the month's register rows, in order (a number twice shows twice).
  std::vector<int> numeros_no_registo() const {
    std::vector<int> r;
    static const QRegularExpression numero(QStringLiteral(",FT A/(\\d+),"));
    for (const QString& linha : QString::fromUtf8(ler(c(QStringLiteral("temp/298765430_2024_03.csv"))))
                                    .split(QStringLiteral("\r\n")))
      if (const auto m = numero.match(linha); m.hasMatch()) r.push_back(m.captured(1).toInt());
    return r;
  }
  PastaTrabalho pasta;
};

// Each of the numbers 1..n exactly once.
void uma_vez_cada(std::vector<int> numeros, int n) {
  std::sort(numeros.begin(), numeros.end());
  std::vector<int> esperados(static_cast<std::size_t>(n));
  std::iota(esperados.begin(), esperados.end(), 1);
  EXPECT_EQ(numeros, esperados);
}

const QString kMes = QStringLiteral("base/298765430/2024/2024_03/");

// The file already there, then one dropped later: two batches, each a run with its journal and a
// summary line; the month's register holds both batches' rows under one header; SIGTERM ends the
// watcher with status 0; --desfazer-ultima then undoes the second batch only.
TEST_F(VigiarLocal, JaPresentesDepoisNovosUmRegistoEDesfazerOUltimoLote) {
  escrever(c(QStringLiteral("origem/a.pdf")), pdf_fatura({kA}, QStringLiteral("a")));
  Vigia v(argumentos(), pasta.caminho());
  ASSERT_TRUE(v.esperar([&] { return v.lotes().size() == 1; })) << v.erros().toStdString();
  EXPECT_TRUE(QFile::exists(c(kMes + QStringLiteral("598765431_FT_A_1.pdf"))));
  largar(QStringLiteral("c.pdf"), {kA2});
  ASSERT_TRUE(v.esperar([&] { return v.lotes().size() == 2; })) << v.erros().toStdString();
  EXPECT_EQ(v.terminar(), 0) << v.erros().toStdString();

  const auto ficheiros = v.ficheiros();
  ASSERT_EQ(ficheiros.size(), 2u) << v.saida().toStdString();
  EXPECT_EQ(ficheiros[0]["file"], "a.pdf");
  EXPECT_EQ(ficheiros[1]["file"], "c.pdf");
  EXPECT_EQ(ficheiros[1]["outcome"], "movido");
  const auto lotes = v.lotes();
  EXPECT_EQ(lotes[1]["summary"]["movidos"], 1);
  EXPECT_EQ(lotes[1]["summary"]["status"], 0);
  EXPECT_NE(lotes[0]["summary"]["journal"], lotes[1]["summary"]["journal"]);
  EXPECT_TRUE(QFile::exists(c(kMes + QStringLiteral("598765431_FT_A_2.pdf"))));
  EXPECT_TRUE(QDir(c(QStringLiteral("origem"))).isEmpty());

  // One register for the month: the header once, then the first batch's row, then the second's.
  const QByteArray registo = ler(c(QStringLiteral("temp/298765430_2024_03.csv")));
  EXPECT_TRUE(registo.startsWith("\xEF\xBB\xBF"));
  EXPECT_EQ(registo.count("\xEF\xBB\xBF"), 1);
  const QStringList linhas = QString::fromUtf8(registo).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_EQ(linhas.size(), 3) << linhas.join(u'|').toStdString();
  EXPECT_TRUE(linhas[0].startsWith(QStringLiteral("NIF Emissor,NIF Adquirente,")));
  EXPECT_TRUE(linhas[1].contains(QStringLiteral("FT A/1")));
  EXPECT_TRUE(linhas[2].contains(QStringLiteral("FT A/2")));

  const auto desfeito = correr_arquivar({QStringLiteral("--desfazer-ultima")}, pasta.caminho());
  ASSERT_EQ(desfeito.estado, 0) << desfeito.erros.toStdString();
  EXPECT_TRUE(QFile::exists(c(QStringLiteral("origem/c.pdf"))));
  EXPECT_FALSE(QFile::exists(c(kMes + QStringLiteral("598765431_FT_A_2.pdf"))));
  EXPECT_TRUE(QFile::exists(c(kMes + QStringLiteral("598765431_FT_A_1.pdf"))));
  EXPECT_FALSE(QFile::exists(c(QStringLiteral("origem/a.pdf"))));
}

// A PDF written in two halves by a process that keeps it open between them is never taken
// half-way, however long it stays the same; once closed it is filed whole. A broken PDF is said
// once and stays; a hidden or temporary name and a file that is no PDF are left alone.
TEST_F(VigiarLocal, MeioEscritoNuncaLidoAvariadoDitoUmaVezTemporariosIgnorados) {
  Vigia v(argumentos(), pasta.caminho());
  const QByteArray inteiro = pdf_fatura({kA3}, QStringLiteral("lento"));
  const QByteArray caminho = QFile::encodeName(c(QStringLiteral("origem/lento.pdf")));
  const int fd = ::open(caminho.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const qsizetype metade = inteiro.size() / 2;
  ASSERT_EQ(::write(fd, inteiro.constData(), static_cast<size_t>(metade)), metade);
  escrever(c(QStringLiteral("origem/partido.pdf")), QByteArray("%PDF-1.4\nisto não é um PDF inteiro"));
  escrever(c(QStringLiteral("origem/.~lock.x.pdf#")), pdf_fatura({kA}, QStringLiteral("l")));
  escrever(c(QStringLiteral("origem/y.pdf.part")), pdf_fatura({kA}, QStringLiteral("p")));
  escrever(c(QStringLiteral("origem/.escondido.pdf")), pdf_fatura({kA}, QStringLiteral("h")));
  escrever(c(QStringLiteral("origem/notas.txt")), QByteArray("notas"));
  // The broken file is looked at and said; the half-written one, open for writing, waits.
  ASSERT_TRUE(v.esperar([&] { return v.erros().contains("partido.pdf"); })) << v.erros().toStdString();
  QThread::msleep(600);  // four stability delays with the half file unchanged
  v.ler();
  EXPECT_TRUE(v.ficheiros().empty()) << v.saida().toStdString();
  ASSERT_EQ(::write(fd, inteiro.constData() + metade, static_cast<size_t>(inteiro.size() - metade)),
            inteiro.size() - metade);
  ASSERT_EQ(::close(fd), 0);
  ASSERT_TRUE(v.esperar([&] { return v.ficheiros().size() == 1; })) << v.erros().toStdString();
  EXPECT_EQ(v.terminar(), 0);

  EXPECT_EQ(v.ficheiros()[0]["file"], "lento.pdf");
  EXPECT_EQ(ler(c(kMes + QStringLiteral("598765431_FT_A_3.pdf"))), inteiro);
  EXPECT_EQ(QString::fromUtf8(v.erros()).count(QStringLiteral("partido.pdf")), 1) << v.erros().toStdString();
  for (const char* fica : {"partido.pdf", ".~lock.x.pdf#", "y.pdf.part", ".escondido.pdf", "notas.txt"})
    EXPECT_TRUE(QFile::exists(c(QStringLiteral("origem/") + QLatin1String(fica)))) << fica;
}

// SIGTERM while a batch is being filed: the file in hand is finished, the batch's summary says it was
// interrupted, and the rest stays in the origin. The next start files the rest: every file filed
// once, nothing lost, and the month's register holding every row once.
TEST_F(VigiarLocal, SigtermAMeioDoLoteNadaPerdidoEORecomecoAcaba) {
  constexpr int kN = 40;
  for (int i = 1; i <= kN; ++i) numerada(c(QStringLiteral("origem/f%1.pdf").arg(i)), i);
  std::vector<QString> arquivados;
  {
    Vigia v(argumentos(), pasta.caminho());
    ASSERT_TRUE(v.esperar([&] { return !v.ficheiros().empty(); })) << v.erros().toStdString();
    EXPECT_EQ(v.terminar(), 0) << v.erros().toStdString();
    for (const auto& f : v.ficheiros()) arquivados.push_back(QString::fromStdString(f["file"]));
    ASSERT_EQ(v.lotes().size(), 1u) << v.saida().toStdString();
    EXPECT_EQ(v.lotes()[0]["summary"]["interrupted"], true);
    EXPECT_EQ(v.movidos(), static_cast<int>(arquivados.size()));
  }
  ASSERT_LT(arquivados.size(), static_cast<std::size_t>(kN)) << "the batch ended before the stop";
  EXPECT_EQ(QDir(c(QStringLiteral("origem"))).entryList(QDir::Files).size() + arquivados.size(),
            static_cast<std::size_t>(kN));
  const int restantes = kN - static_cast<int>(arquivados.size());
  Vigia v(argumentos(), pasta.caminho());
  ASSERT_TRUE(v.esperar([&] { return v.movidos() == restantes; }, 60'000)) << v.erros().toStdString();
  EXPECT_EQ(v.terminar(), 0);
  for (const auto& f : v.ficheiros()) arquivados.push_back(QString::fromStdString(f["file"]));
  std::vector<int> numeros;
  numeros.reserve(arquivados.size());
  for (const QString& nome : arquivados) numeros.push_back(nome.mid(1, nome.size() - 5).toInt());
  uma_vez_cada(numeros, kN);
  uma_vez_cada(numeros_no_registo(), kN);
  EXPECT_TRUE(QDir(c(QStringLiteral("origem"))).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(QDir(c(kMes)).entryList(QDir::Files).size(), kN);
  for (int i = 1; i <= kN; ++i)
    EXPECT_TRUE(QFile::exists(c(kMes + QStringLiteral("598765431_FT_A_%1.pdf").arg(i)))) << i;
}

// Renamed into the origin: from another folder of the same file system with a modification time
// long past, and from a download's temporary name inside the origin. Both are filed.
TEST_F(VigiarLocal, RenomeadosParaAOrigemSaoArquivados) {
  escrever(c(QStringLiteral("origem/a.pdf")), pdf_fatura({kA}, QStringLiteral("a")));
  Vigia v(argumentos(), pasta.caminho());
  ASSERT_TRUE(v.esperar([&] { return v.lotes().size() == 1; })) << v.erros().toStdString();
  QDir(pasta.caminho()).mkpath(QStringLiteral("digitalizados"));
  const QString antigo = c(QStringLiteral("digitalizados/antigo.pdf"));
  escrever(antigo, pdf_fatura({kA2}, QStringLiteral("antigo")));
  const utimbuf ha_uma_hora{::time(nullptr) - 3600, ::time(nullptr) - 3600};
  ASSERT_EQ(::utime(QFile::encodeName(antigo).constData(), &ha_uma_hora), 0);
  ASSERT_TRUE(QFile::rename(antigo, c(QStringLiteral("origem/antigo.pdf"))));
  escrever(c(QStringLiteral("origem/descarga.pdf.crdownload")), pdf_fatura({kA3}, QStringLiteral("d")));
  ASSERT_TRUE(QFile::rename(c(QStringLiteral("origem/descarga.pdf.crdownload")),
                            c(QStringLiteral("origem/descarga.pdf"))));
  ASSERT_TRUE(v.esperar([&] { return v.movidos() == 3; })) << v.erros().toStdString();
  EXPECT_EQ(v.terminar(), 0);
  EXPECT_EQ(v.ficheiros().size(), 3u) << v.saida().toStdString();
  EXPECT_TRUE(QFile::exists(c(kMes + QStringLiteral("598765431_FT_A_2.pdf"))));
  EXPECT_TRUE(QFile::exists(c(kMes + QStringLiteral("598765431_FT_A_3.pdf"))));
  EXPECT_TRUE(QDir(c(QStringLiteral("origem"))).entryList(QDir::Files).isEmpty());
}

// 200 PDFs renamed in at once, while it watches: each filed once, in as many batches as it takes,
// the register holding each row once.
TEST_F(VigiarLocal, DuzentosDeUmaVezArquivadosUmaVezCada) {
  constexpr int kN = 200;
  escrever(c(QStringLiteral("origem/a.pdf")), pdf_fatura({kA}, QStringLiteral("a")));
  QDir(pasta.caminho()).mkpath(QStringLiteral("lote"));
  for (int i = 1; i <= kN; ++i) numerada(c(QStringLiteral("lote/f%1.pdf").arg(i)), i + 1);
  Vigia v(argumentos(), pasta.caminho());
  ASSERT_TRUE(v.esperar([&] { return v.lotes().size() == 1; })) << v.erros().toStdString();
  for (int i = 1; i <= kN; ++i)
    ASSERT_TRUE(
        QFile::rename(c(QStringLiteral("lote/f%1.pdf").arg(i)), c(QStringLiteral("origem/f%1.pdf").arg(i))));
  ASSERT_TRUE(v.esperar([&] { return v.movidos() == kN + 1; }, 120'000)) << v.erros().toStdString();
  EXPECT_EQ(v.terminar(), 0);
  std::vector<int> numeros;
  for (const auto& f : v.ficheiros()) {
    const QString nome = QString::fromStdString(f["file"]);
    numeros.push_back(nome == QStringLiteral("a.pdf") ? 1 : nome.mid(1, nome.size() - 5).toInt() + 1);
  }
  uma_vez_cada(numeros, kN + 1);
  uma_vez_cada(numeros_no_registo(), kN + 1);
  EXPECT_TRUE(QDir(c(QStringLiteral("origem"))).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(QDir(c(kMes)).entryList(QDir::Files).size(), kN + 1);
}

// The base folder gone while it watches (a disk pulled): said once however many intervals pass,
// the file left in the origin; back, it is said once and the file is filed.
TEST_F(VigiarLocal, BaseDesaparecidaDitaUmaVezEArquivaQuandoVolta) {
  escrever(c(QStringLiteral("origem/a.pdf")), pdf_fatura({kA}, QStringLiteral("a")));
  Vigia v(argumentos(), pasta.caminho());
  ASSERT_TRUE(v.esperar([&] { return v.lotes().size() == 1; })) << v.erros().toStdString();
  ASSERT_TRUE(QDir().rename(c(QStringLiteral("base")), c(QStringLiteral("base_fora"))));
  largar(QStringLiteral("c.pdf"), {kA2});
  ASSERT_TRUE(v.esperar([&] { return v.erros().contains("pasta base"); })) << v.erros().toStdString();
  QThread::msleep(1000);  // five intervals
  v.ler();
  EXPECT_EQ(QString::fromUtf8(v.erros()).count(QStringLiteral("pasta base")), 1) << v.erros().toStdString();
  EXPECT_TRUE(QFile::exists(c(QStringLiteral("origem/c.pdf"))));
  EXPECT_EQ(v.lotes().size(), 1u) << v.saida().toStdString();
  ASSERT_TRUE(QDir().rename(c(QStringLiteral("base_fora")), c(QStringLiteral("base"))));
  ASSERT_TRUE(v.esperar([&] { return v.lotes().size() == 2; })) << v.erros().toStdString();
  EXPECT_EQ(v.terminar(), 0);
  EXPECT_EQ(QString::fromUtf8(v.erros()).count(QStringLiteral("voltou a estar acessível")), 1)
      << v.erros().toStdString();
  EXPECT_TRUE(QFile::exists(c(kMes + QStringLiteral("598765431_FT_A_2.pdf"))));
  EXPECT_FALSE(QFile::exists(c(QStringLiteral("origem/c.pdf"))));
}

// What a watcher cannot do is a usage error, before anything is watched.
TEST_F(VigiarLocal, AcoesSemArquivoSaoErroDeUtilizacao) {
  const struct {
    QStringList mais;
    const char* mensagem;
  } casos[] = {
      {{QStringLiteral("--acao"), QStringLiteral("so_csv")}, "não com so_csv"},
      {{QStringLiteral("--acao"), QStringLiteral("guardar_local"), QStringLiteral("--guardar-pdfs"),
        QStringLiteral(".")},
       "não com guardar_local"},
      {{QStringLiteral("--intervalo"), QStringLiteral("0")}, "--intervalo espera um número de segundos"},
      {{QStringLiteral("--ficheiro"), QStringLiteral("a.pdf")}, "--ficheiro não se usa com --vigiar"},
  };
  for (const auto& caso : casos) {
    const auto r =
        correr_arquivar(QStringList{QStringLiteral("--vigiar")} + argumentos() + caso.mais, pasta.caminho());
    EXPECT_EQ(r.estado, 2) << caso.mensagem;
    EXPECT_TRUE(r.erros.contains(caso.mensagem)) << r.erros.toStdString();
    EXPECT_TRUE(r.saida.isEmpty());
  }
  const auto sem = correr_arquivar(
      argumentos() + QStringList{QStringLiteral("--intervalo"), QStringLiteral("1")}, pasta.caminho());
  EXPECT_EQ(sem.estado, 2);
  EXPECT_TRUE(sem.erros.contains("--intervalo só se usa com --vigiar")) << sem.erros.toStdString();
}

// ---------------------------------------------------------------------------------------------
// Drive.

class VigiarDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    escrever_credenciais(emulador, pasta.caminho());
    emulador.registar_cliente(kClienteId, kClienteSegredo);
    emulador.adicionar_pasta("Cliente", "root", "1Cliente");
    emulador.adicionar_pasta("Origem", "1Cliente", "1Origem");
    emulador.adicionar_pasta("Base", "1Cliente", "1Base");
    emulador.adicionar_ficheiro("a.pdf", "1Origem", pdf_fatura({kA}, QStringLiteral("a")).toStdString(),
                                kMimePdf, "1FichA");
    escrever_token(emulador, pasta.caminho());
  }
  void carregar(const char* nome, const Fatura& f, const char* id) {
    emulador.adicionar_ficheiro(nome, "1Origem", pdf_fatura({f}, QString::fromLatin1(nome)).toStdString(),
                                kMimePdf, id);
  }
  std::unique_ptr<Vigia> vigiar() {
    return std::make_unique<Vigia>(QStringList{QStringLiteral("--origem"), QStringLiteral("1Origem"),
                                               QStringLiteral("--base"), QStringLiteral("1Base")},
                                   pasta.caminho(), emulador.raiz());
  }
  // The items of the origin whose name is the register's.
  std::vector<ItemEmulado> registos() const {
    std::vector<ItemEmulado> r;
    for (const auto& i : emulador.filhos("1Origem"))
      if (i.nome == "298765430_2024_03.csv") r.push_back(i);
    return r;
  }
  bool no_mes(const std::string& id) const {
    const auto arvore = arvore_drive(emulador);
    return std::any_of(arvore.begin(), arvore.end(), [&](const auto& item) {
      return item.first.find("Cliente/Base/298765430/2024/2024_03/") == 0 &&
             item.first.find("#" + id) != std::string::npos;
    });
  }
  EmuladorDrive emulador;
  PastaTrabalho pasta;
};

// The file already there, then one uploaded while it watches: both filed, the register uploaded
// once and then given the second batch's row in the same file. A file uploaded then put in the bin
// is not filed. Stopped and started again, it files what arrived meanwhile and nothing twice; when
// Drive no longer takes its token, it lists the folder instead.
TEST_F(VigiarDrive, NovosFicheirosRegistoNoMesmoFicheiroEReinicioPeloToken) {
  auto v = vigiar();
  ASSERT_TRUE(v->esperar([&] { return v->lotes().size() == 1; })) << v->erros().toStdString();
  EXPECT_TRUE(no_mes("1FichA"));
  ASSERT_EQ(registos().size(), 1u);
  const std::string id_registo = registos()[0].id;
  carregar("c.pdf", kA2, "1FichC");
  carregar("lixo.pdf", kA3, "1FichL");
  emulador.por_no_lixo("1FichL");
  ASSERT_TRUE(v->esperar([&] { return v->lotes().size() == 2; })) << v->erros().toStdString();
  EXPECT_EQ(v->terminar(), 0) << v->erros().toStdString();
  EXPECT_TRUE(no_mes("1FichC"));
  EXPECT_FALSE(no_mes("1FichL"));
  ASSERT_EQ(registos().size(), 1u);
  EXPECT_EQ(registos()[0].id, id_registo);
  const QString csv = QString::fromStdString(*registos()[0].conteudo);
  EXPECT_EQ(csv.count(QStringLiteral("\r\n")), 3) << csv.toStdString();
  EXPECT_TRUE(csv.contains(QStringLiteral("FT A/1")) && csv.contains(QStringLiteral("FT A/2")));
  ASSERT_EQ(v->ficheiros().size(), 2u) << v->saida().toStdString();

  // Uploaded while no watcher ran: filed by the next one, and nothing filed before comes again.
  carregar("d.pdf", kA3, "1FichD");
  v = vigiar();
  ASSERT_TRUE(v->esperar([&] { return v->lotes().size() == 1; })) << v->erros().toStdString();
  EXPECT_EQ(v->terminar(), 0);
  ASSERT_EQ(v->ficheiros().size(), 1u) << v->saida().toStdString();
  EXPECT_EQ(v->ficheiros()[0]["file"], "d.pdf");
  EXPECT_TRUE(no_mes("1FichD"));

  // A token Drive has forgotten: one line, and the folder listed in full.
  emulador.expirar_tokens_mudancas();
  carregar("e.pdf", {"598765431", "298765430", "FT A/4", "20240322", "9.00"}, "1FichE");
  v = vigiar();
  ASSERT_TRUE(v->esperar([&] { return v->lotes().size() == 1; })) << v->erros().toStdString();
  EXPECT_EQ(v->terminar(), 0);
  EXPECT_TRUE(v->erros().contains("já não aceita o ponto de leitura")) << v->erros().toStdString();
  EXPECT_TRUE(no_mes("1FichE"));
  EXPECT_EQ(v->ficheiros().size(), 1u) << v->saida().toStdString();
}

// Drive out of reach for a while: said once, tried again, and the file filed once it answers.
TEST_F(VigiarDrive, DriveInalcancavelDitoUmaVezETentadoDeNovo) {
  auto v = vigiar();
  ASSERT_TRUE(v->esperar([&] { return v->lotes().size() == 1; })) << v->erros().toStdString();
  emulador.falhar_se([](const PedidoRegistado& p) { return p.caminho == "/drive/v3/changes"; }, 503, 3);
  carregar("c.pdf", kA2, "1FichC");
  ASSERT_TRUE(v->esperar([&] { return v->lotes().size() == 2; })) << v->erros().toStdString();
  EXPECT_EQ(v->terminar(), 0);
  EXPECT_TRUE(no_mes("1FichC"));
  const QString erros = QString::fromUtf8(v->erros());
  EXPECT_EQ(erros.count(QStringLiteral("o Google Drive não respondeu")), 1) << erros.toStdString();
  EXPECT_EQ(erros.count(QStringLiteral("voltou a responder")), 1) << erros.toStdString();
}

}  // namespace
