// corvinel-drive-emulador: the local Drive emulator as a program, for offline demonstrations.
//
//   corvinel-drive-emulador SEED.json
//
// SEED.json describes the starting state:
//   {
//     "clientes": [{"client_id": "...", "client_secret": "..."}],
//     "tokens_acesso": ["a bearer token accepted from the start"],
//     "consentimento": true,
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
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/emulador_drive.h"

namespace {
volatile std::sig_atomic_t g_parar = 0;
void ao_sinal(int) { g_parar = 1; }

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
  if (argc != 2) {
    std::cerr << "usage: corvinel-drive-emulador SEED.json\n";
    return 2;
  }
  try {
    const std::string semente_caminho = argv[1];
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
                                         i.value("mimeType", std::string(corvinel::teste::kMimePdf)), id_pedido);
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
