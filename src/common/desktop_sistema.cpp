// SPDX-License-Identifier: AGPL-3.0-or-later
#include "desktop_sistema.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QProcess>

namespace corvinel {

std::optional<QString> DesktopSistema::abrir_ficheiro(const QString& caminho) {
  // The opener's exit status says nothing useful (it may hand over to a running viewer).
  const Processo p = executar(QStringLiteral("xdg-open"), {caminho}, {});
  if (!p.iniciou) return p.erro;
  return std::nullopt;
}

bool DesktopSistema::abrir_url(const QUrl& url) {
  // xdg-open reports whether a browser took the address ("no method available" otherwise);
  // Qt's openUrl only reports that xdg-open started, which would leave the authorisation
  // waiting for a browser that never opened.
  const Processo p = executar(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)}, {});
  if (p.iniciou) return p.codigo_saida == 0;
  return QDesktopServices::openUrl(url);
}

Desktop::Processo DesktopSistema::executar(const QString& programa, const QStringList& argumentos,
                                           const QString& pasta_trabalho) {
  Processo r;
  QProcess processo;
  processo.setProgram(programa);
  processo.setArguments(argumentos);
  if (!pasta_trabalho.isEmpty()) processo.setWorkingDirectory(pasta_trabalho);
  processo.setProcessChannelMode(QProcess::ForwardedChannels);  // the child's messages stay visible

  QEventLoop ciclo;
  bool falhou_inicio = false;
  bool terminou = false;
  QObject::connect(&processo, &QProcess::errorOccurred, &ciclo, [&](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) {
      falhou_inicio = true;
      ciclo.quit();
    }
  });
  QObject::connect(&processo, &QProcess::finished, &ciclo, [&] {
    terminou = true;
    ciclo.quit();
  });
  processo.start();
  if (!falhou_inicio && !terminou && processo.state() != QProcess::NotRunning) ciclo.exec();

  if (falhou_inicio || (!terminou && processo.error() == QProcess::FailedToStart)) {
    r.erro = processo.errorString();
    return r;
  }
  r.iniciou = true;
  if (processo.exitStatus() == QProcess::CrashExit) {
    r.codigo_saida = -1;
    r.erro = QStringLiteral("terminou de forma anormal (%1)").arg(processo.errorString());
  } else {
    r.codigo_saida = processo.exitCode();
  }
  return r;
}

}  // namespace corvinel
