// SPDX-License-Identifier: AGPL-3.0-or-later
#include "apoio_cli.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>

#include "support/apoio_drive.h"
#include "support/ficheiros_teste.h"

namespace corvinel::teste {

std::vector<nlohmann::json> SaidaProcesso::linhas_json() const {
  std::vector<nlohmann::json> r;
  for (const QByteArray& l : saida.split('\n')) {
    if (l.trimmed().isEmpty()) continue;
    try {
      r.push_back(nlohmann::json::parse(l.toStdString()));
    } catch (const nlohmann::json::exception&) {
    }
  }
  return r;
}

QString programa_arquivar() { return QStringLiteral(CORVINEL_ARQUIVAR); }

SaidaProcesso correr_arquivar(const QStringList& argumentos, const QString& pasta,
                              const std::string& raiz_drive, const QByteArray& entrada) {
  QProcess p;
  p.setProgram(programa_arquivar());
  p.setArguments(argumentos);
  p.setWorkingDirectory(pasta);
  QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
  if (!raiz_drive.empty())
    ambiente.insert(QStringLiteral("CORVINEL_DRIVE_API_ROOT"), QString::fromStdString(raiz_drive));
  p.setProcessEnvironment(ambiente);
  p.start();
  SaidaProcesso r;
  if (!p.waitForStarted(10'000)) {
    ADD_FAILURE() << "corvinel-arquivar did not start: " << p.errorString().toStdString();
    return r;
  }
  p.write(entrada);
  p.closeWriteChannel();
  if (!p.waitForFinished(60'000)) {
    p.kill();
    p.waitForFinished(5'000);
    ADD_FAILURE() << "corvinel-arquivar did not end within a minute";
  }
  r.estado = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.saida = p.readAllStandardOutput();
  r.erros = p.readAllStandardError();
  return r;
}

SaidaProcesso correr_arquivar_terminal(const QStringList& argumentos, const QString& pasta,
                                       const std::string& raiz_drive, int colunas, const QString& termo) {
  SaidaProcesso r;
  const int mestre = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (mestre < 0 || ::grantpt(mestre) != 0 || ::unlockpt(mestre) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return r;
  }
  winsize tamanho{};
  tamanho.ws_row = 24;
  tamanho.ws_col = static_cast<unsigned short>(colunas);
  ::ioctl(mestre, TIOCSWINSZ, &tamanho);
  ::fcntl(mestre, F_SETFL, O_NONBLOCK);
  QProcess p;
  p.setProgram(programa_arquivar());
  p.setArguments(argumentos);
  p.setWorkingDirectory(pasta);
  p.setStandardErrorFile(QString::fromLocal8Bit(::ptsname(mestre)));
  QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
  ambiente.insert(QStringLiteral("TERM"), termo);
  if (!raiz_drive.empty())
    ambiente.insert(QStringLiteral("CORVINEL_DRIVE_API_ROOT"), QString::fromStdString(raiz_drive));
  p.setProcessEnvironment(ambiente);
  p.start();
  p.closeWriteChannel();
  const auto ler_terminal = [&] {
    char bloco[4096];
    for (ssize_t n; (n = ::read(mestre, bloco, sizeof bloco)) > 0;) r.erros.append(bloco, n);
  };
  QDeadlineTimer limite(60'000);
  while (!p.waitForFinished(50)) {
    ler_terminal();
    if (limite.hasExpired()) {
      p.kill();
      p.waitForFinished(5'000);
      ADD_FAILURE() << "corvinel-arquivar did not end within a minute";
      break;
    }
  }
  ler_terminal();
  ::close(mestre);
  r.estado = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.saida = p.readAllStandardOutput();
  return r;
}

void esvaziar(const QString& pasta) {
  QDir d(pasta);
  for (const QFileInfo& i : d.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
    if (i.isDir() && !i.isSymLink())
      QDir(i.filePath()).removeRecursively();
    else
      QFile::remove(i.filePath());
  }
}

void escrever_token(EmuladorDrive& e, const QString& pasta, int validade) {
  const std::string acesso = e.emitir_token_acesso(std::chrono::seconds(std::max(validade, 1)));
  const std::string renovacao = e.emitir_token_renovacao(kClienteId);
  const QDateTime expira = QDateTime::currentDateTimeUtc().addSecs(validade);
  const nlohmann::ordered_json j = {
      {"token", acesso},
      {"refresh_token", renovacao},
      {"token_uri", e.raiz() + "/token"},
      {"client_id", kClienteId},
      {"client_secret", kClienteSegredo},
      {"scopes", {"https://www.googleapis.com/auth/drive"}},
      {"expiry", expira.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString() + "Z"}};
  escrever(QDir(pasta).filePath(QStringLiteral("token_V5.json")), QByteArray::fromStdString(j.dump()));
}

void escrever_credenciais(const EmuladorDrive& e, const QString& pasta) {
  escrever(QDir(pasta).filePath(QStringLiteral("credentials_V5.json")), credenciais_cliente(e));
}

}  // namespace corvinel::teste
