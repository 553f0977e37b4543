// SPDX-License-Identifier: AGPL-3.0-or-later
#include "clientes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <algorithm>

#include "common/consola.h"
#include "common/ficheiros.h"
#include "common/json.h"
#include "common/texto.h"

namespace corvinel {

namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const QString& s) { return s.toStdString(); }
QString de_utf8(const std::string& s) { return utf8_de_valor(s); }

// The registry in the bytes, or absent when they are not one (see carregar_clientes).
std::optional<ClientRegistry> ler_clientes(const QByteArray& dados) {
  // No separate UTF-8 check: the JSON parser accepts non-ASCII bytes only inside strings, and
  // there only well-formed UTF-8 (no overlong forms, no surrogates), so it refuses what is not.
  ClientRegistry clientes;
  // Member by member: the top-level object is never built, so loading stays linear.
  const bool ok =
      percorrer_objeto_json(dados, PROFUNDIDADE_MAXIMA_CLIENTES, [&](const std::string& nome, Json valor) {
        clientes.definir(de_utf8(nome), ClientEntry::de_json(std::move(valor)));
      });
  if (!ok) return std::nullopt;
  return clientes;
}

QString sem_bom(QString texto) {
  if (texto.startsWith(QChar(0xFEFF))) texto.remove(0, 1);
  return texto;
}

QString nativo(const QString& caminho) { return QDir::toNativeSeparators(caminho); }

// Keeps an unreadable registry file beside itself before it is replaced.
void guardar_copia_ilegivel(const QString& caminho) {
  const QFileInfo info(caminho);
  if (!info.exists()) return;
  // A FIFO or a device would block or never end a copy; a folder cannot be replaced anyway.
  if (!info.isFile())
    throw ErroClientes(
        QStringLiteral("não foi possível gravar %1: não é um ficheiro normal").arg(nativo(caminho)));
  if (auto dados = ler_ficheiro(caminho, TAMANHO_MAXIMO_CLIENTES); dados && ler_clientes(*dados)) return;
  const QString base = caminho + QStringLiteral(".ilegivel-") +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString copia = base;
  for (int n = 2; QFileInfo::exists(copia); ++n) copia = base + QLatin1Char('-') + QString::number(n);
  if (!QFile::copy(caminho, copia))
    throw ErroClientes(QStringLiteral("não foi possível guardar uma cópia de %1, que não se consegue ler")
                           .arg(nativo(caminho)));
  avisar_consola(
      QStringLiteral("%1 não se conseguia ler; cópia guardada em %2").arg(nativo(caminho), nativo(copia)),
      CanalConsola::erros);
}

// A save takes milliseconds; a lock this old belongs to a program that hangs or died elsewhere.
constexpr int kBloqueioAbandonadoMs = 10000;
// How long a save waits for another program's save before it gives up.
constexpr int kEsperaBloqueioMs = 5000;

}  // namespace

ClientEntry ClientEntry::objeto(const QString& base, const QString& origem, const QString& nif) {
  Json j = Json::object();
  j["base"] = utf8(base);
  j["origem"] = utf8(origem);
  if (!nif.isEmpty()) j["nif"] = utf8(nif);
  return ClientEntry(std::move(j));
}

ClientEntry ClientEntry::texto_simples(const QString& texto) { return ClientEntry(Json(utf8(texto))); }

ClientEntry ClientEntry::de_json(Json valor) { return ClientEntry(std::move(valor)); }

QString ClientEntry::membro(const char* nome) const {
  if (valor_.is_string()) return de_utf8(valor_.get<std::string>());
  if (!valor_.is_object()) return {};
  const auto it = valor_.find(nome);
  if (it == valor_.end() || !it->is_string()) return {};
  return de_utf8(it->get<std::string>());
}

QString ClientEntry::base() const { return membro("base"); }
QString ClientEntry::origem() const { return membro("origem"); }
QString ClientEntry::nif() const { return valor_.is_string() ? QString() : membro("nif"); }

void ClientEntry::definir_origem(const QString& origem) {
  if (valor_.is_object()) {
    valor_["origem"] = utf8(origem);  // an existing member keeps its place
    return;
  }
  const QString base = valor_.is_string() ? de_utf8(valor_.get<std::string>()) : QString();
  *this = objeto(base, origem);
}

int ClientRegistry::indice(const QString& nome) const { return posicoes_.value(nome, -1); }

const ClientEntry* ClientRegistry::entrada(const QString& nome) const {
  const int i = indice(nome);
  return i < 0 ? nullptr : &itens_[static_cast<size_t>(i)].second;
}

ClientEntry* ClientRegistry::entrada(const QString& nome) {
  const int i = indice(nome);
  return i < 0 ? nullptr : &itens_[static_cast<size_t>(i)].second;
}

void ClientRegistry::definir(const QString& nome, ClientEntry entrada) {
  if (ClientEntry* e = this->entrada(nome)) {
    *e = std::move(entrada);
    return;
  }
  posicoes_.insert(nome, static_cast<int>(itens_.size()));
  itens_.emplace_back(nome, std::move(entrada));
}

bool ClientRegistry::remover(const QString& nome) {
  const int i = indice(nome);
  if (i < 0) return false;
  itens_.erase(itens_.begin() + i);
  posicoes_.remove(nome);
  for (auto j = static_cast<size_t>(i); j < itens_.size(); ++j)
    posicoes_[itens_[j].first] = static_cast<int>(j);
  return true;
}

