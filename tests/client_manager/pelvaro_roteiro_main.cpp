// SPDX-License-Identifier: AGPL-3.0-or-later
// Pelvaro driven by a script, for tests that need the client manager as a separate process: the
// same window as the shipped program, with the steps of the file that PELVARO_ROTEIRO_TESTE names
// and dialogs that answer by themselves (see roteiro_teste.h). Built only with the tests.
#include <QApplication>
#include <cstdio>

#include "client_manager/gestor_clientes.h"
#include "roteiro_teste.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString roteiro = qEnvironmentVariable("PELVARO_ROTEIRO_TESTE");
  if (roteiro.isEmpty()) {
    std::fprintf(stderr, "PELVARO_ROTEIRO_TESTE must name a file of steps\n");
    return 2;
  }
  corvinel::DialogosRoteiroProcesso dialogos;
  const auto pasta = corvinel::pasta_gestor(QCoreApplication::arguments(), dialogos);
  if (!pasta) return 2;
  corvinel::JanelaGestor janela(dialogos, *pasta);
  janela.show();
  corvinel::RoteiroTeste passos(janela, corvinel::RoteiroTeste::ler(roteiro));
  passos.iniciar();
  app.exec();
  return 0;
}
