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
#include "common/pdf_entry.h"
#include "qr/fiscal_fields.h"
#include "runs/registo.h"

namespace corvinel {

class Dialogos;
class JanelaExecucao;
class PedidoParagem;

// The filing of one kind of place. The engine calls these in the order written here; each may
// show its own boxes through the dialogs it was built with.
class Arquivo {
 public:
  virtual ~Arquivo() = default;

  // Checks made before the action is read; false ends the run (the reason has been shown).
  virtual bool verificar_inicio() = 0;
  // The action box shows no action.
  virtual void sem_acao() = 0;
  // Checks and preparation once the action is known (base folder, authorisation, ...); false
  // ends the run.
  virtual bool preparar(Acao acao) = 0;
  // "Guardar ficheiros PDFs no disco": the whole action, summary included.
  virtual void guardar_no_disco(const std::vector<PdfEntry>& ficheiros) = 0;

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

  // "Apenas renomear" of a file with records: counts the outcome and gives the register's
  // location of the file (where it was, after a failure).
  virtual QString renomear(const PdfEntry& entrada, const QString& nome_final, RunCounters& c) = 0;
  // "mover"/"copiar" of a file with records: files it by buyer, year and month and counts the
  // outcome. Gives the register's location, or absent when the file gets no rows.
  virtual std::optional<QString> arquivar(const PdfEntry& entrada, const FiscalFields& primeiro,
                                          const QString& nome_final, Acao acao, RunCounters& c) = 0;
  // "mover"/"copiar" of a file without records, where the no-QR options say; counts the
  // outcome. Gives the register's location when the file gets a row.
  virtual std::optional<QString> arquivar_sem_qr(const PdfEntry& entrada, Acao acao, RunCounters& c) = 0;

  // Writes the register (it has rows) and delivers it; its local path, empty when not written.
  virtual QString entregar_registo(const EstadoRegisto& registo) = 0;
  // The lines of the summary box.
  virtual QStringList resumo(const RunCounters& c, const QString& caminho_csv) const = 0;
  // The last steps before the summary is shown.
  virtual void concluir() {}
};

// How one file of a run ended, read from the counters it moved.
enum class Desfecho { movido, copiado, renomeado, sem_alteracao, ignorado, falhou };

// One file done, as the run hands it to whoever watches.
struct FicheiroTratado {
  int indice = 0;  // 1-based
  int total = 0;
  const PdfEntry& entrada;
  Desfecho desfecho;
  QString localizacao;  // the register's location of the file as it ended
  const QList<FiscalFields>& documentos;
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
};

using ObservadorExecucao = std::function<void(const FicheiroTratado&)>;

// The run with the window's answers and progress. `observador`, when set, is told about every
// file once it is done. `paragem`, when set, is read between files and between the steps of a
// file (see PedidoParagem for what a request does). The run holds its origin folder's lock
// (TrincoOrigem) from its start checks to its end; a folder held by another run is refused.
ResultadoExecucao executar_classificacao(Arquivo& arquivo, JanelaExecucao& janela, Dialogos& dialogos,
                                         const ObservadorExecucao& observador = {},
                                         const PedidoParagem* paragem = nullptr);

// The first line of a stopped run's summary, instead of the one saying it is done.
QString titulo_interrupcao();
// The summary's extra line of a stopped run.
QString linha_interrupcao(int feitos, int total);

// The folder a run works on, as its lock knows it: the folder of the ticked local files, or
// else the origin field (a Drive folder id, or a local folder).
QString origem_da_execucao(const JanelaExecucao& janela, const std::vector<PdfEntry>& ficheiros);

}  // namespace corvinel
