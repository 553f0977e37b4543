// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Shared pieces of the Drive tests: an emulator with a registered client, a temporary working
// folder, and a "browser" that really visits the emulator's consent page and follows its redirect
// to the program's loopback listener.
#include <QDir>
#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/desktop.h"
#include "drive/drive_service.h"
#include "support/emulador_drive.h"
#include "support/pasta_trabalho.h"

namespace corvinel::teste {

inline const std::string kClienteId = "123-corvinel.apps.googleusercontent.com";
inline const std::string kClienteSegredo = "segredo-do-cliente";

QString qs(const std::string& s);
std::string ss(const QString& s);

// credentials_V5.json for the registered client, pointing at the emulator's OAuth endpoints.
QByteArray credenciais_cliente(const EmuladorDrive& emulador, const std::string& segredo = kClienteSegredo);

// Every item of the emulated Drive by its path of names from the root, with its id, its kind and
// its content; the bin included (marked).
std::map<std::string, std::string> arvore_drive(const EmuladorDrive& e);

// An address where nothing listens: Drive out of reach.
QUrl raiz_inalcancavel();

// A DriveService with a fresh access token from the emulator.
DriveService servico_para(EmuladorDrive& emulador);

// One HTTP GET without following redirects: status and Location.
struct RespostaGet {
  int status = 0;
  std::string location;
};
RespostaGet http_get(const QUrl& url);

// The Desktop seam with a browser that visits the consent page and follows the redirect to the
// loopback listener (on a thread of its own: the listener answers on the waiting event loop).
class NavegadorEmulado : public Desktop {
 public:
  ~NavegadorEmulado() override;
  std::optional<QString> abrir_ficheiro(const QString&) override { return std::nullopt; }
  bool abrir_url(const QUrl& url) override;
  Processo executar(const QString&, const QStringList&, const QString&) override { return {}; }

  bool abre = true;    // false: the browser cannot be started
  bool visita = true;  // false: it starts but the user never finishes the consent
  // Changes the redirect before it is followed (e.g. to tamper with `state`).
  std::function<std::string(std::string)> alterar_redirect;
  std::vector<QUrl> abertos;
  std::vector<std::string> redirects;
  int estado_favicon = 0;  // status the listener gave to /favicon.ico

 private:
  std::vector<std::thread> fios_;
  std::mutex m_;
};

}  // namespace corvinel::teste
