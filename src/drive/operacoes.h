// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The operations on Drive files and folders that the rest of the program uses. Each is a thin layer
// over one request of the `files` resource (two for a move whose folder Drive must be asked for); a
// failed request throws ErroDrive.
// No request is retried.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "drive/drive_service.h"

namespace corvinel {

// The type Drive gives its folders; the one spelling of it in the program.
inline constexpr const char* kMimePastaDrive = "application/vnd.google-apps.folder";

// One item of a PDF listing; `size` is Drive's decimal text, absent for items without stored content.
struct ItemDrive {
  QString id;
  QString name;
  QString mimeType;
  std::optional<QString> size;
  QString md5Checksum{};  // empty when Drive gave none (Google documents, shortcuts)
};

// A backslash before each backslash and each apostrophe; nothing else changes.
QString escapar_valor_query(const QString& valor);

// The file's view link on the Drive web front end.
QString drive_link(const QString& ficheiro_id);

// The PDFs (and items whose name contains ".pdf") of a folder, every page of the answer, in the
// answer's order.
std::vector<ItemDrive> listar_pdfs_na_pasta(DriveService& service, const QString& pasta_id,
                                            int tamanho_pagina = 1000);

// Downloads a file's content to <pasta>/<sanitised name, ".pdf" added when missing>, readable by
// its owner only; the path. `pasta` (empty: the working temp) is made, and kept, owner-only. The
// program gives every download a folder of its own (nova_pasta_descargas), so that two never meet.
QString download_pdf_temporario(DriveService& service, const QString& ficheiro_id, const QString& nome,
                                const QString& pasta = {});

void renomear_no_drive(DriveService& service, const QString& ficheiro_id, const QString& novo_nome);

// A folder of the sanitised name under `pasta_mae_id` (empty: no parent), found or new; a folder just
// made is known to be empty. `antes_de_criar`, when set, is called just before a folder is made
// (a journal takes note of it there), and may stop it by throwing.
struct PastaObtida {
  QString id;
  QString nome;  // the sanitised name it has
  bool criada = false;
};
PastaObtida procurar_ou_criar_pasta(DriveService& service, const QString& nome,
                                    const QString& pasta_mae_id = {},
                                    const std::function<void()>& antes_de_criar = {});

// Moves the item from `pasta_atual` to `pasta_destino` in one request; with `pasta_atual` empty, Drive
// is first asked which folder the item is in. An item no longer in `pasta_atual` is not moved: Drive
// refuses the second parent (403 cannotAddParent).
void mover_no_drive(DriveService& service, const QString& ficheiro_id, const QString& pasta_destino,
                    const QString& pasta_atual = {});

// The copy's id.
QString copiar_no_drive(DriveService& service, const QString& ficheiro_id, const QString& novo_nome,
                        const QString& pasta_destino);

// Uploads a local CSV file as a new Drive file (always a new one); its id.
QString upload_csv_to_drive(DriveService& service, const QString& caminho_csv,
                            const QString& pasta_destino = {});
// Replaces the content of the Drive file `ficheiro_id` with the local CSV file's bytes: the same
// file (same id, name and folder) holds them afterwards, its earlier content kept by Drive among
// the file's revisions.
void substituir_csv_no_drive(DriveService& service, const QString& ficheiro_id, const QString& caminho_csv);

// Every item (outside the bin) named exactly `nome` directly in the folder, any type, with its
// type; every page.
std::vector<ItemDrive> itens_com_nome_no_drive(DriveService& service, const QString& nome,
                                               const QString& pasta_id);

// Every item directly in the folder, outside the bin (id, name and type; no size), every page, in
// the answer's order.
std::vector<ItemDrive> listar_filhos(DriveService& service, const QString& pasta_id);

// The id of the first folder (outside the bin, in the answer's order) directly in `pai` whose
// name is exactly `nome`, or that contains `parte`; empty when there is none. The name is used
// as given (not sanitised). Pages are read until one holds a folder.
QString procurar_pasta(DriveService& service, const QString& nome, const QString& pai);
QString procurar_pasta_contendo(DriveService& service, const QString& parte, const QString& pai);

// The first parent of the folder; throws ErroDrive when it has none.
QString pasta_mae(DriveService& service, const QString& pasta_id);

// Puts the item in Drive's bin, where Drive keeps it 30 days (a folder goes with all it holds).
void enviar_para_lixo_no_drive(DriveService& service, const QString& ficheiro_id);
// Takes the item out of the bin, back to the folder it was in.
void restaurar_do_lixo_no_drive(DriveService& service, const QString& ficheiro_id);

// What Drive says of one item now, for checking it before it is touched again.
struct EstadoItemDrive {
  QString id;
  QString nome;
  QString mimeType;
  QStringList pais;
  bool no_lixo = false;  // Drive's `trashed`: put in the bin, or under a folder that was
  QString md5Checksum;   // empty for items without stored content
  std::optional<QString> size;
};
// Absent when Drive has no such item for the user (404).
std::optional<EstadoItemDrive> estado_item_no_drive(DriveService& service, const QString& ficheiro_id);

// Gives the item `nome` and moves it from `pasta_atual` to `pasta_destino`, in one request; an item
// no longer in `pasta_atual` is neither moved nor renamed (Drive refuses the second parent).
void mover_e_renomear_no_drive(DriveService& service, const QString& ficheiro_id, const QString& nome,
                               const QString& pasta_atual, const QString& pasta_destino);

// True only for the id of an existing folder the user can reach; false when Drive answers that it
// is not one (no such item, another type, not the user's, not an id at all). When Drive cannot be
// reached or cannot answer (no answer, a time limit, its servers failing: ErroDrive::inalcancavel),
// that is no answer about the folder: the ErroDrive is thrown.
bool validar_id_drive(DriveService& service, const QString& pasta_id);

// The generic requests under the operations above. `todas_as_drives` sends supportsAllDrives=true (and, for a
// list, includeItemsFromAllDrives=true). `tamanho_pagina` 0 leaves Drive's default.
QJsonObject drive_files_get(DriveService& service, const QString& ficheiro_id, const QString& fields,
                            bool todas_as_drives);
QJsonObject drive_files_list(DriveService& service, const QString& q, const QString& fields,
                             bool todas_as_drives, int tamanho_pagina = 0, const QString& token_pagina = {});

}  // namespace corvinel
