// SPDX-License-Identifier: AGPL-3.0-or-later
// The local folder watcher with real files: written slowly in chunks by another thread or process,
// renamed in, two hundred at once, broken, hidden and temporary; with inotify and with rescans
// only (a share that delivers no events). Intervals are milliseconds, from the watcher's options.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <map>
#include <thread>

#include "common/caminhos.h"
#include "support/ficheiros_teste.h"
#include "vigia/pdf_vigia.h"
#include "vigia/vigia_local.h"

namespace corvinel::teste {
namespace {

using std::chrono::milliseconds;

// Chunks come sixteen times faster than this, so that a busy machine does not make a pause look like an end.
constexpr milliseconds kEstabilidade{400};
constexpr milliseconds kEntreBocados{25};
constexpr int kEsperaMaximaMs = 30'000;

class VigiaLocalTeste : public ::testing::TestWithParam<bool> {
 protected:
  QTemporaryDir raiz;
  QString pasta = raiz.filePath("Entradas");
  QString fora = raiz.filePath("Fora");
  // With inotify, rescans so rare that only the events can find what arrives.
  OpcoesVigiaLocal opcoes{GetParam() ? milliseconds(std::chrono::minutes(10)) : milliseconds(250),
                          kEstabilidade, GetParam(), true};
  std::unique_ptr<VigiaLocal> vigia;
  // Each file handed out, with its bytes as they were at that moment (what a run would read).
  std::vector<std::pair<QString, QByteArray>> entregues;
  std::vector<std::pair<QString, QString>> avariados;
  int inacessivel = 0, acessivel = 0;

  void SetUp() override {
    ASSERT_TRUE(QDir().mkpath(pasta));
    ASSERT_TRUE(QDir().mkpath(fora));
  }
  void iniciar() {
    vigia = std::make_unique<VigiaLocal>(pasta, opcoes);
    QObject::connect(vigia.get(), &VigiaLocal::prontos, [this](const QStringList& caminhos) {
      for (const QString& c : caminhos) entregues.emplace_back(QDir(pasta).relativeFilePath(c), ler(c));
    });
    QObject::connect(vigia.get(), &VigiaLocal::avariado, [this](const QString& c, const QString& motivo) {
      avariados.emplace_back(QDir(pasta).relativeFilePath(c), motivo);
    });
    QObject::connect(vigia.get(), &VigiaLocal::pasta_inacessivel, [this] { ++inacessivel; });
    QObject::connect(vigia.get(), &VigiaLocal::pasta_acessivel, [this] { ++acessivel; });
    vigia->iniciar();
  }
  QString em(const QString& nome) const { return QDir(pasta).filePath(nome); }
  std::vector<QString> nomes_entregues() const {
    std::vector<QString> r;
    for (const auto& [n, bytes] : entregues) r.push_back(n);
    return r;
  }
  // Long enough for a rescan (of those that run) and a few stability delays to pass: what was to
  // come has come.
  void deixar_passar() {
    QTest::qWait(
        static_cast<int>(std::min<long long>(opcoes.intervalo.count(), 1000) + 3 * kEstabilidade.count()));
  }
};

// Appends `pdf` to `caminho` in `pedacos` writes `intervalo` apart, from a thread of its own:
// reopened for each chunk (no writer to be seen between them), or held open throughout with one
// long pause in the middle (only the open descriptor tells that it is not done).
void escrever_aos_bocados(const QString& caminho, const QByteArray& pdf, int pedacos, milliseconds intervalo,
                          bool aberto, milliseconds pausa, std::atomic<bool>& acabou) {
  const QByteArray nome = caminho_nativo(caminho);
  int fd = -1;
  const qsizetype passo = (pdf.size() + pedacos - 1) / pedacos;
  for (int i = 0; i < pedacos; ++i) {
    if (fd < 0) fd = ::open(nome.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const QByteArray bocado = pdf.mid(i * passo, passo);
    if (::write(fd, bocado.constData(), static_cast<size_t>(bocado.size())) != bocado.size()) ADD_FAILURE();
    if (!aberto) {
      ::close(fd);
      fd = -1;
    }
    std::this_thread::sleep_for(i == pedacos / 2 ? pausa : intervalo);
  }
  if (fd >= 0) ::close(fd);
  acabou = true;
}

// Never read before its last byte: each file is handed out once, whole, after its writer is done.
TEST_P(VigiaLocalTeste, EscritoAosBocadosEntregueUmaVezInteiro) {
  iniciar();
  struct Escritor {
    const char* nome;
    bool aberto;
    milliseconds pausa;
  };
  // Chunks come faster than the stability delay; the pause of the one held open lasts three delays.
  const std::vector<Escritor> escritores = {{"reaberto.pdf", false, kEntreBocados},
                                            {"aberto.pdf", true, 3 * kEstabilidade}};
  std::vector<std::thread> fios;
  std::vector<std::unique_ptr<std::atomic<bool>>> acabaram;
  std::map<QString, QByteArray> esperado;
  for (const Escritor& e : escritores) {
    const QByteArray pdf = pdf_de_tamanho(96, static_cast<std::uint32_t>(fios.size() + 7));
    esperado[e.nome] = pdf;
    acabaram.push_back(std::make_unique<std::atomic<bool>>(false));
    fios.emplace_back(escrever_aos_bocados, em(e.nome), pdf, 24, kEntreBocados, e.aberto, e.pausa,
                      std::ref(*acabaram.back()));
  }
  // Until a writer is done, nothing of its file may be handed out.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (std::size_t i = 0; i < escritores.size(); ++i) {
          if (*acabaram[i]) continue;
          for (const auto& [n, bytes] : entregues) EXPECT_NE(n, escritores[i].nome) << "handed out half-way";
        }
        return entregues.size() == escritores.size();
      },
      kEsperaMaximaMs));
  for (std::thread& f : fios) f.join();
  for (const auto& [n, bytes] : entregues) EXPECT_EQ(bytes, esperado.at(n)) << n.toStdString();
  deixar_passar();
  EXPECT_EQ(entregues.size(), escritores.size());  // once each
  EXPECT_TRUE(avariados.empty());
}

