// SPDX-License-Identifier: AGPL-3.0-or-later
// Pelvaro: the client manager. Its files lie beside its executable, or in the folder that --pasta names (an
// installed Pelvaro, whose own folder its user cannot write).
#include <QApplication>

#include "client_manager/gestor_clientes.h"
#include "common/dialogos_qt.h"
#include "common/linha_comando.h"

namespace {

const QString kAjuda = QStringLiteral(R"(Utilização: Pelvaro [--pasta PASTA] [--help] [--version]

Abre o gestor de clientes do Corvinel: acrescenta, altera e apaga os clientes
de clientes.json, cada um com a sua pasta base e a sua pasta de origem (pastas
locais ou IDs de pastas do Google Drive).

Trabalha na pasta do programa, onde está clientes.json, ou na pasta dada por
--pasta (o Corvinel abre-o assim na sua própria pasta de trabalho).

Opções:
  --pasta PASTA  guarda clientes.json e ultimo_cliente.txt em PASTA
  -h, --help     mostra esta ajuda e termina
  --version      mostra a versão e termina
)");

}  // namespace

int main(int argc, char** argv) {
  // Answered on the console before any window (or display) is needed.
  if (const auto estado = corvinel::responder_sem_janela(argc, argv, QStringLiteral("Pelvaro"), kAjuda))
    return *estado;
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
