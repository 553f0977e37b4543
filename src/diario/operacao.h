// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What one step did, as data. The filings report these, the engine counts, writes the register's
// rows and summarises from them, the journal writes them down and the undo reads them back: one
// kind of step has one name, here.
#include <QString>
#include <optional>
#include <vector>

#include "common/erro.h"

namespace corvinel {

enum class TipoOperacao {
  renomeado,  // same folder, `nome_de` -> `nome_para`
  movido,     // `pasta_de`/`nome_de` -> `pasta_para`/`nome_para` (the name may change too)
  copiado,    // a new item at `pasta_para`/`nome_para` with the bytes of `id_origem` / `pasta_de`/`nome_de`
  pasta_criada,        // a folder the run made: `pasta_para`/`nome_para`
  substituido,         // the item of the same document at `pasta_de`/`nome_de` that the newcomer replaced
  ignorado,            // the file was left as it was, on purpose
  falhou,              // `erro` says why; `tentado` what was tried, the places name it
  registo_enviado,     // Drive: the register uploaded as `nome_para` into `pasta_para` (`id`)
  enviado_para_lixo,   // an undo: `pasta_de`/`nome_de` (or `id`) -> the trash at `lixo`
  restaurado_do_lixo,  // an undo: the trash at `lixo` (or `id`) -> `pasta_para`/`nome_para`
  pasta_removida,      // an undo: the empty folder `pasta_de`/`nome_de` removed
};

// The kind's name, as the journal writes it ("movido", ...), and back (absent for a name this
// build does not know).
QString nome_tipo(TipoOperacao tipo);
std::optional<TipoOperacao> tipo_de_nome(const QString& nome);

// Whether a step of this kind may have changed something (what an undo goes over).
inline bool muda_algo(TipoOperacao tipo) {
  return tipo != TipoOperacao::ignorado && tipo != TipoOperacao::falhou;
}

// Local places are a folder path and a name; Drive places a parent id and a name, with the item's id.
struct Operacao {
  TipoOperacao tipo = TipoOperacao::falhou;
  // falhou: the step that was tried (falhou itself: none in particular, the file failed before
  // any step), and whether the journal refused it, in which case it was never tried.
  TipoOperacao tentado = TipoOperacao::falhou;
  bool recusada_pelo_diario = false;
  QString id;         // Drive: the item the step is about (a copy: the new item); local: empty
  QString id_origem;  // Drive copy: the item copied
  QString pasta_de;
  QString nome_de;
  QString pasta_para;
  QString nome_para;
  Erro erro;  // falhou: why, with its cause (errno, or Drive's status and reason)
  // For the run's journal and its undo.
  QString lixo;       // substituido, local: where the replaced file went (common/lixo.h NoLixo::caminho)
  QString lixo_info;  // ... and the trash's note of it (NoLixo::info); empty in the run's own folder
  QString md5;        // Drive: md5Checksum of the item's bytes as listed, when Drive gave one
  int seq = 0;        // its number in the run's journal once announced there; 0: not announced

  // The step that was to be done (`tipo`) failed with `e`: `tipo` becomes falhou, `tentado` keeps it.
  void falhar(Erro e) {
    if (tipo != TipoOperacao::falhou) tentado = tipo;
    tipo = TipoOperacao::falhou;
    erro = std::move(e);
  }
};

using Operacoes = std::vector<Operacao>;

}  // namespace corvinel
