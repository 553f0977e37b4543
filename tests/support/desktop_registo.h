// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A desktop that records what the program asked of it (files opened, addresses, processes)
// instead of starting viewers and browsers on the test machine.
#include <QStringList>
#include <functional>
#include <vector>

#include "common/desktop.h"

namespace corvinel::teste {

class DesktopRegisto : public Desktop {
 public:
  std::optional<QString> abrir_ficheiro(const QString& caminho) override {
    ficheiros_abertos << caminho;
    return erro_abrir;
  }
  bool abrir_url(const QUrl& url) override {
    urls_abertos.push_back(url);
    return ao_abrir_url ? ao_abrir_url(url) : true;
  }
  Processo executar(const QString& programa, const QStringList& argumentos,
                    const QString& pasta_trabalho) override {
    processos << programa;
    if (ao_executar) return ao_executar(programa, argumentos, pasta_trabalho);
    return {true, 0, {}};
  }

  QStringList ficheiros_abertos;
  std::vector<QUrl> urls_abertos;
  QStringList processos;
  std::optional<QString> erro_abrir;
  std::function<bool(const QUrl&)> ao_abrir_url;
  std::function<Processo(const QString&, const QStringList&, const QString&)> ao_executar;
};

}  // namespace corvinel::teste
