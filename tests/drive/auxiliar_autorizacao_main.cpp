// SPDX-License-Identifier: AGPL-3.0-or-later
// A child process for the authorisation tests: obtains a DriveService as Corvinel does, in its working
// directory with dialogs that print each call on standard output ("tipo|titulo|texto"), no browser, and the
// console flow reading standard input. Prints "servico TOKEN" on success, "falha TEXTO" otherwise.
//   drive_auxiliar_autorizacao [API_ROOT]
#include <QCoreApplication>
#include <iostream>

#include "app/programa.h"
#include "drive/autorizacao.h"

namespace {

class DialogosImpressos : public corvinel::Dialogos {
 public:
  void info(const QString& t, const QString& x) override { imprimir("info", t, x); }
  void aviso(const QString& t, const QString& x) override { imprimir("aviso", t, x); }
  void erro(const QString& t, const QString& x) override { imprimir("erro", t, x); }
  bool pergunta(const QString& t, const QString& x) override {
    imprimir("pergunta", t, x);
    return false;
  }
  std::optional<QString> escolher_pasta(const QString& t, const QString&) override {
    imprimir("pasta", t, {});
    return std::nullopt;
  }
  std::optional<QString> pedir_texto(const QString& t, const QString& x) override {
    imprimir("texto", t, x);
    return std::nullopt;
  }

 private:
  static void imprimir(const char* tipo, const QString& t, const QString& x) {
    std::cout << tipo << '|' << t.toStdString() << '|' << x.toStdString() << std::endl;
  }
};

class SemNavegador : public corvinel::Desktop {
 public:
  std::optional<QString> abrir_ficheiro(const QString&) override { return QStringLiteral("sem ambiente"); }
  bool abrir_url(const QUrl&) override { return false; }
  Processo executar(const QString&, const QStringList&, const QString&) override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  DialogosImpressos dialogos;
  SemNavegador desktop;
  corvinel::OpcoesAutorizacao opcoes;
  opcoes.terminal = corvinel::OpcoesAutorizacao::Terminal::Sim;
  if (argc > 1) opcoes.raiz_api = QUrl(QString::fromLocal8Bit(argv[1]));
  try {
    const corvinel::DriveService s = corvinel::obter_servico_drive(dialogos, desktop, opcoes);
    std::cout << "servico " << s.credenciais().token.toStdString() << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cout << "falha " << e.what() << std::endl;
    return 2;
  }
}
