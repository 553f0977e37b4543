// Corvinel: start-up in order: the client registry, the main window brought to the front and
// centred, the settings (and the remembered client), the rest of the window, `temp`, then the
// event loop until the window is closed.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFont>
#include <QPushButton>

#include "app/corvinel.h"
#include "app/janela_principal.h"
#include "clients/linha_cliente.h"
#include "clients/registo_clientes.h"
#include "common/desktop_sistema.h"
#include "common/dialogos_qt.h"
#include "drive/autorizacao.h"
#include "qr/scanner.h"

int main(int argc, char** argv) {
  using namespace corvinel;
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Corvinel"));
  // "Segoe UI" is a Windows font; elsewhere a close sans-serif stands in.
  QFont::insertSubstitutions(QStringLiteral("Segoe UI"),
                             {QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});

  ClientRegistry registo = carregar_clientes(QStringLiteral("clientes.json"));

  DialogosQt dialogos;
  DesktopSistema desktop;
  JanelaPrincipal janela(dialogos, desktop);
  dialogos.definir_janela(&janela);

  LinhaCliente linha(*janela.caixa_cliente(), janela, registo, dialogos, desktop,
                     QCoreApplication::applicationDirPath(), QDir::currentPath());
  janela.reselecionar_cliente = [&linha](const QString& nome) { linha.reselecionar_no_arranque(nome); };

  Corvinel corvinel(janela, dialogos, desktop);
  corvinel.get_drive_service = [&] { return std::make_unique<DriveService>(get_drive_service(dialogos, desktop)); };
  corvinel.atualizar_origem_cliente = [&linha] { linha.atualizar_origem_cliente(); };
  corvinel.leitor = [](const QString& caminho) { return decode_qr_fiscais(caminho); };

  janela.arrancar();
  // The buttons exist once the window is built.
  corvinel.ligar();
  QObject::connect(janela.botao_gerir_clientes(), &QPushButton::clicked, &linha, [&] {
    janela.bloquear_acoes(true);
    linha.gerir_clientes();
    janela.bloquear_acoes(false);
  });
  return app.exec();
}
