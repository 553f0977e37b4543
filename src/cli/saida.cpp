// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/saida.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/ficheiros.h"

namespace corvinel::cli {

namespace {

const QString kPrograma = QStringLiteral("corvinel-arquivar: ");
constexpr int kLarguraPredefinida = 80;

}  // namespace

Terminal terminal_de_erros() {
  if (isatty(STDERR_FILENO) == 0) return Terminal::nenhum;
  const char* termo = std::getenv("TERM");
  if (!termo || std::strcmp(termo, "dumb") == 0) return Terminal::simples;
  return Terminal::completo;
}

Saida::Saida(bool json, Terminal terminal, std::FILE* saida, std::FILE* erros)
    : json_(json), terminal_(terminal), saida_(saida), erros_(erros) {}

void Saida::escrever(std::FILE* f, const QString& texto) {
  const QByteArray bytes = texto.toUtf8();
  const int antes = errno;
  errno = 0;
  const bool escrito = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f) ==
                           static_cast<size_t>(bytes.size()) &&
                       std::fflush(f) == 0;
  // The run goes on to its end: a lost report is said once, and the status says it.
  if (!escrito && f == saida_ && !falha_saida_)
    falha_saida_ = QStringLiteral("não foi possível escrever na saída padrão: %1")
                       .arg(errno != 0 ? texto_erro_sistema(errno) : QStringLiteral("erro de escrita"));
  if (escrito) errno = antes;
}

int Saida::largura() const {
  winsize ws{};
  if (::ioctl(fileno(erros_), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  const int colunas = qEnvironmentVariableIntValue("COLUMNS");
  return colunas > 0 ? colunas : kLarguraPredefinida;
}

void Saida::apagar_linha_progresso() {
  if (colunas_desenhadas_ == 0) return;
  if (terminal_ == Terminal::completo)
    escrever(erros_, QStringLiteral("\r\x1b[K"));
  else
    escrever(erros_, QLatin1Char('\r') + QString(colunas_desenhadas_, QLatin1Char(' ')) + QLatin1Char('\r'));
  colunas_desenhadas_ = 0;
}

void Saida::desenhar_progresso() {
  if (progresso_.isEmpty()) return;
  // One column short of the width: a line that fills it would wrap, and "\r" would no longer
  // reach its start.
  const int maximo = std::max(largura() - 1, 1);
  QList<uint> pontos = progresso_.toUcs4();
  if (pontos.size() > maximo) {
    pontos.resize(maximo - 1);
    pontos.push_back(0x2026);  // …
  }
  const QString visivel =
      QString::fromUcs4(reinterpret_cast<const char32_t*>(pontos.constData()), pontos.size());
  const int antes = colunas_desenhadas_;
  if (terminal_ == Terminal::completo) {
    escrever(erros_, QStringLiteral("\r\x1b[K") + visivel);
  } else {
    // Spaces over what a longer previous line left.
    const int resto = std::max(antes - static_cast<int>(pontos.size()), 0);
    escrever(erros_, QLatin1Char('\r') + visivel + QString(resto, QLatin1Char(' ')));
  }
  colunas_desenhadas_ = static_cast<int>(pontos.size());
}

void Saida::limpar_progresso() {
  progresso_.clear();
  apagar_linha_progresso();
}

void Saida::progresso(const QString& texto) {
  if (!com_progresso()) return;
  progresso_ = texto;
  desenhar_progresso();
}

void Saida::linha(const QString& texto) {
  apagar_linha_progresso();
  escrever(json_ ? erros_ : saida_, texto + QLatin1Char('\n'));
  desenhar_progresso();
}

void Saida::erro(const QString& texto) {
  apagar_linha_progresso();
  std::fflush(saida_);
  escrever(erros_, kPrograma + texto + QLatin1Char('\n'));
  desenhar_progresso();
}

void Saida::json_linha(const nlohmann::ordered_json& j) {
  const std::string s = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  apagar_linha_progresso();
  escrever(saida_, QString::fromStdString(s) + QLatin1Char('\n'));
  desenhar_progresso();
}

QString duracao_texto(qint64 ms) {
  const qint64 s = ms / 1000;
  if (s >= 3600)
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace corvinel::cli
