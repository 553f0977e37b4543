// SPDX-License-Identifier: AGPL-3.0-or-later
// Corvinel: the client registry, the main window brought to the front and centred, the
// settings (and the remembered client), the rest of the window, `temp`, then the event loop
// until the window is closed. With --pasta PASTA it works in PASTA and starts Pelvaro there too.
#include <QApplication>
#include <QFont>

#include "app/programa.h"
#include "common/desktop_sistema.h"
#include "common/dialogos_qt.h"
#include "common/linha_comando.h"
#include "common/pasta_trabalho.h"

namespace {

const QString kAjuda = QStringLiteral(R"(Utilização: Corvinel [--pasta PASTA] [--help] [--version]

Abre a janela do Corvinel, que lê os códigos QR fiscais (AT) dos PDFs de
faturas e os arquiva em pastas do Google Drive ou em pastas locais, por NIF do
adquirente, ano e mês, com um registo CSV.

Trabalha na pasta atual (ou na dada por --pasta): lê e escreve nela
clientes.json, credentials_V5.json, token_V5.json, web_config.txt e temp/.
Instalado pelo pacote, o lançador corvinel usa ~/Corvinel (ou $CORVINEL_PASTA).

Opções:
  --pasta PASTA  trabalha em PASTA e abre o Pelvaro na mesma pasta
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
