// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Drives Pelvaro as a separate process in tests (pelvaro_roteiro): when the environment variable
// PELVARO_ROTEIRO_TESTE names a file of steps, the steps run one by one from the event loop and
// the dialogs answer by themselves (written to standard error). Never used otherwise.
//
// Steps, one per line: "clicar <objeto>", "escrever <objeto> <texto>" (sets a field and sends a
// key release), "selecionar <nome>" (a row, as the user would), "captura <ficheiro.png>" (the
// open dialog, or else the main window), "esperar <ms>", "esperar_ficheiro <caminho>" (until the
// file exists).
#include <QObject>
#include <QStringList>

#include "common/dialogos.h"

class QWidget;

namespace corvinel {

class DialogosRoteiroProcesso : public Dialogos {
 public:
  void info(const QString& titulo, const QString& texto) override;
  void aviso(const QString& titulo, const QString& texto) override;
  void erro(const QString& titulo, const QString& texto) override;
  bool pergunta(const QString& titulo, const QString& texto) override;                           // always yes
  std::optional<QString> escolher_pasta(const QString& titulo, const QString& inicio) override;  // cancel
  std::optional<QString> pedir_texto(const QString& titulo, const QString& texto) override;      // cancel
};

class RoteiroTeste : public QObject {
  Q_OBJECT
 public:
  RoteiroTeste(QWidget& janela, QStringList passos, QObject* pai = nullptr);
  static QStringList ler(const QString& caminho);
  void iniciar();

 private:
  void proximo();
  void executar(const QString& passo);
  QWidget& janela_;
  QStringList passos_;
};

}  // namespace corvinel
