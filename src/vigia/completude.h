// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// When a file dropped into a watched folder may be taken: its name is a PDF's and not a hidden or
// temporary one, no process of this machine has it open for writing, and it is a whole PDF.
#include <sys/types.h>

#include <QString>
#include <set>
#include <utility>
#include <vector>

#include "common/erro.h"

namespace corvinel {

// A name the watcher takes: ending in ".pdf" (any case), and none of what office suites, browsers
// and copying tools write while they work (".~lock.x#", "~$x", "x.part", "x.crdownload", "x.tmp")
// nor a hidden name (".x", the program's own temporary copies among them).
bool nome_vigiado(const QString& nome);

// A file by its device and inode, whatever its name.
using IdentidadeFicheiro = std::pair<dev_t, ino_t>;

// Which of `ficheiros` some process of this machine holds open for writing (write-only or
// read-write), as far as /proc shows: the processes of this user, and any other whose descriptors
// this user may read. Best effort: without /proc, nothing is seen.
std::set<IdentidadeFicheiro> abertos_para_escrita(const std::set<IdentidadeFicheiro>& ficheiros);

// Empty when the file at `caminho` is a whole PDF: it opens with at least one page, and its end
// marker ("%%EOF") is within its last 1024 bytes, where readers look for it (a file cut short
// while it was copied may still open, mended, but lacks it). Otherwise why not, in the user's words.
Erro motivo_pdf_incompleto(const QString& caminho);

}  // namespace corvinel
