// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What one Drive run has learnt of the folders it touched. Drive's search shows items just made,
// copied or moved only after seconds or minutes, and may answer in short or empty pages in any
// order; a run that asked the search again for what it had just made would make it twice, and
// would miss the files it had just filed. So the run asks this first, and Drive only for what it
// has not seen yet. What the run is unsure of (a request that failed, maybe after Drive had
// carried it out) is forgotten, so that Drive is asked again.
#include <QString>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "drive/operacoes.h"

namespace corvinel {

class MemoriaDrive {
 public:
  // Folders by parent and exact name (as Drive holds it, so already sanitised).
  std::optional<QString> pasta(const QString& pai, const QString& nome) const;
  void lembrar_pasta(const QString& pai, const QString& nome, const QString& id);
  // The folder found (or made) for a name that contains `parte`.
  std::optional<QString> pasta_contendo(const QString& pai, const QString& parte) const;
  void lembrar_pasta_contendo(const QString& pai, const QString& parte, const QString& id);
  // A folder's first parent.
  std::optional<QString> pasta_mae(const QString& id) const;
  void lembrar_pasta_mae(const QString& id, const QString& pai);

  // A folder's contents: known once listed in full (or made by the run, then empty), and kept
  // up to date with what the run does to items.
  bool conhece_conteudo(const QString& pasta) const;
  void lembrar_conteudo(const QString& pasta, const std::vector<ItemDrive>& itens);
  // Every item named exactly `nome` in a folder whose contents are known, the listed ones first,
  // in the listing's order.
  std::vector<QString> itens_com_nome(const QString& pasta, const QString& nome) const;

  // What the run did to an item.
  void item_renomeado(const QString& id, const QString& nome);
  void item_colocado(const QString& id, const QString& pasta, const QString& nome);  // moved, copied
  void item_apagado(const QString& id);
  // A change of the item, into `pasta` when given, failed: Drive may or may not have made it.
  // The folders it may be in are listed again when next asked about.
  void item_incerto(const QString& id, const QString& pasta = {});
  // The name the run gave the item, when it knows it.
  std::optional<QString> nome_de(const QString& id) const;

 private:
  using Chave = std::pair<QString, QString>;
  void esquecer_conteudo(const QString& pasta);

  std::map<Chave, QString> pastas_;
  std::map<Chave, QString> pastas_contendo_;
  std::map<QString, QString> pastas_mae_;
  std::map<QString, std::vector<std::pair<QString, QString>>> listagens_;  // folder: (id, name) as listed
  std::map<QString, QString> lugares_;  // item: the folder the run put it in
  std::map<QString, QString> nomes_;    // item: the name the run gave it
  std::set<QString> apagados_;
};

}  // namespace corvinel