// The same by another process: a shell appending chunks, and one holding the file open across a
// pause (its descriptor is seen in /proc).
TEST_P(VigiaLocalTeste, EscritoPorOutroProcesso) {
  const QByteArray pdf = pdf_de_tamanho(64, 3);
  QStringList partes;
  for (int i = 0; i < 8; ++i) {
    partes << QDir(fora).filePath(QString("parte%1").arg(i));
    escrever(partes.back(), pdf.mid(i * pdf.size() / 8, (i + 1) * pdf.size() / 8 - i * pdf.size() / 8));
  }
  iniciar();
  QProcess reaberto, aberto;
  reaberto.start("sh", QStringList{"-c", "d=\"$1\"; shift; for p; do cat \"$p\" >>\"$d\"; sleep 0.025; done",
                                   "sh", em("reaberto.pdf")} +
                           partes);
  aberto.start("sh", QStringList{"-c",
                                 "d=\"$1\"; shift; exec 3>>\"$d\"; cat \"$1\" \"$2\" \"$3\" >&3; sleep 1.2; "
                                 "shift 3; cat \"$@\" >&3",
                                 "sh", em("aberto.pdf")} +
                         partes);
  ASSERT_TRUE(QTest::qWaitFor([&] { return entregues.size() == 2; }, kEsperaMaximaMs));
  // What a run would have read at that moment: every byte.
  for (const auto& [n, bytes] : entregues) EXPECT_EQ(bytes, pdf) << n.toStdString();
  for (QProcess* p : {&reaberto, &aberto})
    ASSERT_TRUE(p->state() == QProcess::NotRunning || p->waitForFinished(kEsperaMaximaMs));
  EXPECT_EQ(reaberto.exitCode(), 0);
  EXPECT_EQ(aberto.exitCode(), 0);
  deixar_passar();
  EXPECT_EQ(entregues.size(), 2u);
  EXPECT_TRUE(avariados.empty());
}

