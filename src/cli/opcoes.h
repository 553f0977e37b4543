// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The command line of corvinel-arquivar: which work, the action, and an answer for every question
// the window would ask a person.
#include <QMap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <variant>

#include "common/acoes.h"

namespace corvinel::cli {

struct OpcoesArquivar {
  QStringList clientes;     // --cliente, in the order given
  bool todos = false;       // --todos
  QString origem;           // --origem (with --base, instead of a client)
  QString base;             // --base
  Acao acao = Acao::mover;  // the action box's default
  QStringList ficheiros;    // --ficheiro: only these files of the origin folder

  // The window's questions.
  bool incluir_sem_qr = false;               // "so_csv": files without QR get a row
  std::optional<QString> pasta_sem_qr;       // the no-QR folder option, with its folder
  std::optional<QString> sem_qr_individual;  // the no-QR individual option, every file to this folder
  QMap<QString, QString> nomes_adquirente;   // NIF -> name of a new local buyer folder
  std::optional<QString> guardar_csv;        // a folder for a copy of the register
  std::optional<QString> guardar_pdfs;       // "guardar_local": where the PDFs go

  std::optional<QString> pasta;  // --pasta: the working folder, instead of the current one

  bool json = false;
  bool nao_interativo = false;
  bool sem_cache = false;  // every file read anew, the readings' cache neither used nor filled

  // --vigiar: the origins watched, and what arrives in them filed in batches, until stopped.
  bool vigiar = false;
  std::chrono::milliseconds intervalo{30'000};    // --intervalo: local rescans, Drive's changes read
  std::chrono::milliseconds estabilidade{5'000};  // --estabilidade: size and time unchanged this long
};

// What the command line asks for: a run, a text to print and leave with status 0 (help,
// version), the client names for the shell's completion, or a usage error with its message.
struct PedidoAjuda {
  QString texto;
};
struct PedidoListaClientes {
  std::optional<QString> pasta;  // --pasta: the names come from that folder's clientes.json
};
struct ErroUso {
  QString mensagem;
};
// --desfazer DIARIO or --desfazer-ultima: a run undone instead of one made.
struct PedidoDesfazer {
  std::optional<QString> diario;  // --desfazer DIARIO; absent: --desfazer-ultima
  std::optional<QString> pasta;   // --pasta
  bool json = false;
  bool nao_interativo = false;
};
using LeituraOpcoes = std::variant<OpcoesArquivar, PedidoAjuda, PedidoListaClientes, ErroUso, PedidoDesfazer>;

// `argumentos` with the program's name first, as main() receives them.
LeituraOpcoes ler_opcoes(const QStringList& argumentos);

}  // namespace corvinel::cli
