// SPDX-License-Identifier: AGPL-3.0-or-later
// corvinel-drive-emulador: the local Drive emulator as a program, for offline demonstrations.
//
//   corvinel-drive-emulador [OPTIONS] SEED.json
//
// SEED.json describes the starting state:
//   {
//     "clientes": [{"client_id": "...", "client_secret": "..."}],
//     "tokens_acesso": ["a bearer token accepted from the start"],
//     "consentimento": true,
//     "hostil": false,
//     "drives_partilhadas": [{"id_local": "sd", "nome": "Equipa"}],
//     "itens": [
//       {"id": "pasta-origem", "nome": "Origem", "tipo": "pasta", "pai": "root"},
//       {"id": "f1", "nome": "fatura.pdf", "pai": "pasta-origem", "ficheiro": "/path/fatura.pdf"},
//       {"nome": "nota.txt", "pai": "sd", "texto": "conteúdo", "mimeType": "text/plain"}
//     ]
//   }
// Items are created in order; "pai" names "root", the id of an earlier item, or the "id_local" of a
// shared drive. Relative "ficheiro" paths are read from the seed file's folder. The program prints
// the port it serves on (127.0.0.1) as its first line and runs until SIGINT or SIGTERM.
//
// Drive's unkindness, in the seed file or on the command line (the command line wins):
//   "hostil": true                 --hostil                 all four below at once
//   "atraso_indice_s": N           --atraso-indice=N        search-index lag, seconds
//   "atraso_indice_ms": N          --atraso-indice-ms=N     the same in milliseconds
//   "pagina_maxima": K             --pagina-maxima=K        at most K items a page
//   "paginas_vazias": true         --paginas-vazias         first page of every listing empty
//   "baralhar": true | SEED        --baralhar[=SEED]        shuffled listings (seeded)
//   "compressao": "gzip" | "gzip-representacao" | "nenhuma"
//                                  --compressao=MODE        gzip answers to requests that accept them
// ("gzip": each answer compressed on its own; "gzip-representacao": ranges count bytes of the gzip
// of the whole document.)
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "support/emulador_drive.h"

namespace {
volatile std::sig_atomic_t g_parar = 0;
void ao_sinal(int) { g_parar = 1; }

using Compressao = corvinel::teste::EmuladorDrive::Compressao;

Compressao compressao_de(const std::string& nome) {
  if (nome == "nenhuma") return Compressao::Nenhuma;
  if (nome == "gzip") return Compressao::PorResposta;
  if (nome == "gzip-representacao") return Compressao::Representacao;
  throw std::runtime_error("unknown compression " + nome + " (nenhuma, gzip, gzip-representacao)");
}

// The unkindness settings, from the seed file's keys and then the command line's options.
void aplicar_modos(corvinel::teste::EmuladorDrive& emulador, const nlohmann::json& semente,
                   const std::vector<std::string>& opcoes) {
  if (semente.value("hostil", false)) emulador.definir_hostil(true);
  if (semente.contains("atraso_indice_s"))
    emulador.definir_atraso_indice(std::chrono::seconds(semente["atraso_indice_s"].get<long long>()));
  if (semente.contains("atraso_indice_ms"))
    emulador.definir_atraso_indice(std::chrono::milliseconds(semente["atraso_indice_ms"].get<long long>()));
  if (semente.contains("pagina_maxima")) emulador.definir_pagina_maxima(semente["pagina_maxima"].get<int>());
  if (semente.contains("paginas_vazias"))
    emulador.definir_paginas_vazias(semente["paginas_vazias"].get<bool>());
  if (semente.contains("baralhar")) {
    const auto& b = semente["baralhar"];
    if (b.is_boolean())
      emulador.definir_baralhar(b.get<bool>());
    else
      emulador.definir_baralhar(true, b.get<std::uint64_t>());
  }
  if (semente.contains("compressao")) emulador.definir_compressao(compressao_de(semente["compressao"]));
  for (const std::string& o : opcoes) {
    const auto igual = o.find('=');
    const std::string nome = o.substr(0, igual);
    const std::string valor = igual == std::string::npos ? std::string() : o.substr(igual + 1);
    auto numero = [&] {
      std::size_t lidos = 0;
      const long long n = valor.empty() ? -1 : std::stoll(valor, &lidos);
      if (n < 0 || lidos != valor.size()) throw std::runtime_error("bad value in " + o);
      return n;
    };
    if (nome == "--hostil")
      emulador.definir_hostil(true);
    else if (nome == "--atraso-indice")
      emulador.definir_atraso_indice(std::chrono::seconds(numero()));
    else if (nome == "--atraso-indice-ms")
      emulador.definir_atraso_indice(std::chrono::milliseconds(numero()));
    else if (nome == "--pagina-maxima")
      emulador.definir_pagina_maxima(static_cast<int>(numero()));
    else if (nome == "--paginas-vazias")
      emulador.definir_paginas_vazias(true);
    else if (nome == "--baralhar" && valor.empty())
      emulador.definir_baralhar(true);
    else if (nome == "--baralhar")
      emulador.definir_baralhar(true, static_cast<std::uint64_t>(numero()));
    else if (nome == "--compressao")
      emulador.definir_compressao(compressao_de(valor));
    else
      throw std::runtime_error("unknown option " + o);
  }
}

std::string ler(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + caminho);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}
}  // namespace

