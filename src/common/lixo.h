// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Putting a file aside instead of destroying it: into the desktop's trash (the freedesktop.org
// trash, through QFile::moveToTrash), or, where there is none or it refuses the file, into a
// folder of the program's own, never over another file. Either way it can be brought back.
// Paths follow caminho_de_bytes (common/caminhos.h).
#include <QString>

#include "common/erro.h"

namespace corvinel {

// Where a file went.
struct NoLixo {
  QString caminho;  // the file now
  QString info;     // the trash's ".trashinfo" that names its old place; empty in the own folder
  Erro erro;        // set when the file could not be put aside (it is then where it was)
};

// Puts the file at `caminho` in the desktop's trash; when that fails (no trash, another file
// system, a name QFile cannot spell), moves it into `pasta_reserva` (made owner-only), under its
// own name or, when that is taken, "nome (2).ext" and so on.
NoLixo enviar_para_lixo(const QString& caminho, const QString& pasta_reserva);

// Brings the file back from `onde` to `destino`, which must be free: a file there now is never
// replaced. The trash's note of it goes too.
Erro restaurar_do_lixo(const NoLixo& onde, const QString& destino);

// Moves `origem` to `destino` without ever replacing a file there: a rename that refuses a taken
// name, or, across file systems, a copy to a name checked free just before, then the source removed.
Erro mover_sem_substituir(const QString& origem, const QString& destino);

// The trash's note of a file in the trash at `caminho` (".../Trash/files/N" has
// ".../Trash/info/N.trashinfo"); empty when `caminho` is not in such a folder.
QString info_do_lixo(const QString& caminho);

}  // namespace corvinel
