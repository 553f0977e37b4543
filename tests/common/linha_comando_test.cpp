// SPDX-License-Identifier: AGPL-3.0-or-later
// Corvinel and Pelvaro answer --help and --version on the console before any window is made: no
// display is needed, and a full standard output is a failure.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

namespace {

struct Resposta {
  int estado = -1;
  QString saida;
  QString erros;
};

Resposta correr(const QString& programa, const QString& opcao, const QString& ficheiro_saida = {}) {
  QProcess p;
  // No display of any kind: a window would abort the program.
  QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    ambiente.remove(QString::fromLatin1(v));
  p.setProcessEnvironment(ambiente);
  if (!ficheiro_saida.isEmpty()) p.setStandardOutputFile(ficheiro_saida);
  p.start(programa, {opcao});
  EXPECT_TRUE(p.waitForFinished(30'000)) << programa.toStdString();
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

TEST(LinhaComando, AjudaEVersaoSemJanela) {
  const struct {
    QString programa;
    QString nome;
  } programas[] = {{QStringLiteral(CORVINEL_EXE), QStringLiteral("Corvinel")},
                   {QStringLiteral(PELVARO_EXE), QStringLiteral("Pelvaro")}};
  for (const auto& p : programas) {
    SCOPED_TRACE(p.nome.toStdString());
    const Resposta versao = correr(p.programa, QStringLiteral("--version"));
    EXPECT_EQ(versao.estado, 0) << versao.erros.toStdString();
    EXPECT_TRUE(versao.saida.contains(QRegularExpression(QStringLiteral("^%1 \\d+\\.\\d+\n$").arg(p.nome))))
        << versao.saida.toStdString();
    for (const QString& opcao : {QStringLiteral("--help"), QStringLiteral("-h")}) {
      const Resposta ajuda = correr(p.programa, opcao);
      EXPECT_EQ(ajuda.estado, 0) << ajuda.erros.toStdString();
      EXPECT_TRUE(ajuda.saida.startsWith(QStringLiteral("Utilização: %1 ").arg(p.nome)))
          << ajuda.saida.toStdString();
      for (const QString& linha : ajuda.saida.split(u'\n'))
        EXPECT_LE(linha.size(), 80) << linha.toStdString();
    }
    const Resposta cheia = correr(p.programa, QStringLiteral("--help"), QStringLiteral("/dev/full"));
    EXPECT_EQ(cheia.estado, 1);
    EXPECT_EQ(cheia.erros,
              p.nome + QStringLiteral(": não foi possível escrever na saída padrão: Não há espaço "
                                      "livre no dispositivo\n"));
  }
}

}  // namespace
