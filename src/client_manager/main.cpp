// Pelvaro: the client manager. Its files lie beside its executable.
#include <QApplication>
#include <memory>

#include "client_manager/gestor_clientes.h"
#include "client_manager/roteiro_teste.h"
#include "common/dialogos_qt.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString roteiro = qEnvironmentVariable("PELVARO_ROTEIRO_TESTE");

  corvinel::DialogosQt dialogos_qt;
  corvinel::DialogosRoteiroProcesso dialogos_roteiro;
  corvinel::Dialogos& dialogos =
      roteiro.isEmpty() ? static_cast<corvinel::Dialogos&>(dialogos_qt) : dialogos_roteiro;

  corvinel::JanelaGestor janela(dialogos, QCoreApplication::applicationDirPath());
  dialogos_qt.definir_janela(&janela);
  janela.show();

  std::unique_ptr<corvinel::RoteiroTeste> passos;
  if (!roteiro.isEmpty()) {
    passos = std::make_unique<corvinel::RoteiroTeste>(janela, corvinel::RoteiroTeste::ler(roteiro));
    passos->iniciar();
  }
  app.exec();
  return 0;  // closed by "Fechar" or by the window's frame: status 0 either way
}
