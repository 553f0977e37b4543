// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Obtaining an authorised DriveService: the OAuth client file, the stored authorisation
// token_V5.json (Google's "authorized user" JSON), and the interactive flows (loopback with the
// system browser, console as fall-back).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

#include "common/desktop.h"
#include "common/dialogos.h"
#include "drive/drive_service.h"

namespace corvinel {

inline constexpr const char* CREDENTIALS_FILE_V5 = "credentials_V5.json";
inline constexpr const char* TOKEN_FILE_V5 = "token_V5.json";
QStringList scopes_drive();  // SCOPES_DRIVE

struct OpcoesAutorizacao {
  QString pasta;  // folder of the two files; empty: the working directory
  QUrl raiz_api;  // empty: raiz_api_drive()
  int limite_pedido_ms = kLimitePedidoMs;
  int espera_navegador_ms = 0;  // how long to wait for the browser; 0: no limit
  enum class Terminal { Auto, Sim, Nao };
  Terminal terminal = Terminal::Auto;  // Auto: whether standard input is a terminal
};

// The OAuth client of an installed application, as the Google Cloud console hands it out.
struct ClienteOAuth {
  QString client_id, client_secret, auth_uri, token_uri;
  QStringList redirect_uris;
};
// Throws ErroDrive when the file cannot be read or is not a client file.
ClienteOAuth ler_credenciais(const QString& caminho);

// The stored authorisation, or absent when the file is missing, unreadable or not in the form.
std::optional<CredenciaisOAuth> ler_token_guardado(const QString& caminho);
// Holds an access token that has not run out.
bool token_valido(const CredenciaisOAuth& c);
// The authorised-user JSON written to token_V5.json.
QByteArray token_em_json(const CredenciaisOAuth& c);

// The OAuth client file is missing: nothing can be authorised. The program decides what follows
// (Corvinel shows the message in an error box and ends with exit status 1).
class ErroSemCredenciais : public ErroDrive {
 public:
  ErroSemCredenciais() : ErroDrive(QStringLiteral("Falta o ficheiro credentials_V5.json.")) {}
};

// The one way to an authorised handle. Throws ErroSemCredenciais when the client file is
// missing, ErroDrive on any other failure; shows no box for either.
DriveService get_drive_service(Dialogos& dialogos, Desktop& desktop, const OpcoesAutorizacao& opcoes = {});

}  // namespace corvinel
