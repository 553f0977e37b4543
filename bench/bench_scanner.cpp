// Scanner figures on A4 pages at 600 dpi: one-thread time per page against the floor (draw, grey
// conversion and ZBar scan, each timed alone), two-thread throughput, the ceiling of two ZBar scans
// side by side on this machine, peak memory, and corvinel-qr --jobs 2 against --jobs 1.
// Usage: bench_scanner [PAGES]   (default 40)
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/resource.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qr/scanner.h"
#include "qr/scanner_partes.h"
#include "support/fixtures_pdf.h"

using namespace corvinel;
using namespace corvinel::qr_interno;
using Relogio = std::chrono::steady_clock;

namespace {

double segundos_desde(Relogio::time_point t0) {
  return std::chrono::duration<double>(Relogio::now() - t0).count();
}

// User + system CPU seconds of this process (or of its finished children).
double cpu(int quem = RUSAGE_SELF) {
  rusage u{};
  getrusage(quem, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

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

}  // namespace

int main(int argc, char** argv) {
  const int paginas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  QTemporaryDir dir;
  std::printf("load average at start: %s\n", carga().c_str());

  std::vector<teste::PaginaFixture> todas;
  for (int i = 0; i < paginas; ++i) todas.push_back(fatura(i));
  const QString documento = dir.filePath(u"documento.pdf"_qs);
  teste::escrever_pdf_fixture(documento, todas);
  QStringList faturas;
  for (int i = 0; i < paginas; ++i) {
    faturas << dir.filePath(u"fatura_"_qs + QString::number(i) + u".pdf"_qs);
    teste::escrever_pdf_fixture(faturas.back(), {todas[static_cast<std::size_t>(i)]});
  }
  std::printf("%d-page A4 PDF, one QR per page, drawn at 600 dpi\n\n", paginas);

  // Floor: each step alone, page by page.
  double t_desenho = 0, t_cinzento = 0, t_zbar = 0;
  {
    AmbienteMupdf ambiente;
    const Documento doc = Documento::abrir(ambiente.base(), QFile::encodeName(documento));
    LeitorZbar leitor;
    TelaRgb tela;
    for (int p = 0; p < paginas; ++p) {
      auto t0 = Relogio::now();
      RasterPagina r = RasterPagina::desenhar(doc, p, tela);
      t_desenho += segundos_desde(t0);
      t0 = Relogio::now();
      r.converter_para_cinzento();
      t_cinzento += segundos_desde(t0);
      t0 = Relogio::now();
      const auto s = leitor.ler(r.cinzento(), r.largura(), r.altura());
      t_zbar += segundos_desde(t0);
      if (s.size() != 1) std::printf("page %d: %zu symbols!\n", p + 1, s.size());
    }
  }
  const double chao = (t_desenho + t_cinzento + t_zbar) / paginas;
  std::printf("floor per page: %.3f s  (draw %.3f + grey %.3f + ZBar %.3f; ZBar %.0f%%)\n", chao,
              t_desenho / paginas, t_cinzento / paginas, t_zbar / paginas, 100 * t_zbar / paginas / chao);

  // The whole reader, one thread and two.
  const double base_mb = pico_mb();
  reiniciar_pico();
  double c0 = cpu();
  auto t0 = Relogio::now();
  const auto r1 = decode_qr_fiscais(documento, 1);
  const double t1 = segundos_desde(t0);
  const double cpu1 = cpu() - c0;
  const double pico1 = pico_mb();
  reiniciar_pico();
  c0 = cpu();
  t0 = Relogio::now();
  const auto r2 = decode_qr_fiscais(documento, 2);
  const double t2 = segundos_desde(t0);
  const double cpu2 = cpu() - c0;
  const double pico2 = pico_mb();
  std::printf("decode_qr_fiscais, 1 thread: %.2f s = %.3f s/page = %.1f%% over the floor  (%zu records)\n", t1,
              t1 / paginas, 100 * (t1 / paginas / chao - 1), r1.size());
  std::printf("decode_qr_fiscais, 2 threads: %.2f s = %.3f s/page; throughput %.2fx one thread  (%s)\n", t2,
              t2 / paginas, t1 / t2, r1 == r2 ? "same records" : "RECORDS DIFFER");
  // Other people's work on a shared machine steals wall time; CPU time shows the work itself.
  std::printf("CPU time: 1 thread %.2f s, 2 threads %.2f s; speed-up with two free cores would be %.2fx\n", cpu1,
              cpu2, 2 * cpu1 / cpu2);
  std::printf("peak memory (VmHWM): before %.0f MB; 1 thread %.0f MB; 2 threads %.0f MB\n", base_mb, pico1, pico2);

  // Ceiling: two ZBar scans of the same page side by side, each on its own copy, against one scan.
  {
    AmbienteMupdf ambiente;
    const Documento doc = Documento::abrir(ambiente.base(), QFile::encodeName(documento));
    TelaRgb tela;
    RasterPagina r = RasterPagina::desenhar(doc, 0, tela);
    r.converter_para_cinzento();
    const std::size_t n = static_cast<std::size_t>(r.largura()) * static_cast<std::size_t>(r.altura());
    std::vector<std::uint8_t> a(r.cinzento(), r.cinzento() + n), b(a);
    LeitorZbar la, lb;
    std::vector<double> um, dois;
    for (int rep = 0; rep < 3; ++rep) {
      auto t = Relogio::now();
      la.ler(a.data(), r.largura(), r.altura());
      um.push_back(segundos_desde(t));
      t = Relogio::now();
      {
        std::jthread outro([&] { lb.ler(b.data(), r.largura(), r.altura()); });
        la.ler(a.data(), r.largura(), r.altura());
      }
      dois.push_back(segundos_desde(t));
    }
    std::sort(um.begin(), um.end());
    std::sort(dois.begin(), dois.end());
    const double teto = 2 * um[1] / dois[1];
    std::printf("ZBar ceiling: one scan %.3f s, two side by side %.3f s -> %.2fx; reader reaches %.0f%% of it\n",
                um[1], dois[1], teto, 100 * (t1 / t2) / teto);
  }

  // corvinel-qr over one-page invoices.
  const QString programa =
      QString::fromStdString((std::filesystem::read_symlink("/proc/self/exe").parent_path() / "corvinel-qr").string());
  double t_jobs[3] = {};
  double cpu_jobs[3] = {};
  for (int jobs : {1, 2}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double cf0 = cpu(RUSAGE_CHILDREN);
    t0 = Relogio::now();
    p.start(programa, QStringList{u"--jobs"_qs, QString::number(jobs)} + faturas);
    p.waitForFinished(-1);
    t_jobs[jobs] = segundos_desde(t0);
    cpu_jobs[jobs] = cpu(RUSAGE_CHILDREN) - cf0;
    const int linhas = static_cast<int>(p.readAllStandardOutput().count('\n'));
    std::printf("corvinel-qr --jobs %d over %d one-page invoices: %.2f s, CPU %.2f s (exit %d, %d lines)\n", jobs,
                paginas, t_jobs[jobs], cpu_jobs[jobs], p.exitCode(), linhas);
  }
  std::printf("corvinel-qr --jobs 2 speed-up: %.2fx; with two free cores it would be %.2fx\n", t_jobs[1] / t_jobs[2],
              2 * cpu_jobs[1] / cpu_jobs[2]);
  std::printf("load average at end: %s\n", carga().c_str());
  return 0;
}
