// SPDX-License-Identifier: AGPL-3.0-or-later
#include "drive/memoria_drive.h"

#include <algorithm>

namespace corvinel {

namespace {

template <typename Mapa>
std::optional<QString> procurar(const Mapa& m, const typename Mapa::key_type& k) {
  const auto it = m.find(k);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::optional<QString> MemoriaDrive::pasta(const QString& pai, const QString& nome) const {
  return procurar(pastas_, {pai, nome});
}
void MemoriaDrive::lembrar_pasta(const QString& pai, const QString& nome, const QString& id) {
  pastas_[{pai, nome}] = id;
}
std::optional<QString> MemoriaDrive::pasta_contendo(const QString& pai, const QString& parte) const {
  return procurar(pastas_contendo_, {pai, parte});
}
void MemoriaDrive::lembrar_pasta_contendo(const QString& pai, const QString& parte, const QString& id) {
  pastas_contendo_[{pai, parte}] = id;
}
std::optional<QString> MemoriaDrive::pasta_mae(const QString& id) const { return procurar(pastas_mae_, id); }
void MemoriaDrive::lembrar_pasta_mae(const QString& id, const QString& pai) { pastas_mae_[id] = pai; }

bool MemoriaDrive::conhece_conteudo(const QString& pasta) const { return listagens_.contains(pasta); }

void MemoriaDrive::lembrar_conteudo(const QString& pasta, const std::vector<ItemDrive>& itens) {
  auto& lista = listagens_[pasta];
  lista.clear();
  for (const auto& i : itens) lista.emplace_back(i.id, i.name);
}

std::vector<QString> MemoriaDrive::itens_com_nome(const QString& pasta, const QString& nome) const {
  // The listing as Drive gave it, corrected by what the run did since (or before, when the
  // search had not caught up yet): items moved away or deleted are gone, renamed ones bear
  // their new names; then the items the run put there.
  std::vector<QString> itens;
  const auto lista = listagens_.find(pasta);
  if (lista != listagens_.end()) {
    for (const auto& [id, nome_listado] : lista->second) {
      if (apagados_.contains(id)) continue;
      if (const auto lugar = lugares_.find(id); lugar != lugares_.end() && lugar->second != pasta) continue;
      if (nome_de(id).value_or(nome_listado) == nome) itens.push_back(id);
    }
  }
  for (const auto& [id, lugar] : lugares_)
    if (lugar == pasta && !apagados_.contains(id) && nome_de(id) == nome &&
        std::find(itens.begin(), itens.end(), id) == itens.end())
      itens.push_back(id);
  return itens;
}

void MemoriaDrive::item_renomeado(const QString& id, const QString& nome) { nomes_[id] = nome; }

void MemoriaDrive::item_colocado(const QString& id, const QString& pasta, const QString& nome) {
  lugares_[id] = pasta;
  nomes_[id] = nome;
}

void MemoriaDrive::item_apagado(const QString& id) { apagados_.insert(id); }

void MemoriaDrive::item_incerto(const QString& id, const QString& pasta) {
  std::vector<QString> pastas;
  if (!pasta.isEmpty()) pastas.push_back(pasta);
  if (const auto lugar = lugares_.find(id); lugar != lugares_.end()) pastas.push_back(lugar->second);
  for (const auto& [p, lista] : listagens_)
    for (const auto& item : lista)
      if (item.first == id) pastas.push_back(p);
  for (const QString& p : pastas) esquecer_conteudo(p);
  lugares_.erase(id);
  nomes_.erase(id);
}

std::optional<QString> MemoriaDrive::nome_de(const QString& id) const { return procurar(nomes_, id); }

void MemoriaDrive::esquecer_conteudo(const QString& pasta) { listagens_.erase(pasta); }

}  // namespace corvinel
