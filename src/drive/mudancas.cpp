// SPDX-License-Identifier: AGPL-3.0-or-later
#include "drive/mudancas.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "common/caminhos.h"
#include "common/ficheiros.h"
#include "common/json.h"

namespace corvinel {

namespace {

const QString kVerdade = QStringLiteral("true");
// What the watcher reads of each change, and the tokens; nothing else is sent back.
const QString kCamposMudancas = QStringLiteral(
    "nextPageToken,newStartPageToken,changes(fileId,removed,file(id,name,mimeType,parents,trashed,size,"
    "md5Checksum))");

QJsonObject pagina_de_mudancas(DriveService& service, const QString& token, int tamanho_pagina) {
  return service.pedir("GET", QStringLiteral("/drive/v3/changes"),
                       {{QStringLiteral("pageToken"), token},
                        {QStringLiteral("pageSize"), QString::number(tamanho_pagina)},
                        {QStringLiteral("spaces"), QStringLiteral("drive")},
                        {QStringLiteral("includeRemoved"), kVerdade},
                        {QStringLiteral("supportsAllDrives"), kVerdade},
                        {QStringLiteral("includeItemsFromAllDrives"), kVerdade},
                        {QStringLiteral("fields"), kCamposMudancas}});
}

// A change's file, when it is a PDF of the folder now.
std::optional<ItemDrive> pdf_da_pasta(const QJsonObject& f, const QString& pasta_id) {
  const QString nome = f.value(QLatin1String("name")).toString();
  const QString mime = f.value(QLatin1String("mimeType")).toString();
  if (f.value(QLatin1String("trashed")).toBool() || !e_pdf_drive(nome, mime) ||
      !f.value(QLatin1String("parents")).toArray().contains(pasta_id))
    return std::nullopt;
  ItemDrive i{f.value(QLatin1String("id")).toString(), nome, mime, std::nullopt};
  if (f.contains(QLatin1String("size"))) i.size = f.value(QLatin1String("size")).toString();
  i.md5Checksum = f.value(QLatin1String("md5Checksum")).toString();
  return i;
}

}  // namespace

bool e_pdf_drive(const QString& nome, const QString& mime) {
  if (mime == QLatin1String(kMimePastaDrive)) return false;
  return mime == QLatin1String("application/pdf") ||
         nome.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

QString token_inicial_mudancas(DriveService& service) {
  const QJsonObject r = service.pedir("GET", QStringLiteral("/drive/v3/changes/startPageToken"),
                                      {{QStringLiteral("supportsAllDrives"), kVerdade},
                                       {QStringLiteral("fields"), QStringLiteral("startPageToken")}});
  QString token = r.value(QLatin1String("startPageToken")).toString();
  if (token.isEmpty()) throw ErroDrive(QStringLiteral("Resposta sem startPageToken do Google Drive."));
  return token;
}

MudancasPasta ler_mudancas_da_pasta(DriveService& service, const QString& token, const QString& pasta_id,
                                    int tamanho_pagina) {
  MudancasPasta r;
  // A file may change again while the pages are read: only its last appearance counts.
  std::vector<QJsonObject> vistas;
  QString pagina = token;
  for (;;) {
    QJsonObject resposta;
    try {
      resposta = pagina_de_mudancas(service, pagina, tamanho_pagina);
    } catch (const ErroDrive& e) {
      // Drive refuses a token it no longer knows with "Invalid Value" on pageToken; then the pages
      // already read are worth nothing either (the caller lists the folder in full).
      if (e.status() == 400 && e.local() == QLatin1String("pageToken"))
        return MudancasPasta{true, {}, {}, {}};
      throw;
    }
    for (const QJsonValue v : resposta.value(QLatin1String("changes")).toArray())
      vistas.push_back(v.toObject());
    // Drive may answer short or empty pages before the end: only newStartPageToken ends it.
    r.token_seguinte = resposta.value(QLatin1String("newStartPageToken")).toString();
    if (!r.token_seguinte.isEmpty()) break;
    pagina = resposta.value(QLatin1String("nextPageToken")).toString();
    if (pagina.isEmpty())
      throw ErroDrive(QStringLiteral("Resposta do Google Drive sem nextPageToken nem newStartPageToken."));
  }
  std::set<QString> ja;
  std::reverse(vistas.begin(), vistas.end());  // the last appearance first
  for (const QJsonObject& v : vistas) {
    const QString id = v.value(QLatin1String("fileId")).toString();
    if (id.isEmpty() || !ja.insert(id).second) continue;
    const auto pdf = v.value(QLatin1String("removed")).toBool()
                         ? std::nullopt
                         : pdf_da_pasta(v.value(QLatin1String("file")).toObject(), pasta_id);
    if (pdf)
      r.pdfs.push_back(*pdf);
    else
      r.saidos.push_back(id);
  }
  std::reverse(r.pdfs.begin(), r.pdfs.end());
  std::reverse(r.saidos.begin(), r.saidos.end());
  return r;
}

TokensMudancas::TokensMudancas(QString pasta) : pasta_(std::move(pasta)) {}

QString TokensMudancas::caminho(const QString& pasta_id) const {
  const QByteArray resumo =
      QCryptographicHash::hash(pasta_id.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
  return juntar_caminho(pasta_,
                        QStringLiteral("drive-") + QString::fromLatin1(resumo) + QStringLiteral(".json"));
}

std::optional<QString> TokensMudancas::token(const QString& pasta_id) const {
  const auto dados = ler_ficheiro(caminho(pasta_id), TAMANHO_MAXIMO_JSON);
  if (!dados) return std::nullopt;
  const auto valor = analisar_json(*dados);
  // The folder is written in the file too: a file that names another folder is not this one's.
  if (!valor || !valor->is_object() ||
      valor->value("origem", nlohmann::ordered_json()) != pasta_id.toStdString())
    return std::nullopt;
  const auto token = valor->value("token", nlohmann::ordered_json());
  if (!token.is_string() || token.get<std::string>().empty()) return std::nullopt;
  return QString::fromStdString(token.get<std::string>());
}

Erro TokensMudancas::guardar(const QString& pasta_id, const QString& token) const {
  if (auto erro = criar_pasta_privada(pasta_)) return erro;
  const nlohmann::ordered_json j = {{"origem", pasta_id.toStdString()}, {"token", token.toStdString()}};
  return escrever_atomico(caminho(pasta_id), QByteArray::fromStdString(json_ascii(j)) + '\n', MODO_SO_DONO);
}

}  // namespace corvinel
