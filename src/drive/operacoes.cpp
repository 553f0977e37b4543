// SPDX-License-Identifier: AGPL-3.0-or-later
#include "drive/operacoes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include "common/ficheiros.h"
#include "common/pasta_temp.h"
#include "common/sanitize.h"

namespace corvinel {

namespace {

// Carries out Drive operations (search, listing, download, upload, copy, move, rename, bin) as
// REST requests through a DriveService. Searches build a `q` expression from escaped values and go
// through drive_files_list, page by page; reads of one item's metadata go through drive_files_get;
// changes are a PATCH or POST sent straight to `pedir`. No state is kept here between calls, so an
// order that matters, such as searching before creating, sits inside the function that needs it.
// Failures travel to the caller as ErroDrive, except where estado_item_no_drive and
// validar_id_drive turn some of them into an answer.
const QString kVerdade = QStringLiteral("true");
const QByteArray kTipoJson = "application/json; charset=UTF-8";

// Values put into a `q` expression pass through here: a bare apostrophe would close the literal
// early and Drive would read the rest as query syntax. D'Ouro becomes 'D\'Ouro'.
QString entre_apostrofos(const QString& valor) {
  return QLatin1Char('\'') + escapar_valor_query(valor) + QLatin1Char('\'');
}

// A folder query: the name condition, folders only, outside the bin, directly in `pai` (when given).
QString consulta_pasta(const QString& condicao_nome, const QString& pai) {
  // `condicao_nome` is inserted as it is, so the caller must have quoted and escaped its value
  // already. With name = 'Atas' and parent p1, the result asks for that name, the folder type,
  // trashed = false and 'p1' in parents.
  QString q = condicao_nome + QStringLiteral(" and mimeType = ") +
              entre_apostrofos(QString::fromLatin1(kMimePastaDrive)) + QStringLiteral(" and trashed = false");
  // Without a parent the condition is left out, and a folder at any depth can match.
  if (!pai.isEmpty()) q += QStringLiteral(" and ") + entre_apostrofos(pai) + QStringLiteral(" in parents");
  return q;
}

// Every page of a listing in turn, until `aceitar` takes an item or no page is left. Drive may
// answer short or empty pages before the end of the list, so only a missing next-page token ends
// it; the mask names that token, or Drive leaves it out of the answer.
template <typename Aceitar>
std::optional<QJsonObject> procurar_nas_paginas(DriveService& service, const QString& q,
                                                const QString& campos, Aceitar aceitar) {
  // Empty on the first round, which makes drive_files_list leave pageToken out and so ask for the
  // first page.
  QString pagina;
  do {
    // The page size 0 sends no pageSize, leaving the size to Drive.
    const QJsonObject r =
        drive_files_list(service, q, QStringLiteral("nextPageToken,") + campos, true, 0, pagina);
    // `aceitar` sees the items one by one in Drive's order, and the first true stops the search
    // without asking for further pages. One that returns false throughout is therefore a visitor
    // of the whole listing, which is how itens_com_nome_no_drive and listar_filhos collect their
    // items.
    for (const QJsonValue v : r.value(QLatin1String("files")).toArray())
      if (aceitar(v.toObject())) return v.toObject();
    pagina = r.value(QLatin1String("nextPageToken")).toString();
  } while (!pagina.isEmpty());
  return std::nullopt;
}

// Takes whatever comes first, so among several matching folders Drive's order decides. An empty
// string means that no page held a match.
QString primeira_pasta(DriveService& service, const QString& condicao_nome, const QString& pai) {
  // Going through the pages matters even for a single result: an empty first page taken as "no
  // such folder" would make procurar_ou_criar_pasta create a second one.
  const auto primeira =
      procurar_nas_paginas(service, consulta_pasta(condicao_nome, pai), QStringLiteral("files(id,name)"),
                           [](const QJsonObject&) { return true; });
  return primeira ? primeira->value(QLatin1String("id")).toString() : QString();
}

// QJsonDocument writes UTF-8, which is the charset kTipoJson declares.
QByteArray json_compacto(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

QJsonArray lista_ficheiros(const QJsonObject& resposta) {
  return resposta.value(QLatin1String("files")).toArray();  // a missing list reads as empty
}

}  // namespace

QString escapar_valor_query(const QString& valor) {
  QString r = valor;
  // Backslashes must be doubled before apostrophes are escaped. The other way round, a'b would
  // first become a\'b and then a\\'b, where the apostrophe is no longer escaped and ends the
  // literal.
  r.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
  r.replace(QLatin1Char('\''), QLatin1String("\\'"));
  return r;
}

QString drive_link(const QString& ficheiro_id) {
  return endereco_web_drive() + QStringLiteral("/file/d/") + ficheiro_id + QStringLiteral("/view");
}

// Drive answers only with what `fields` names; a field left out of the mask reads as empty in the
// returned object, with no error.
QJsonObject drive_files_get(DriveService& service, const QString& ficheiro_id, const QString& fields,
                            bool todas_as_drives) {
  Parametros p{{QStringLiteral("fields"), fields}};
  if (todas_as_drives) p.append({QStringLiteral("supportsAllDrives"), kVerdade});
  return service.pedir("GET", caminho_ficheiro(ficheiro_id), p);
}

QJsonObject drive_files_list(DriveService& service, const QString& q, const QString& fields,
                             bool todas_as_drives, int tamanho_pagina, const QString& token_pagina) {
  Parametros p{{QStringLiteral("q"), q}};
  // Zero or less leaves the parameter out, so Drive's own default applies.
  if (tamanho_pagina > 0) p.append({QStringLiteral("pageSize"), QString::number(tamanho_pagina)});
  if (!token_pagina.isEmpty()) p.append({QStringLiteral("pageToken"), token_pagina});
  p.append({QStringLiteral("fields"), fields});
  // The two go together: Drive accepts includeItemsFromAllDrives only from a request that also
  // declares supportsAllDrives.
  if (todas_as_drives) {
    p.append({QStringLiteral("supportsAllDrives"), kVerdade});
    p.append({QStringLiteral("includeItemsFromAllDrives"), kVerdade});
  }
  return service.pedir("GET", QStringLiteral("/drive/v3/files"), p);
}

std::vector<ItemDrive> listar_pdfs_na_pasta(DriveService& service, const QString& pasta_id,
                                            int tamanho_pagina) {
  // The name condition brings in PDFs that were uploaded under another type, such as a generic
  // binary one.
  const QString q = entre_apostrofos(pasta_id) +
                    QStringLiteral(
                        " in parents and (mimeType = 'application/pdf' or name contains '.pdf')"
                        " and trashed = false");
  std::vector<ItemDrive> itens;
  QString pagina;
  // Every page, until the answer carries no next-page token; the mask must name that token,
  // or Drive leaves it out of the answer.
  do {
    const QJsonObject r =
        drive_files_list(service, q, QStringLiteral("nextPageToken,files(id,name,mimeType,size,md5Checksum)"),
                         true, tamanho_pagina, pagina);
    for (const QJsonValue v : lista_ficheiros(r)) {
      const QJsonObject o = v.toObject();
      ItemDrive i{o.value(QLatin1String("id")).toString(), o.value(QLatin1String("name")).toString(),
                  o.value(QLatin1String("mimeType")).toString(), std::nullopt};
      // Drive sends the size as a string, and not for every kind of item. Leaving it unset keeps
      // "no size given" apart from a size of "0".
      if (o.contains(QLatin1String("size"))) i.size = o.value(QLatin1String("size")).toString();
      i.md5Checksum = o.value(QLatin1String("md5Checksum")).toString();
      itens.push_back(std::move(i));
    }
    pagina = r.value(QLatin1String("nextPageToken")).toString();
  } while (!pagina.isEmpty());
  return itens;
}

// Works in a fixed order: folder, local name, private file, download, close, and only then the
// check for write errors. The path is returned only when all of them succeeded.
QString download_pdf_temporario(DriveService& service, const QString& ficheiro_id, const QString& nome,
                                const QString& pasta) {
  // The folder is the owner's alone, like temp.
  const QString alvo = pasta.isEmpty() ? pasta_temp().value_or(QString()) : pasta;
  // criar_pasta_privada gives back an error, so a true result here means failure. The empty test
  // comes first, so that no folder is asked for when pasta_temp gave none.
  if (alvo.isEmpty() || criar_pasta_privada(alvo))
    throw ErroDrive(QStringLiteral("Não foi possível criar a pasta %1.")
                        .arg(alvo.isEmpty() ? QStringLiteral("temp") : alvo));
  // A Drive name is free text, not a local file name, so it is sanitised before being joined to
  // the folder.
  QString nome_local = sanitize_filename(nome);
  // "Ata" becomes "Ata.pdf", while "ATA.PDF" stays as it is.
  if (!nome_local.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) nome_local += QStringLiteral(".pdf");
  QString caminho = alvo + QDir::separator() + nome_local;
  // Owner-only from the start, and also when an earlier file of that name is emptied.
  auto fd = criar_ficheiro_privado(caminho);
  if (!fd) throw ErroDrive(QStringLiteral("Não foi possível criar %1: %2").arg(caminho, *fd.erro()));
  QFile f;
  // `soltar` gives up the descriptor and AutoCloseHandle makes the QFile its owner, so it is
  // closed once, also when the download throws. Opening by descriptor keeps to the very file
  // created above instead of looking its name up again.
  if (!f.open((*fd).soltar(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
    throw ErroDrive(QStringLiteral("Não foi possível criar %1: %2").arg(caminho, f.errorString()));
  service.descarregar(caminho_ficheiro(ficheiro_id), {{QStringLiteral("alt"), QStringLiteral("media")}}, f);
  // Closing flushes what QFile still buffers, so a full disk may show only now; checking the error
  // before this would miss it.
  f.close();
  if (f.error() != QFileDevice::NoError)
    throw ErroDrive(QStringLiteral("Falha ao escrever %1: %2").arg(caminho, f.errorString()));
  return caminho;
}

// Only the name is in the body, and a PATCH leaves the rest of the item alone. Drive allows equal
// names in one folder, so a name already in use there is not refused.
void renomear_no_drive(DriveService& service, const QString& ficheiro_id, const QString& novo_nome) {
  service.pedir("PATCH", caminho_ficheiro(ficheiro_id), {},
                json_compacto({{QStringLiteral("name"), novo_nome}}), kTipoJson);
}

QString procurar_pasta(DriveService& service, const QString& nome, const QString& pai) {
  return primeira_pasta(service, QStringLiteral("name = ") + entre_apostrofos(nome), pai);
}

// Drive decides what counts as containing `parte`; the name of the folder found is not compared
// again here.
QString procurar_pasta_contendo(DriveService& service, const QString& parte, const QString& pai) {
  return primeira_pasta(service, QStringLiteral("name contains ") + entre_apostrofos(parte), pai);
}

QString pasta_mae(DriveService& service, const QString& pasta_id) {
  const QJsonObject r = drive_files_get(service, pasta_id, QStringLiteral("parents"), true);
  const QJsonArray pais = r.value(QLatin1String("parents")).toArray();
  // Drive gives no parents for the top folder of a drive, nor for an item whose parent the account
  // cannot see.
  if (pais.isEmpty()) throw ErroDrive(QStringLiteral("A pasta de origem não tem pasta-mãe."));
  return pais.first().toString();
}

PastaObtida procurar_ou_criar_pasta(DriveService& service, const QString& nome, const QString& pasta_mae_id,
                                    const std::function<void()>& antes_de_criar) {
  // The search must use the sanitised name, because that is the one the folder is created with.
  // Searching for the raw name could miss the folder made by an earlier run and create another.
  const QString nome_pasta = sanitize_filename(nome);
  if (QString id = procurar_pasta(service, nome_pasta, pasta_mae_id); !id.isEmpty())
    return {id, nome_pasta, false};
  // Called only once the search has found nothing, right before the creation. If it throws, no
  // folder is made.
  if (antes_de_criar) antes_de_criar();

  QJsonObject meta{{QStringLiteral("name"), nome_pasta},
                   {QStringLiteral("mimeType"), QString::fromLatin1(kMimePastaDrive)}};
  // With no parents given, Drive puts the folder at the top of the user's own drive.
  if (!pasta_mae_id.isEmpty()) meta.insert(QStringLiteral("parents"), QJsonArray{pasta_mae_id});
  const QJsonObject criada = service.pedir(
      "POST", QStringLiteral("/drive/v3/files"),
      {{QStringLiteral("fields"), QStringLiteral("id")}, {QStringLiteral("supportsAllDrives"), kVerdade}},
      json_compacto(meta), kTipoJson);
  return {criada.value(QLatin1String("id")).toString(), nome_pasta, true};
}

void mover_no_drive(DriveService& service, const QString& ficheiro_id, const QString& pasta_destino,
                    const QString& pasta_atual) {
  QStringList anteriores;
  // When the caller does not know the current folder, one extra request reads the parents so that
  // all of them can be removed. Passing it saves that request.
  if (pasta_atual.isEmpty()) {
    const QJsonObject atual = drive_files_get(service, ficheiro_id, QStringLiteral("parents"), true);
    for (const QJsonValue v : atual.value(QLatin1String("parents")).toArray()) anteriores << v.toString();
  } else {
    anteriores << pasta_atual;
  }
  // Adding and removing go in one request, so a failure between two steps cannot leave the item in
  // both folders. Parents a and b are sent as "a,b".
  service.pedir("PATCH", caminho_ficheiro(ficheiro_id),
                {{QStringLiteral("addParents"), pasta_destino},
                 {QStringLiteral("removeParents"), anteriores.join(QLatin1Char(','))},
                 {QStringLiteral("fields"), QStringLiteral("id,parents")},
                 {QStringLiteral("supportsAllDrives"), kVerdade}});
}

QString copiar_no_drive(DriveService& service, const QString& ficheiro_id, const QString& novo_nome,
                        const QString& pasta_destino) {
  // The folder is named explicitly; otherwise Drive would place the copy beside the original.
  const QJsonObject meta{{QStringLiteral("name"), novo_nome},
                         {QStringLiteral("parents"), QJsonArray{pasta_destino}}};
  const QJsonObject copia = service.pedir(
      "POST", caminho_ficheiro(ficheiro_id) + QStringLiteral("/copy"),
      {{QStringLiteral("fields"), QStringLiteral("id")}, {QStringLiteral("supportsAllDrives"), kVerdade}},
      json_compacto(meta), kTipoJson);
  return copia.value(QLatin1String("id")).toString();
}

QString upload_csv_to_drive(DriveService& service, const QString& caminho_csv, const QString& pasta_destino) {
  const auto conteudo = ler_ficheiro(caminho_csv);
  if (!conteudo)
    throw ErroDrive(QStringLiteral("Não foi possível ler %1: %2").arg(caminho_csv, *conteudo.erro()));
  // Only the last part of the path becomes the Drive name: "temp/lista.csv" is sent as
  // "lista.csv".
  QJsonObject meta{{QStringLiteral("name"), QFileInfo(caminho_csv).fileName()}};
  if (!pasta_destino.isEmpty()) meta.insert(QStringLiteral("parents"), QJsonArray{pasta_destino});

  // One multipart/related request: the metadata part, then the bytes as text/csv. The boundary
  // is random, so it cannot occur in the register by accident.
  QByteArray limite = "corvinel_";
  // A 64-bit number takes at most 13 digits in base 36, so the boundary is at most 9 + 4 × 13 = 61
  // characters, within the 70 that MIME allows.
  for (int i = 0; i < 4; ++i) limite += QByteArray::number(QRandomGenerator::system()->generate64(), 36);
  QByteArray corpo;
  // The empty line ends the part's headers. Drive expects the metadata as the first part and the
  // contents as the second.
  corpo += "--" + limite + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
  corpo += json_compacto(meta);
  corpo += "\r\n--" + limite + "\r\nContent-Type: text/csv\r\n\r\n";
  corpo += *conteudo;
  // The line break before the boundary belongs to the delimiter, so it adds nothing to the CSV.
  // The final "--" marks the end of the last part.
  corpo += "\r\n--" + limite + "--\r\n";
  const QJsonObject criado = service.pedir("POST", QStringLiteral("/upload/drive/v3/files"),
                                           {{QStringLiteral("uploadType"), QStringLiteral("multipart")},
                                            {QStringLiteral("fields"), QStringLiteral("id")},
                                            {QStringLiteral("supportsAllDrives"), kVerdade}},
                                           corpo, "multipart/related; boundary=" + limite);
  return criado.value(QLatin1String("id")).toString();
}

// Replaces the contents only: the item keeps its id, name and folder, so links to it still work.
// With uploadType=media the body is the bare file, without a metadata part.
void substituir_csv_no_drive(DriveService& service, const QString& ficheiro_id, const QString& caminho_csv) {
  const auto conteudo = ler_ficheiro(caminho_csv);
  if (!conteudo)
    throw ErroDrive(QStringLiteral("Não foi possível ler %1: %2").arg(caminho_csv, *conteudo.erro()));
  service.pedir("PATCH", QStringLiteral("/upload") + caminho_ficheiro(ficheiro_id),
                {{QStringLiteral("uploadType"), QStringLiteral("media")},
                 {QStringLiteral("fields"), QStringLiteral("id")},
                 {QStringLiteral("supportsAllDrives"), kVerdade}},
                *conteudo, "text/csv");
}

// Returns a list because a Drive folder may hold several items of the same name.
std::vector<ItemDrive> itens_com_nome_no_drive(DriveService& service, const QString& nome,
                                               const QString& pasta_id) {
  const QString q = QStringLiteral("name = ") + entre_apostrofos(nome) + QStringLiteral(" and ") +
                    entre_apostrofos(pasta_id) + QStringLiteral(" in parents and trashed = false");
  std::vector<ItemDrive> itens;
  // Drive's `name =` ignores case: only an item of exactly this name holds it.
  procurar_nas_paginas(service, q, QStringLiteral("files(id,name,mimeType)"), [&](const QJsonObject& o) {
    // A search for "Ata.pdf" may also bring "ATA.PDF", which is dropped here.
    if (o.value(QLatin1String("name")).toString() == nome)
      itens.push_back({o.value(QLatin1String("id")).toString(), nome,
                       o.value(QLatin1String("mimeType")).toString(), std::nullopt});
    return false;  // every page
  });
  return itens;
}

// Direct children only: subfolders are listed as items but not entered. The mask asks for neither
// size nor checksum, so those stay unset.
std::vector<ItemDrive> listar_filhos(DriveService& service, const QString& pasta_id) {
  const QString q = entre_apostrofos(pasta_id) + QStringLiteral(" in parents and trashed = false");
  std::vector<ItemDrive> itens;
  procurar_nas_paginas(service, q, QStringLiteral("files(id,name,mimeType)"), [&](const QJsonObject& o) {
    itens.push_back({o.value(QLatin1String("id")).toString(), o.value(QLatin1String("name")).toString(),
                     o.value(QLatin1String("mimeType")).toString(), std::nullopt});
    return false;  // every page
  });
  return itens;
}

namespace {

// The bin is just a flag on the item, which keeps its id; that is why the same id serves to
// restore it.
void mudar_lixo(DriveService& service, const QString& ficheiro_id, bool no_lixo) {
  service.pedir("PATCH", caminho_ficheiro(ficheiro_id),
                {{QStringLiteral("fields"), QStringLiteral("id,trashed")},
                 {QStringLiteral("supportsAllDrives"), kVerdade}},
                json_compacto({{QStringLiteral("trashed"), no_lixo}}), kTipoJson);
}

}  // namespace

void enviar_para_lixo_no_drive(DriveService& service, const QString& ficheiro_id) {
  mudar_lixo(service, ficheiro_id, true);
}

void restaurar_do_lixo_no_drive(DriveService& service, const QString& ficheiro_id) {
  mudar_lixo(service, ficheiro_id, false);
}

// An item in the bin still has a state, with `no_lixo` true; only an item Drive does not find
// gives nullopt.
std::optional<EstadoItemDrive> estado_item_no_drive(DriveService& service, const QString& ficheiro_id) {
  QJsonObject o;
  try {
    o = drive_files_get(service, ficheiro_id,
                        QStringLiteral("id,name,mimeType,parents,trashed,md5Checksum,size"), true);
  } catch (const ErroDrive& e) {
    // Drive also answers 404 for an item this account may not see, so absent does not prove
    // deleted. Other failures say nothing about the item and are passed on.
    if (e.status() == 404) return std::nullopt;
    throw;
  }
  EstadoItemDrive r;
  r.id = o.value(QLatin1String("id")).toString();
  r.nome = o.value(QLatin1String("name")).toString();
  r.mimeType = o.value(QLatin1String("mimeType")).toString();
  for (const QJsonValue v : o.value(QLatin1String("parents")).toArray()) r.pais << v.toString();
  r.no_lixo = o.value(QLatin1String("trashed")).toBool();
  r.md5Checksum = o.value(QLatin1String("md5Checksum")).toString();
  if (o.contains(QLatin1String("size"))) r.size = o.value(QLatin1String("size")).toString();
  return r;
}

// Name and folder change in one request, so the item is not left moved under its old name. Unlike
// mover_no_drive, this does not look the current folder up: `pasta_atual` must be given.
void mover_e_renomear_no_drive(DriveService& service, const QString& ficheiro_id, const QString& nome,
                               const QString& pasta_atual, const QString& pasta_destino) {
  Parametros p{{QStringLiteral("fields"), QStringLiteral("id,name,parents")},
               {QStringLiteral("supportsAllDrives"), kVerdade}};
  // In the same folder this is a plain rename, and naming one folder as both added and removed
  // would be contradictory.
  if (pasta_atual != pasta_destino) {
    p.append({QStringLiteral("addParents"), pasta_destino});
    p.append({QStringLiteral("removeParents"), pasta_atual});
  }
  service.pedir("PATCH", caminho_ficheiro(ficheiro_id), p, json_compacto({{QStringLiteral("name"), nome}}),
                kTipoJson);
}

bool validar_id_drive(DriveService& service, const QString& pasta_id) {
  try {
    const QJsonObject o = drive_files_get(service, pasta_id, QStringLiteral("id, mimeType"), false);
    // The id of an existing file gives false too: only a folder passes.
    return o.value(QLatin1String("mimeType")).toString() == QLatin1String(kMimePastaDrive);
  } catch (const ErroDrive& e) {
    // Without reaching Drive nothing is known about the id, so the failure is passed on instead of
    // calling the id invalid. An answer that refuses it counts as false.
    if (e.inalcancavel()) throw;
    return false;
  }
}

}  // namespace corvinel
