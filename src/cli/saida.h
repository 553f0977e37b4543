#pragma once
// What corvinel-arquivar writes: on a terminal, a progress line rewritten in place between the
// other lines; plain lines when the output goes to a file or a pipe; with --json, only JSON
// lines on standard output (every other text goes to standard error).
#include <QString>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace corvinel::cli {

class Saida {
 public:
  // `terminal`: standard output is a terminal (the progress line is drawn only then, never with JSON).
  Saida(bool json, bool terminal, std::FILE* saida = stdout, std::FILE* erros = stderr);

  bool json() const { return json_; }
  bool com_progresso() const { return terminal_ && !json_; }

  // One line for the reader: standard output, or standard error with --json.
  void linha(const QString& texto);
  // One line on standard error.
  void erro(const QString& texto);
  // One JSON line on standard output.
  void json_linha(const nlohmann::ordered_json& j);
  // The progress line (terminal only): replaces the previous one.
  void progresso(const QString& texto);
  void limpar_progresso();

 private:
  void escrever(std::FILE* f, const QString& texto);
  bool json_;
  bool terminal_;
  std::FILE* saida_;
  std::FILE* erros_;
  bool progresso_visivel_ = false;
};

// "mm:ss", or "h:mm:ss" from an hour on.
QString duracao_texto(qint64 ms);

}  // namespace corvinel::cli
