// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// corvinel-arquivar's work: the runs the options ask for, one per client (or one for
// --origem/--base), each through the same run engine as the window, in the working directory's
// files (clientes.json, credentials_V5.json, token_V5.json, temp/).
#include <optional>
#include <vector>

#include "cli/face.h"
#include "cli/opcoes.h"
#include "cli/saida.h"
#include "common/pdf_entry.h"
#include "runs/resultado_execucao.h"

namespace corvinel {
class PedidoParagem;
class SinaisParagem;
}  // namespace corvinel

namespace corvinel::cli {

// Exit statuses.
enum EstadoSaida : int {
  kTudoTratado = 0,   // every file was filed
  kComFalhas = 1,     // some file failed (the summary's "Falhas"), or the run could not list or save
  kNaoExecutado = 2,  // wrong usage, a missing client, failed authorisation, a folder already being
                      // worked on: the run was refused before touching any file
};

// Every run asked for, in order; the worst status of them (kNaoExecutado before kComFalhas).
// Several clients: a client whose run fails or is refused does not stop the others (a named client
// missing from clientes.json refuses them all before any starts).
int arquivar(const OpcoesArquivar& opcoes, Saida& saida);

// The pieces a watcher (cli/vigiar.h) shares with the runs above, so that a batch is a run like any.

// How one run ended: its status, its result, and the line that says why it was refused or failed.
struct FimExecucao {
  int estado = kTudoTratado;
  ResultadoExecucao resultado;
  QString erro;
};

// The work the options name; absent (after the message) when clientes.json or a client is missing.
std::optional<std::vector<Trabalho>> trabalhos(const OpcoesArquivar& o, Saida& saida);
// The folders given as answers must exist, as a folder chooser only gives existing ones.
bool pastas_das_respostas_existem(const OpcoesArquivar& o, Saida& saida);
// Why a local origin cannot be worked on; empty when it is a local folder or may be a Drive id.
QString erro_origem(const QString& origem);
// Why a local run's base folder cannot take the files; empty when it can.
QString erro_base_local(const Trabalho& t);
// The run engine over `ficheiros` of the origin of `t` (listed already), as the options answer.
FimExecucao executar_ficheiros(const OpcoesArquivar& o, const Trabalho& t,
                               const std::vector<PdfEntry>& ficheiros, Saida& saida,
                               const PedidoParagem* paragem);
// The {"summary": ...} line of a run.
void escrever_resumo_json(Saida& saida, const OpcoesArquivar& o, const Trabalho& t, const FimExecucao& fim);
// The notice of each stop request, as a line.
void avisar_paragens(const SinaisParagem& sinais, Saida& saida);

}  // namespace corvinel::cli
