// SPDX-License-Identifier: AGPL-3.0-or-later
// Scanner figures on A4 pages at 600 dpi: one-thread time per page against the floor (drawing to
// grey and ZBar scan, each timed alone), two-thread throughput, the ceiling of two ZBar scans
// side by side on this machine, peak memory, and corvinel-qr --jobs 2 against --jobs 1.
// Then corvinel-qr with its default jobs on hostile files: peak memory (the largest resident set,
// as /usr/bin/time -v reports it) and time, against the 1.5 GB budget.
// Then the third (zxing-cpp) attempt: time per page with and without it, and how many degraded scans
// of our generator it reads (bench_scanner --degradadas [SEEDS [ROUNDS]] prints only these).
// Usage: bench_scanner [PAGES [ROUNDS [--pior-caso]]]   (default 40 pages, 1 round)
// --pior-caso adds two pages at the pixel limit covered with QR finder patterns, the heaviest work
// for ZBar found so far (minutes).
// With several rounds every figure is the best (lowest time) of its rounds, the usual way to see
// through other people's work on a shared machine.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qr/leitor_zxing.h"
#include "qr/scanner.h"
#include "qr/scanner_partes.h"
#include "support/fixtures_pdf.h"
#include "support/paginas_degradadas.h"
#include "support/pdf_a_mao.h"

using namespace corvinel;
using namespace corvinel::qr_interno;
using Relogio = std::chrono::steady_clock;

