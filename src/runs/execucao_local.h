#pragma once
// The classification run on local folders: what "Processar Selecionados" does while the list
// holds local files.
#include <QString>
#include <optional>

#include "runs/janela_execucao.h"
#include "runs/leitura_antecipada.h"

namespace corvinel {

class Dialogos;
class Desktop;

struct ContextoLocal {
  JanelaExecucao& janela;
  Dialogos& dialogos;
  Desktop& desktop;
  // The no-QR folder chosen under the no-QR folder option: set by the first confirmed choice,
  // then kept for the program's life.
  std::optional<QString>& _semqr_pasta_escolhida;
  // Reads a PDF's fiscal records; throws when the file cannot be read.
  LeituraAntecipada::Leitor leitor;
  // Files read at once ahead of the run (0: one per core).
  int leituras_em_paralelo = 0;
};

void processar_outweb(ContextoLocal& ctx);

}  // namespace corvinel
