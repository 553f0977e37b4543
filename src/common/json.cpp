// SPDX-License-Identifier: AGPL-3.0-or-later
#include "common/json.h"

#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvinel {

namespace {

// Builds JSON values from the parser's events, refusing to go deeper than a limit before the
// deep value exists (nlohmann's parser is iterative; copying or printing a value is not).
// With `membro` set, the top level must be an object whose members are handed over one by one.
template <class Json>
class Construtor {
 public:
  using Membro = std::function<void(std::string, Json)>;
  Construtor(int profundidade, const Membro* membro) : limite_(profundidade), membro_(membro) {}

  bool null() { return valor(Json(nullptr)); }
  bool boolean(bool v) { return valor(Json(v)); }
  bool number_integer(typename Json::number_integer_t v) { return valor(Json(v)); }
  bool number_unsigned(typename Json::number_unsigned_t v) { return valor(Json(v)); }
  bool number_float(typename Json::number_float_t v, const typename Json::string_t&) {
    return valor(Json(v));
  }
  bool string(typename Json::string_t& v) { return valor(Json(std::move(v))); }
  bool binary(typename Json::binary_t&) { return false; }  // never in JSON text

  bool start_object(std::size_t) { return abrir(Json::object()); }
  bool start_array(std::size_t) { return abrir(Json::array()); }
  bool end_object() { return fechar(); }
  bool end_array() { return fechar(); }
  bool key(typename Json::string_t& v) {
    if (no_topo_dos_membros())
      nome_membro_ = std::move(v);
    else
      chave_ = std::move(v);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool fundo_demais = false;
  bool topo_nao_objeto = false;
  Json raiz;

 private:
  struct Aberto {
    Json* valor;  // nullptr: the top-level object whose members are handed over
    std::unordered_map<std::string, std::size_t> indice;  // built once an object grows large
  };

  bool no_topo_dos_membros() const { return pilha_.size() == 1 && pilha_.back().valor == nullptr; }

  bool abrir(Json contentor) {
    if (static_cast<int>(pilha_.size()) >= limite_) {
      fundo_demais = true;
      return false;
    }
    if (membro_ && pilha_.empty()) {
      if (!contentor.is_object()) {
        topo_nao_objeto = true;
        return false;
      }
      pilha_.push_back({nullptr, {}});
      return true;
    }
    Json* novo = inserir(std::move(contentor));
    if (!novo) return false;
    pilha_.push_back({novo, {}});
    return true;
  }

  bool fechar() {
    pilha_.pop_back();
    if (membro_ && no_topo_dos_membros()) entregar(std::move(membro_atual_));
    return true;
  }

  bool valor(Json v) {
    if (membro_ && pilha_.empty()) {
      topo_nao_objeto = true;
      return false;
    }
    if (membro_ && no_topo_dos_membros()) {
      entregar(std::move(v));
      return true;
    }
    return inserir(std::move(v)) != nullptr;
  }

  void entregar(Json v) { (*membro_)(std::move(nome_membro_), std::move(v)); }

  // Places a value in the innermost open container (or as the root) and gives its address.
  Json* inserir(Json v) {
    if (pilha_.empty()) {
      raiz = std::move(v);
      return &raiz;
    }
    if (no_topo_dos_membros()) {
      membro_atual_ = std::move(v);
      return &membro_atual_;
    }
    Aberto& topo = pilha_.back();
    Json& pai = *topo.valor;
    if (pai.is_array()) {
      pai.push_back(std::move(v));
      return &pai.back();
    }
    return membro_de(topo, std::move(v));
  }

  // A repeated name replaces the earlier value in its place, as nlohmann's own parser does; the
  // lookup stays cheap however many members one object has.
  Json* membro_de(Aberto& topo, Json v) {
    auto& objeto = topo.valor->template get_ref<typename Json::object_t&>();
    if constexpr (std::is_same_v<Json, nlohmann::ordered_json>) {
      // The ordered map is a vector underneath; its own operator[] looks names up one by one.
      auto& membros = static_cast<typename Json::object_t::Container&>(objeto);
      constexpr std::size_t kIndexarDesde = 16;
      std::size_t i = membros.size();
      if (membros.size() < kIndexarDesde) {
        for (std::size_t j = 0; j < membros.size(); ++j)
          if (membros[j].first == chave_) i = j;
      } else {
        if (topo.indice.empty())
          for (std::size_t j = 0; j < membros.size(); ++j) topo.indice.emplace(membros[j].first, j);
        if (auto it = topo.indice.find(chave_); it != topo.indice.end()) i = it->second;
      }
      if (i < membros.size()) {
        membros[i].second = std::move(v);
        return &membros[i].second;
      }
      if (!topo.indice.empty()) topo.indice.emplace(chave_, membros.size());
      membros.emplace_back(std::move(chave_), std::move(v));
      return &membros.back().second;
    } else {
      Json& destino = objeto[chave_];
      destino = std::move(v);
      return &destino;
    }
  }

  int limite_;
  const Membro* membro_;
  std::vector<Aberto> pilha_;
  std::string chave_;
  std::string nome_membro_;
  Json membro_atual_;
};

template <class Json>
std::optional<Json> analisar(const QByteArray& texto, int profundidade, FalhaJson* falha) {
  Construtor<Json> c(profundidade, nullptr);
  if (Json::sax_parse(texto.begin(), texto.end(), &c)) return std::move(c.raiz);
  if (falha) {
    falha->fundo_demais = c.fundo_demais;
    falha->texto = c.fundo_demais
                       ? QStringLiteral("o JSON tem mais de %1 níveis encaixados").arg(profundidade)
                       : QStringLiteral("o texto não é JSON válido");
  }
  return std::nullopt;
}

// The deepest nesting of a value, without recursion.
bool mais_fundo_que(const nlohmann::ordered_json& valor, int limite) {
  std::vector<std::pair<const nlohmann::ordered_json*, int>> por_ver{{&valor, 1}};
  while (!por_ver.empty()) {
    const auto [v, nivel] = por_ver.back();
    por_ver.pop_back();
    if (!v->is_structured()) continue;
    if (nivel > limite) return true;
    for (const auto& filho : *v) por_ver.emplace_back(&filho, nivel + 1);
  }
  return false;
}

}  // namespace

std::string json_ascii(const nlohmann::ordered_json& valor) {
  // The readers accept at most this depth for any file, so anything deeper was built wrongly.
  constexpr int kProfundidadeEscrita = 256;
  if (mais_fundo_que(valor, kProfundidadeEscrita))
    throw std::invalid_argument("JSON value nested too deep to be written");
  return valor.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<nlohmann::ordered_json> analisar_json(const QByteArray& texto, int profundidade,
                                                    FalhaJson* falha) {
  return analisar<nlohmann::ordered_json>(texto, profundidade, falha);
}

std::optional<nlohmann::json> analisar_json_simples(const QByteArray& texto, int profundidade,
                                                    FalhaJson* falha) {
  return analisar<nlohmann::json>(texto, profundidade, falha);
}

bool percorrer_objeto_json(
    const QByteArray& texto, int profundidade,
    const std::function<void(std::string nome, nlohmann::ordered_json valor)>& membro) {
  Construtor<nlohmann::ordered_json> c(profundidade, &membro);
  return nlohmann::ordered_json::sax_parse(texto.begin(), texto.end(), &c) && !c.topo_nao_objeto;
}

}  // namespace corvinel
