// SPDX-License-Identifier: AGPL-3.0-or-later
// A mover run between two file systems killed (SIGKILL) at N random moments, each followed by a
// second run: after it, every document must be in the base exactly once, none left in the
// origin, and no temporary copy anywhere. Not part of the test suite (it takes minutes); run by
// scripts/fiabilidade-morte.sh, which prints the figures for docs/reliability.md.
//
//   fiabilidade_morte_mover N ORIGEM_PAI BASE_PAI [FICHEIROS]
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <cstdio>

#include "cli/apoio_cli.h"
#include "support/apoio_execucao_drive.h"
#include "support/ficheiros_teste.h"

using namespace corvinel;
using namespace corvinel::teste;

namespace {

// A PDF made larger by a comment after its body, so that a kill can land in the middle of a copy.
QByteArray pdf_grande(int i, qsizetype enchimento) {
  const std::string num = "FT M/" + std::to_string(i + 1);
  const Fatura f{"598765431", "298765430", num.c_str(), "20240315", "1.00"};
  const QByteArray pdf = pdf_fatura({f}, QStringLiteral("m%1").arg(i));
  const qsizetype fim = pdf.lastIndexOf("startxref");
  // The comment goes before the trailer's final pointer, which still points at the same table.
  return pdf.left(fim) + "%" + QByteArray(enchimento, 'x') + "\n" + pdf.mid(fim);
}

int ficheiros_em(const QString& pasta, QStringList* escondidos) {
  int n = 0;
  QDirIterator it(pasta, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    if (it.fileName().startsWith(QLatin1Char('.')))
      *escondidos << it.filePath();
    else
      ++n;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList a = app.arguments();
  if (a.size() < 4) {
    std::fprintf(stderr, "uso: fiabilidade_morte_mover N ORIGEM_PAI BASE_PAI [FICHEIROS]\n");
    return 2;
  }
  const int mortes = a[1].toInt();
  const int n = a.size() > 4 ? a[4].toInt() : 12;
  QDir().mkpath(a[2]);
  QDir().mkpath(a[3]);
  const QString trabalho = QDir(a[2]).filePath(QStringLiteral("trabalho"));
  const QString origem = QDir(a[2]).filePath(QStringLiteral("origem"));
  const QString base = QDir(a[3]).filePath(QStringLiteral("base-morte"));
  std::vector<QByteArray> pdfs;
  for (int i = 0; i < n; ++i) pdfs.push_back(pdf_grande(i, qsizetype(3) << 20));

  auto preparar = [&] {
    for (const QString& p : {trabalho, origem, base}) QDir(p).removeRecursively();
    for (const QString& p : {trabalho, origem, base}) QDir().mkpath(p);
    QDir().mkpath(trabalho + QStringLiteral("/temp"));
    for (int i = 0; i < n; ++i) escrever(QStringLiteral("%1/m%2.pdf").arg(origem).arg(i), pdfs[size_t(i)]);
  };
  const QStringList args = {QStringLiteral("--origem"), origem, QStringLiteral("--base"), base};

  // How long a whole run takes, for the range of kill moments.
  preparar();
  QElapsedTimer t;
  t.start();
  if (correr_arquivar(args, trabalho).estado != 0) {
    std::fprintf(stderr, "a execução de referência falhou\n");
    return 2;
  }
  const qint64 duracao = t.elapsed();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it comes, also into a pipe
  std::printf("execução inteira: %lld ms, %d ficheiros de %lld KiB\n", static_cast<long long>(duracao), n,
              static_cast<long long>(pdfs[0].size() >> 10));

  int com_escondidos_apos_morte = 0, removidos_total = 0, maus = 0, mortos_a_meio = 0;
  for (int k = 0; k < mortes; ++k) {
    preparar();
    const qint64 momento = QRandomGenerator::global()->bounded(duracao + 1);
    QProcess p;
    p.setWorkingDirectory(trabalho);
    p.start(programa_arquivar(), args);
    p.waitForStarted(10000);
    QThread::msleep(static_cast<unsigned long>(momento));
    if (p.state() == QProcess::Running) {
      ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
      ++mortos_a_meio;
    }
    p.waitForFinished(60000);
    QStringList escondidos;
    ficheiros_em(base, &escondidos);
    if (!escondidos.isEmpty()) ++com_escondidos_apos_morte;

    const SaidaProcesso r = correr_arquivar(args, trabalho);
    const QString saida = QString::fromUtf8(r.saida);
    const qsizetype i = saida.indexOf(QStringLiteral("removidas: "));
    if (i >= 0) removidos_total += saida.mid(i + 11).section(QLatin1Char('\n'), 0, 0).toInt();
    QStringList resto;
    const int na_base = ficheiros_em(base, &resto);
    const int na_origem = ficheiros_em(origem, &resto);
    const bool bom = r.estado == 0 && na_base == n && na_origem == 0 && resto.isEmpty();
    if (!bom) {
      ++maus;
      std::printf("morte %d aos %lld ms: estado %d, base %d, origem %d, escondidos %s\n", k + 1,
                  static_cast<long long>(momento), r.estado, na_base, na_origem,
                  resto.join(QLatin1Char(' ')).toUtf8().constData());
    }
    std::fprintf(stderr, "\r%d/%d mortes, %d erradas", k + 1, mortes, maus);
  }
  std::fprintf(stderr, "\n");
  std::printf(
      "mortes: %d (%d a meio da execução); cópias temporárias após a morte: %d; removidas pela execução "
      "seguinte: %d; resultados errados após a segunda execução: %d\n",
      mortes, mortos_a_meio, com_escondidos_apos_morte, removidos_total, maus);
  for (const QString& p : {trabalho, origem, base}) QDir(p).removeRecursively();
  return maus == 0 ? 0 : 1;
}
