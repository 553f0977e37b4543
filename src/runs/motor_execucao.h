// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The classification run, one skeleton for local folders and Drive: the start checks, the loop
// over the ticked files, the counters, what files without fiscal QR codes get, the register's
// rows, the register and the summary. What differs between the two places (finding and making
// folders, renaming, moving and copying, a name already taken, delivering the register, their
// texts and what they count) is the filing's, behind `Arquivo`.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "common/acoes.h"
#include "common/erro.h"
#include "common/pdf_entry.h"
#include "diario/operacao.h"
#include "qr/fiscal_fields.h"
#include "runs/perguntas_execucao.h"
#include "runs/registo.h"

namespace corvinel {

class Diario;
class Dialogos;
class JanelaExecucao;
class PedidoParagem;

// What a filing step gives back: what it did, and the register's location of the file (absent:
// the file gets no row).
struct Passos {
  Operacoes operacoes;
  std::optional<QString> localizacao;
};

// A copy saved by "Guardar ficheiros PDFs no disco": where it went, or why it failed.
struct CopiaGuardada {
  QString destino;
  Erro erro;
};

// The filing of one kind of place. The engine calls these in the order written here; each may
// show its own boxes (a failed step's) through the dialogs it was built with, and asks the rest
// through PerguntasExecucao.
class Arquivo {
 public:
  virtual ~Arquivo() = default;

  virtual Lugar lugar() const = 0;
  // Checks made before the action is read; false ends the run (the reason has been shown).
  virtual bool verificar_inicio() = 0;
  // The action box shows no action.
  virtual void sem_acao() = 0;
  // Checks and preparation once the action is known (base folder, authorisation, ...); false
  // ends the run.
  virtual bool preparar(Acao acao) = 0;
  // "Guardar ficheiros PDFs no disco": a copy of file `i` (1-based of `total`) in `pasta`.
  virtual CopiaGuardada guardar_copia(const PdfEntry& entrada, const QString& pasta, int i, int total) = 0;

  // Starts fetching and reading the files ahead of the loop; a later call replaces that work.
  virtual void comecar_leitura(const std::vector<PdfEntry>& ficheiros) = 0;
  // A stopped run drops what was fetched and read ahead (downloads removed) before its end.
  // Starting to read nothing does exactly that, unless a filing knows better.
  virtual void descartar_leitura() { comecar_leitura({}); }
  // The fiscal records of file `i` (0-based); none for a file without them or that cannot be
  // read. Absent: the file could not be fetched at all, a failure.
  virtual std::optional<QList<FiscalFields>> documentos(int i) = 0;

  // Asked before each file: a text when the place files go to is gone (a USB stick pulled, a
  // share dropped, the base folder removed), and the run then stops there.
  virtual std::optional<QString> destino_perdido() { return std::nullopt; }

  // The register's location of a file that stays where it was listed.
  virtual QString localizacao(const PdfEntry& entrada) const = 0;

  // "Apenas renomear" of a file with records; the location is always given (where the file was,
  // after a failure).
  virtual Passos renomear(const PdfEntry& entrada, const QString& nome_final) = 0;
  // "mover"/"copiar" of a file with records: filed by buyer, year and month.
  virtual Passos arquivar(const PdfEntry& entrada, const FiscalFields& primeiro, const QString& nome_final,
                          Acao acao) = 0;
  // "mover"/"copiar" of a file without records, where the no-QR options say.
  virtual Passos arquivar_sem_qr(const PdfEntry& entrada, Acao acao) = 0;

  // The register, written, goes where the place keeps it (Drive: uploaded into the origin).
  virtual void enviar_registo(const QString& /*caminho_csv*/) {}
  // Lines of the summary that only this filing knows, after the counters.
  virtual QStringList linhas_proprias() const { return {}; }
  // The last steps before the summary is shown.
  virtual void concluir() {}

  // The run's journal, for the whole run; none: nothing is journaled.
  void definir_diario(Diario* diario) { diario_ = diario; }

 protected:
  // Before a step that changes something: journaled, its number kept in `o.seq`. Erro: the
  // journal could not take it, and the step must not be done (`o` is then a failure saying why).
  Erro anunciar(Operacao& o);
  // After it: done, or failed when `o.tipo` is falhou.
  void confirmar(const Operacao& o);
  Diario* diario() const { return diario_; }

 private:
  Diario* diario_ = nullptr;
};

// How one file of a run ended, read from the steps it took.
enum class Desfecho { movido, copiado, renomeado, sem_alteracao, ignorado, falhou };

// One file done, as the run hands it to whoever watches.
struct FicheiroTratado {
  int indice = 0;  // 1-based
  int total = 0;
  const PdfEntry& entrada;
  Desfecho desfecho;
  QString localizacao;  // the register's location of the file as it ended
  const QList<FiscalFields>& documentos;
  const Operacoes& operacoes;  // what was done to it, in order
};

struct ResultadoExecucao {
  bool percorrida = false;  // false: the run ended at its start checks, or saved to disk
  RunCounters contadores;
  QList<RegisterRow> linhas;
  QString caminho_csv;
  // Stopped on request: `feitos` files of `total` were dealt with, the others left untouched.
  bool interrompida = false;
  int feitos = 0;
  int total = 0;
  // Refused at the start: another run holds the origin folder (the box has been shown).
  bool origem_ocupada = false;
  // Stopped because the destination became unreachable (also `interrompida`; the box has been shown).
  bool destino_perdido = false;
  // The run's journal (temp/execucoes), empty when the run changed nothing ("so_csv") or never started.
  QString diario;
};

using ObservadorExecucao = std::function<void(const FicheiroTratado&)>;

// The run with the window's answers and progress. `observador`, when set, is told about every
// file once it is done. `paragem`, when set, is read between files and between the steps of a
// file (see PedidoParagem for what a request does). The run holds its origin folder's lock
// (TrincoOrigem) from its start checks to its end; a folder held by another run is refused.
ResultadoExecucao executar_classificacao(Arquivo& arquivo, JanelaExecucao& janela, Dialogos& dialogos,
                                         PerguntasExecucao& perguntas,
                                         const ObservadorExecucao& observador = {},
                                         const PedidoParagem* paragem = nullptr);

// The counters a file's steps move.
void contar(const Operacoes& operacoes, RunCounters& c);
// How a file ended, from its steps.
Desfecho desfecho_de(const Operacoes& operacoes);

// Copies the register into `pasta` (the box of a failure, or of success on Drive, is shown); the
// copy's path, absent after a failure.
std::optional<QString> copiar_registo(const QString& caminho_csv, const QString& pasta, Lugar lugar,
                                      Dialogos& dialogos);

// The first line of a stopped run's summary, instead of the one saying it is done.
QString titulo_interrupcao();
// The summary's extra line of a stopped run.
QString linha_interrupcao(int feitos, int total);

// The folder a run works on, as its lock knows it: the folder of the ticked local files, or
// else the origin field (a Drive folder id, or a local folder).
QString origem_da_execucao(const JanelaExecucao& janela, const std::vector<PdfEntry>& ficheiros);

}  // namespace corvinel
