// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What a run did, as data: how each file ended and why, what happened to the run itself, the
// counters, the register and the journal. The engine gives one for every action, "Guardar
// ficheiros PDFs no disco" included; the window builds its boxes from it and the command line its
// lines, its JSON and its exit status, neither from the other's wording.
#include <QList>
#include <QString>
#include <optional>
#include <vector>

#include "common/acoes.h"
#include "common/erro.h"
#include "common/lugar.h"
#include "common/pdf_entry.h"
#include "diario/operacao.h"
#include "qr/fiscal_fields.h"
#include "runs/registo.h"

namespace corvinel {

// How one file of a run ended, read from the steps it took.
enum class Desfecho { movido, copiado, renomeado, sem_alteracao, ignorado, falhou, guardado };

// One file done.
struct FicheiroTratado {
  int indice = 0;  // 1-based, of `total`
  int total = 0;
  PdfEntry entrada;
  Desfecho desfecho = Desfecho::sem_alteracao;
  QString localizacao;  // the register's location of the file as it ended ("guardado": the copy)
  QList<FiscalFields> documentos;
  Operacoes operacoes;  // what was done to it, in order; a failed step says why (Operacao::erro)
  // The file could not be read as a PDF, and why: it went the way of a file without codes.
  Erro ilegivel;
};

// What happened to the run itself, apart from its files.
enum class TipoOcorrencia {
  // Refusals: the run ended before touching any file.
  sem_ficheiros,      // nothing ticked
  sem_acao,           // no action chosen
  sem_origem,         // Drive: no origin folder id
  sem_base,           // Drive: "mover"/"copiar" without a base folder id
  base_cancelada,     // local: no base folder, and none was chosen
  origem_ocupada,     // another run holds the origin folder (`caminho`, `processo`)
  trinco_falhou,      // the origin's lock could not be made (`erro`)
  diario_nao_criado,  // the run's journal could not be made (`erro`): a run that could not be undone
  guardar_cancelado,  // "Guardar ficheiros PDFs no disco": no folder chosen
  // Problems of a run under way (the run goes on, or stops, as said).
  destino_perdido,        // the base folder (`caminho`) went away (`erro`); the run stopped there
  guardar_falhou,         // a copy saved to disk failed (`ficheiro`, `erro`); the saving stopped
  registo_nao_escrito,    // the register could not be written into temp (`erro`)
  registo_nao_enviado,    // Drive: the register could not be uploaded into the origin (`erro`)
  copia_registo_falhou,   // the register's copy into `caminho` failed (`erro`)
  clientes_nao_gravados,  // Drive: the origin could not be kept in clientes.json (`erro`)
  // News.
  registo_copiado,  // the register was copied into the folder `caminho`
};

struct Ocorrencia {
  Ocorrencia(TipoOcorrencia t, Lugar l, Erro e = {}, QString c = {})
      : tipo(t), lugar(l), erro(std::move(e)), caminho(std::move(c)) {}
  TipoOcorrencia tipo;
  Lugar lugar = Lugar::local;
  Erro erro;
  QString caminho;      // the folder or path it is about
  QString ficheiro;     // the file in hand, by its listed name, when it is about one
  qint64 processo = 0;  // origem_ocupada: the run that holds the folder
};

// The run did not start: nothing was touched.
bool e_recusa(TipoOcorrencia tipo);
// Something the user must know went wrong (a file may still have been done).
bool e_problema(TipoOcorrencia tipo);

struct ResultadoExecucao {
  Lugar lugar = Lugar::local;
  std::optional<Acao> acao;  // absent: none was chosen
  // The run went through its list (false: refused at its start, or "Guardar ficheiros PDFs no disco").
  bool percorrida = false;
  std::vector<FicheiroTratado> ficheiros;  // in list order, those done
  std::vector<Ocorrencia> ocorrencias;     // in the order they happened
  RunCounters contadores;
  int guardados = 0;  // "Guardar ficheiros PDFs no disco": copies saved
  QList<RegisterRow> linhas;
  QString caminho_csv;  // the register in temp; empty when none was written
  // Stopped before the end (a request, the destination lost, a failed save): `feitos` files of
  // `total` were dealt with, the others left untouched.
  bool interrompida = false;
  int feitos = 0;
  int total = 0;
  // The run's journal (temp/execucoes), empty when the run changed nothing ("so_csv") or never started.
  QString diario;

  bool recusada() const;
  bool origem_ocupada() const { return houve(TipoOcorrencia::origem_ocupada); }
  bool destino_perdido() const { return houve(TipoOcorrencia::destino_perdido); }
  bool houve(TipoOcorrencia tipo) const;
};

// The counters a file's steps move.
void contar(const Operacoes& operacoes, RunCounters& c);
// How a file ended, from its steps.
Desfecho desfecho_de(const Operacoes& operacoes);

// A failure of one of the local file operations themselves (make a folder, rename, move, copy),
// which the window shows in its own "OUTWEB" box: not a refusal by the journal, nor a file that
// failed before any step.
bool falha_de_operacao_local(Lugar lugar, const Operacao& o);

}  // namespace corvinel
