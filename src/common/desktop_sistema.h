// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The desktop seam on this system: xdg-open, the default browser, child processes without a
// shell. Every wait runs a local event loop, so the window keeps painting.
#include "common/desktop.h"

namespace corvinel {

class DesktopSistema : public Desktop {
 public:
  std::optional<QString> abrir_ficheiro(const QString& caminho) override;
  bool abrir_url(const QUrl& url) override;
  Processo executar(const QString& programa, const QStringList& argumentos,
                    const QString& pasta_trabalho) override;
};

}  // namespace corvinel
