// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Hands files and addresses to the desktop and starts child processes; faked in tests.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace corvinel {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Opens a file with the desktop's default application (xdg-open, waited for, exit status
  // ignored). Gives the error text when the opener could not be started.
  virtual std::optional<QString> abrir_ficheiro(const QString& caminho) = 0;
  // Opens an address in the default web browser; false when that failed.
  virtual bool abrir_url(const QUrl& url) = 0;

  struct Processo {
    bool iniciou = false;
    int codigo_saida = -1;
    QString erro;  // why it could not start, or how it ended abnormally
  };
  // Starts `programa` without a shell and waits for it, keeping the window painting.
  virtual Processo executar(const QString& programa, const QStringList& argumentos,
                            const QString& pasta_trabalho) = 0;
};

}  // namespace corvinel