namespace {

double segundos_desde(Relogio::time_point t0) {
  return std::chrono::duration<double>(Relogio::now() - t0).count();
}

double cpu(clockid_t relogio) {
  timespec t{};
  clock_gettime(relogio, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
double cpu_do_fio() { return cpu(CLOCK_THREAD_CPUTIME_ID); }
double cpu_do_processo() { return cpu(CLOCK_PROCESS_CPUTIME_ID); }

std::string carga() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Peak resident memory since the last reset, in MB (VmHWM).
double pico_mb() {
  std::ifstream f("/proc/self/status");
  std::string linha;
  while (std::getline(f, linha))
    if (linha.rfind("VmHWM:", 0) == 0) return std::stod(linha.substr(6)) / 1024.0;
  return -1;
}
void reiniciar_pico() { std::ofstream("/proc/self/clear_refs") << "5"; }

teste::PaginaFixture fatura(int i) {
  teste::PaginaFixture p;
  const QString num = QString::number(i + 1);
  teste::CodigoQr c;
  c.dados = teste::payload_fiscal(u"598765431"_qs, u"298765430"_qs, u"FT 2024/"_qs + num, u"20240315"_qs,
                                  QString::number(100 + i) + u".00"_qs);
  c.x_mm = 150;
  c.y_mm = 240;
  p.codigos.push_back(c);
  p.texto = u"Empresa Exemplo, Lda.  NIF 598765431\nFatura FT 2024/"_qs + num +
            u"\nData 2024-03-15\n\nArtigo                     Qtd    Pre\u00e7o     Total\n"_qs;
  for (int l = 0; l < 25; ++l)
    p.texto += u"Servi\u00e7o de contabilidade "_qs + QString::number(l) + u"   1   4.00   4.00\n"_qs;
  return p;
}

struct Medida {
  double segundos = 0;
  long pico_kb = 0;
  int estado = -1;
};

// Runs a program to its end; its own peak resident set comes from wait4, as /usr/bin/time reads it.
Medida correr(const std::string& programa, const std::vector<std::string>& argumentos) {
  std::vector<char*> argv{const_cast<char*>(programa.c_str())};
  for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto t0 = Relogio::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int nulo = ::open("/dev/null", O_WRONLY);
    dup2(nulo, 1);
    dup2(nulo, 2);
    execv(programa.c_str(), argv.data());
    _exit(127);
  }
  Medida m;
  int estado = 0;
  rusage uso{};
  if (pid > 0 && wait4(pid, &estado, 0, &uso) == pid) {
    m.segundos = segundos_desde(t0);
    m.pico_kb = uso.ru_maxrss;
    m.estado = WIFEXITED(estado) ? WEXITSTATUS(estado) : -WTERMSIG(estado);
  }
  return m;
}

// A page of `lado` points covered with QR finder patterns of 1-point modules.
QByteArray pagina_de_padroes(double lado) {
  const QByteArray padrao = "0 g 0 0 7 7 re f 1 g 1 1 5 5 re f 0 g 2 2 3 3 re f";
  const QByteArray conteudo =
      "/Pattern cs /P0 scn 0 0 " + QByteArray::number(lado) + ' ' + QByteArray::number(lado) + " re f";
  return teste::pdf_a_mao(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(lado) + ' ' +
           QByteArray::number(lado) + "] /Contents 4 0 R /Resources << /Pattern << /P0 5 0 R >> >> >>",
       "<< /Length " + QByteArray::number(conteudo.size()) + " >>\nstream\n" + conteudo + "\nendstream",
       "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 8 8] /XStep 8 /YStep 8 /Resources << >> "
       "/Length " +
           QByteArray::number(padrao.size()) + " >>\nstream\n" + padrao + "\nendstream"});
}

void hostis(const QTemporaryDir& dir, const std::string& programa, const std::string& fatura,
            bool pior_caso) {
  const auto escrever = [&](const char* nome, const QByteArray& bytes) {
    const QString c = dir.filePath(QString::fromUtf8(nome));
    QFile f(c);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return c.toStdString();
  };
  // 1390 points at 600 dpi: 11583 x 11583 pixels, just inside the limit of 2^27.
  struct Caso {
    const char* nome;
    std::vector<std::string> ficheiros;
  };
  std::vector<Caso> casos = {
      {"A4 invoice", {fatura}},
      {"page of 5600 x 5600 pt", {escrever("p5600.pdf", teste::pdf_paginas({{5600, 5600}}))}},
      {"page of 3000 x 3000 pt", {escrever("p3000.pdf", teste::pdf_paginas({{3000, 3000}}))}},
      {"page tree claiming 10^8 pages",
       {escrever("reclama.pdf", teste::pdf_paginas({{100, 100}}, 100'000'000))}},
      {"two files, a blank page at the pixel limit each",
       {escrever("limite_a.pdf", teste::pdf_paginas({{1390, 1390}})),
        escrever("limite_b.pdf", teste::pdf_paginas({{1390, 1390}}))}},
  };
  if (pior_caso)
    casos.push_back({"two files, a page at the limit covered with finder patterns each",
                     {escrever("padroes_a.pdf", pagina_de_padroes(1390)),
                      escrever("padroes_b.pdf", pagina_de_padroes(1390))}});
  std::printf("\ncorvinel-qr, default jobs (%u cores), peak memory against the 1.5 GB budget:\n",
              std::thread::hardware_concurrency());
  for (const Caso& c : casos) {
    const Medida m = correr(programa, c.ficheiros);
    std::printf("  %-66s %7.2f s  %6.0f MB  exit %d%s\n", c.nome, m.segundos, m.pico_kb / 1024.0, m.estado,
                m.pico_kb > 1536L * 1024 ? "  OVER BUDGET" : "");
  }
}

// The records of a one-page PDF, read with or without the third attempt.
std::vector<FiscalFields> ler_pagina(const QString& pdf, bool com_zxing) {
  AmbienteMupdf ambiente;
  const FicheiroPdf ficheiro(QFile::encodeName(pdf));
  const Documento doc = Documento::abrir(ambiente, ficheiro);
  LeitorZbar leitor;
  Telas telas;
  Recolha recolha;
  recolha.acrescentar(simbolos_da_pagina(doc, 0, leitor, telas, com_zxing));
  return recolha.registos;
}

// Degraded scans of one invoice each: how many ZBar alone reads, and with the third attempt.
void degradadas(const QTemporaryDir& dir, int sementes) {
  const FiscalFields esperado{u"598765431"_qs, u"298765430"_qs, u"FT 2024/77"_qs, u"2024-03-15"_qs,
                              u"123.45"_qs};
  const QByteArray dados = teste::payload_fiscal(esperado.nif_emissor, esperado.nif_adq, esperado.tipo_num,
                                                 u"20240315"_qs, esperado.valor_total);
  int total = 0, lidas[2] = {0, 0}, erradas[2] = {0, 0};
  std::printf("\ndegraded scans at 200 dpi, %d seeds a kind (read without / with zxing-cpp):\n", sementes);
  for (const teste::Degradacao d : teste::todas_as_degradacoes()) {
    int lidas_tipo[2] = {0, 0};
    for (int s = 1; s <= sementes; ++s) {
      const QString pdf = dir.filePath(u"degradada.pdf"_qs);
      teste::escrever_pdf_fixture(pdf, {teste::pagina_degradada(dados, d, static_cast<std::uint32_t>(s))});
      ++total;
      for (int z = 0; z < 2; ++z) {
        const auto r = ler_pagina(pdf, z == 1);
        const bool certo = r.size() == 1 && r[0].nif_emissor == esperado.nif_emissor &&
                           r[0].tipo_num == esperado.tipo_num && r[0].valor_total == esperado.valor_total &&
                           r[0].nif_adq == esperado.nif_adq;
        lidas[z] += certo;
        lidas_tipo[z] += certo;
        erradas[z] += !r.empty() && !certo;
      }
    }
    std::printf("  %-18s %d/%d  %d/%d\n", teste::nome_degradacao(d), lidas_tipo[0], sementes, lidas_tipo[1],
                sementes);
  }
  std::printf("degraded without zxing-cpp: read %d/%d, wrong %d\n", lidas[0], total, erradas[0]);
  std::printf("degraded: read %d/%d, wrong %d\n", lidas[1], total, erradas[1]);
}

// Time per page of the whole page reading, with and without the third attempt, over `n` pages.
void custo_da_tentativa(const QTemporaryDir& dir, int n, int rondas) {
  std::vector<teste::PaginaFixture> com_qr, sem_qr;
  for (int i = 0; i < n; ++i) {
    com_qr.push_back(fatura(i));
    sem_qr.push_back(fatura(i));
    sem_qr.back().codigos.clear();
  }
  const QString a = dir.filePath(u"com_qr.pdf"_qs), b = dir.filePath(u"sem_qr.pdf"_qs);
  teste::escrever_pdf_fixture(a, com_qr);
  teste::escrever_pdf_fixture(b, sem_qr);
  // CPU time of the reading thread: on a machine shared with others, wall time says more about them.
  // CPU time of the reading thread, the least of `rondas` tries of each step on each page: on a
  // machine shared with others, wall time (and a single try) says more about them than about us.
  std::printf("\nCPU time per page, one thread, %d pages, least of %d tries:\n", n, rondas);
  for (const auto& [nome, pdf] : {std::pair{"page with QR", a}, std::pair{"page without QR", b}}) {
    AmbienteMupdf ambiente;
    const FicheiroPdf ficheiro(QFile::encodeName(pdf));
    const Documento doc = Documento::abrir(ambiente, ficheiro);
    LeitorZbar leitor;
    Telas telas;
    double sem = 0, com = 0, tentativa = 0;
    for (int p = 0; p < n; ++p) {
      double t[2] = {1e300, 1e300}, so_zxing = 1e300;
      for (int ronda = 0; ronda < rondas; ++ronda)
        for (int z = 0; z < 2; ++z) {
          const double t0 = cpu_do_fio();
          simbolos_da_pagina(doc, p, leitor, telas, z == 1);
          t[z] = std::min(t[z], cpu_do_fio() - t0);
        }
      // The attempt alone, on the page's grey raster.
      RasterPagina r = RasterPagina::desenhar(doc, p, telas);
      for (int ronda = 0; ronda < rondas; ++ronda) {
        const double t0 = cpu_do_fio();
        const ImagemReduzida reduzida = reduzir(r.cinzento(), r.largura(), r.altura(), telas.reduzida);
        ler_zxing(reduzida, ha_registo_fiscal);
        so_zxing = std::min(so_zxing, cpu_do_fio() - t0);
      }
      sem += t[0] / n;
      com += t[1] / n;
      tentativa += so_zxing / n;
    }
    std::printf(
        "  %-16s without the attempt %.3f s, with it %.3f s (%+.1f%%); the attempt alone %.3f s (%+.1f%%)\n",
        nome, sem, com, 100 * (com / sem - 1), tentativa, 100 * tentativa / sem);
  }
  // The same as a user meets it: decode_qr_fiscais on two threads, a 10-page PDF without QR.
  std::vector<teste::PaginaFixture> dez(sem_qr.begin(), sem_qr.begin() + std::min(n, 10));
  const QString c = dir.filePath(u"dez_sem_qr.pdf"_qs);
  teste::escrever_pdf_fixture(c, dez);
  double melhor = 1e300, cpu = 1e300;
  for (int ronda = 0; ronda < rondas; ++ronda) {
    const auto t0 = Relogio::now();
    const double c0 = cpu_do_processo();
    decode_qr_fiscais(c, 2);
    melhor = std::min(melhor, segundos_desde(t0));
    cpu = std::min(cpu, cpu_do_processo() - c0);
  }
  std::printf("decode_qr_fiscais, 2 threads, %zu-page PDF without QR: %.3f s a page (CPU %.3f s a page)\n",
              dez.size(), melhor / static_cast<double>(dez.size()), cpu / static_cast<double>(dez.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const int paginas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  const int rondas = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  QTemporaryDir dir;
  std::printf("load average at start: %s\n", carga().c_str());
  if (argc > 1 && std::string(argv[1]) == "--degradadas") {
    // Only the third attempt's figures: bench_scanner --degradadas [SEEDS [ROUNDS]]
    const int sementes = argc > 2 ? std::max(0, std::atoi(argv[2])) : 8;
    custo_da_tentativa(dir, 10, argc > 3 ? std::max(1, std::atoi(argv[3])) : 3);
    if (sementes > 0) degradadas(dir, sementes);
    return 0;
  }

  std::vector<teste::PaginaFixture> todas;
  for (int i = 0; i < paginas; ++i) todas.push_back(fatura(i));
  const QString documento = dir.filePath(u"documento.pdf"_qs);
  teste::escrever_pdf_fixture(documento, todas);
  QStringList faturas;
  for (int i = 0; i < paginas; ++i) {
    faturas << dir.filePath(u"fatura_"_qs + QString::number(i) + u".pdf"_qs);
    teste::escrever_pdf_fixture(faturas.back(), {todas[static_cast<std::size_t>(i)]});
  }
  std::printf("%d-page A4 PDF, one QR per page, drawn at 600 dpi; best of %d round(s)\n\n", paginas, rondas);
  const QString programa = QString::fromStdString(
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "corvinel-qr").string());

  constexpr double infinito = 1e300;
  double t_desenho = infinito, t_zbar = infinito, chao = infinito;
  double t1 = infinito, t2 = infinito, um = infinito, dois = infinito, t_jobs[3] = {0, infinito, infinito};
  double pico1 = 0, pico2 = 0;
  const double base_mb = pico_mb();
  bool iguais = true;
  std::size_t registos = 0;
  for (int ronda = 0; ronda < rondas; ++ronda) {
    // Floor: each step alone, page by page.
    {
      double d = 0, z = 0;
      AmbienteMupdf ambiente;
      const FicheiroPdf ficheiro(QFile::encodeName(documento));
      const Documento doc = Documento::abrir(ambiente, ficheiro);
      LeitorZbar leitor;
      Telas telas;
      for (int p = 0; p < paginas; ++p) {
        auto t0 = Relogio::now();
        RasterPagina r = RasterPagina::desenhar(doc, p, telas);
        d += segundos_desde(t0);
        t0 = Relogio::now();
        const auto s = leitor.ler(r.cinzento(), r.largura(), r.altura());
        z += segundos_desde(t0);
        if (s.size() != 1) std::printf("page %d: %zu symbols!\n", p + 1, s.size());
      }
      t_desenho = std::min(t_desenho, d / paginas);
      t_zbar = std::min(t_zbar, z / paginas);
      chao = std::min(chao, (d + z) / paginas);
    }
    // The whole reader, one thread and two.
    reiniciar_pico();
    auto t0 = Relogio::now();
    const auto r1 = decode_qr_fiscais(documento, 1);
    t1 = std::min(t1, segundos_desde(t0));
    pico1 = std::max(pico1, pico_mb());
    reiniciar_pico();
    t0 = Relogio::now();
    const auto r2 = decode_qr_fiscais(documento, 2);
    t2 = std::min(t2, segundos_desde(t0));
    pico2 = std::max(pico2, pico_mb());
    iguais = iguais && r1 == r2;
    registos = r1.size();
    // Ceiling: two ZBar scans of the same page side by side, each on its own copy, against one scan.
    {
      AmbienteMupdf ambiente;
      const FicheiroPdf ficheiro(QFile::encodeName(documento));
      const Documento doc = Documento::abrir(ambiente, ficheiro);
      Telas telas;
      RasterPagina r = RasterPagina::desenhar(doc, 0, telas);
      const std::size_t n = static_cast<std::size_t>(r.largura()) * static_cast<std::size_t>(r.altura());
      std::vector<std::uint8_t> a(r.cinzento(), r.cinzento() + n), b(a);
      LeitorZbar la, lb;
      for (int rep = 0; rep < 3; ++rep) {
        auto t = Relogio::now();
        la.ler(a.data(), r.largura(), r.altura());
        um = std::min(um, segundos_desde(t));
        t = Relogio::now();
        {
          std::jthread outro([&] { lb.ler(b.data(), r.largura(), r.altura()); });
          la.ler(a.data(), r.largura(), r.altura());
        }
        dois = std::min(dois, segundos_desde(t));
      }
    }
    // corvinel-qr over one-page invoices.
    for (int jobs : {1, 2}) {
      QProcess p;
      p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      t0 = Relogio::now();
      p.start(programa, QStringList{u"--jobs"_qs, QString::number(jobs)} + faturas);
      p.waitForFinished(-1);
      t_jobs[jobs] = std::min(t_jobs[jobs], segundos_desde(t0));
      const int linhas = static_cast<int>(p.readAllStandardOutput().count('\n'));
      if (p.exitCode() != 0 || linhas != paginas)
        std::printf("corvinel-qr: exit %d, %d lines!\n", p.exitCode(), linhas);
    }
    std::printf("round %d done, load average %s\n", ronda + 1, carga().c_str());
  }

  std::printf("\nfloor per page: %.3f s  (draw in RGB bands to grey %.3f + ZBar %.3f; ZBar %.0f%%)\n", chao,
              t_desenho, t_zbar, 100 * t_zbar / chao);
  std::printf(
      "decode_qr_fiscais, 1 thread: %.2f s = %.3f s/page = %+.1f%% against the floor  (%zu records)\n", t1,
      t1 / paginas, 100 * (t1 / paginas / chao - 1), registos);
  std::printf("decode_qr_fiscais, 2 threads: %.2f s = %.3f s/page; throughput %.2fx one thread  (%s)\n", t2,
              t2 / paginas, t1 / t2, iguais ? "same records" : "RECORDS DIFFER");
  const double teto = 2 * um / dois;
  std::printf(
      "ZBar ceiling: one scan %.3f s, two side by side %.3f s -> %.2fx; the reader reaches %.0f%% of it\n",
      um, dois, teto, 100 * (t1 / t2) / teto);
  std::printf("peak memory (VmHWM): before %.0f MB; 1 thread %.0f MB; 2 threads %.0f MB\n", base_mb, pico1,
              pico2);
  std::printf("corvinel-qr over %d one-page invoices: --jobs 1 %.2f s, --jobs 2 %.2f s -> %.2fx\n", paginas,
              t_jobs[1], t_jobs[2], t_jobs[1] / t_jobs[2]);
  custo_da_tentativa(dir, std::min(paginas, 10), rondas);
  degradadas(dir, 8);
  hostis(dir, programa.toStdString(), faturas.front().toStdString(),
         argc > 3 && std::string(argv[3]) == "--pior-caso");
  std::printf("load average at end: %s\n", carga().c_str());
  return 0;
}
