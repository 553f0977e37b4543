// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The classification run on local folders: what "Processar Selecionados" does while the list
// holds local files.
#include <QString>
#include <optional>

#include "runs/janela_execucao.h"
#include "runs/leitura_antecipada.h"
#include "runs/motor_execucao.h"

namespace corvinel {

class Dialogos;
class Desktop;
class PedidoParagem;
class PerguntasExecucao;

struct ContextoLocal {
  JanelaExecucao& janela;
  Dialogos& dialogos;
  Desktop& desktop;
  // The program's `semqr_pasta_escolhida`: the no-QR folder chosen under the no-QR folder
  // option, set by the first confirmed choice, then kept for the program's life.
  std::optional<QString>& semqr_pasta_escolhida;
  // Reads a PDF's fiscal records; throws when the file cannot be read.
  LeituraAntecipada::Leitor leitor;
  // Files read at once ahead of the run (0: one per core).
  int leituras_em_paralelo = 0;
  // Stop requests (the window's "Cancelar", Ctrl-C); none when absent.
  const PedidoParagem* paragem = nullptr;
  // Who answers the run's questions; none: the window, through `dialogos` and `desktop`.
  PerguntasExecucao* perguntas = nullptr;
  // A watcher's batch: its rows are added to the register of the same name (Arquivo::acumular_registo).
  bool registo_acumulado = false;
};

ResultadoExecucao processar_outweb(ContextoLocal& ctx, const ObservadorExecucao& observador = {});

}  // namespace corvinel
