// SPDX-License-Identifier: AGPL-3.0-or-later
// corvinel-arquivar --desfazer / --desfazer-ultima as a real process: what it prints, plain and
// --json, and its exit statuses, over journals of real steps (local and on the Drive emulator).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <memory>

#include "apoio_cli.h"
#include "cli/opcoes.h"
#include "common/ficheiros.h"
#include "common/pasta_temp.h"
#include "diario/desfazer.h"
#include "diario/diario.h"
#include "drive/operacoes.h"
#include "support/apoio_drive.h"
#include "support/ficheiros_teste.h"
#include "support/instantaneo_pasta.h"
#include "support/lixo_teste.h"
#include "support/operacao_teste.h"

namespace corvinel::teste {
namespace {

// Runs the archiver's undo as a separate process over journals built in this process, then
// compares exit status, printed text and the files left on disk or in the Drive emulator. Each
// journal is made by announcing a step, doing the real rename or move and recording it as done, so
// the undo has true file states to reverse. Status 0 goes with a complete undo, 1 with a step that
// could not be undone, and 2 with a request refused before any file is touched. A further test
// races two undo processes on the journals' lock, and the last one checks option parsing
// in-process.
QString texto(const QByteArray& b) { return QString::fromUtf8(b); }

// Gives each test its own working folder with two small files in origem and an empty base. The
// steps are journaled only when a test calls executar(), so a test can also start with no journal
// at all, or build a different one.
class DesfazerCli : public ::testing::Test {
 protected:
  LixoTeste lixo;
  PastaTrabalho pasta;
  QString c(const QString& r = {}) const { return pasta.caminho(r); }

  // A local run of two steps, journaled as the engine does: a move into the base, a rename.
  void SetUp() override {
    ASSERT_TRUE(QDir().mkpath(c("origem")));
    ASSERT_TRUE(QDir().mkpath(c("base")));
    escrever(c("origem/a.pdf"), "%PDF- a");
    escrever(c("origem/b.pdf"), "%PDF- b");
  }

