// Corvinel: the client registry, the main window brought to the front and centred, the
// settings (and the remembered client), the rest of the window, `temp`, then the event loop
// until the window is closed.
#include <QApplication>
#include <QFont>

#include "app/programa.h"
#include "common/desktop_sistema.h"
#include "common/dialogos_qt.h"
#include "common/linha_comando.h"

namespace {

const QString kAjuda = QStringLiteral(R"(Utilização: Corvinel [--help] [--version]

Abre a janela do Corvinel, que lê os códigos QR fiscais (AT) dos PDFs de
faturas e os arquiva em pastas do Google Drive ou em pastas locais, por NIF do
adquirente, ano e mês, com um registo CSV.

Trabalha na pasta do programa: lê e escreve nela clientes.json,
credentials_V5.json, token_V5.json, web_config.txt e temp/.

Opções:
  -h, --help     mostra esta ajuda e termina
  --version      mostra a versão e termina

Para arquivar sem janela, veja corvinel-arquivar --ajuda; para ler os códigos
de PDFs sem os alterar, corvinel-qr --help.
)");

}  // namespace

int main(int argc, char** argv) {
  using namespace corvinel;
  // Answered on the console before any window (or display) is needed.
  if (const auto estado = responder_sem_janela(argc, argv, QStringLiteral("Corvinel"), kAjuda))
    return *estado;
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Corvinel"));
  // "Segoe UI" is a Windows font; elsewhere a close sans-serif stands in.
  QFont::insertSubstitutions(
      QStringLiteral("Segoe UI"),
      {QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});

  DialogosQt dialogos;
  DesktopSistema desktop;
  Programa programa(dialogos, desktop, QCoreApplication::applicationDirPath());
  dialogos.definir_janela(&programa.janela);
  programa.arrancar();
  return app.exec();
}
