// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The file work of the local classification run, as data: each operation gives its result or why
// it failed (with the system's errno). The window shows a failure in its "OUTWEB" box
// (PerguntasDialogos), the command line in a line; the run counts it.
#include <QString>
#include <optional>

#include "common/desktop.h"
#include "common/dialogos.h"
#include "common/erro.h"
#include "diario/operacao.h"

namespace corvinel {

// Opens the PDF with the desktop's default application; does nothing when it is no file.
void abrir_pdf_local(const QString& caminho, Desktop& desktop);

// Makes the folder and its missing parents. Gives the path.
Resultado<QString> criar_pasta_local(const QString& caminho);

// Where renaming `origem` to `novo_nome` puts it: its folder (the working directory when the path
// has none) joined with the new name.
QString destino_renomear(const QString& origem, const QString& novo_nome);
// Renames within the file's folder; never replaces another file. Gives the new path.
Resultado<QString> renomear_local(const QString& origem, const QString& novo_nome);

// Moves `origem` to `destino`, replacing a file already there in one step, so that a failure
// leaves both as they were. Onto itself: nothing to do. Gives `destino`.
Resultado<QString> mover_local(const QString& origem, const QString& destino);

// Copies content, times and permission bits, replacing a file at `destino` in one step. Gives `destino`.
Resultado<QString> copiar_local(const QString& origem, const QString& destino);

// The register copied into `pasta` under its own name (replacing a file of that name there);
// copying a file onto itself fails. Gives the copy's path.
Resultado<QString> copiar_registo(const QString& caminho_csv, const QString& pasta);

// A step between two local paths (either may be empty), as the run journals and reports it.
Operacao etapa_local(TipoOperacao tipo, const QString& de, const QString& para = {});

// The first folder in `pasta_base` (in the order the file system lists it) whose name begins
// with `nif`.
std::optional<QString> encontrar_pasta_do_nif(const QString& pasta_base, const QString& nif);

// Asks for the name of a new buyer folder. Absent when cancelled or left empty; otherwise the
// name reduced to ASCII letters, digits and "_" (possibly empty).
std::optional<QString> pedir_nome_para_nif(const QString& nif, Dialogos& dialogos);

// The reduction that pedir_nome_para_nif applies: NFKD, ASCII only, trimmed, white-space runs
// to "_", then only [A-Za-z0-9_].
QString normalizar_nome_para_nif(const QString& entrada);

// Copies with times and permission bits onto `destino` (replacing it in one step) keeping the
// window painting; copying a file onto itself fails.
Erro copiar_com_tempos(const QString& origem, const QString& destino);

}  // namespace corvinel
