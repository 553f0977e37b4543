// Corvinel: the client registry, the main window brought to the front and centred, the
// settings (and the remembered client), the rest of the window, `temp`, then the event loop
// until the window is closed.
#include <QApplication>
#include <QFont>

#include "app/programa.h"
#include "common/desktop_sistema.h"
#include "common/dialogos_qt.h"

int main(int argc, char** argv) {
  using namespace corvinel;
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