// Written under a temporary name and renamed when done, as browsers do, or moved in whole from
// another folder: handed out once, under the final name.
TEST_P(VigiaLocalTeste, RenomeadoOuMovidoParaDentro) {
  iniciar();
  escrever(em("descarga.pdf.crdownload"), pdf_de_tamanho(8, 1));
  escrever(QDir(fora).filePath("digitalizado.pdf"), pdf_de_tamanho(8, 2));
  QTest::qWait(static_cast<int>(2 * kEstabilidade.count()));
  EXPECT_TRUE(entregues.empty());
  ASSERT_TRUE(QFile::rename(em("descarga.pdf.crdownload"), em("descarga.pdf")));
  ASSERT_TRUE(QFile::rename(QDir(fora).filePath("digitalizado.pdf"), em("digitalizado.pdf")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return entregues.size() == 2; }, kEsperaMaximaMs));
  deixar_passar();
  std::vector<QString> nomes = nomes_entregues();
  std::sort(nomes.begin(), nomes.end());
  EXPECT_EQ(nomes, (std::vector<QString>{"descarga.pdf", "digitalizado.pdf"}));
}

// Two hundred dropped at once: each handed out once, in few batches; then nothing waits, and no
// timer runs but the rescan.
TEST_P(VigiaLocalTeste, DuzentosDeUmaVez) {
  iniciar();
  int lotes = 0;
  QObject::connect(vigia.get(), &VigiaLocal::prontos, [&] { ++lotes; });
  const QByteArray pdf = pdf_de_tamanho(4);
  for (int i = 0; i < 200; ++i) escrever(em(QString("fatura_%1.pdf").arg(i, 3, 10, QChar('0'))), pdf);
  ASSERT_TRUE(QTest::qWaitFor([&] { return entregues.size() >= 200; }, kEsperaMaximaMs));
  deixar_passar();
  std::vector<QString> nomes = nomes_entregues();
  std::sort(nomes.begin(), nomes.end());
  EXPECT_EQ(std::unique(nomes.begin(), nomes.end()), nomes.end());
  EXPECT_EQ(nomes.size(), 200u);
  EXPECT_LE(lotes, 20);
  EXPECT_EQ(vigia->entradas(), 200u);
  EXPECT_EQ(vigia->pendentes(), 0u);
  EXPECT_FALSE(vigia->a_espera());
}

// Files already there when the watch starts are handed out first.
TEST_P(VigiaLocalTeste, OsQueJaLaEstavamPrimeiro) {
  escrever(em("antiga.pdf"), pdf_de_tamanho(4));
  iniciar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return entregues.size() == 1; }, kEsperaMaximaMs));
  EXPECT_EQ(nomes_entregues(), std::vector<QString>{"antiga.pdf"});
}

// A broken file is reported once and left alone until it changes; a file cut short too. Hidden,
// temporary and non-PDF names are never looked at.
TEST_P(VigiaLocalTeste, AvariadoUmaVezIgnoradosNunca) {
  iniciar();
  const QByteArray pdf = pdf_de_tamanho(16);
  escrever(em("mau.pdf"), "isto não é um PDF");
  escrever(em("cortado.pdf"), pdf.left(pdf.size() / 2));
  for (const char* n : {"notas.txt", ".oculto.pdf", "~$fatura.pdf", ".~lock.fatura.pdf#", "fatura.pdf.part",
                        "fatura.tmp", "fatura.pdf.crdownload"})
    escrever(em(n), pdf);
  ASSERT_TRUE(QTest::qWaitFor([&] { return avariados.size() == 2; }, kEsperaMaximaMs));
  deixar_passar();
  deixar_passar();
  std::map<QString, QString> motivos(avariados.begin(), avariados.end());
  EXPECT_EQ(avariados.size(), 2u);  // once each
  EXPECT_EQ(motivos["mau.pdf"], "não é um PDF");
  EXPECT_FALSE(motivos["cortado.pdf"].isEmpty());
  EXPECT_TRUE(entregues.empty());
  EXPECT_EQ(vigia->entradas(), 2u);

  escrever(em("mau.pdf"), pdf);  // mended
  ASSERT_TRUE(QTest::qWaitFor([&] { return entregues.size() == 1; }, kEsperaMaximaMs));
  EXPECT_EQ(nomes_entregues(), std::vector<QString>{"mau.pdf"});
  EXPECT_EQ(avariados.size(), 2u);
}

