// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A new file written beside its final name and then put in its place, for documents and for the
// program's own files alike. The file has no name while it is written (O_TMPFILE) where the file
// system allows, so a process killed meanwhile leaves nothing; elsewhere it is named
// ".corvinel-tmp-<machine>-<pid>-<random>" and locked, so that a later run can tell a copy left
// by a dead process (limpar_temporarios) from one a live run is writing. Paths are the system's
// bytes.
#include <sys/types.h>

#include <QByteArray>

#include "common/descritor.h"

namespace corvinel {

class Temporario {
 public:
  Temporario() = default;
  ~Temporario();  // a temporary file never put in place is removed
  Temporario(const Temporario&) = delete;
  Temporario& operator=(const Temporario&) = delete;

  // Makes the file in `pasta` with mode `modo` (less the umask). `sem_nome`: O_TMPFILE first.
  // 0, or the errno.
  int abrir(const QByteArray& pasta, mode_t modo, bool sem_nome = true);
  int fd() const { return fd_.get(); }
  // Flushes it to disk and puts it in place of `destino` (replacing what is there), then makes the
  // folder's new entry durable. 0, or the errno. `*sem_nome_falhou` is set when an unnamed file
  // could not be given a name for a reason that a named one avoids (no /proc, no hard links):
  // the caller may write it again after abrir(..., false).
  int colocar(const QByteArray& destino, bool* sem_nome_falhou = nullptr);

 private:
  void descartar();
  int nomear(const QByteArray& destino);
  Descritor fd_;
  QByteArray nome_;  // empty while unnamed
};

// ".corvinel-tmp-<machine>-<pid>-": how the temporary files of process `pid` begin.
QByteArray prefixo_temporario(qint64 pid);

// This machine's name as it goes into the names of temporary files and folders: letters, digits
// and hyphens only.
QByteArray nome_maquina();
// True when no process `pid` runs on this machine any more.
bool processo_terminado(qint64 pid);

// Removes from `pasta` the temporary files left by processes of this machine that are gone and
// whose lock no one holds; never another file. How many it removed.
int limpar_temporarios(const QByteArray& pasta);

}  // namespace corvinel
