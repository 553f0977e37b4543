// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Corvinel put together: the registry, the main window, the client row and the handlers, in
// the start-up order. main() builds one with the real dialogs and desktop; tests build one
// with scripted ones.
#include <QString>
#include <memory>

#include "app/corvinel.h"
#include "app/janela_principal.h"
#include "clients/clientes.h"
#include "clients/linha_cliente.h"
#include "drive/autorizacao.h"

namespace corvinel {

// Corvinel's way to an authorised handle: a missing client file is shown in an error box and
// ends the program with exit status 1; any other failure is thrown on (ErroDrive).
DriveService obter_servico_drive(Dialogos& dialogos, Desktop& desktop, const OpcoesAutorizacao& opcoes);

class Programa {
 public:
  // `pasta_programa`: the folder of Corvinel's executable (where Pelvaro and ultimo_cliente.txt
  // live); clientes.json and every other file are taken from the working directory.
  Programa(Dialogos& dialogos, Desktop& desktop, QString pasta_programa, OpcoesAutorizacao autorizacao = {});

  // Start-up: the registry, then the window brought to the front and built, with the settings
  // read and the remembered client chosen again; then the controls are connected.
  void arrancar();

  // Set before arrancar(): Corvinel was started on a working folder of its own (--pasta), and
  // Pelvaro is started on it too.
  bool pasta_propria = false;

  ClientRegistry clientes;
  JanelaPrincipal janela;
  std::unique_ptr<LinhaCliente> linha;
  Corvinel corvinel;

 private:
  Dialogos& dialogos_;
  Desktop& desktop_;
  QString pasta_programa_;
  OpcoesAutorizacao autorizacao_;
};

}  // namespace corvinel
