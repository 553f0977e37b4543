// Pelvaro: the client manager. Its files lie beside its executable, or in the folder that --pasta names (an
// installed Pelvaro, whose own folder its user cannot write).
#include <QApplication>

#include "client_manager/gestor_clientes.h"
#include "common/dialogos_qt.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  corvinel::DialogosQt dialogos;
  const auto pasta = corvinel::pasta_gestor(QCoreApplication::arguments(), dialogos);
  if (!pasta) return 2;
  corvinel::JanelaGestor janela(dialogos, *pasta);
  dialogos.definir_janela(&janela);
  janela.show();
  app.exec();
  return 0;  // closed by "Fechar" or by the window's frame: status 0 either way
}