  // Returns the path of the finished journal. The Diario belongs to the local aberto and is gone
  // when this returns, which matters because an undo refuses a run whose journal is still held, as
  // Estado2SemNadaTocado shows.
  QString executar() {
    Execucao e;
    e.acao = QStringLiteral("mover");
    e.origem = c("origem");
    e.base = c("base");
    auto aberto = Diario::criar(*pasta_diarios(), e);
    EXPECT_TRUE(aberto.diario);
    Diario& d = *aberto.diario;
    const Operacao mover = op(TipoOperacao::movido, c("origem"), "a.pdf", c("base"), "A.pdf");
    // Announce, act, then record: the sequence number given by anunciar ties the later feita to
    // this step. The move is step 1 and the rename step 2, numbers the tests expect in the undo's
    // output.
    const int s1 = d.anunciar(mover).seq;
    // The file helpers and the journal calls return something that is true on failure, so
    // EXPECT_FALSE here means the step succeeded.
    EXPECT_FALSE(mover_ficheiro(c("origem/a.pdf"), c("base/A.pdf")));
    EXPECT_FALSE(d.feita(s1, mover));
    const Operacao renomear = op(TipoOperacao::renomeado, c("origem"), "b.pdf", c("origem"), "B.pdf");
    const int s2 = d.anunciar(renomear).seq;
    EXPECT_FALSE(renomear_sem_substituir(c("origem/b.pdf"), c("origem/B.pdf")));
    EXPECT_FALSE(d.feita(s2, renomear));
    EXPECT_FALSE(d.terminar(false));
    return d.caminho();
  }
};

TEST_F(DesfazerCli, DesfazerUltimaEDepoisODesfazer) {
  // The temp folder is left out because runs and undos both write journals under it; with it
  // included, the snapshots could not match even after a perfect undo.
  const auto antes = teste::instantaneo(c(), {QStringLiteral("temp")});
  const QString diario = executar();
  const auto depois = teste::instantaneo(c(), {QStringLiteral("temp")});

  const auto r = correr_arquivar({QStringLiteral("--desfazer-ultima"), QStringLiteral("--json")}, c());
  EXPECT_EQ(r.estado, 0) << r.erros.toStdString();
  const auto linhas = r.linhas_json();
  // One JSON line for each of the two steps, then the summary. Steps come newest first, so
  // linhas[0] is step 2, the rename, and linhas[1] is step 1, the move.
  ASSERT_EQ(linhas.size(), 3u) << r.saida.toStdString();
  EXPECT_EQ(linhas[0]["step"], 2);
  EXPECT_EQ(linhas[0]["kind"], "renomeado");
  EXPECT_EQ(linhas[0]["outcome"], "desfeito");
  // The description reads in the direction of the undo: from the name the run gave, B.pdf, back to
  // b.pdf.
  EXPECT_EQ(linhas[0]["description"], QString(c("origem/B.pdf") + " → " + c("origem/b.pdf")).toStdString());
  EXPECT_EQ(linhas[1]["step"], 1);
  EXPECT_EQ(linhas[2]["summary"]["journal"], diario.toStdString());
  EXPECT_EQ(linhas[2]["summary"]["desfeitos"], 2);
  EXPECT_EQ(linhas[2]["summary"]["nao_desfeitos"], 0);
  EXPECT_EQ(linhas[2]["summary"]["status"], 0);
  EXPECT_EQ(teste::instantaneo(c(), {QStringLiteral("temp")}), antes);

  // Nothing further back to undo: an undo's journal is no run to undo next, and a run is not
  // undone twice.
  const auto nada = correr_arquivar({QStringLiteral("--desfazer-ultima")}, c());
  EXPECT_EQ(nada.estado, 2);
  EXPECT_EQ(texto(nada.erros),
            QStringLiteral("corvinel-arquivar: não há nenhuma execução por desfazer em %1\n")
                .arg(c("temp/execucoes")));
  // Taken from the first undo's summary. It is needed twice: the refusal below must name it, and
  // it is then passed to --desfazer itself.
  const QString desfazer = qs(linhas[2]["summary"]["undo_journal"].get<std::string>());
  const auto duas_vezes = correr_arquivar({QStringLiteral("--desfazer"), diario}, c());
  EXPECT_EQ(duas_vezes.estado, 2);
  EXPECT_EQ(
      texto(duas_vezes.erros),
      QStringLiteral("corvinel-arquivar: a execução do diário %1 já foi desfeita (diário do desfazer: %2)\n")
          .arg(diario, desfazer));
  EXPECT_EQ(teste::instantaneo(c(), {QStringLiteral("temp")}), antes);

  // The undo's journal named, the undo is undone: the run's result again; from another folder,
  // with --pasta.
  const auto de_novo = correr_arquivar(
      {QStringLiteral("--pasta"), c(), QStringLiteral("--desfazer"), desfazer}, QDir::tempPath());
  EXPECT_EQ(de_novo.estado, 0) << de_novo.erros.toStdString();
  const QString s = texto(de_novo.saida);
  // The undo restored b.pdf first and a.pdf second, so reversing the undo begins with a.pdf: its
  // move into the base is printed as 1 of 2.
  EXPECT_TRUE(s.contains(QStringLiteral("[1/2] desfeito: %1 → %2\n").arg(c("origem/a.pdf"), c("base/A.pdf"))))
      << s.toStdString();
  EXPECT_TRUE(s.contains(QStringLiteral("Desfeitos: 2 · Nada a fazer: 0 · Não desfeitos: 0\n")))
      << s.toStdString();
  EXPECT_EQ(teste::instantaneo(c(), {QStringLiteral("temp")}), depois);
}

TEST_F(DesfazerCli, PassoPorDesfazerDaEstado1) {
  const QString diario = executar();
  // Changes the moved file's bytes after the run, so its undo must be refused in order not to
  // carry the user's edit away.
  escrever(c("base/A.pdf"), "%PDF- a, anotado");
  const auto r = correr_arquivar({QStringLiteral("--desfazer"), diario}, c());
  EXPECT_EQ(r.estado, 1);
  const QString s = texto(r.saida);
  // The move was the run's first step and is therefore the second to be undone, hence 2/2. The
  // rename, handled before it, still succeeds, which gives one undone, one not undone and status
  // 1.
  EXPECT_TRUE(
      s.contains(QStringLiteral("[2/2] não desfeito: %1 → %2 (o ficheiro foi alterado depois da execução)\n")
                     .arg(c("base/A.pdf"), c("origem/a.pdf"))))
      << s.toStdString();
  EXPECT_TRUE(s.contains(QStringLiteral("Desfeitos: 1 · Nada a fazer: 0 · Não desfeitos: 1\n")));
  EXPECT_EQ(ler(c("base/A.pdf")), "%PDF- a, anotado");
  EXPECT_EQ(ler(c("origem/b.pdf")), "%PDF- b");
}

TEST_F(DesfazerCli, Estado2SemNadaTocado) {
  const auto vazio = correr_arquivar({QStringLiteral("--desfazer-ultima")}, c());
  EXPECT_EQ(vazio.estado, 2);
  EXPECT_EQ(texto(vazio.erros),
            QStringLiteral("corvinel-arquivar: não há nenhuma execução por desfazer em %1\n")
                .arg(c("temp/execucoes")));

  QDir().mkpath(c("temp/execucoes"));
  // A JSON object cut off before its closing brace, so the line cannot be parsed as a journal
  // header.
  escrever(c("temp/execucoes/estragado.jsonl"), "{\"linha\":\"execucao\"\n");
  const auto estragado =
      correr_arquivar({QStringLiteral("--desfazer"), QStringLiteral("temp/execucoes/estragado.jsonl")}, c());
  EXPECT_EQ(estragado.estado, 2);
  // The journal was named by a path relative to the process's working folder, while the message
  // shows it in full.
  EXPECT_EQ(texto(estragado.erros), QStringLiteral("corvinel-arquivar: %1 não é um diário de execução\n")
                                        .arg(c("temp/execucoes/estragado.jsonl")));

  // A run still going holds its journal.
  Execucao e;
  e.acao = QStringLiteral("mover");
  e.origem = c();
  // Kept in scope until the process has ended, so the journal is still held when the undo looks at
  // it. The damaged file from above is still in the folder and must not hide this run.
  auto vivo = Diario::criar(*pasta_diarios(), e);
  ASSERT_TRUE(vivo.diario);
  const auto em_curso = correr_arquivar({QStringLiteral("--desfazer-ultima")}, c());
  EXPECT_EQ(em_curso.estado, 2);
  EXPECT_EQ(texto(em_curso.erros),
            QStringLiteral("corvinel-arquivar: a execução do diário %1 ainda está a decorrer\n")
                .arg(vivo.diario->caminho()));
  EXPECT_TRUE(em_curso.saida.isEmpty());
}

TEST_F(DesfazerCli, DiarioDoDriveComAAutorizacaoGuardada) {
  EmuladorDrive emulador;
  escrever_credenciais(emulador, c());
  escrever_token(emulador, c());
  const std::string origem = emulador.adicionar_pasta("Entrada");
  const std::string base = emulador.adicionar_pasta("Arquivo");
  const std::string a = emulador.adicionar_ficheiro("a.pdf", origem, "%PDF- a");
  DriveService servico = servico_para(emulador);
  Execucao e;
  e.acao = QStringLiteral("mover");
  e.lugar = Lugar::drive;
  e.origem = qs(origem);
  e.base = qs(base);
  QString diario;
  {
    auto aberto = Diario::criar(*pasta_diarios(), e);
    ASSERT_TRUE(aberto.diario);
    Operacao o = op(TipoOperacao::movido, qs(origem), "a.pdf", qs(base), "A.pdf");
    // The Drive calls address the item by id, not by path, so the journaled step has to carry it.
    o.id = qs(a);
    const int seq = aberto.diario->anunciar(o).seq;
    // Two Drive calls, a rename and a change of folder, make up one journaled step. The undo has
    // to reverse both, which is why the name and the parent are checked separately below.
    renomear_no_drive(servico, o.id, o.nome_para);
    mover_no_drive(servico, o.id, qs(base));
    ASSERT_FALSE(aberto.diario->feita(seq, o));
    diario = aberto.diario->caminho();
  }
  const auto r = correr_arquivar({QStringLiteral("--desfazer-ultima"), QStringLiteral("--nao-interativo")},
                                 c(), emulador.raiz());
  EXPECT_EQ(r.estado, 0) << r.erros.toStdString() << r.saida.toStdString();
  EXPECT_EQ(emulador.item(a)->nome, "a.pdf");
  EXPECT_EQ(emulador.item(a)->pais, std::vector<std::string>{origem});
  EXPECT_TRUE(texto(r.saida).contains(QStringLiteral("[1/1] desfeito: A.pdf → a.pdf\n")))
      << r.saida.toStdString();
}

// The processes waiting for the lock of the file at `caminho` (flock), as /proc/locks lists them.
int a_esperar(const QString& caminho) {
  struct stat st {};
  // A lock file that does not exist yet has nobody waiting on it.
  if (::stat(QFile::encodeName(caminho).constData(), &st) != 0) return 0;
  // The colon before and the space after make the whole inode number match: ":123 " is not found
  // in an entry for inode 1234. Waiting entries are told from held ones by their "->".
  const QByteArray inode = ':' + QByteArray::number(static_cast<qulonglong>(st.st_ino)) + ' ';
  int n = 0;
  for (const QByteArray& l : ler(QStringLiteral("/proc/locks")).split('\n'))
    if (l.contains("->") && l.contains(inode)) ++n;
  return n;
}

// Two undos started at one instant on one working folder: one undoes the newest run, the other
// finds it undone since it started and says so (status 2), instead of undoing that undo or a run
// further back. Both wait on the journals' lock and are let go at once, twenty times.
TEST(DesfazerAoMesmoTempo, UmDesfazOOutroDizQueJaFoiDesfeita) {
  LixoTeste lixo;
  for (int volta = 0; volta < 20; ++volta) {
    SCOPED_TRACE(volta);
    PastaTrabalho pasta;
    ASSERT_TRUE(QDir().mkpath(pasta.caminho("origem")));
    const QString origem = pasta.caminho("origem");
    // An older run renamed a.pdf, the newest renamed b.pdf.
    for (const char* nome : {"a", "b"}) {
      escrever(origem + QStringLiteral("/%1.pdf").arg(QLatin1String(nome)), "%PDF- x");
      Execucao e;
      e.acao = QStringLiteral("renomear");
      e.origem = origem;
      // Start times of 60 and 30 seconds ago put the two runs in a definite order, although they
      // are created back to back.
      e.inicio = QDateTime::currentDateTime().addSecs(nome[0] == 'a' ? -60 : -30);
      auto aberto = Diario::criar(*pasta_diarios(), e);
      ASSERT_TRUE(aberto.diario);
      // toUpper changes the extension too, so a.pdf becomes A.PDF, the spelling checked at the
      // end.
      const QString de = QStringLiteral("%1.pdf").arg(QLatin1String(nome)), para = de.toUpper();
      passo(*aberto.diario, op(TipoOperacao::renomeado, origem, de, origem, para),
            [&](Operacao&) { return renomear_sem_substituir(origem + u'/' + de, origem + u'/' + para); });
      ASSERT_FALSE(aberto.diario->terminar(false));
    }
    const QString trinco = caminho_pasta_diarios() + QStringLiteral("/.trinco");
    // Taken before either process starts, so that neither can get ahead. The unique_ptr lets the
    // lock be released at a chosen moment with reset().
    auto segura = std::make_unique<TrincoDiarios>(caminho_pasta_diarios());
    ASSERT_FALSE(segura->erro());
    QProcess p[2];
    for (QProcess& um : p) {
      um.setProgram(programa_arquivar());
      um.setArguments({QStringLiteral("--desfazer-ultima")});
      um.setWorkingDirectory(pasta.caminho());
      um.start();
      ASSERT_TRUE(um.waitForStarted(10'000));
    }
    // A started process has not necessarily reached the lock, so the loop polls until both are
    // queued. It can also end by running out of time, hence the assertion after it.
    QDeadlineTimer prazo(30'000);
    while (a_esperar(trinco) < 2 && !prazo.hasExpired()) QThread::msleep(5);
    ASSERT_EQ(a_esperar(trinco), 2);
    segura.reset();  // both let go at once
    std::vector<int> estados;
    for (QProcess& um : p) {
      ASSERT_TRUE(um.waitForFinished(30'000));
      estados.push_back(um.exitCode());
      if (um.exitCode() == 2) {
        // Status 2 is also what an empty journal folder gives, so the text is needed to prove the
        // loser saw the other undo.
        EXPECT_TRUE(QString::fromUtf8(um.readAllStandardError()).contains(QStringLiteral("já foi desfeita")));
      }
    }
    // Either process may win the lock; sorting makes the comparison independent of which one did.
    std::sort(estados.begin(), estados.end());
    EXPECT_EQ(estados, (std::vector<int>{0, 2}));
    // Had the loser gone on to the older run, this would be a.pdf again; had it undone the other's
    // undo, B.PDF would be back.
    EXPECT_TRUE(QFileInfo::exists(origem + QStringLiteral("/A.PDF")));  // the older run stands
    EXPECT_TRUE(QFileInfo::exists(origem + QStringLiteral("/b.pdf")));  // the newest is undone, once
    EXPECT_FALSE(QFileInfo::exists(origem + QStringLiteral("/B.PDF")));
  }
}

TEST(OpcoesDesfazer, PedidoEErrosDeUso) {
  // Hides the file-reading ler within this test. The parser expects the program name as its first
  // argument, so it is added here.
  auto ler = [](QStringList a) {
    a.prepend(QStringLiteral("corvinel-arquivar"));
    return cli::ler_opcoes(a);
  };
  const auto d = ler({QStringLiteral("--desfazer"), QStringLiteral("x.jsonl"), QStringLiteral("--json")});
  ASSERT_TRUE(std::holds_alternative<cli::PedidoDesfazer>(d));
  EXPECT_EQ(std::get<cli::PedidoDesfazer>(d).diario, QStringLiteral("x.jsonl"));
  EXPECT_TRUE(std::get<cli::PedidoDesfazer>(d).json);
  const auto u = ler({QStringLiteral("--desfazer-ultima"), QStringLiteral("--pasta"), QStringLiteral("p")});
  ASSERT_TRUE(std::holds_alternative<cli::PedidoDesfazer>(u));
  // No journal value is how the request says "the newest run".
  EXPECT_FALSE(std::get<cli::PedidoDesfazer>(u).diario.has_value());
  EXPECT_EQ(std::get<cli::PedidoDesfazer>(u).pasta, QStringLiteral("p"));

  // Each row pairs arguments with the exact message expected. The last row shows that an empty
  // journal name is a usage error and not a request for the newest run.
  const std::pair<QStringList, QString> erros[] = {
      {{"--desfazer", "x", "--desfazer-ultima"}, "use só uma de --desfazer ou --desfazer-ultima"},
      {{"--desfazer-ultima", "--cliente", "Oficina"}, "--cliente não se usa ao desfazer"},
      {{"--desfazer-ultima", "--acao", "copiar"}, "--acao não se usa ao desfazer"},
      {{"--desfazer", ""}, "--desfazer está vazia: indique o diário"},
  };
  for (const auto& [args, mensagem] : erros) {
    const auto r = ler(args);
    // Asserted before std::get, which throws if the variant holds another alternative.
    ASSERT_TRUE(std::holds_alternative<cli::ErroUso>(r)) << args.join(u' ').toStdString();
    EXPECT_EQ(std::get<cli::ErroUso>(r).mensagem, mensagem);
  }
}

}  // namespace
}  // namespace corvinel::teste
