// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What one step of a filing did, as data. The filings report these; the engine counts, writes
// the register's rows, summarises and journals from them, so each rule lives in one place.
#include <QString>
#include <vector>

#include "common/erro.h"

namespace corvinel {

enum class TipoOperacao {
  renomeado,  // same folder, `nome_de` -> `nome_para`
  movido,     // `pasta_de`/`nome_de` -> `pasta_para`/`nome_para` (the name may change too)
  copiado,    // a new item at `pasta_para`/`nome_para` with the bytes of `id_origem` / `pasta_de`/`nome_de`
  pasta_criada,  // a folder the run made: `pasta_para`/`nome_para`
  substituido,   // the item of the same document at `pasta_de`/`nome_de` that the newcomer replaced
  ignorado,      // the file was left as it was, on purpose
  falhou,        // `erro` says why; the places name what was tried
};

// Local places are a folder path and a name; Drive places a parent id and a name, with the item's id.
struct Operacao {
  TipoOperacao tipo = TipoOperacao::falhou;
  QString id;         // Drive: the item the step is about (a copy: the new item); local: empty
  QString id_origem;  // Drive copy: the item copied
  QString pasta_de;
  QString nome_de;
  QString pasta_para;
  QString nome_para;
  Erro erro;  // falhou: why, with its cause (errno, or Drive's status and reason)
  // For the run's journal and its undo.
  QString lixo;       // substituido, local: where the replaced file went (runs/lixo.h NoLixo::caminho)
  QString lixo_info;  // ... and the trash's note of it (NoLixo::info); empty in the run's own folder
  QString md5;        // Drive: md5Checksum of the item's bytes as listed, when Drive gave one
  int seq = 0;        // its number in the run's journal once announced there; 0: not announced
};

using Operacoes = std::vector<Operacao>;

}  // namespace corvinel
