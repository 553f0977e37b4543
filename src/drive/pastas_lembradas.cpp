// SPDX-License-Identifier: AGPL-3.0-or-later
#include "drive/pastas_lembradas.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QLockFile>
#include <functional>
#include <utility>

#include "common/ficheiros.h"
#include "common/json.h"
#include "drive/erro_drive.h"
#include "drive/operacoes.h"

namespace corvinel {

namespace {

using Json = nlohmann::ordered_json;

// Beyond this many entries the oldest go: the file stays small however long it is used.
constexpr std::size_t kMaximoEntradas = 5000;
constexpr int kEsperaTrincoMs = 5000;

Json ler(const QString& caminho) {
  const auto dados = ler_ficheiro(caminho, TAMANHO_MAXIMO_JSON);
  if (!dados) return Json::array();
  auto valor = analisar_json(*dados);
  // Anything unexpected is dropped: the file only saves Drive searches.
  if (!valor || !valor->is_array()) return Json::array();
  return std::move(*valor);
}

bool e_entrada(const Json& e, const std::string& pai, const std::string& nome) {
  return e.is_object() && e.value("pai", Json()) == pai && e.value("nome", Json()) == nome;
}

// Reads, changes and writes the file whole under its lock. Without the lock, nothing is
// written: the memory is a help, never a reason for a run to fail.
void alterar(const QString& caminho, const std::function<void(Json&)>& mudanca) {
  QLockFile trinco(caminho + QStringLiteral(".lock"));
  if (!trinco.tryLock(kEsperaTrincoMs)) return;
  Json lista = ler(caminho);
  mudanca(lista);
  while (lista.size() > kMaximoEntradas) lista.erase(lista.begin());
  (void)escrever_atomico(caminho, QByteArray::fromStdString(json_ascii(lista)), MODO_SO_DONO);
}

}  // namespace

PastasLembradas::PastasLembradas(QString caminho) : caminho_(std::move(caminho)) {}

std::optional<QString> PastasLembradas::pasta(const QString& pai, const QString& nome) const {
  const Json lista = ler(caminho_);
  const std::string p = pai.toStdString(), n = nome.toStdString();
  for (auto it = lista.rbegin(); it != lista.rend(); ++it)
    if (e_entrada(*it, p, n) && it->value("id", Json()).is_string())
      return QString::fromStdString(it->value("id", std::string()));
  return std::nullopt;
}

void PastasLembradas::lembrar(const QString& pai, const QString& nome, const QString& id) {
  if (pai.isEmpty() || id.isEmpty() || !QFileInfo(QFileInfo(caminho_).path()).isDir()) return;
  const std::string p = pai.toStdString(), n = nome.toStdString();
  alterar(caminho_, [&](Json& lista) {
    for (auto it = lista.begin(); it != lista.end();) it = e_entrada(*it, p, n) ? lista.erase(it) : it + 1;
    lista.push_back({{"pai", p}, {"nome", n}, {"id", id.toStdString()}});
  });
}

void PastasLembradas::esquecer(const QString& pai, const QString& nome) {
  if (!QFileInfo::exists(caminho_)) return;
  const std::string p = pai.toStdString(), n = nome.toStdString();
  alterar(caminho_, [&](Json& lista) {
    for (auto it = lista.begin(); it != lista.end();) it = e_entrada(*it, p, n) ? lista.erase(it) : it + 1;
  });
}

bool pasta_confirmada(DriveService& service, const QString& id, const QString& pai, const QString& nome) {
  QJsonObject r;
  try {
    r = drive_files_get(service, id, QStringLiteral("id,name,mimeType,parents,trashed"), true);
  } catch (const ErroDrive& e) {
    if (e.status() == 404) return false;
    throw;
  }
  return r.value(QLatin1String("mimeType")).toString() == QLatin1String(kMimePastaDrive) &&
         !r.value(QLatin1String("trashed")).toBool() && r.value(QLatin1String("name")).toString() == nome &&
         r.value(QLatin1String("parents")).toArray().contains(pai);
}

}  // namespace corvinel
