// Pelvaro: the client manager. Its files lie beside its executable.
#include <QApplication>

#include "client_manager/gestor_clientes.h"
#include "common/dialogos_qt.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  corvinel::DialogosQt dialogos;
  corvinel::JanelaGestor janela(dialogos, QCoreApplication::applicationDirPath());
  dialogos.definir_janela(&janela);
  janela.show();
  app.exec();
  return 0;  // closed by "Fechar" or by the window's frame: status 0 either way
}
