// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The file work of the local classification run. The operations that can fail show their own
// error box (title with "OUTWEB") and give the resulting path, absent after a failure (whose box
// has been shown); the caller only counts it.
#include <QString>
#include <optional>

#include "common/desktop.h"
#include "common/dialogos.h"
#include "common/erro.h"

namespace corvinel {

// Opens the PDF with the desktop's default application; does nothing when it is no file.
void abrir_pdf_local(const QString& caminho, Desktop& desktop);

// Makes the folder and its missing parents. Gives the path.
std::optional<QString> criar_pasta_local(const QString& caminho, Dialogos& dialogos);

// Renames within the file's folder; never replaces another file. Gives the new path.
std::optional<QString> renomear_local(const QString& origem, const QString& novo_nome, Dialogos& dialogos);

// Moves `origem` to `destino`, replacing a file already there in one step, so that a failure
// leaves both as they were. Onto itself: nothing to do. Gives `destino`.
std::optional<QString> mover_local(const QString& origem, const QString& destino, Dialogos& dialogos);

// Copies content, times and permission bits, replacing a file at `destino` in one step.
std::optional<QString> copiar_local(const QString& origem, const QString& destino, Dialogos& dialogos);

// The first folder in `pasta_base` (in the order the file system lists it) whose name begins
// with `nif`.
std::optional<QString> encontrar_pasta_do_nif(const QString& pasta_base, const QString& nif);

// Asks for the name of a new buyer folder. Absent when cancelled or left empty; otherwise the
// name reduced to ASCII letters, digits and "_" (possibly empty).
std::optional<QString> pedir_nome_para_nif(const QString& nif, Dialogos& dialogos);

// The reduction that pedir_nome_para_nif applies: NFKD, ASCII only, trimmed, white-space runs
// to "_", then only [A-Za-z0-9_].
QString normalizar_nome_para_nif(const QString& entrada);

// Copies with times and permission bits onto `destino` (replacing it in one step) with no box,
// keeping the window painting; copying a file onto itself fails.
Erro copiar_com_tempos(const QString& origem, const QString& destino);

}  // namespace corvinel
