// corvinel-qr: prints the fiscal records of each PDF given, one JSON line per file, in the order
// given; lets an office check a batch without touching it.
#include <unistd.h>

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qr/cache_leituras.h"
#include "qr/scanner.h"

namespace {

using nlohmann::ordered_json;

constexpr const char* uso = "usage: corvinel-qr [--jobs N] [--cache FILE] FILE.pdf...";

int sair_com_uso(const std::string& problema) {
  if (!problema.empty()) std::cerr << "corvinel-qr: " << problema << '\n';
  std::cerr << uso << '\n';
  return 2;
}

std::optional<int> ler_inteiro_positivo(const std::string& s) {
  if (s.empty() || s.size() > 6 ||
      !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int n = std::stoi(s);
  if (n < 1) return std::nullopt;
  return n;
}

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

struct Resultado {
  bool pronto = false;
  bool falhou = false;
  std::string linha;
};

std::string ler_ficheiro(const std::string& argumento, int paginas_em_paralelo,
                         const corvinel::CacheLeituras* cache, bool& falhou) {
  ordered_json j;
  j["file"] = utf8(QString::fromLocal8Bit(argumento.c_str()));
  try {
    ordered_json registos = ordered_json::array();
    const auto ler = [paginas_em_paralelo](const QString& c) {
      return corvinel::decode_qr_fiscais(c, paginas_em_paralelo);
    };
    for (const corvinel::FiscalFields& f :
         corvinel::ler_com_cache(cache, QString::fromLocal8Bit(argumento.c_str()), ler)) {
      registos.push_back({{"nif_emissor", utf8(f.nif_emissor)},
                          {"nif_adq", utf8(f.nif_adq)},
                          {"tipo_num", utf8(f.tipo_num)},
                          {"data", utf8(f.data)},
                          {"valor_total", utf8(f.valor_total)}});
    }
    j["records"] = std::move(registos);
    falhou = false;
  } catch (const std::exception& e) {
    j["error"] = e.what();
    falhou = true;
  }
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// ZBar allocates a fresh 35 MB work image for every page it scans, and on these virtual machines
// faulting that in 4 KB pages costs a third of the scan. glibc backs large allocations with huge
// pages only when told through GLIBC_TUNABLES, which it reads at start-up: so start once more with
// it set. Without a usable /proc/self/exe the program simply goes on as it is.
void reiniciar_com_paginas_enormes(char** argv) {
  const char* atual = std::getenv("GLIBC_TUNABLES");
  const std::string antes = atual ? atual : "";
  if (antes.find("glibc.malloc.hugetlb") != std::string::npos) return;
  const std::string novo = antes.empty() ? "glibc.malloc.hugetlb=1" : antes + ":glibc.malloc.hugetlb=1";
  if (setenv("GLIBC_TUNABLES", novo.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Still here: exec failed; carry on without huge pages.
}

}  // namespace

// Only a failed allocation or thread start can throw here, and ending the program is the answer to both.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  reiniciar_com_paginas_enormes(argv);
  int trabalhos = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::string> ficheiros;
  std::optional<std::string> caminho_cache;
  bool so_ficheiros = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (so_ficheiros || a.empty() || a[0] != '-' || a == "-") {
      ficheiros.push_back(a);
    } else if (a == "--") {
      so_ficheiros = true;
    } else if (a == "--help" || a == "-h") {
      std::cout << uso << '\n';
      return 0;
    } else if (a == "--jobs" || a.rfind("--jobs=", 0) == 0) {
      std::string valor;
      if (a == "--jobs") {
        if (i + 1 >= argc) return sair_com_uso("--jobs needs a number");
        valor = argv[++i];
      } else {
        valor = a.substr(7);
      }
      const auto n = ler_inteiro_positivo(valor);
      if (!n) return sair_com_uso("--jobs needs a whole number of 1 or more, not '" + valor + "'");
      trabalhos = *n;
    } else if (a == "--cache" || a.rfind("--cache=", 0) == 0) {
      if (a == "--cache" && i + 1 >= argc) return sair_com_uso("--cache needs a file");
      caminho_cache = a == "--cache" ? argv[++i] : a.substr(8);
      if (caminho_cache->empty()) return sair_com_uso("--cache needs a file");
    } else {
      return sair_com_uso("unknown option " + a);
    }
  }
  if (ficheiros.empty()) return sair_com_uso("no file given");
  // Qt's SQLite driver is a plug-in, which Qt loads only for an application object.
  std::optional<QCoreApplication> aplicacao;
  std::optional<corvinel::CacheLeituras> cache;
  if (caminho_cache) {
    aplicacao.emplace(argc, argv);
    cache.emplace(QString::fromLocal8Bit(caminho_cache->c_str()));
  }

  // Several files: one file per worker, its pages read on that worker's thread. Fewer files than
  // workers: the spare threads read pages of the same file.
  const int leitores = std::min<int>(trabalhos, static_cast<int>(ficheiros.size()));
  const int paginas_em_paralelo = std::max(1, trabalhos / leitores);

  std::vector<Resultado> resultados(ficheiros.size());
  std::mutex m;
  std::condition_variable mudou;
  std::atomic<std::size_t> proximo{0};
  const auto trabalhar = [&] {
    for (std::size_t i; (i = proximo++) < ficheiros.size();) {
      bool falhou = false;
      std::string linha = ler_ficheiro(ficheiros[i], paginas_em_paralelo, cache ? &*cache : nullptr, falhou);
      {
        std::lock_guard<std::mutex> l(m);
        resultados[i] = {true, falhou, std::move(linha)};
      }
      mudou.notify_one();
    }
  };
  std::vector<std::jthread> fios;
  fios.reserve(static_cast<std::size_t>(leitores));
  for (int i = 0; i < leitores; ++i) fios.emplace_back(trabalhar);

  // Lines come out in the order the files were given, each as soon as it and those before it are read.
  int estado = 0;
  for (std::size_t i = 0; i < ficheiros.size(); ++i) {
    std::unique_lock<std::mutex> l(m);
    mudou.wait(l, [&] { return resultados[i].pronto; });
    std::fwrite(resultados[i].linha.data(), 1, resultados[i].linha.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (resultados[i].falhou) estado = 1;
  }
  return estado;
}
