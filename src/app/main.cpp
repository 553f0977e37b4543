// Corvinel: the client registry, the main window brought to the front and centred, the
// settings (and the remembered client), the rest of the window, `temp`, then the event loop
// until the window is closed. With --pasta PASTA it works in PASTA and starts Pelvaro there too.
#include <QApplication>
#include <QFont>

#include "app/programa.h"
#include "common/desktop_sistema.h"
#include "common/dialogos_qt.h"
#include "common/pasta_trabalho.h"

int main(int argc, char** argv) {
  using namespace corvinel;
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Corvinel"));
  // "Segoe UI" is a Windows font; elsewhere a close sans-serif stands in.
  QFont::insertSubstitutions(
      QStringLiteral("Segoe UI"),
      {QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});

  DialogosQt dialogos;
  const auto pasta = opcao_pasta(QCoreApplication::arguments());
  if (pasta) {
    if (const Erro erro = entrar_na_pasta(*pasta)) {
      dialogos.erro(QStringLiteral("Erro"), *erro);
      return 2;
    }
  }
  DesktopSistema desktop;
  Programa programa(dialogos, desktop, QCoreApplication::applicationDirPath());
  programa.pasta_propria = pasta.has_value();
  dialogos.definir_janela(&programa.janela);
  programa.arrancar();
  return app.exec();
}
