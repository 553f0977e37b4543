// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The journal of a run: one JSON line per step, each on disk before the next step starts, so
// that a run stopped, failed or killed half-way can still be undone (diario/desfazer.h). One file
// per run under temp/execucoes/, owner-only; the format is in docs/diario.md.
//
// The run, step by step: anunciar() before it touches anything, then feita() or falhou() with
// what it did. While the Diario lives it holds a lock on its file, so that an undo can tell a run
// that is still going.
#include <QDateTime>
#include <QString>
#include <map>
#include <memory>
#include <vector>

#include "common/descritor.h"
#include "common/erro.h"
#include "common/lugar.h"
#include "diario/operacao.h"

namespace corvinel {

// The journal's first line.
struct Execucao {
  bool desfazer = false;  // an undo's journal (written "tipo": "desfazer"), not a run's
  QString acao;           // mover, copiar, renomear, guardar_local (codigo_acao)
  Lugar lugar = Lugar::local;
  QString origem;  // local: a folder; Drive: a folder id
  QString base;
  QDateTime inicio;  // now when invalid
  QString versao;    // the program's version when empty
  QString desfaz;    // an undo: the journal it undoes
};

// A local file's bytes as the journal records them; `sha256` empty when it cannot be read.
struct AssinaturaFicheiro {
  QString sha256;  // hex
  qint64 tamanho = -1;
};
AssinaturaFicheiro assinatura_ficheiro(const QString& caminho);

// What anunciar() gives: the step's number, for feita()/falhou(); 0 with `erro` when the line
// could not be written (the step must then not be done).
struct Anuncio {
  int seq = 0;
  Erro erro;
};

class Diario {
 public:
  // A new journal in `pasta` (made owner-only), named "<start, local time>-<origin>.jsonl", its
  // header written and its lock held. `erro` set and no Diario when that cannot be done.
  struct Aberto;
  static Aberto criar(const QString& pasta, const Execucao& execucao);
  ~Diario();
  Diario(const Diario&) = delete;
  Diario& operator=(const Diario&) = delete;

  const QString& caminho() const { return caminho_; }
  // The run's own folder beside the journal (its name without ".jsonl"): where a replaced file
  // goes when the desktop has no trash (common/lixo.h, `pasta_reserva`).
  QString pasta_reserva() const;

  // Before a step of kind `operacao.tipo`. A local file to be renamed, moved, copied or put aside
  // is read here for its SHA-256 (`pasta_de`/`nome_de`; from the bin at `lixo` for a restore),
  // which undo checks.
  Anuncio anunciar(const Operacao& operacao);
  // After it: with what it did (a copy's new id, where a replaced item went...); the step keeps the
  // kind it was announced with. In a Drive journal, a step whose places are paths (a PDF saved to
  // a local folder) is a local one.
  Erro feita(int seq, const Operacao& operacao);
  Erro falhou(int seq, const Operacao& operacao);
  // A step that changed nothing (ignorado, or a failure before anything was touched): one line.
  Erro registar(const Operacao& operacao);
  // The last line: counts by kind of what was done, and whether the run was stopped early.
  Erro terminar(bool interrompida);

 private:
  Diario(QString caminho, Descritor fd, Lugar lugar);
  Lugar lugar_do_passo(const Operacao& operacao) const;
  Erro escrever(const QByteArray& linha);
  Erro escrever_passo(int seq, TipoOperacao tipo, const QString& estado, const Operacao& operacao);
  QString caminho_;
  Descritor fd_;  // its lock goes with it
  Lugar lugar_;
  int seq_ = 0;
  std::map<int, TipoOperacao> tipos_;
  std::map<int, AssinaturaFicheiro> assinaturas_;
  std::map<QString, int> feitas_;
  int falhadas_ = 0;
};

struct Diario::Aberto {
  std::unique_ptr<Diario> diario;
  Erro erro;
};

// --- reading -----------------------------------------------------------------------------------

// One step as the journal has it last: announced only, done or failed.
struct PassoDiario {
  int seq = 0;
  QString tipo;  // its kind's name (nome_tipo); `operacao.tipo` is the kind, when this build knows it
  bool conhecido = true;  // false: a kind of a newer build, left as it is
  QString estado;         // "anunciada", "feita", "falhou"
  Operacao operacao;
  QString sha256;  // local: of the file's bytes when announced; empty when not read
  qint64 tamanho = -1;
  // The journal's place, but local for a Drive run's step on local files (its places are paths).
  Lugar lugar = Lugar::local;
};

struct DiarioLido {
  QString caminho;
  Execucao execucao;
  std::vector<PassoDiario> passos;  // by seq
  bool terminado = false;           // its "fim" line is there
  bool interrompido = false;
  bool cortado = false;   // the run's last line was cut short (killed while writing it) and is left out
  bool desfeito = false;  // an undo has gone over it
  QString desfeito_por;   // the undo's journal
  QDateTime desfeito_em;  // when that undo ended
};

// How many steps of each kind the journal has (by `tipo`), those never confirmed included: what
// an undo would go over, for showing before it starts. ignorado and falhou are left out.
std::map<QString, int> contagem_por_tipo(const DiarioLido& diario);

struct LeituraDiario {
  std::optional<DiarioLido> diario;
  Erro erro;  // why it cannot be read
};
LeituraDiario ler_diario(const QString& caminho);
// The same from the bytes of a journal already read.
LeituraDiario analisar_diario(const QByteArray& bytes, const QString& caminho);

// The journals of `pasta` (temp/execucoes), newest start first; unreadable files left out.
std::vector<DiarioLido> diarios_da_pasta(const QString& pasta);

// True while some process (a run) holds the journal's lock.
bool diario_em_uso(const QString& caminho);

// Appends to journal `caminho` the line saying that the undo journaled at `diario_desfazer` went
// over it. `fd`: the journal opened for writing (the undo holds its lock).
Erro marcar_desfeito(int fd, const QString& diario_desfazer, int desfeitos, int nao_desfeitos);

}  // namespace corvinel
