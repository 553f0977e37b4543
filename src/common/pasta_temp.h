// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The working folder's temp and what lives in it, each spelt here alone: the registers and the
// downloads, the runs' journals (temp/execucoes), the readings' cache and the Drive folders
// remembered. temp is its owner's only, as the office's invoices pass through it, and so is every
// folder the program makes in it.
#include <QString>

#include "common/erro.h"

namespace corvinel {

// "temp", or "temp/<nome>": relative to the working folder.
QString caminho_temp(const QString& nome = {});
// temp/execucoes, absolute (an undo may start from another folder); not made.
QString caminho_pasta_diarios();
QString caminho_cache_leituras();  // temp/leituras.sqlite
QString caminho_pastas_drive();    // temp/pastas-drive.json

// temp, made when missing and kept owner-only: its path, or why it is not there.
Resultado<QString> pasta_temp();
// temp/execucoes, absolute, made owner-only (temp first, so that it never gets the umask's mode).
Resultado<QString> pasta_diarios();

// A new, empty, owner-only folder for downloads, named after this machine and process
// (temp/descargas-<machine>-<pid>-XXXXXX) so that a later run can tell one left by a process that
// is gone. Download folders left by processes of this machine that are gone go first.
Resultado<QString> nova_pasta_descargas();
// Removes, with all they hold, the download folders of temp left by processes of this machine
// that are gone; never one of a live process. How many it removed.
int limpar_descargas_abandonadas();

}  // namespace corvinel
