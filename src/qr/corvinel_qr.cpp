// SPDX-License-Identifier: AGPL-3.0-or-later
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

#include "common/linha_comando.h"
#include "qr/cache_leituras.h"
#include "qr/documentos_json.h"
#include "qr/legibilidade.h"
#include "qr/scanner.h"
#include "verificacao/constatacoes_json.h"

namespace {

using nlohmann::ordered_json;

constexpr const char* uso = "Utilização: corvinel-qr [OPÇÕES] FICHEIRO.pdf...";

constexpr const char* ajuda = R"(Utilização: corvinel-qr [OPÇÕES] FICHEIRO.pdf...

Lê os códigos QR fiscais (AT) de cada PDF indicado e escreve, por ficheiro e
pela ordem dada, uma linha JSON com os seus registos. Não altera nenhum
ficheiro: serve para verificar um lote antes de o arquivar.

Opções:
  --jobs N       lê até N ficheiros (ou páginas do mesmo ficheiro) ao mesmo
                 tempo; predefinição: um por núcleo do processador
  --cache FICHEIRO
                 guarda as leituras em FICHEIRO e não volta a ler um PDF com
                 os mesmos bytes (sem esta opção, lê sempre tudo)
  --verificar    verifica cada registo (NIFs, estado, ATCUD, identificação,
                 totais, data) e junta à linha o que encontrar, em "findings"
  --idade-maxima ANOS
                 com --verificar, avisa dos documentos com mais de ANOS anos
                 (0: não avisa); predefinição: 4
  --exaustivo    lê todas as páginas a 600 dpi, sem a passagem rápida a
                 200 dpi: mais lento, os mesmos registos (serve para comparar);
                 não se usa com --cache
  -h, --help     mostra esta ajuda e termina
  --version      mostra a versão e termina
  --             o que se segue são ficheiros, mesmo que comecem por "-"

Cada linha da saída:
  {"file": "a.pdf", "records": [{"nif_emissor": "...", "nif_adq": "...",
    "tipo_num": "...", "data": "AAAA-MM-DD", "valor_total": "..."}]}
  Um PDF que se lê mas não tem código QR fiscal tem "records": [].
  Com --verificar, a linha leva também "findings", um por constatação, com
  o índice do registo em "records" (0 é o primeiro):
  "findings": [{"record": 0, "code": "data_futura", "severity": "erro",
    "text": "data do documento no futuro: 2030-01-01"}]
  Os códigos estão descritos no manual (man corvinel-qr) e no README.
  Um ficheiro que não se consegue ler tem "error" com o motivo, em vez de
  "records", e o motivo também vai para a saída de erros:
  {"file": "b.pdf", "error": "o ficheiro não existe"}

Exemplos:
  corvinel-qr fatura.pdf
  corvinel-qr --jobs 2 entrada/*.pdf > registos.jsonl

Estados de saída:
  0  todos os ficheiros foram lidos (com ou sem códigos QR fiscais)
  1  algum ficheiro não pôde ser lido, a saída não pôde ser escrita, ou (com
     --verificar) algum documento tem uma constatação de gravidade "erro"
  2  utilização errada: opção desconhecida, --jobs inválido, nenhum ficheiro
)";

int sair_com_uso(const std::string& problema) {
  if (!problema.empty()) std::cerr << "corvinel-qr: " << problema << '\n';
  std::cerr << uso << "\nVeja corvinel-qr --help.\n";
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
  std::string linha;
  std::string erro;          // empty: read
  bool erro_fiscal = false;  // a document with a finding of severity "erro"
};

// The file's JSON line; `erro` gets why it could not be read (empty when it was). With `regras`,
// the records' findings too, and `erro_fiscal` whether one is an `erro`.
std::string ler_ficheiro(const std::string& argumento, int paginas_em_paralelo, corvinel::ModoLeitura modo,
                         const corvinel::CacheLeituras* cache,
                         const std::optional<corvinel::RegrasVerificacao>& regras, std::string& erro,
                         bool& erro_fiscal) {
  const QString caminho = QString::fromLocal8Bit(argumento.c_str());
  ordered_json j;
  j["file"] = utf8(caminho);
  try {
    const auto ler = [paginas_em_paralelo, modo](const QString& c) {
      return corvinel::decode_qr_fiscais(c, paginas_em_paralelo, modo);
    };
    const std::vector<corvinel::FiscalFields> documentos = corvinel::ler_com_cache(cache, caminho, ler);
    // The reader gives no records for a file that does not open as a document: ask why.
    if (documentos.empty())
      if (const auto motivo = corvinel::motivo_pdf_ilegivel(caminho)) erro = utf8(*motivo);
    if (erro.empty()) {
      j["records"] = corvinel::documentos_json(documentos);
      if (regras) j["findings"] = corvinel::constatacoes_json(documentos, *regras, erro_fiscal);
    }
  } catch (const std::exception& e) {
    erro = utf8(corvinel::motivo_falha_leitura(e.what()));
  }
  if (!erro.empty()) j["error"] = erro;
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// One line on standard output; false when it could not be written.
bool escrever_linha(const std::string& linha) {
  const bool escrito = std::fwrite(linha.data(), 1, linha.size(), stdout) == linha.size() &&
                       std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
  return escrito;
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

// Help or version on standard output, status 0; 1 when it could not be written.
int responder(const std::string& texto) {
  if (const auto erro = corvinel::escrever_e_fechar_saida(QString::fromStdString(texto))) {
    std::cerr << "corvinel-qr: " << utf8(*erro) << '\n';
    return 1;
  }
  return 0;
}

// What the command line asks for.
struct Opcoes {
  int trabalhos = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::string> ficheiros;
  std::optional<std::string> caminho_cache;
  std::optional<corvinel::RegrasVerificacao> regras;
  std::optional<int> idade_maxima;
  corvinel::ModoLeitura modo = corvinel::ModoLeitura::rapida;
};

// The options that only go together, once all are read.
std::optional<int> verificar_opcoes(Opcoes& o) {
  if (o.ficheiros.empty()) return sair_com_uso("indique pelo menos um ficheiro PDF");
  if (o.idade_maxima && !o.regras) return sair_com_uso("--idade-maxima só se usa com --verificar");
  if (o.idade_maxima) o.regras->anos_maximos = *o.idade_maxima;
  // A cached reading is the fast reader's: the exhaustive one, there to compare with it, reads every file.
  if (o.caminho_cache && o.modo == corvinel::ModoLeitura::exaustiva)
    return sair_com_uso("--exaustivo lê sempre tudo e não se usa com --cache");
  return std::nullopt;
}

// Reads the options into `o`; a status when the program ends here (help, version, a usage error).
std::optional<int> ler_opcoes(int argc, char** argv, Opcoes& o) {
  bool so_ficheiros = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (so_ficheiros || a.empty() || a[0] != '-' || a == "-") {
      o.ficheiros.push_back(a);
    } else if (a == "--") {
      so_ficheiros = true;
    } else if (a == "--help" || a == "-h" || a == "--ajuda") {
      return responder(ajuda);
    } else if (a == "--version" || a == "--versao") {
      return responder(utf8(corvinel::linha_versao(QStringLiteral("corvinel-qr"))) + '\n');
    } else if (a == "--jobs" || a.rfind("--jobs=", 0) == 0) {
      std::string valor;
      if (a == "--jobs") {
        if (i + 1 >= argc) return sair_com_uso("falta o número de --jobs");
        valor = argv[++i];
      } else {
        valor = a.substr(7);
      }
      const auto n = ler_inteiro_positivo(valor);
      if (!n) return sair_com_uso("--jobs espera um número inteiro de 1 ou mais, não \"" + valor + "\"");
      o.trabalhos = *n;
    } else if (a == "--cache" || a.rfind("--cache=", 0) == 0) {
      if (a == "--cache" && i + 1 >= argc) return sair_com_uso("falta o ficheiro de --cache");
      o.caminho_cache = a == "--cache" ? argv[++i] : a.substr(8);
      if (o.caminho_cache->empty()) return sair_com_uso("falta o ficheiro de --cache");
    } else if (a == "--verificar") {
      o.regras.emplace();
    } else if (a == "--idade-maxima" || a.rfind("--idade-maxima=", 0) == 0) {
      if (a == "--idade-maxima" && i + 1 >= argc)
        return sair_com_uso("falta o número de anos de --idade-maxima");
      const std::string valor = a == "--idade-maxima" ? argv[++i] : a.substr(15);
      o.idade_maxima = valor == "0" ? std::optional<int>(0) : ler_inteiro_positivo(valor);
      if (!o.idade_maxima)
        return sair_com_uso("--idade-maxima espera um número inteiro de anos, não \"" + valor + "\"");
    } else if (a == "--exaustivo") {
      o.modo = corvinel::ModoLeitura::exaustiva;
    } else {
      return sair_com_uso("opção desconhecida: " + a);
    }
  }
  return verificar_opcoes(o);
}

// Reads every file and writes its line; the program's status.
int ler_todos(const Opcoes& o, const corvinel::CacheLeituras* cache) {
  // Several files: one file per worker, its pages read on that worker's thread. Fewer files than
  // workers: the spare threads read pages of the same file.
  const std::vector<std::string>& ficheiros = o.ficheiros;
  const int leitores = std::min<int>(o.trabalhos, static_cast<int>(ficheiros.size()));
  const int paginas_em_paralelo = std::max(1, o.trabalhos / leitores);

  std::vector<Resultado> resultados(ficheiros.size());
  std::mutex m;
  std::condition_variable mudou;
  std::atomic<std::size_t> proximo{0};
  const auto trabalhar = [&] {
    for (std::size_t i; (i = proximo++) < ficheiros.size();) {
      std::string erro;
      bool erro_fiscal = false;
      std::string linha =
          ler_ficheiro(ficheiros[i], paginas_em_paralelo, o.modo, cache, o.regras, erro, erro_fiscal);
      {
        std::lock_guard<std::mutex> l(m);
        resultados[i] = {true, std::move(linha), std::move(erro), erro_fiscal};
      }
      mudou.notify_one();
    }
  };
  std::vector<std::jthread> fios;
  fios.reserve(static_cast<std::size_t>(leitores));
  for (int i = 0; i < leitores; ++i) fios.emplace_back(trabalhar);

  // Lines come out in the order the files were given, each as soon as it and those before it are
  // read. A failed write does not stop the reading: the status says the output is incomplete.
  int estado = 0;
  bool saida_falhou = false;
  for (std::size_t i = 0; i < ficheiros.size(); ++i) {
    std::unique_lock<std::mutex> l(m);
    mudou.wait(l, [&] { return resultados[i].pronto; });
    if (!saida_falhou && !escrever_linha(resultados[i].linha)) saida_falhou = true;
    if (!resultados[i].erro.empty()) {
      std::cerr << "corvinel-qr: " << ficheiros[i] << ": " << resultados[i].erro << '\n';
      estado = 1;
    }
    if (resultados[i].erro_fiscal) estado = 1;
  }
  if (const auto erro = corvinel::fechar_saida()) {
    std::cerr << "corvinel-qr: " << utf8(*erro) << '\n';
    estado = 1;
  }
  return estado;
}

}  // namespace

// Only a failed allocation or thread start can throw here, and ending the program is the answer to both.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  reiniciar_com_paginas_enormes(argv);
  Opcoes o;
  if (const auto estado = ler_opcoes(argc, argv, o)) return *estado;
  // Qt's SQLite driver is a plug-in, which Qt loads only for an application object.
  std::optional<QCoreApplication> aplicacao;
  std::optional<corvinel::CacheLeituras> cache;
  if (o.caminho_cache) {
    aplicacao.emplace(argc, argv);
    cache.emplace(QString::fromLocal8Bit(o.caminho_cache->c_str()));
  }
  return ler_todos(o, cache ? &*cache : nullptr);
}
