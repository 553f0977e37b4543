// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The Drive folders runs have made or found, kept in the working folder so that they outlive the
// process. Drive's search shows a folder just made only after seconds or minutes; a run started
// right after another (stopped or finished) would otherwise not find what the first one made,
// and make it again. An entry is a hint only: confirmed with Drive before use, dropped when stale.
// Two processes may share the file (changes are made under a lock and written whole), and it
// may be deleted at any time: the runs then ask Drive's search as before.
#include <QString>
#include <optional>

#include "common/pasta_temp.h"
#include "drive/drive_service.h"

namespace corvinel {

class PastasLembradas {
 public:
  explicit PastasLembradas(QString caminho = caminho_pastas_drive());

  // The id remembered for the folder `nome` in `pai`, not yet confirmed.
  std::optional<QString> pasta(const QString& pai, const QString& nome) const;
  void lembrar(const QString& pai, const QString& nome, const QString& id);
  void esquecer(const QString& pai, const QString& nome);

 private:
  QString caminho_;
};

// True when `id` is, by one files.get, a folder named `nome` in `pai` that is not in the trash.
// False when it is not (or no longer exists); other failures are thrown as ErroDrive.
bool pasta_confirmada(DriveService& service, const QString& id, const QString& pai, const QString& nome);

}  // namespace corvinel
