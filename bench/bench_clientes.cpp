// SPDX-License-Identifier: AGPL-3.0-or-later
// How the client registry's load grows with its size: carregar_clientes on a clientes.json of
// 1,000, 10,000, 100,000 and 200,000 clients written by guardar_clientes (median of several runs),
// then one save under the lock at the largest size. Wall-clock and processor time are both
// printed: on a busy machine the second is the one to compare. Usage: bench_clientes [ROUNDS]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "clients/clientes.h"

using namespace corvinel;

namespace {

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rondas = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
  QTemporaryDir pasta;
  const QString caminho = pasta.filePath(QStringLiteral("clientes.json"));

  std::printf("%9s %8s %10s %10s %16s\n", "clientes", "MiB", "carga_ms", "cpu_ms", "cpu_us_por_cliente");
  for (int n : {1000, 10000, 100000, 200000}) {
    ClientRegistry r;
    for (int i = 0; i < n; ++i)
      r.definir(QStringLiteral("Cliente %1 Lda").arg(i),
                ClientEntry::objeto(QStringLiteral("1AbCdEfGhIjKlMnOpQrStUvWxYz%1").arg(i),
                                    QStringLiteral("1ZyXwVuTsRqPoNmLkJiHgFeDcBa%1").arg(i)));
    guardar_clientes(r, caminho);
    std::vector<double> tempos, cpu;
    for (int k = 0; k < rondas; ++k) {
      QElapsedTimer t;
      t.start();
      const std::clock_t c0 = std::clock();
      const ClientRegistry lido = carregar_clientes(caminho);
      cpu.push_back(static_cast<double>(std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC);
      tempos.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
      if (lido.tamanho() != n) {
        std::fprintf(stderr, "read %d clients of %d\n", lido.tamanho(), n);
        return 1;
      }
    }
    const double ms_cpu = mediana(cpu);
    std::printf("%9d %8.1f %10.1f %10.1f %16.2f\n", n,
                static_cast<double>(QFileInfo(caminho).size()) / (1 << 20), mediana(tempos), ms_cpu,
                ms_cpu * 1000.0 / n);
  }

  QElapsedTimer t;
  t.start();
  const std::clock_t c0 = std::clock();
  guardar_alteracoes(caminho, {[](ClientRegistry& c) { c.definir(QStringLiteral("Novo"), ClientEntry()); }});
  std::printf("one save under the lock at 200,000 clients (read, change, write): %.1f ms, cpu %.1f ms\n",
              static_cast<double>(t.nsecsElapsed()) / 1e6,
              static_cast<double>(std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC);
  return 0;
}
