// SPDX-License-Identifier: AGPL-3.0-or-later
// Scanner figures. First, side by side in one run, the fast reading (each page at 200 dpi first, at
// 600 dpi only where that cannot vouch for the page) against the exhaustive one it is held to (every
// page at 600 dpi, binarised, zxing-cpp: corvinel-qr --exaustivo) and against the reference pipeline
// (each page drawn at 600 dpi in RGB, handed over as an in-memory PNG, made grey, read by ZBar and
// binarised when that found nothing, one page at a time):
//  - the PAGES-page A4 PDF, one code a page, two threads, in pages a second;
//  - corvinel-qr --jobs 2 over PAGES one-page invoices, with and without --exaustivo;
//  - pages without QR, CPU time a page on one thread;
//  - the degraded scans of our generator: how many each reading reads, how many wrongly, and whether
//    the two give the same records.
// Then the exhaustive reading's own figures at 600 dpi: one-thread time per page against the floor
// (drawing to grey and ZBar scan, each timed alone), two-thread throughput, the ceiling of two ZBar
// scans side by side on this machine, peak memory, corvinel-qr --jobs 2 against --jobs 1; the third
// (zxing-cpp) attempt's cost; corvinel-qr on hostile files against the 1.5 GB budget (the largest
// resident set, as /usr/bin/time -v reports it); and ZBar's reading of clean codes at 200 dpi by
// pixels a module and angle, the numbers the fast pass's rule rests on (qr/passagem_rapida.h).
// Usage: bench_scanner [PAGES [ROUNDS [--pior-caso]]]   (default 40 pages, 1 round)
//        bench_scanner --degradadas [SEEDS [ROUNDS]]    (only the third attempt's and degraded figures)
//        bench_scanner --modulos                        (only ZBar's table at 200 dpi)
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
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qr/leitor_zxing.h"
#include "qr/passagem_rapida.h"
#include "qr/scanner.h"
#include "qr/scanner_partes.h"
#include "support/corpus_leitura.h"
#include "support/fixtures_pdf.h"
#include "support/paginas_degradadas.h"
#include "support/pdf_a_mao.h"

using namespace corvinel;
using namespace corvinel::qr_interno;
using Relogio = std::chrono::steady_clock;

