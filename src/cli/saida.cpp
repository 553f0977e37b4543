#include "cli/saida.h"

namespace corvinel::cli {

Saida::Saida(bool json, bool terminal, std::FILE* saida, std::FILE* erros)
    : json_(json), terminal_(terminal), saida_(saida), erros_(erros) {}

void Saida::escrever(std::FILE* f, const QString& texto) {
  const QByteArray bytes = texto.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f);
  std::fflush(f);
}

void Saida::limpar_progresso() {
  if (!progresso_visivel_) return;
  escrever(saida_, QStringLiteral("\r\x1b[K"));
  progresso_visivel_ = false;
}

void Saida::progresso(const QString& texto) {
  if (!com_progresso()) return;
  // Cut to one terminal line, so that "\r" goes back to its start.
  escrever(saida_, QStringLiteral("\r\x1b[K") + texto.left(110));
  progresso_visivel_ = true;
}

void Saida::linha(const QString& texto) {
  limpar_progresso();
  escrever(json_ ? erros_ : saida_, texto + QLatin1Char('\n'));
}

void Saida::erro(const QString& texto) {
  limpar_progresso();
  std::fflush(saida_);
  escrever(erros_, texto + QLatin1Char('\n'));
}

void Saida::json_linha(const nlohmann::ordered_json& j) {
  const std::string s = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  escrever(saida_, QString::fromStdString(s) + QLatin1Char('\n'));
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
