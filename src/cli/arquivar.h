#pragma once
// corvinel-arquivar's work: the runs the options ask for, one per client (or one for
// --origem/--base), each through the same run engine as the window, in the working directory's
// files (clientes.json, credentials_V5.json, token_V5.json, temp/).
#include "cli/opcoes.h"
#include "cli/saida.h"

namespace corvinel::cli {

// Exit statuses.
enum EstadoSaida : int {
  kTudoTratado = 0,   // every file was filed
  kComFalhas = 1,     // some file failed (the summary's "Falhas"), or the run could not list or save
  kNaoExecutado = 2,  // wrong usage, a missing client, failed authorisation, a folder already being
                      // worked on: the run was refused before touching any file
};

// A run the engine refuses before it starts, such as one on a folder already being worked on:
// whoever refuses throws this (or shows an error and stops at the start checks), and the program
// ends that client's run with kNaoExecutado.
class ExecucaoRecusada : public std::runtime_error {
 public:
  explicit ExecucaoRecusada(const QString& texto) : std::runtime_error(texto.toStdString()) {}
};

// Every run asked for, in order; the worst status of them (kNaoExecutado before kComFalhas).
// Several clients: a client that cannot run does not stop the others.
int arquivar(const OpcoesArquivar& opcoes, Saida& saida);

}  // namespace corvinel::cli
