#include "drive/operacoes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include "common/ficheiros.h"
#include "common/sanitize.h"

namespace corvinel {

namespace {

const QString kVerdade = QStringLiteral("true");
const QByteArray kTipoJson = "application/json; charset=UTF-8";

QString entre_apostrofos(const QString& valor) {
  return QLatin1Char('\'') + escapar_valor_query(valor) + QLatin1Char('\'');
}

QByteArray json_compacto(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

QJsonArray lista_ficheiros(const QJsonObject& resposta) {
  return resposta.value(QLatin1String("files")).toArray();  // a missing list reads as empty
}

}  // namespace

QString escapar_valor_query(const QString& value) {
  QString r = value;
  r.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
  r.replace(QLatin1Char('\''), QLatin1String("\\'"));
  return r;
}

QString drive_link(const QString& file_id) {
  return endereco_web_drive() + QStringLiteral("/file/d/") + file_id + QStringLiteral("/view");
}

QJsonObject drive_files_get(DriveService& service, const QString& file_id, const QString& fields,
                            bool todas_as_drives) {
  Parametros p{{QStringLiteral("fields"), fields}};
  if (todas_as_drives) p.append({QStringLiteral("supportsAllDrives"), kVerdade});
  return service.pedir("GET", caminho_ficheiro(file_id), p);
}

QJsonObject drive_files_list(DriveService& service, const QString& q, const QString& fields, bool todas_as_drives,
                             int page_size, const QString& page_token) {
  Parametros p{{QStringLiteral("q"), q}};
  if (page_size > 0) p.append({QStringLiteral("pageSize"), QString::number(page_size)});
  if (!page_token.isEmpty()) p.append({QStringLiteral("pageToken"), page_token});
  p.append({QStringLiteral("fields"), fields});
  if (todas_as_drives) {
    p.append({QStringLiteral("supportsAllDrives"), kVerdade});
    p.append({QStringLiteral("includeItemsFromAllDrives"), kVerdade});
  }
  return service.pedir("GET", QStringLiteral("/drive/v3/files"), p);
}

std::vector<ItemDrive> listar_pdfs_na_pasta(DriveService& service, const QString& folder_id, int page_size) {
  const QString q = entre_apostrofos(folder_id) +
                    QStringLiteral(" in parents and (mimeType = 'application/pdf' or name contains '.pdf')"
                                   " and trashed = false");
  std::vector<ItemDrive> itens;
  QString pagina;
  // Every page, until the answer carries no next-page token; the mask must name that token,
  // or Drive leaves it out of the answer.
  do {
    const QJsonObject r = drive_files_list(service, q, QStringLiteral("nextPageToken,files(id,name,mimeType,size)"),
                                           true, page_size, pagina);
    for (const QJsonValue v : lista_ficheiros(r)) {
      const QJsonObject o = v.toObject();
      ItemDrive i{o.value(QLatin1String("id")).toString(), o.value(QLatin1String("name")).toString(),
                  o.value(QLatin1String("mimeType")).toString(), std::nullopt};
      if (o.contains(QLatin1String("size"))) i.size = o.value(QLatin1String("size")).toString();
      itens.push_back(std::move(i));
    }
    pagina = r.value(QLatin1String("nextPageToken")).toString();
  } while (!pagina.isEmpty());
  return itens;
}

QString download_pdf_temporario(DriveService& service, const QString& file_id, const QString& nome) {
  if (!QDir().mkpath(QStringLiteral("temp")))
    throw ErroDrive(QStringLiteral("Não foi possível criar a pasta temp."));
  QString nome_local = sanitize_filename(nome);
  if (!nome_local.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) nome_local += QStringLiteral(".pdf");
  QString caminho = QStringLiteral("temp") + QDir::separator() + nome_local;
  QFile f(caminho);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw ErroDrive(QStringLiteral("Não foi possível criar %1: %2").arg(caminho, f.errorString()));
  service.descarregar(caminho_ficheiro(file_id), {{QStringLiteral("alt"), QStringLiteral("media")}}, f);
  f.close();
  if (f.error() != QFileDevice::NoError)
    throw ErroDrive(QStringLiteral("Falha ao escrever %1: %2").arg(caminho, f.errorString()));
  return caminho;
}

void renomear_no_drive(DriveService& service, const QString& file_id, const QString& novo_nome) {
  service.pedir("PATCH", caminho_ficheiro(file_id), {}, json_compacto({{QStringLiteral("name"), novo_nome}}),
                kTipoJson);
}

QString obter_ou_criar_pasta(DriveService& service, const QString& nome, const QString& parent_id) {
  const QString nome_pasta = sanitize_filename(nome);
  QString q = QStringLiteral("name = ") + entre_apostrofos(nome_pasta) +
              QStringLiteral(" and mimeType = 'application/vnd.google-apps.folder' and trashed = false");
  if (!parent_id.isEmpty()) q += QStringLiteral(" and ") + entre_apostrofos(parent_id) + QStringLiteral(" in parents");
  const QJsonArray encontradas = lista_ficheiros(drive_files_list(service, q, QStringLiteral("files(id,name)"), true));
  if (!encontradas.isEmpty()) return encontradas.first().toObject().value(QLatin1String("id")).toString();

  QJsonObject meta{{QStringLiteral("name"), nome_pasta},
                   {QStringLiteral("mimeType"), QString::fromLatin1(kMimePastaDrive)}};
  if (!parent_id.isEmpty()) meta.insert(QStringLiteral("parents"), QJsonArray{parent_id});
  const QJsonObject criada = service.pedir(
      "POST", QStringLiteral("/drive/v3/files"),
      {{QStringLiteral("fields"), QStringLiteral("id")}, {QStringLiteral("supportsAllDrives"), kVerdade}},
      json_compacto(meta), kTipoJson);
  return criada.value(QLatin1String("id")).toString();
}

void mover_no_drive(DriveService& service, const QString& file_id, const QString& dest_folder_id) {
  const QJsonObject atual = drive_files_get(service, file_id, QStringLiteral("parents"), true);
  QStringList anteriores;
  for (const QJsonValue v : atual.value(QLatin1String("parents")).toArray()) anteriores << v.toString();
  service.pedir("PATCH", caminho_ficheiro(file_id),
                {{QStringLiteral("addParents"), dest_folder_id},
                 {QStringLiteral("removeParents"), anteriores.join(QLatin1Char(','))},
                 {QStringLiteral("fields"), QStringLiteral("id,parents")},
                 {QStringLiteral("supportsAllDrives"), kVerdade}});
}

QString copiar_no_drive(DriveService& service, const QString& file_id, const QString& novo_nome,
                        const QString& dest_folder_id) {
  const QJsonObject meta{{QStringLiteral("name"), novo_nome}, {QStringLiteral("parents"), QJsonArray{dest_folder_id}}};
  const QJsonObject copia = service.pedir(
      "POST", caminho_ficheiro(file_id) + QStringLiteral("/copy"),
      {{QStringLiteral("fields"), QStringLiteral("id")}, {QStringLiteral("supportsAllDrives"), kVerdade}},
      json_compacto(meta), kTipoJson);
  return copia.value(QLatin1String("id")).toString();
}

QString upload_csv_to_drive(DriveService& service, const QString& local_csv_path, const QString& dest_folder_id) {
  QString erro;
  const std::optional<QByteArray> conteudo = ler_ficheiro(local_csv_path, &erro);
  if (!conteudo) throw ErroDrive(QStringLiteral("Não foi possível ler %1: %2").arg(local_csv_path, erro));
  QJsonObject meta{{QStringLiteral("name"), QFileInfo(local_csv_path).fileName()}};
  if (!dest_folder_id.isEmpty()) meta.insert(QStringLiteral("parents"), QJsonArray{dest_folder_id});

  // One multipart/related request: the metadata part, then the bytes as text/csv. The boundary
  // is random, so it cannot occur in the register by accident.
  QByteArray limite = "corvinel_";
  for (int i = 0; i < 4; ++i) limite += QByteArray::number(QRandomGenerator::system()->generate64(), 36);
  QByteArray corpo;
  corpo += "--" + limite + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
  corpo += json_compacto(meta);
  corpo += "\r\n--" + limite + "\r\nContent-Type: text/csv\r\n\r\n";
  corpo += *conteudo;
  corpo += "\r\n--" + limite + "--\r\n";
  const QJsonObject criado = service.pedir(
      "POST", QStringLiteral("/upload/drive/v3/files"),
      {{QStringLiteral("uploadType"), QStringLiteral("multipart")},
       {QStringLiteral("fields"), QStringLiteral("id")},
       {QStringLiteral("supportsAllDrives"), kVerdade}},
      corpo, "multipart/related; boundary=" + limite);
  return criado.value(QLatin1String("id")).toString();
}

std::optional<QString> verificar_duplicado_no_drive(DriveService& service, const QString& nome_arquivo,
                                                    const QString& pasta_id) {
  const QString q = QStringLiteral("name = ") + entre_apostrofos(nome_arquivo) + QStringLiteral(" and ") +
                    entre_apostrofos(pasta_id) + QStringLiteral(" in parents and trashed = false");
  // Drive's `name =` ignores case; what is found here may be deleted for good, so only an item of
  // exactly this name counts.
  for (const QJsonValue v : lista_ficheiros(drive_files_list(service, q, QStringLiteral("files(id,name)"), true))) {
    const QJsonObject o = v.toObject();
    if (o.value(QLatin1String("name")).toString() == nome_arquivo) return o.value(QLatin1String("id")).toString();
  }
  return std::nullopt;
}

void apagar_ficheiro_no_drive(DriveService& service, const QString& file_id) {
  service.pedir("DELETE", caminho_ficheiro(file_id), {});
}

bool validar_id_drive(DriveService& service, const QString& folder_id) {
  try {
    const QJsonObject o = drive_files_get(service, folder_id, QStringLiteral("id, mimeType"), false);
    return o.value(QLatin1String("mimeType")).toString() == QLatin1String(kMimePastaDrive);
  } catch (...) {
    return false;
  }
}

}  // namespace corvinel
