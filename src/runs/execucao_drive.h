// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The classification run on Drive: what "Processar Selecionados" does while the list holds
// files of a Drive origin folder.
#include <QString>
#include <functional>
#include <memory>

#include "drive/drive_service.h"
#include "runs/janela_execucao.h"
#include "runs/leitura_antecipada.h"
#include "runs/motor_execucao.h"

namespace corvinel {

class Dialogos;
class CacheLeituras;
class PedidoParagem;
class PerguntasExecucao;

struct ContextoDrive {
  JanelaExecucao& janela;
  Dialogos& dialogos;
  // Obtains the action's authorised handle (may run the interactive authorisation); throws
  // when that fails.
  std::function<std::unique_ptr<DriveService>()> obter_servico;
  // Records the run's origin folder in the current client's registry entry; throws when the
  // registry cannot be written.
  std::function<void()> atualizar_origem_cliente;
  // Reads a PDF's fiscal records; throws when the file cannot be read.
  LeituraAntecipada::Leitor leitor;
  // What earlier runs read, so that a file already read is not downloaded (none: every file is).
  std::shared_ptr<const CacheLeituras> cache{};
  // Files downloaded and read ahead of the current one (negative: one per core; 0: none).
  int adiante = -1;
  // Stop requests (the window's "Cancelar", Ctrl-C); none when absent.
  const PedidoParagem* paragem = nullptr;
  // Who answers the run's questions; none: the window, through `dialogos`.
  PerguntasExecucao* perguntas = nullptr;
  // A watcher's batch: its rows are added to the register of the same name, and the register
  // already in the origin is given the longer content (Arquivo::acumular_registo).
  bool registo_acumulado = false;
};

// The run after the local-mode hand-over: start checks, the per-file loop, the register, the
// summary.
ResultadoExecucao processar_drive(ContextoDrive& ctx, const ObservadorExecucao& observador = {});

}  // namespace corvinel
