// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Drive authorisation for a program with nobody at the window: the stored authorisation, renewed
// with its refresh token when its access token has run out (and written back, so the next run
// starts from it); consent only at a console, never through a browser.
#include <QString>
#include <stdexcept>

#include "drive/drive_service.h"

namespace corvinel::cli {

// Authorisation failed or needs a person; `what()` is UTF-8 text for the user.
class ErroAutorizacao : public std::runtime_error {
 public:
  explicit ErroAutorizacao(const QString& texto, bool inalcancavel = false)
      : std::runtime_error(texto.toStdString()), inalcancavel_(inalcancavel) {}
  QString texto() const { return QString::fromUtf8(what()); }
  // The stored authorisation could not be renewed only because Google could not be reached (no
  // answer, 429, 5xx): it may work later, unlike a refused one.
  bool inalcancavel() const { return inalcancavel_; }

 private:
  bool inalcancavel_;
};

// credentials_V5.json and token_V5.json of the working directory. `nao_interativo`: when consent
// is needed, throw instead of printing the address and reading the code from the console.
// Throws ErroAutorizacao.
DriveService obter_servico_cli(bool nao_interativo);

}  // namespace corvinel::cli
