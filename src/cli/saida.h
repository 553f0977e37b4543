// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What corvinel-arquivar writes: the lines for the reader on standard output (or, with --json,
// only JSON lines there and every other text on standard error), and, when standard error is a
// terminal, a progress line rewritten in place on it between the other lines.
#include <QString>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/erro.h"

namespace corvinel::cli {

// How the progress line may be drawn on standard error.
enum class Terminal {
  nenhum,   // not a terminal: no progress line
  simples,  // a terminal without escape codes (TERM=dumb): carriage return and spaces
  completo  // a terminal that clears to the end of the line
};

// Standard error's kind of terminal, from isatty and TERM.
Terminal terminal_de_erros();

class Saida {
 public:
  Saida(bool json, Terminal terminal, std::FILE* saida = stdout, std::FILE* erros = stderr);

  bool json() const { return json_; }
  bool com_progresso() const { return terminal_ != Terminal::nenhum; }

  // One line for the reader: standard output, or standard error with --json.
  void linha(const QString& texto);
  // One line on standard error, after the program's name.
  void erro(const QString& texto);
  // One JSON line on standard output.
  void json_linha(const nlohmann::ordered_json& j);
  // The progress line (terminal only): replaces the previous one, cut to the terminal's width,
  // and is drawn again after every other line until it is cleared.
  void progresso(const QString& texto);
  void limpar_progresso();

  // Why some of standard output could not be written; empty while all of it was.
  const Erro& falha_saida() const { return falha_saida_; }

 private:
  void escrever(std::FILE* f, const QString& texto);
  void apagar_linha_progresso();
  void desenhar_progresso();
  int largura() const;

  bool json_;
  Terminal terminal_;
  std::FILE* saida_;
  std::FILE* erros_;
  QString progresso_;           // the line to show; empty: none
  int colunas_desenhadas_ = 0;  // what is on the screen now
  Erro falha_saida_;
};

// "mm:ss", or "h:mm:ss" from an hour on.
QString duracao_texto(qint64 ms);

}  // namespace corvinel::cli