int main(int argc, char** argv) {
  using corvinel::teste::EmuladorDrive;
  std::vector<std::string> opcoes;
  std::vector<std::string> sementes;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    (a.rfind("--", 0) == 0 ? opcoes : sementes).push_back(a);
  }
  if (sementes.size() != 1) {
    std::cerr << "usage: corvinel-drive-emulador [--hostil] [--atraso-indice=S] [--atraso-indice-ms=MS]\n"
                 "         [--pagina-maxima=K] [--paginas-vazias] [--baralhar[=SEED]]\n"
                 "         [--compressao=nenhuma|gzip|gzip-representacao] SEED.json\n";
    return 2;
  }
  try {
    const std::string& semente_caminho = sementes[0];
    const std::string pasta = semente_caminho.find('/') == std::string::npos
                                  ? std::string(".")
                                  : semente_caminho.substr(0, semente_caminho.rfind('/'));
    const nlohmann::json semente = nlohmann::json::parse(ler(semente_caminho));
    EmuladorDrive emulador;
    for (const auto& c : semente.value("clientes", nlohmann::json::array()))
      emulador.registar_cliente(c.at("client_id"), c.at("client_secret"));
    for (const auto& t : semente.value("tokens_acesso", nlohmann::json::array()))
      emulador.aceitar_token_acesso(t.get<std::string>(), std::chrono::hours(24 * 365));
    emulador.definir_consentimento(semente.value("consentimento", true));
    aplicar_modos(emulador, semente, opcoes);
    std::map<std::string, std::string> ids = {{"root", "root"}};
    for (const auto& d : semente.value("drives_partilhadas", nlohmann::json::array()))
      ids[d.at("id_local")] = emulador.adicionar_drive_partilhada(d.at("nome"));
    for (const auto& i : semente.value("itens", nlohmann::json::array())) {
      const std::string pai_local = i.value("pai", std::string("root"));
      auto pai = ids.find(pai_local);
      if (pai == ids.end()) throw std::runtime_error("unknown parent " + pai_local);
      const std::string id_pedido = i.value("id", std::string());
      std::string id;
      if (i.value("tipo", std::string()) == "pasta") {
        id = emulador.adicionar_pasta(i.at("nome"), pai->second, id_pedido);
      } else {
        std::string conteudo;
        if (i.contains("ficheiro")) {
          std::string f = i.at("ficheiro");
          conteudo = ler(f.rfind('/', 0) == 0 ? f : pasta + "/" + f);
        } else {
          conteudo = i.value("texto", std::string());
        }
        id = emulador.adicionar_ficheiro(i.at("nome"), pai->second, std::move(conteudo),
                                         i.value("mimeType", std::string(corvinel::teste::kMimePdf)),
                                         id_pedido);
      }
      if (!id_pedido.empty()) ids[id_pedido] = id;
    }
    std::signal(SIGINT, ao_sinal);
    std::signal(SIGTERM, ao_sinal);
    std::cout << emulador.porta() << std::endl;
    while (!g_parar) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } catch (const std::exception& e) {
    std::cerr << "corvinel-drive-emulador: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