// Renamed inside the folder after it was handed out (as the rename action does): the same file,
// not handed out again. Given new content, or given back, it is.
TEST_P(VigiaLocalTeste, RenomeadoLaDentroNaoVoltaMudadoOuDevolvidoSim) {
  escrever(em("a.pdf"), pdf_de_tamanho(4, 1));
  iniciar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return entregues.size() == 1; }, kEsperaMaximaMs));
  ASSERT_TRUE(QFile::rename(em("a.pdf"), em("123456789_2024-05_FT 1.pdf")));
  deixar_passar();
  EXPECT_EQ(entregues.size(), 1u);
  // Renamed by a link to the new name before the old one goes, as on file systems where a rename
  // cannot refuse to replace.
  ASSERT_EQ(::link(caminho_nativo(em("123456789_2024-05_FT 1.pdf")).constData(),
                   caminho_nativo(em("123456789_2024-05_FT 1 (2).pdf")).constData()),
            0);
  QTest::qWait(static_cast<int>(kEstabilidade.count() / 2));
  ASSERT_EQ(::unlink(caminho_nativo(em("123456789_2024-05_FT 1.pdf")).constData()), 0);
  deixar_passar();
  EXPECT_EQ(entregues.size(), 1u);
  ASSERT_TRUE(QFile::rename(em("123456789_2024-05_FT 1 (2).pdf"), em("123456789_2024-05_FT 1.pdf")));
  escrever(em("123456789_2024-05_FT 1.pdf"), pdf_de_tamanho(4, 2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return entregues.size() == 2; }, kEsperaMaximaMs));
  EXPECT_EQ(entregues[1].first, "123456789_2024-05_FT 1.pdf");
  vigia->devolver({em("123456789_2024-05_FT 1.pdf")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return entregues.size() == 3; }, kEsperaMaximaMs));
  deixar_passar();
  EXPECT_EQ(entregues.size(), 3u);
}

// What leaves the folder is forgotten: memory follows the folder, not the history.
TEST_P(VigiaLocalTeste, OQueSaiEEsquecido) {
  iniciar();
  const QByteArray pdf = pdf_de_tamanho(2);
  for (int ronda = 0; ronda < 3; ++ronda) {
    for (int i = 0; i < 100; ++i) escrever(em(QString("r%1_%2.pdf").arg(ronda).arg(i)), pdf);
    ASSERT_TRUE(QTest::qWaitFor([&] { return entregues.size() == 100u * (ronda + 1); }, kEsperaMaximaMs));
    for (int i = 0; i < 100; ++i)
      ASSERT_TRUE(QFile::rename(em(QString("r%1_%2.pdf").arg(ronda).arg(i)),
                                QDir(fora).filePath(QString("r%1_%2.pdf").arg(ronda).arg(i))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vigia->entradas() == 0; }, kEsperaMaximaMs));
  }
  EXPECT_EQ(entregues.size(), 300u);
}

// A folder that goes (a share unmounted) is said once; when it is back, the watch goes on.
TEST_P(VigiaLocalTeste, PastaQueVaiEVolta) {
  opcoes.intervalo = milliseconds(250);  // only a rescan finds the folder back
  iniciar();
  ASSERT_TRUE(QDir(pasta).removeRecursively());
  ASSERT_TRUE(QTest::qWaitFor([&] { return inacessivel == 1; }, kEsperaMaximaMs));
  deixar_passar();
  EXPECT_EQ(inacessivel, 1);
  ASSERT_TRUE(QDir().mkpath(pasta));
  escrever(em("voltou.pdf"), pdf_de_tamanho(4));
  ASSERT_TRUE(QTest::qWaitFor([&] { return entregues.size() == 1; }, kEsperaMaximaMs));
  EXPECT_EQ(acessivel, 1);
  // Watched on: the next file comes too.
  escrever(em("depois.pdf"), pdf_de_tamanho(4, 9));
  ASSERT_TRUE(QTest::qWaitFor([&] { return entregues.size() == 2; }, kEsperaMaximaMs));
}

INSTANTIATE_TEST_SUITE_P(Vigia, VigiaLocalTeste, ::testing::Values(true, false),
                         [](const auto& i) { return i.param ? "inotify" : "so_reexames"; });

}  // namespace
}  // namespace corvinel::teste
