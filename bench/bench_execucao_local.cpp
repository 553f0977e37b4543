// SPDX-License-Identifier: AGPL-3.0-or-later
// The local run on the real main window with scripted dialogs:
//  (a) `so_csv` over one-page invoices, reading ahead (one file per core) against one file at a
//      time: wall time of each and the ratio (best of several rounds);
//  (b) the longest time the event loop went unserved during a `so_csv` and a `mover` run of
//      multi-page PDFs, seen by a 5 ms timer that records the largest gap between its ticks.
//  (c) the cache of readings: `so_csv` then `mover` over the same files, each run's time, against a
//      `mover` of the same files without the cache.
// Usage: bench_execucao_local [FILES_A] [ROUNDS] [FILES_B] [PAGES_B] [--so-cache]   (default 40 3 20 4)
// --so-cache runs only (c), over FILES_B PDFs of PAGES_B pages.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/janela_principal.h"
#include "qr/cache_leituras.h"
#include "qr/scanner.h"
#include "runs/execucao_local.h"
#include "support/desktop_registo.h"
#include "support/dialogos_roteiro.h"
#include "support/fixtures_pdf.h"

using namespace corvinel;

namespace {

std::string carga() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

teste::PaginaFixture pagina(int i, bool com_qr) {
  teste::PaginaFixture p;
  const QString num = QString::number(i + 1);
  p.texto = QStringLiteral("Empresa Exemplo, Lda.  NIF 598765431\nFatura FT 2024/") + num +
            QStringLiteral("\nArtigos diversos, IVA incluido.");
  if (com_qr) {
    teste::CodigoQr c;
    c.dados = teste::payload_fiscal(QStringLiteral("598765431"), QStringLiteral("298765430"),
                                    QStringLiteral("FT 2024/") + num, QStringLiteral("20240315"),
                                    QString::number(100 + i) + QStringLiteral(".00"));
    c.x_mm = 150;
    c.y_mm = 240;
    p.codigos.push_back(c);
  }
  return p;
}

// `n` PDFs of `paginas` pages each in `pasta`; the QR code is on the last page.
std::vector<PdfEntry> criar_pdfs(const QString& pasta, int n, int paginas) {
  QDir().mkpath(pasta);
  std::vector<PdfEntry> r;
  for (int i = 0; i < n; ++i) {
    std::vector<teste::PaginaFixture> ps;
    for (int p = 0; p < paginas; ++p) ps.push_back(pagina(i, p == paginas - 1));
    const QString nome = QStringLiteral("fatura_%1.pdf").arg(i + 1, 3, 10, QLatin1Char('0'));
    const QString caminho = pasta + QLatin1Char('/') + nome;
    teste::escrever_pdf_fixture(caminho, ps);
    r.push_back({caminho, nome, QString::number(QFileInfo(caminho).size())});
  }
  return r;
}

double cpu_fio_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Medida {
  double segundos = 0;
  double maior_intervalo_ms = 0;
  QString onde;         // the status line when the longest gap ended
  double quando_s = 0;  // and how far into the run
  // GUI-thread CPU time spent inside that gap: near the gap itself means work on the GUI thread,
  // near zero means the thread was waiting for a core.
  double cpu_no_intervalo_ms = 0;
  int ticks = 0;
  int leituras_simultaneas = 0;  // most files being read at one moment
  QString resumo;
};

// One run of the action at `posicao` over `entradas`, every one ticked.
// `cache`, when set: the reader goes through it, as the program's does.
Medida correr(const std::vector<PdfEntry>& entradas, int posicao, int em_paralelo, const QString& base,
              const CacheLeituras* cache = nullptr) {
  teste::DialogosRoteiro dialogos;
  teste::DesktopRegisto desktop;
  JanelaPrincipal janela(dialogos, desktop);
  janela.arrancar();
  janela.show();
  janela.definir_pasta_base(base);
  janela.checklist()->load_items(entradas);
  janela.checklist()->select_all(true);
  janela.findChild<QComboBox*>(QStringLiteral("caixa_acao"))->setCurrentIndex(posicao);
  if (posicao == 3) dialogos.respostas_pergunta.push_back(false);  // no rows for files without QR
  dialogos.respostas_pasta.push_back(std::nullopt);                // the register is not copied elsewhere
  // The window is painted before the run starts, as it is when the user presses the button.
  janela.repaint();
  QApplication::processEvents();

  Medida m;
  std::atomic<int> em_curso{0}, maximo{0};
  std::optional<QString> semqr;
  // The program's reader (pages one per core), counting how many files are read at once.
  ContextoLocal ctx{janela,
                    dialogos,
                    desktop,
                    semqr,
                    [&](const QString& c) {
                      const int agora = ++em_curso;
                      int anterior = maximo.load();
                      while (agora > anterior && !maximo.compare_exchange_weak(anterior, agora)) {
                      }
                      auto r = ler_com_cache(cache, c, [](const QString& f) { return decode_qr_fiscais(f); });
                      --em_curso;
                      return r;
                    },
                    em_paralelo};

  QElapsedTimer relogio, desde_tick;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setInterval(5);
  double cpu_tick = cpu_fio_ms();
  QObject::connect(&timer, &QTimer::timeout, [&] {
    const double intervalo = static_cast<double>(desde_tick.nsecsElapsed()) / 1e6;
    const double cpu = cpu_fio_ms();
    if (intervalo > m.maior_intervalo_ms) {
      m.maior_intervalo_ms = intervalo;
      m.onde = janela.estado();
      m.quando_s = static_cast<double>(relogio.nsecsElapsed()) / 1e9;
      m.cpu_no_intervalo_ms = cpu - cpu_tick;
    }
    cpu_tick = cpu;
    desde_tick.restart();
    ++m.ticks;
  });
  timer.start();
  relogio.start();
  desde_tick.start();
  processar_outweb(ctx);
  m.segundos = static_cast<double>(relogio.nsecsElapsed()) / 1e9;
  // The gap up to the end of the run counts too.
  m.maior_intervalo_ms = std::max(m.maior_intervalo_ms, static_cast<double>(desde_tick.nsecsElapsed()) / 1e6);
  timer.stop();
  m.leituras_simultaneas = maximo.load();
  const auto infos = dialogos.do_tipo(QStringLiteral("info"));
  m.resumo = infos.empty() ? QString() : infos.back().texto;
  return m;
}

QString uma_linha(QString s) { return s.replace(QLatin1Char('\n'), QLatin1String(" | ")); }

void com_cache(const QTemporaryDir& dir, int ficheiros, int paginas) {
  std::printf("\n(c) cache of readings, %d PDFs of %d pages (QR on the last)\n", ficheiros, paginas);
  const auto pdfs = criar_pdfs(dir.filePath(QStringLiteral("c")), ficheiros, paginas);
  const auto copia = criar_pdfs(dir.filePath(QStringLiteral("c_sem_cache")), ficheiros, paginas);
  const CacheLeituras cache(dir.filePath(QStringLiteral("leituras.sqlite")));
  const auto base = [&](const char* nome) {
    const QString b = dir.filePath(QString::fromLatin1(nome));
    QDir().mkpath(b + QStringLiteral("/298765430_Cliente"));
    return b;
  };
  const Medida csv = correr(pdfs, 3, 0, QString(), &cache);
  const Medida mover = correr(pdfs, 0, 0, base("base_c"), &cache);
  const Medida sem = correr(copia, 0, 0, base("base_sem_cache"));
  std::printf("    so_csv (cache empty):            %6.2f s  (%.3f s/file)\n", csv.segundos,
              csv.segundos / ficheiros);
  std::printf("    mover after it (cache filled):   %6.2f s  (%.3f s/file)\n", mover.segundos,
              mover.segundos / ficheiros);
  std::printf("    mover of the same files, no cache: %4.2f s  (%.3f s/file)\n", sem.segundos,
              sem.segundos / ficheiros);
  std::printf("    summaries: %s || %s\n", qPrintable(uma_linha(mover.resumo)),
              qPrintable(uma_linha(sem.resumo)));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures show as they come, also through a pipe
  const int ficheiros_a = argc > 1 ? std::atoi(argv[1]) : 40;
  const int rondas = argc > 2 ? std::atoi(argv[2]) : 3;
  const int ficheiros_b = argc > 3 ? std::atoi(argv[3]) : 20;
  const int paginas_b = argc > 4 ? std::atoi(argv[4]) : 4;

  QTemporaryDir dir;
  QDir::setCurrent(dir.path());  // the run writes its register into ./temp
  std::printf("bench_execucao_local  cores=%d  carga=%s\n", QThread::idealThreadCount(), carga().c_str());
  if (argc > 5 && std::string(argv[5]) == "--so-cache") {
    com_cache(dir, ficheiros_b, paginas_b);
    return 0;
  }

  // (a) so_csv, reading ahead against one file at a time.
  const auto faturas = criar_pdfs(dir.filePath(QStringLiteral("a")), ficheiros_a, 1);
  std::vector<double> um, antecipado;
  int simultaneas_um = 0, simultaneas_antecipado = 0;
  QString resumo_a;
  for (int r = 0; r < rondas; ++r) {
    // Alternate the order so that neither side always runs on a warmer cache.
    const bool primeiro_um = r % 2 == 0;
    const Medida x = correr(faturas, 3, primeiro_um ? 1 : 0, QString());
    const Medida y = correr(faturas, 3, primeiro_um ? 0 : 1, QString());
    um.push_back(primeiro_um ? x.segundos : y.segundos);
    antecipado.push_back(primeiro_um ? y.segundos : x.segundos);
    resumo_a = x.resumo;
    simultaneas_um = std::max(simultaneas_um, (primeiro_um ? x : y).leituras_simultaneas);
    simultaneas_antecipado = std::max(simultaneas_antecipado, (primeiro_um ? y : x).leituras_simultaneas);
  }
  std::sort(um.begin(), um.end());
  std::sort(antecipado.begin(), antecipado.end());
  std::printf("\n(a) so_csv, %d one-page invoices, best of %d rounds\n", ficheiros_a, rondas);
  std::printf("    one file at a time (leituras_em_paralelo=1): %7.2f s  (%.3f s/file; worst %.2f s)\n",
              um.front(), um.front() / ficheiros_a, um.back());
  std::printf("    reading ahead      (leituras_em_paralelo=0): %7.2f s  (%.3f s/file; worst %.2f s)\n",
              antecipado.front(), antecipado.front() / ficheiros_a, antecipado.back());
  std::printf("    speed-up: %.2fx   (files read at once: %d one at a time, %d reading ahead)\n",
              um.front() / antecipado.front(), simultaneas_um, simultaneas_antecipado);
  std::printf("    summary: %s\n", qPrintable(uma_linha(resumo_a)));

  // (b) the longest event-loop gap during runs of multi-page PDFs.
  std::printf("\n(b) longest event-loop gap (5 ms timer), %d PDFs of %d pages\n", ficheiros_b, paginas_b);
  const auto multi = criar_pdfs(dir.filePath(QStringLiteral("b")), ficheiros_b, paginas_b);
  const Medida csv = correr(multi, 3, 0, QString());
  std::printf(
      "    so_csv: run %6.2f s, ticks %5d, longest gap %7.1f ms (GUI thread on CPU %.1f ms of it; %.2f s in, "
      "at \"%s\")\n",
      csv.segundos, csv.ticks, csv.maior_intervalo_ms, csv.cpu_no_intervalo_ms, csv.quando_s,
      qPrintable(csv.onde));
  const QString base = dir.filePath(QStringLiteral("base"));
  QDir().mkpath(base + QStringLiteral("/298765430_Cliente"));
  const Medida mover = correr(multi, 0, 0, base);
  std::printf(
      "    mover:  run %6.2f s, ticks %5d, longest gap %7.1f ms (GUI thread on CPU %.1f ms of it; %.2f s in, "
      "at \"%s\")\n",
      mover.segundos, mover.ticks, mover.maior_intervalo_ms, mover.cpu_no_intervalo_ms, mover.quando_s,
      qPrintable(mover.onde));
  std::printf("    summary: %s\n", qPrintable(uma_linha(mover.resumo)));
  com_cache(dir, ficheiros_b, paginas_b);
  return 0;
}
