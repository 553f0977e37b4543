#pragma once
// The operations on Drive files and folders that the rest of the program uses. Each is a thin layer
// over one request of the `files` resource (two for the move); a failed request throws ErroDrive,
// except in `validar_id_drive`. No request is retried.
#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

#include "drive/drive_service.h"

namespace corvinel {

inline constexpr const char* kMimePastaDrive = "application/vnd.google-apps.folder";

// One item of a PDF listing; `size` is Drive's decimal text, absent for items without stored content.
struct ItemDrive {
  QString id;
  QString name;
  QString mimeType;
  std::optional<QString> size;
};

// A backslash before each backslash and each apostrophe; nothing else changes.
QString escapar_valor_query(const QString& value);

// The file's view link on the Drive web front end.
QString drive_link(const QString& file_id);

// The PDFs (and items whose name contains ".pdf") of a folder, every page of the answer, in the
// answer's order.
std::vector<ItemDrive> listar_pdfs_na_pasta(DriveService& service, const QString& folder_id, int page_size = 1000);

// Downloads a file's content to temp/<sanitised name, ".pdf" added when missing>; the relative path.
QString download_pdf_temporario(DriveService& service, const QString& file_id, const QString& nome);

void renomear_no_drive(DriveService& service, const QString& file_id, const QString& novo_nome);

// The id of a folder of the sanitised name under `parent_id` (empty: no parent), found or new.
QString obter_ou_criar_pasta(DriveService& service, const QString& nome, const QString& parent_id = {});

void mover_no_drive(DriveService& service, const QString& file_id, const QString& dest_folder_id);

// The copy's id.
QString copiar_no_drive(DriveService& service, const QString& file_id, const QString& novo_nome,
                        const QString& dest_folder_id);

// Uploads a local CSV file as a new Drive file (always a new one); its id.
QString upload_csv_to_drive(DriveService& service, const QString& local_csv_path, const QString& dest_folder_id = {});

// The id of an item named exactly `nome_arquivo` in the folder (outside the bin), or absent.
std::optional<QString> verificar_duplicado_no_drive(DriveService& service, const QString& nome_arquivo,
                                                    const QString& pasta_id);

// Deletes an item for good (not to the bin).
void apagar_ficheiro_no_drive(DriveService& service, const QString& file_id);

// True only for the id of an existing folder the user can reach; false on any failure.
bool validar_id_drive(DriveService& service, const QString& folder_id);

// The generic requests, for queries of callers' own (the Drive run's parent, no-QR and buyer
// folder lookups). `todas_as_drives` sends supportsAllDrives=true (and, for a list,
// includeItemsFromAllDrives=true). `page_size` 0 leaves Drive's default.
QJsonObject drive_files_get(DriveService& service, const QString& file_id, const QString& fields,
                            bool todas_as_drives);
QJsonObject drive_files_list(DriveService& service, const QString& q, const QString& fields, bool todas_as_drives,
                             int page_size = 0, const QString& page_token = {});

}  // namespace corvinel
