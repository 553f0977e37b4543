// SPDX-License-Identifier: AGPL-3.0-or-later
// The local folder watcher alone (no filing): for FILES PDFs dropped one by one, each written in
// four chunks and closed, the time from a file's last byte to its being handed out (median and
// 95th percentile, the stability delay included); the cost of one look at /proc for writers; and
// the watcher's processor time while idle for IDLE seconds over a folder of 1,000 files already
// handed out, with the default rescan interval (30 s).
// Usage: bench_vigia_local [FILES] [STABILITY_MS] [IDLE_S]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "vigia/completude.h"
#include "vigia/pdf_vigia.h"
#include "vigia/vigia_local.h"

using namespace corvinel;
using Relogio = std::chrono::steady_clock;

namespace {

double cpu_ms() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

double percentil(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void escrever(const QString& caminho, const QByteArray& dados, int pedacos) {
  const int fd =
      ::open(QFile::encodeName(caminho).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const qsizetype passo = (dados.size() + pedacos - 1) / pedacos;
  for (int i = 0; i < pedacos; ++i) {
    const QByteArray b = dados.mid(i * passo, passo);
    if (::write(fd, b.constData(), static_cast<size_t>(b.size())) != b.size()) std::abort();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int ficheiros = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 100;
  const int estabilidade_ms = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 5000;
  const int ocioso_s = argc > 3 ? std::max(1, QByteArray(argv[3]).toInt()) : 60;
  QTemporaryDir raiz;
  const QString pasta = raiz.filePath(QStringLiteral("Entradas"));
  QDir().mkpath(pasta);
  const QByteArray pdf = teste::pdf_de_tamanho(200);

  // 1. Last byte to handed out, files dropped one by one (a new one every 150 ms).
  std::mutex m;
  std::map<QString, Relogio::time_point> ultimo_byte;
  std::vector<double> latencias;
  {
    OpcoesVigiaLocal opcoes;
    opcoes.estabilidade = std::chrono::milliseconds(estabilidade_ms);
    VigiaLocal vigia(pasta, opcoes);
    QObject::connect(&vigia, &VigiaLocal::prontos, [&](const QStringList& caminhos) {
      const auto agora = Relogio::now();
      std::lock_guard l(m);
      for (const QString& c : caminhos)
        latencias.push_back(std::chrono::duration<double, std::milli>(agora - ultimo_byte.at(c)).count());
    });
    vigia.iniciar();
    std::thread escritor([&] {
      for (int i = 0; i < ficheiros; ++i) {
        const QString c = QDir(pasta).filePath(QStringLiteral("fatura_%1.pdf").arg(i));
        escrever(c, pdf, 4);
        {
          std::lock_guard l(m);
          ultimo_byte[c] = Relogio::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
      }
    });
    QElapsedTimer limite;
    limite.start();
    while (limite.elapsed() < 600'000) {
      QTest::qWait(50);
      std::lock_guard l(m);
      if (static_cast<int>(latencias.size()) >= ficheiros) break;
    }
    escritor.join();
  }
  std::printf(
      "ficheiros %d, estabilidade %d ms: ultimo byte -> entregue mediana %.0f ms, p95 %.0f ms, maximo %.0f "
      "ms\n",
      ficheiros, estabilidade_ms, percentil(latencias, 0.5), percentil(latencias, 0.95),
      percentil(latencias, 1.0));

  // 2. One look at /proc for writers of one file.
  struct stat st {};
  ::stat(QFile::encodeName(QDir(pasta).filePath(QStringLiteral("fatura_0.pdf"))).constData(), &st);
  std::vector<double> procura;
  for (int i = 0; i < 20; ++i) {
    const auto t0 = Relogio::now();
    (void)abertos_para_escrita({{st.st_dev, st.st_ino}});
    procura.push_back(std::chrono::duration<double, std::milli>(Relogio::now() - t0).count());
  }
  int processos = 0;
  for (const QString& n : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs))
    if (n.front().isDigit()) ++processos;
  std::printf("procura de escritores em /proc (%d processos): mediana %.2f ms\n", processos,
              percentil(procura, 0.5));

  // 3. Idle over 1,000 files already handed out.
  for (int i = ficheiros; i < 1000; ++i)
    QFile::copy(QDir(pasta).filePath(QStringLiteral("fatura_0.pdf")),
                QDir(pasta).filePath(QStringLiteral("copia_%1.pdf").arg(i)));
  {
    VigiaLocal vigia(pasta, OpcoesVigiaLocal{});
    std::size_t entregues = 0;
    QObject::connect(&vigia, &VigiaLocal::prontos, [&](const QStringList& c) { entregues += c.size(); });
    vigia.iniciar();
    while (entregues < static_cast<std::size_t>(std::max(ficheiros, 1000))) QTest::qWait(100);
    // A plain event loop, so that only the watcher's own wake-ups count.
    const double antes = cpu_ms();
    QEventLoop ciclo;
    QTimer::singleShot(ocioso_s * 1000, &ciclo, &QEventLoop::quit);
    ciclo.exec();
    std::printf("ocioso %d s sobre %zu ficheiros (reexame a cada 30 s): %.1f ms de processador\n", ocioso_s,
                entregues, cpu_ms() - antes);
  }
  return 0;
}