namespace {

constexpr double infinito = 1e300;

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

// The records of a one-page PDF, read by these attempts.
std::vector<FiscalFields> ler_pagina(const QString& pdf, Tentativas tentativas) {
  AmbienteMupdf ambiente;
  const FicheiroPdf ficheiro(QFile::encodeName(pdf));
  const Documento doc = Documento::abrir(ambiente, ficheiro);
  LeitorZbar leitor;
  Telas telas;
  Recolha recolha;
  recolha.acrescentar(simbolos_da_pagina(doc, 0, leitor, telas, tentativas));
  return recolha.registos;
}

// Degraded scans of one invoice each: how many ZBar alone reads at 600 dpi, the exhaustive reading
// (with the third attempt) and the fast one; how many wrongly; whether the last two agree.
void degradadas(const QTemporaryDir& dir, int sementes) {
  const FiscalFields esperado{u"598765431"_qs, u"298765430"_qs, u"FT 2024/77"_qs, u"2024-03-15"_qs,
                              u"123.45"_qs};
  const QByteArray dados = teste::payload_fiscal(esperado.nif_emissor, esperado.nif_adq, esperado.tipo_num,
                                                 u"20240315"_qs, esperado.valor_total);
  const Tentativas leituras[] = {{.rapida = false, .zxing = false}, {.rapida = false}, {}};
  int total = 0, lidas[3] = {}, erradas[3] = {}, iguais = 0;
  std::printf(
      "\ndegraded scans at 200 dpi, %d seeds a kind (read by ZBar alone at 600 dpi / exhaustive / fast):\n",
      sementes);
  for (const teste::Degradacao d : teste::todas_as_degradacoes()) {
    int lidas_tipo[3] = {};
    for (int s = 1; s <= sementes; ++s) {
      const QString pdf = dir.filePath(u"degradada.pdf"_qs);
      teste::escrever_pdf_fixture(pdf, {teste::pagina_degradada(dados, d, static_cast<std::uint32_t>(s))});
      ++total;
      std::vector<FiscalFields> r[3];
      for (int z = 0; z < 3; ++z) {
        r[z] = ler_pagina(pdf, leituras[z]);
        const bool certo = r[z] == std::vector{esperado};
        lidas[z] += certo;
        lidas_tipo[z] += certo;
        erradas[z] += !r[z].empty() && !certo;
      }
      iguais += r[1] == r[2];
    }
    std::printf("  %-18s %d/%d  %d/%d  %d/%d\n", teste::nome_degradacao(d), lidas_tipo[0], sementes,
                lidas_tipo[1], sementes, lidas_tipo[2], sementes);
  }
  std::printf("degraded, ZBar alone at 600 dpi: read %d/%d, wrong %d\n", lidas[0], total, erradas[0]);
  std::printf("degraded, exhaustive: read %d/%d, wrong %d\n", lidas[1], total, erradas[1]);
  std::printf("degraded, fast:       read %d/%d, wrong %d; same records as the exhaustive reading %d/%d\n",
              lidas[2], total, erradas[2], iguais, total);
}

// Time per page of the whole page reading, with and without the third attempt, over `n` pages.
void custo_da_tentativa(const QTemporaryDir& dir, int n, int rondas) {
  std::vector<teste::PaginaFixture> com_qr, sem_qr;
  for (int i = 0; i < n; ++i) {
    com_qr.push_back(teste::fatura_a4(i));
    sem_qr.push_back(teste::fatura_a4(i));
    sem_qr.back().codigos.clear();
  }
  const QString a = dir.filePath(u"com_qr.pdf"_qs), b = dir.filePath(u"sem_qr.pdf"_qs);
  teste::escrever_pdf_fixture(a, com_qr);
  teste::escrever_pdf_fixture(b, sem_qr);
  // CPU time of the reading thread, the least of `rondas` tries of each step on each page: on a
  // machine shared with others, wall time (and a single try) says more about them than about us.
  std::printf(
      "\nthe exhaustive reading's third attempt: CPU time per page, one thread, %d pages, least of %d "
      "tries:\n",
      n, rondas);
  for (const auto& [nome, pdf] : {std::pair{"page with QR", a}, std::pair{"page without QR", b}}) {
    AmbienteMupdf ambiente;
    const FicheiroPdf ficheiro(QFile::encodeName(pdf));
    const Documento doc = Documento::abrir(ambiente, ficheiro);
    LeitorZbar leitor;
    Telas telas;
    double sem = 0, com = 0, tentativa = 0;
    for (int p = 0; p < n; ++p) {
      double t[2] = {infinito, infinito}, so_zxing = infinito;
      for (int ronda = 0; ronda < rondas; ++ronda)
        for (int z = 0; z < 2; ++z) {
          const double t0 = cpu_do_fio();
          simbolos_da_pagina(doc, p, leitor, telas, {.rapida = false, .zxing = z == 1});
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
}

// --- The reference pipeline -------------------------------------------------------------------------

// Page `pagina` drawn at 600 dpi in RGB without alpha and written as PNG into memory. Only POD locals
// live across the fz_try. Empty on failure.
QByteArray pagina_em_png(fz_context* ctx, fz_document* doc, int pagina) {
  fz_pixmap* pix = nullptr;
  fz_buffer* buf = nullptr;
  unsigned char* dados = nullptr;
  size_t tamanho = 0;
  fz_var(pix);
  fz_var(buf);
  fz_var(dados);
  fz_var(tamanho);
  fz_try(ctx) {
    pix = fz_new_pixmap_from_page_number(ctx, doc, pagina, fz_scale(escala_pagina, escala_pagina),
                                         fz_device_rgb(ctx), 0);
    buf = fz_new_buffer_from_pixmap_as_png(ctx, pix, fz_default_color_params);
    tamanho = fz_buffer_storage(ctx, buf, &dados);
  }
  fz_always(ctx) { fz_drop_pixmap(ctx, pix); }
  fz_catch(ctx) {
    fz_drop_buffer(ctx, buf);
    return {};
  }
  QByteArray png(reinterpret_cast<const char*>(dados), static_cast<qsizetype>(tamanho));
  fz_drop_buffer(ctx, buf);
  return png;
}

// The reference pipeline on one page: its symbols.
std::vector<QByteArray> referencia(const Documento& doc, int pagina, LeitorZbar& leitor) {
  const QByteArray png = pagina_em_png(doc.ctx(), doc.get(), pagina);
  QImage imagem;
  if (png.isEmpty() || !imagem.loadFromData(png, "PNG")) {
    std::printf("reference pipeline: page %d %s!\n", pagina + 1,
                png.isEmpty() ? "not drawn or not written as PNG" : "not read back from PNG");
    return {};
  }
  imagem = imagem.convertToFormat(QImage::Format_RGB888);
  const int w = imagem.width(), h = imagem.height();
  std::vector<std::uint8_t> cinzento(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* l = imagem.constScanLine(y);
    for (int x = 0; x < w; ++x)
      cinzento[static_cast<std::size_t>(y) * w + x] = luma_bt601(l[3 * x], l[3 * x + 1], l[3 * x + 2]);
  }
  std::vector<QByteArray> simbolos = leitor.ler(cinzento.data(), w, h);
  if (!simbolos.empty()) return simbolos;
  for (std::uint8_t& v : cinzento) v = v < limiar_binarizacao ? 0 : 255;
  return leitor.ler(cinzento.data(), w, h);
}

// Seconds a page, and the records, of the reference pipeline over the first `n` pages.
double segundos_por_pagina_referencia(const QString& pdf, int n, std::vector<FiscalFields>& registos) {
  // Outside the reader's budget: the page is held whole in RGB (104 MB), written as PNG and read back.
  AmbienteMupdf ambiente(std::size_t{1} << 30);
  QImageReader::setAllocationLimit(0);
  const FicheiroPdf ficheiro(QFile::encodeName(pdf));
  const Documento doc = Documento::abrir(ambiente, ficheiro);
  LeitorZbar leitor;
  Recolha recolha;
  const auto t0 = Relogio::now();
  for (int p = 0; p < n; ++p) recolha.acrescentar(referencia(doc, p, leitor));
  registos = std::move(recolha.registos);
  return segundos_desde(t0) / n;
}

// --- ZBar at the fast pass's resolution ---------------------------------------------------------------

// Clean codes of each version, 30 mm wide, on an A4 page at 200 dpi: how many ZBar reads, by angle.
void modulos_a_200_dpi(const QTemporaryDir& dir) {
  const int versoes[] = {8, 12, 15, 17, 19, 21, 23, 25, 27};
  const double angulos[] = {0, 10, 30, 45};
  constexpr int por_pagina = 8;
  // Texts of the byte capacity of each version at level M, as the fixtures encode them.
  const int capacidade_m[] = {0,   14,  26,  42,  62,  84,  106, 122, 152, 180, 213, 251, 287,  331,
                              362, 412, 450, 504, 560, 624, 666, 711, 779, 857, 911, 997, 1059, 1125};
  std::printf("\nZBar on clean codes 30 mm wide at 200 dpi (reads of %d, in 8 positions; px a module):\n",
              por_pagina);
  std::printf("  version modules px/module");
  for (double a : angulos) std::printf("  %4.0f deg", a);
  std::printf("\n");
  const QString pdf = dir.filePath(u"modulos.pdf"_qs);
  for (const int v : versoes) {
    std::printf("  %7d %7d %9.2f", v, 17 + 4 * v, 30 / 25.4 * dpi_rapido / (17 + 4 * v));
    for (const double a : angulos) {
      teste::PaginaFixture p;
      for (int i = 0; i < por_pagina; ++i) {
        teste::CodigoQr c;
        const QByteArray marca = "*S:" + QByteArray::number(i) + '-';
        c.dados = teste::dados_de(teste::fatura_a) + marca;
        c.dados += QByteArray(capacidade_m[v] - c.dados.size(), 'x');
        // Two columns, four rows; positions off the pixel grid by different fractions.
        c.x_mm = 25 + (i % 2) * 95 + 0.37 * i;
        c.y_mm = 20 + (i / 2) * 68 + 0.29 * i;
        c.rotacao_graus = a;
        p.codigos.push_back(c);
      }
      teste::escrever_pdf_fixture(pdf, {p});
      AmbienteMupdf ambiente;
      const FicheiroPdf ficheiro(QFile::encodeName(pdf));
      const Documento doc = Documento::abrir(ambiente, ficheiro);
      const PaginaGravada gravada = PaginaGravada::gravar(doc, 0);
      Telas telas;
      LeitorZbar leitor;
      const RasterPagina r = gravada.desenhar(escala_rapida, gravada.caixa(escala_rapida), telas.rapida,
                                              telas.faixa, PaginaGravada::Cinzento::do_mupdf);
      int lidos = 0;
      for (const QByteArray& s : leitor.ler(r.cinzento(), r.largura(), r.altura()))
        lidos += std::any_of(p.codigos.begin(), p.codigos.end(),
                             [&](const teste::CodigoQr& c) { return c.dados == s; });
      std::printf("  %6d/%d", lidos, por_pagina);
    }
    std::printf("\n");
  }
}

// --- Side by side -----------------------------------------------------------------------------------

struct Leitor40 {
  double segundos = infinito, cpu = infinito;
  std::vector<FiscalFields> registos;
};

Leitor40 ler_documento_inteiro(const QString& pdf, int fios, ModoLeitura modo, int rondas) {
  Leitor40 l;
  for (int ronda = 0; ronda < rondas; ++ronda) {
    const auto t0 = Relogio::now();
    const double c0 = cpu_do_processo();
    l.registos = decode_qr_fiscais(pdf, fios, modo);
    l.segundos = std::min(l.segundos, segundos_desde(t0));
    l.cpu = std::min(l.cpu, cpu_do_processo() - c0);
  }
  return l;
}

// CPU time a page of pages without QR on one thread, each way: the least of `rondas` tries of each page,
// the two ways taking turns so that both see the machine alike.
std::pair<double, double> cpu_sem_qr(const QString& pdf, int paginas, int rondas) {
  AmbienteMupdf ambiente;
  const FicheiroPdf ficheiro(QFile::encodeName(pdf));
  const Documento doc = Documento::abrir(ambiente, ficheiro);
  LeitorZbar leitor;
  Telas telas;
  double total[2] = {0, 0};
  for (int p = 0; p < paginas; ++p) {
    double melhor[2] = {infinito, infinito};
    for (int ronda = 0; ronda < rondas; ++ronda)
      for (int rapida = 0; rapida < 2; ++rapida) {
        const double t0 = cpu_do_fio();
        simbolos_da_pagina(doc, p, leitor, telas, {.rapida = rapida == 1});
        melhor[rapida] = std::min(melhor[rapida], cpu_do_fio() - t0);
      }
    total[0] += melhor[0];
    total[1] += melhor[1];
  }
  return {total[0] / paginas, total[1] / paginas};
}

double corvinel_qr(const QString& programa, const QStringList& argumentos, int rondas, int ficheiros) {
  double melhor = infinito;
  for (int ronda = 0; ronda < rondas; ++ronda) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto t0 = Relogio::now();
    p.start(programa, argumentos);
    p.waitForFinished(-1);
    melhor = std::min(melhor, segundos_desde(t0));
    const int linhas = static_cast<int>(p.readAllStandardOutput().count('\n'));
    if (p.exitCode() != 0 || linhas != ficheiros)
      std::printf("corvinel-qr: exit %d, %d lines!\n", p.exitCode(), linhas);
  }
  return melhor;
}

void lado_a_lado(const QTemporaryDir& dir, const QString& programa, const QString& documento,
                 const QStringList& faturas, int paginas, int rondas) {
  std::printf("side by side (wall time unless said; load average %s):\n", carga().c_str());
  // The reference pipeline on a few pages: a page costs seconds.
  const int n_ref = std::min(paginas, 5);
  std::vector<FiscalFields> registos_ref;
  double ref = infinito;
  for (int ronda = 0; ronda < rondas; ++ronda)
    ref = std::min(ref, segundos_por_pagina_referencia(documento, n_ref, registos_ref));
  const Leitor40 exaustivo = ler_documento_inteiro(documento, 2, ModoLeitura::exaustiva, rondas);
  const Leitor40 rapido = ler_documento_inteiro(documento, 2, ModoLeitura::rapida, rondas);
  const std::vector<FiscalFields> primeiros(
      rapido.registos.begin(),
      rapido.registos.begin() + std::min<std::size_t>(rapido.registos.size(), n_ref));
  std::printf("  %d-page PDF: reference pipeline %.3f s a page (one thread, its first %d pages%s)\n", paginas,
              ref, n_ref, primeiros == registos_ref ? ", same records" : ", RECORDS DIFFER");
  std::printf(
      "  %d-page PDF, 2 threads: exhaustive %.3f s a page (%.1fx the reference), fast %.3f s a page "
      "(%.1fx the reference, %.1fx the exhaustive; CPU %.3f against %.3f s a page)  %s\n",
      paginas, exaustivo.segundos / paginas, ref / (exaustivo.segundos / paginas), rapido.segundos / paginas,
      ref / (rapido.segundos / paginas), exaustivo.segundos / rapido.segundos, rapido.cpu / paginas,
      exaustivo.cpu / paginas,
      exaustivo.registos == rapido.registos && static_cast<int>(rapido.registos.size()) == paginas
          ? "same records"
          : "RECORDS DIFFER");

  const QStringList jobs2{u"--jobs"_qs, u"2"_qs};
  const double qr_exaustivo = corvinel_qr(programa, jobs2 + QStringList{u"--exaustivo"_qs} + faturas, rondas,
                                          static_cast<int>(faturas.size()));
  const double qr_rapido = corvinel_qr(programa, jobs2 + faturas, rondas, static_cast<int>(faturas.size()));
  std::printf(
      "  corvinel-qr --jobs 2 over %lld one-page invoices: --exaustivo %.2f s, fast %.2f s -> %.1fx "
      "(%.3f against %.3f s a file)\n",
      static_cast<long long>(faturas.size()), qr_exaustivo, qr_rapido, qr_exaustivo / qr_rapido,
      qr_rapido / faturas.size(), qr_exaustivo / faturas.size());

  // Pages without QR: the fast pass comes on top of the whole exhaustive reading.
  std::vector<teste::PaginaFixture> sem_qr;
  for (int i = 0; i < std::min(paginas, 10); ++i) {
    sem_qr.push_back(teste::fatura_a4(i));
    sem_qr.back().codigos.clear();
  }
  const QString pdf_sem = dir.filePath(u"sem_qr_lado_a_lado.pdf"_qs);
  teste::escrever_pdf_fixture(pdf_sem, sem_qr);
  const int n_sem = static_cast<int>(sem_qr.size());
  const int tentativas = std::max(rondas, 3);
  const auto [sem_exaustivo, sem_rapido] = cpu_sem_qr(pdf_sem, n_sem, tentativas);
  std::printf(
      "  pages without QR (%d), CPU a page on one thread, least of %d tries: exhaustive %.3f s, fast %.3f s "
      "(%+.1f%%)\n",
      n_sem, tentativas, sem_exaustivo, sem_rapido, 100 * (sem_rapido / sem_exaustivo - 1));
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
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
  if (argc > 1 && std::string(argv[1]) == "--modulos") {
    modulos_a_200_dpi(dir);
    return 0;
  }

  std::vector<teste::PaginaFixture> todas;
  for (int i = 0; i < paginas; ++i) todas.push_back(teste::fatura_a4(i));
  const QString documento = dir.filePath(u"documento.pdf"_qs);
  teste::escrever_pdf_fixture(documento, todas);
  QStringList faturas;
  for (int i = 0; i < paginas; ++i) {
    faturas << dir.filePath(u"fatura_"_qs + QString::number(i) + u".pdf"_qs);
    teste::escrever_pdf_fixture(faturas.back(), {todas[static_cast<std::size_t>(i)]});
  }
  std::printf("%d-page A4 PDF, one QR per page; best of %d round(s)\n\n", paginas, rondas);
  const QString programa = QString::fromStdString(
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "corvinel-qr").string());

  lado_a_lado(dir, programa, documento, faturas, paginas, rondas);
  degradadas(dir, 8);

  std::printf("\nthe exhaustive reading at 600 dpi:\n");
  double t_desenho = infinito, t_zbar = infinito, chao = infinito;
  double t1 = infinito, t2 = infinito, um = infinito, dois = infinito, t_jobs[3] = {0, infinito, infinito};
  double pico1 = 0, pico2 = 0, pico_rapido = 0;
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
    const auto r1 = decode_qr_fiscais(documento, 1, ModoLeitura::exaustiva);
    t1 = std::min(t1, segundos_desde(t0));
    pico1 = std::max(pico1, pico_mb());
    reiniciar_pico();
    t0 = Relogio::now();
    const auto r2 = decode_qr_fiscais(documento, 2, ModoLeitura::exaustiva);
    t2 = std::min(t2, segundos_desde(t0));
    pico2 = std::max(pico2, pico_mb());
    reiniciar_pico();
    const auto r3 = decode_qr_fiscais(documento, 2);
    pico_rapido = std::max(pico_rapido, pico_mb());
    iguais = iguais && r1 == r2 && r2 == r3;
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
    // corvinel-qr --exaustivo over one-page invoices.
    for (int jobs : {1, 2})
      t_jobs[jobs] = std::min(
          t_jobs[jobs],
          corvinel_qr(programa, QStringList{u"--exaustivo"_qs, u"--jobs"_qs, QString::number(jobs)} + faturas,
                      1, paginas));
    std::printf("round %d done, load average %s\n", ronda + 1, carga().c_str());
  }

  std::printf("floor per page: %.3f s  (draw in RGB bands to grey %.3f + ZBar %.3f; ZBar %.0f%%)\n", chao,
              t_desenho, t_zbar, 100 * t_zbar / chao);
  std::printf(
      "decode_qr_fiscais exhaustive, 1 thread: %.2f s = %.3f s/page = %+.1f%% against the floor  (%zu "
      "records)\n",
      t1, t1 / paginas, 100 * (t1 / paginas / chao - 1), registos);
  std::printf(
      "decode_qr_fiscais exhaustive, 2 threads: %.2f s = %.3f s/page; throughput %.2fx one thread  (%s)\n",
      t2, t2 / paginas, t1 / t2, iguais ? "same records, the fast reading too" : "RECORDS DIFFER");
  const double teto = 2 * um / dois;
  std::printf(
      "ZBar ceiling: one scan %.3f s, two side by side %.3f s -> %.2fx; the reader reaches %.0f%% of it\n",
      um, dois, teto, 100 * (t1 / t2) / teto);
  std::printf(
      "peak memory (VmHWM): before %.0f MB; exhaustive, 1 thread %.0f MB, 2 threads %.0f MB; fast, 2 threads "
      "%.0f MB\n",
      base_mb, pico1, pico2, pico_rapido);
  std::printf(
      "corvinel-qr --exaustivo over %d one-page invoices: --jobs 1 %.2f s, --jobs 2 %.2f s -> %.2fx\n",
      paginas, t_jobs[1], t_jobs[2], t_jobs[1] / t_jobs[2]);
  custo_da_tentativa(dir, std::min(paginas, 10), rondas);
  hostis(dir, programa.toStdString(), faturas.front().toStdString(),
         argc > 3 && std::string(argv[3]) == "--pior-caso");
  modulos_a_200_dpi(dir);
  std::printf("load average at end: %s\n", carga().c_str());
  return 0;
}
