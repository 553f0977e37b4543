// SPDX-License-Identifier: AGPL-3.0-or-later
// corvinel-arquivar --vigiar as a real process on a local folder: for FILES invoices (real PDFs
// with fiscal QR codes) dropped one by one, each written in four chunks and closed, the time from a
// file's last byte to its JSON line saying it was filed (median and 95th percentile, the stability
// delay included); then the watcher's processor time while idle for IDLE seconds, with the default
// rescan interval (30 s).
// Usage: bench_vigiar [FILES] [STABILITY_MS] [IDLE_S]
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "support/apoio_execucao_drive.h"

using Relogio = std::chrono::steady_clock;

namespace {

double percentil(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The process's user and system time so far, in milliseconds, from /proc.
double cpu_ms(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray linha = f.readAll();
  const QList<QByteArray> campos = linha.mid(linha.lastIndexOf(')') + 2).split(' ');
  const double tiques = static_cast<double>(sysconf(_SC_CLK_TCK));
  return (campos.value(11).toDouble() + campos.value(12).toDouble()) * 1000.0 / tiques;
}

void escrever(const QString& caminho, const QByteArray& dados, int pedacos) {
  const int fd =
      ::open(QFile::encodeName(caminho).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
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
  QApplication app(argc, argv);
  const int ficheiros = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 100;
  const int estabilidade_ms = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 5000;
  const int ocioso_s = argc > 3 ? std::max(1, QByteArray(argv[3]).toInt()) : 60;
  QTemporaryDir raiz;
  QDir(raiz.path()).mkpath(QStringLiteral("Entradas"));
  QDir(raiz.path()).mkpath(QStringLiteral("Arquivo"));
  const QString pasta = raiz.filePath(QStringLiteral("Entradas"));

  // Each a document of its own: one buyer and month, a number each.
  std::vector<QByteArray> pdfs;
  std::vector<std::string> numeros;
  for (int i = 0; i < ficheiros; ++i) {
    numeros.push_back("FT V/" + std::to_string(i + 1));
    pdfs.push_back(corvinel::teste::pdf_fatura(
        {{"598765431", "298765430", numeros.back().c_str(), "20240315", "10.00"}}, QString::number(i)));
  }

  QProcess vigia;
  vigia.setProgram(QStringLiteral(CORVINEL_ARQUIVAR));
  vigia.setArguments({QStringLiteral("--vigiar"), QStringLiteral("--origem"), pasta, QStringLiteral("--base"),
                      raiz.filePath(QStringLiteral("Arquivo")), QStringLiteral("--estabilidade"),
                      QString::number(estabilidade_ms / 1000.0, 'f', 3), QStringLiteral("--json")});
  vigia.setWorkingDirectory(raiz.path());
  vigia.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  vigia.start();
  if (!vigia.waitForStarted()) return 1;

  std::mutex m;
  std::map<std::string, Relogio::time_point> ultimo_byte;
  std::thread escritor([&] {
    for (int i = 0; i < ficheiros; ++i) {
      const QString nome = QStringLiteral("fatura_%1.pdf").arg(i);
      escrever(QDir(pasta).filePath(nome), pdfs[static_cast<std::size_t>(i)], 4);
      {
        std::lock_guard l(m);
        ultimo_byte[nome.toStdString()] = Relogio::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  });
  std::vector<double> latencias;
  QByteArray resto;
  QElapsedTimer limite;
  limite.start();
  while (static_cast<int>(latencias.size()) < ficheiros && limite.elapsed() < 900'000) {
    vigia.waitForReadyRead(50);
    resto += vigia.readAllStandardOutput();
    const auto agora = Relogio::now();
    for (qsizetype fim; (fim = resto.indexOf('\n')) >= 0; resto.remove(0, fim + 1)) {
      const auto j = nlohmann::json::parse(resto.left(fim).toStdString(), nullptr, false);
      if (!j.is_object() || !j.contains("file")) continue;
      std::lock_guard l(m);
      if (const auto it = ultimo_byte.find(j["file"].get<std::string>()); it != ultimo_byte.end())
        latencias.push_back(std::chrono::duration<double, std::milli>(agora - it->second).count());
    }
  }
  escritor.join();
  std::printf(
      "ficheiros %d (um a cada 150 ms), estabilidade %d ms: ultimo byte -> arquivado mediana %.0f ms, p95 "
      "%.0f ms, maximo %.0f ms (%zu arquivados)\n",
      ficheiros, estabilidade_ms, percentil(latencias, 0.5), percentil(latencias, 0.95),
      percentil(latencias, 1.0), latencias.size());

  const double antes = cpu_ms(vigia.processId());
  QThread::sleep(static_cast<unsigned long>(ocioso_s));
  std::printf("ocioso %d s depois (reexame a cada 30 s): %.0f ms de processador\n", ocioso_s,
              cpu_ms(vigia.processId()) - antes);
  vigia.terminate();
  vigia.waitForFinished(60'000);
  std::printf("SIGTERM: estado %d\n", vigia.exitCode());
  return static_cast<int>(latencias.size()) == ficheiros ? 0 : 1;
}