QStringList ClientRegistry::nomes() const {
  QStringList r;
  r.reserve(tamanho());
  for (const auto& [nome, e] : itens_) r.append(nome);
  return r;
}

ClientRegistry carregar_clientes(const QString& caminho) {
  const auto dados = ler_ficheiro(caminho, TAMANHO_MAXIMO_CLIENTES);
  if (!dados) return {};
  return clientes_de_bytes(*dados);
}

ClientRegistry clientes_de_bytes(const QByteArray& dados) {
  return ler_clientes(dados).value_or(ClientRegistry{});
}

QByteArray texto_clientes(const ClientRegistry& clientes) {
  Json j = Json::object();
  auto& membros = j.get_ref<Json::object_t&>();
  membros.reserve(static_cast<size_t>(clientes.tamanho()));
  // Names are unique already: appended directly, not looked up one by one.
  for (const auto& [nome, entrada] : clientes.itens()) membros.emplace_back(utf8(nome), entrada.json());
  QByteArray texto = QByteArray::fromStdString(json_ascii(j));
#ifdef Q_OS_WIN
  texto.replace("\n", "\r\n");  // the platform's line end; strings hold no raw line feed
#endif
  return texto;
}

static void escrever_clientes(const ClientRegistry& clientes, const QString& caminho) {
  if (auto erro = escrever_atomico(caminho, texto_clientes(clientes)))
    throw ErroClientes(QStringLiteral("não foi possível gravar %1: %2").arg(nativo(caminho), *erro));
}

void guardar_clientes(const ClientRegistry& clientes, const QString& caminho) {
  guardar_copia_ilegivel(caminho);
  escrever_clientes(clientes, caminho);
}

ClientRegistry guardar_alteracoes(const QString& caminho, const std::vector<AlteracaoClientes>& alteracoes) {
  QLockFile bloqueio(caminho + QStringLiteral(".lock"));
  bloqueio.setStaleLockTime(kBloqueioAbandonadoMs);
  if (!bloqueio.tryLock(kEsperaBloqueioMs)) {
    const QString porque = bloqueio.error() == QLockFile::LockFailedError
                               ? QStringLiteral("outro programa está a gravá-lo")
                               : QStringLiteral("não foi possível criar %1").arg(nativo(bloqueio.fileName()));
    throw ErroClientes(QStringLiteral("não foi possível gravar %1: %2").arg(nativo(caminho), porque));
  }
  std::optional<ClientRegistry> lidos;
  if (const auto dados = ler_ficheiro(caminho, TAMANHO_MAXIMO_CLIENTES)) lidos = ler_clientes(*dados);
  ClientRegistry clientes = lidos.value_or(ClientRegistry{});
  for (const auto& alteracao : alteracoes) alteracao(clientes);
  if (!lidos) guardar_copia_ilegivel(caminho);  // read once: a readable file needs no copy
  escrever_clientes(clientes, caminho);
  return clientes;
}

QStringList lista_clientes_ordenada(const ClientRegistry& clientes) {
  struct Chave {
    QList<uint> minusculas;
    int ordem;
  };
  std::vector<Chave> chaves;
  const auto& itens = clientes.itens();
  chaves.reserve(itens.size());
  for (size_t i = 0; i < itens.size(); ++i)
    chaves.push_back({itens[i].first.toLower().toUcs4(), static_cast<int>(i)});
  // Code points, not UTF-16 units: a character above U+FFFF sorts after U+E000..U+FFFF.
  std::stable_sort(chaves.begin(), chaves.end(), [](const Chave& a, const Chave& b) {
    return std::lexicographical_compare(a.minusculas.begin(), a.minusculas.end(), b.minusculas.begin(),
                                        b.minusculas.end());
  });
  QStringList r;
  r.reserve(static_cast<qsizetype>(chaves.size()));
  for (const auto& c : chaves) r.append(itens[static_cast<size_t>(c.ordem)].first);
  return r;
}

bool corresponde_prefixo(const QString& nome, const QString& digitado) {
  return nome.toLower().startsWith(aparar(digitado).toLower());
}

std::optional<QString> ler_ultimo_cliente(const QString& caminho) {
  if (!QFileInfo::exists(caminho)) return std::nullopt;
  const auto dados = ler_ficheiro(caminho, TAMANHO_MAXIMO_JSON);
  if (!dados)
    throw ErroClientes(QStringLiteral("não foi possível ler %1: %2").arg(nativo(caminho), *dados.erro()));
  const auto texto = utf8_estrito(*dados);
  if (!texto)
    throw ErroClientes(QStringLiteral("%1 não está em UTF-8").arg(QDir::toNativeSeparators(caminho)));
  return aparar(sem_bom(*texto));
}

void escrever_ultimo_cliente(const QString& caminho, const QString& nome) {
  if (auto erro = escrever_atomico(caminho, nome.toUtf8()))
    throw ErroClientes(
        QStringLiteral("não foi possível gravar %1: %2").arg(QDir::toNativeSeparators(caminho), *erro));
}

void apagar_ultimo_cliente(const QString& caminho) {
  QFile f(caminho);
  if (!f.exists()) return;
  if (!f.remove())
    throw ErroClientes(QStringLiteral("não foi possível apagar %1: %2")
                           .arg(QDir::toNativeSeparators(caminho), f.errorString()));
}

QString nome_executavel_gestor() {
#ifdef Q_OS_WIN
  return QStringLiteral("Pelvaro.exe");
#else
  return QStringLiteral("Pelvaro");
#endif
}

}  // namespace corvinel
