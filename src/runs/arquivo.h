// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The filing of one kind of place, as the run engine (runs/motor_execucao.h) sees it: local
// folders (ArquivoLocal) and Drive (ArquivoDrive). Each step is journaled before it is done, and
// reported as data.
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
#include "runs/resultado_execucao.h"

namespace corvinel {

class Diario;

// What a filing step gives back: what it did, and the register's location of the file (absent:
// the file gets no row).
struct Passos {
  Operacoes operacoes;
  std::optional<QString> localizacao;
};

// A copy saved by "Guardar ficheiros PDFs no disco": where it went and the steps it took, or why
// it failed.
struct CopiaGuardada {
  QString destino;
  Operacoes operacoes;
  Erro erro;
};

// What reading a file gave.
struct LeituraFicheiro {
  std::optional<QList<FiscalFields>> documentos;  // absent: it could not be fetched (`falha` says why)
  Erro falha;
  Erro ilegivel;  // no records because the file is no readable PDF, and why
};

// The filing of one kind of place. The engine calls these in the order written here; questions go
// through PerguntasExecucao, failures come back as data.
class Arquivo {
 public:
  virtual ~Arquivo() = default;

  virtual Lugar lugar() const = 0;
  // Checks made before the action is read; a refusal ends the run before anything is touched.
  virtual std::optional<TipoOcorrencia> verificar_inicio() = 0;
  // Checks and preparation once the action is known (base folder, authorisation, ...); a refusal
  // ends the run. A failed authorisation is thrown.
  virtual std::optional<TipoOcorrencia> preparar(Acao acao) = 0;
  // "Guardar ficheiros PDFs no disco": a copy of file `i` (1-based of `total`) in `pasta`.
  virtual CopiaGuardada guardar_copia(const PdfEntry& entrada, const QString& pasta, int i, int total) = 0;

  // Starts fetching and reading the files ahead of the loop; a later call replaces that work.
  virtual void comecar_leitura(const std::vector<PdfEntry>& ficheiros) = 0;
  // A stopped run drops what was fetched and read ahead (downloads removed) before its end.
  // Starting to read nothing does exactly that, unless a filing knows better.
  virtual void descartar_leitura() { comecar_leitura({}); }
  // The fiscal records of file `i` (0-based).
  virtual LeituraFicheiro documentos(int i) = 0;

  // Asked before each file: the place files go to is gone (a USB stick pulled, a share dropped,
  // the base folder removed), and why; the run then stops there.
  virtual std::optional<Ocorrencia> destino_perdido() { return std::nullopt; }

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

  // The register, written, goes where the place keeps it (Drive: uploaded into the origin); why not.
  virtual Erro enviar_registo(const QString& /*caminho_csv*/) { return std::nullopt; }
  // Lines of the summary that only this filing knows, after the counters.
  virtual QStringList linhas_proprias() const { return {}; }
  // The last steps before the summary; why one failed.
  virtual Erro concluir() { return std::nullopt; }

  // The run's journal, for the whole run; none: nothing is journaled.
  void definir_diario(Diario* diario) { diario_ = diario; }
  // A watcher's batches add their rows to the register of the same name, which keeps the rows of
  // the batches before (on Drive, the same file given the longer content); a run started by hand
  // writes its register anew.
  void acumular_registo(bool acumular) { acumular_registo_ = acumular; }
  bool registo_acumulado() const { return acumular_registo_; }

 protected:
  // A step of the filing: announced in the journal, done by `acao` (which gives why it failed, or
  // throws as a Drive request does), confirmed. False when it failed or the journal refused it
  // (then it was not tried): `o` is then a failure saying why.
  bool fazer(Operacao& o, const std::function<Erro()>& acao);
  // Before a step that changes something: journaled, its number kept in `o.seq`. Erro: the
  // journal could not take it, and the step must not be done.
  Erro anunciar(Operacao& o);
  // A local file about to be replaced at `alvo` by the file at `caminho` goes to the trash (or the
  // run's own folder) first, journaled, so that nothing a run replaces is destroyed. `feito` holds
  // the step (seq 0: nothing was there). False when it could not be put aside: `feito` then says
  // why, and nothing may take its place.
  bool por_de_parte_local(const QString& alvo, const QString& caminho, Operacao& feito);
  // Once the step that was to replace it is over: the file put aside is journaled as replaced, or,
  // when that step failed (`substituido` false), brought back to `alvo`.
  void repor_local_se_falhou(Operacao& posto_de_parte, bool substituido, const QString& alvo);
  // After it: done, or failed when `o.tipo` is falhou.
  void confirmar(const Operacao& o);
  Diario* diario() const { return diario_; }

 private:
  Diario* diario_ = nullptr;
  bool acumular_registo_ = false;
};

}  // namespace corvinel
