// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Undoing a run from its journal (diario/diario.h): its steps in reverse order, each checked first
// against what is there now. A file changed or moved since, or a former name now taken, leaves
// its step as it is, with the reason; nothing is ever overwritten. A step announced but never
// confirmed (a run killed) is decided by looking at the files. On Drive, items are found by id.
// The undo journals its own steps with the same writer, so that it can be undone in turn, and
// marks the journal it went over.
#include <QString>
#include <functional>
#include <vector>

#include "common/erro.h"
#include "diario/diario.h"

namespace corvinel {

class DriveService;

enum class EstadoDesfeito {
  desfeito,      // put back as it was before the run
  nada_a_fazer,  // it already is as before the run (the step never happened, or was undone)
  nao_desfeito,  // left as it is: `motivo` says why
};

struct PassoDesfeito {
  int seq = 0;   // the step's number in the undone journal
  QString tipo;  // its kind there (nome_tipo)
  EstadoDesfeito estado = EstadoDesfeito::nao_desfeito;
  QString descricao;  // what undoing it means, in Portuguese ("/a/x.pdf → /b/y.pdf")
  QString motivo;     // nada_a_fazer and nao_desfeito: why, in Portuguese
};

struct ResultadoDesfazer {
  Erro erro;              // the journal could not be read, or the undo could not start: nothing done
  bool em_curso = false;  // ... because the run is still going
  std::vector<PassoDesfeito> passos;  // in the order they were undone
  QString diario;                     // the journal undone
  QString diario_desfazer;            // the undo's own journal
  int contar(EstadoDesfeito estado) const;
};

// Undoes the run of journal `caminho`. A Drive journal needs `servico`. `a_cada_passo` is told of
// each step as it ends, with how many of `total` are over.
using AvisoPasso = std::function<void(const PassoDesfeito& passo, int feitos, int total)>;
ResultadoDesfazer desfazer_execucao(const QString& caminho, DriveService* servico,
                                    const AvisoPasso& a_cada_passo = {});

}  // namespace corvinel
