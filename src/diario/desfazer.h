// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Undoing a run from its journal (diario/diario.h): its steps in reverse order, each checked first
// against what is there now. A file changed or moved since, or a former name now taken, leaves
// its step as it is, with the reason; nothing is ever overwritten. A step announced but never
// confirmed (a run killed) is decided by looking at the files. On Drive, items are found by id.
// The undo journals its own steps with the same writer, so that it can be undone in turn (a
// redo, asked for by that journal), and marks the journal it went over. Undos go back in time one
// at a time: each chooses and undoes under one lock of the journals' folder.
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "common/descritor.h"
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
  Erro erro;                 // the journal could not be read, or the undo could not start: nothing done
  bool em_curso = false;     // ... because the run is still going
  bool ja_desfeito = false;  // ... because an undo has gone over it already (undo that undo to redo)
  bool nenhum = false;       // ... because there is no run to undo
  std::vector<PassoDesfeito> passos;  // in the order they were undone
  QString diario;                     // the journal undone
  QString diario_desfazer;            // the undo's own journal
  int contar(EstadoDesfeito estado) const;
};

// The journals' folder locked for choosing and undoing (its file ".trinco"): while one is held
// another undo of the same working folder waits. Held while the object lives.
class TrincoDiarios {
 public:
  explicit TrincoDiarios(const QString& pasta);
  // Why it could not be taken; empty while it is held.
  const Erro& erro() const { return erro_; }

 private:
  Descritor fd_;
  Erro erro_;
};

// Whether the journal's run stands undone at `ate` (invalid: now): an undo went over it by then,
// and that undo was not undone in turn (a redo) by then.
bool desfeito_ate(const DiarioLido& diario, const QDateTime& ate = {});

// The newest run of `pasta` (an undo's journal is no run) that began before `ate` and did not
// stand undone then; absent when there is none.
std::optional<DiarioLido> diario_por_desfazer(const QString& pasta, const QDateTime& ate = {});

// Undoes the run of journal `caminho` (an undo's own journal: the run it undid is done again).
// Holds the journals' folder lock throughout; a journal already undone, or whose run is still
// going, is refused. A Drive journal needs `servico`. `a_cada_passo` is told of each step as it
// ends, with how many of `total` are over.
using AvisoPasso = std::function<void(const PassoDesfeito& passo, int feitos, int total)>;
ResultadoDesfazer desfazer_execucao(const QString& caminho, DriveService* servico,
                                    const AvisoPasso& a_cada_passo = {});

// Before the journal chosen is undone: its Drive handle (none for a local run's), or why the undo
// must not go on (the authorisation failed, say).
struct Preparado {
  std::unique_ptr<DriveService> servico;
  Erro erro;
};
using PrepararDesfazer = std::function<Preparado(const DiarioLido& diario)>;

// "Desfazer última execução" and --desfazer-ultima: chooses and undoes under one lock of `pasta`.
// The run is the newest that began before `inicio` (the command's start) and did not stand undone
// then; one undone since (by another undo that ran meanwhile) is refused as already undone, so two
// undos started together never both act.
ResultadoDesfazer desfazer_ultima(const QString& pasta, const QDateTime& inicio,
                                  const PrepararDesfazer& preparar, const AvisoPasso& a_cada_passo = {});

}  // namespace corvinel
