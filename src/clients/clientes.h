// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The client registry (clientes.json) and the hand-off file (ultimo_cliente.txt), shared by
// Corvinel and Pelvaro. Qt Core only.
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace corvinel {

// A failure to write or read one of the registry's files; what() is UTF-8 text for the user.
class ErroClientes : public std::runtime_error {
 public:
  explicit ErroClientes(const QString& texto) : std::runtime_error(texto.toStdString()) {}
  QString texto() const { return QString::fromUtf8(what()); }
};

// One client's folders, and its NIF when known. Two forms: an object (members `base` and
// `origem`, either possibly missing, and `nif` when the client has one, kept in the file's order
// together with any other member) or a bare text (older files: the same text for both folders,
// no NIF). A value of any other kind found in a file is kept as it is, so it goes back to the file
// unchanged, and reads as an object without members.
class ClientEntry {
 public:
  ClientEntry() : valor_(nlohmann::ordered_json::object()) {}
  // An empty `nif` writes no member: the entry is then byte for byte what copies that know no NIF write.
  static ClientEntry objeto(const QString& base, const QString& origem, const QString& nif = {});
  static ClientEntry texto_simples(const QString& texto);
  static ClientEntry de_json(nlohmann::ordered_json valor);

  bool e_texto_simples() const { return valor_.is_string(); }
  // Base and origin folder; a missing member, or one that is not a text, reads as empty.
  QString base() const;
  QString origem() const;
  // The client's NIF; empty when not known (and always for a bare text).
  QString nif() const;
  // Sets the origin: an object keeps the member's place (a missing one goes last); a bare text
  // becomes an object with the old text as base; a value of another kind becomes
  // {"base": "", "origem": ...}.
  void definir_origem(const QString& origem);

  const nlohmann::ordered_json& json() const { return valor_; }
  bool operator==(const ClientEntry&) const = default;

 private:
  explicit ClientEntry(nlohmann::ordered_json v) : valor_(std::move(v)) {}
  QString membro(const char* nome) const;
  nlohmann::ordered_json valor_;
};

// Bounds of clientes.json: room for a few hundred thousand clients, refused beyond.
inline constexpr qint64 TAMANHO_MAXIMO_CLIENTES = qint64(64) << 20;
inline constexpr int PROFUNDIDADE_MAXIMA_CLIENTES = 64;

// Ordered map of client name -> entry. Names are compared exactly (case, accents, spaces).
// Looking a name up costs the same however many clients there are.
class ClientRegistry {
 public:
  using Item = std::pair<QString, ClientEntry>;

  bool contem(const QString& nome) const { return indice(nome) >= 0; }
  const ClientEntry* entrada(const QString& nome) const;
  ClientEntry* entrada(const QString& nome);
  // Replaces the entry of an existing name in its place; a new name goes to the end.
  void definir(const QString& nome, ClientEntry entrada);
  // Removes the name (the others close the gap); false when it was not there.
  bool remover(const QString& nome);

  const std::vector<Item>& itens() const { return itens_; }
  QStringList nomes() const;  // registry order
  int tamanho() const { return static_cast<int>(itens_.size()); }
  bool vazio() const { return itens_.empty(); }
  bool operator==(const ClientRegistry& outro) const { return itens_ == outro.itens_; }

 private:
  int indice(const QString& nome) const;
  std::vector<Item> itens_;
  QHash<QString, int> posicoes_;  // name -> index in itens_
};

// Reads clientes.json. Never fails: a missing or unreadable file (cannot be opened, not a regular
// file, larger than TAMANHO_MAXIMO_CLIENTES, not UTF-8, not JSON, nested deeper than
// PROFUNDIDADE_MAXIMA_CLIENTES, or JSON whose top level is not an object) gives an empty
// registry. A leading byte-order mark is accepted. Takes time in proportion to the file's size.
ClientRegistry carregar_clientes(const QString& caminho);
// The same reading on the file's bytes.
ClientRegistry clientes_de_bytes(const QByteArray& dados);

// Writes the whole registry in the registry file's layout, replacing the file atomically (the
// file keeps its mode). An existing file that cannot be read as a registry is first kept as a
// dated copy beside it (named on standard error), so its clients are never lost without a
// trace; something there that is not a regular file is left alone and the save fails.
// Throws ErroClientes when the copy or the write fails; the old file is then untouched.
// Takes no lock: a program that shares the file saves with guardar_alteracoes.
void guardar_clientes(const ClientRegistry& clientes, const QString& caminho);

// One change to the registry (add, edit, rename, delete, record an origin), written so that it
// can be applied to the registry as it is in the file at the moment of saving.
using AlteracaoClientes = std::function<void(ClientRegistry&)>;

// Saves changes without losing anyone else's: under the lock file `caminho` + ".lock" (which
// every saver takes; one left by a program that died is taken over), reads the file as it is
// now, applies the changes in order, and writes it with guardar_clientes. Gives the registry
// written. Throws ErroClientes when the lock stays taken too long or the file cannot be
// written; the file is then untouched.
ClientRegistry guardar_alteracoes(const QString& caminho, const std::vector<AlteracaoClientes>& alteracoes);

// The bytes guardar_clientes writes.
QByteArray texto_clientes(const ClientRegistry& clientes);

// Names in display order: by Unicode lower-case form, code point by code point; registry order
// on ties.
QStringList lista_clientes_ordenada(const ClientRegistry& clientes);

// True when the name's lower-case form begins with the typed text, trimmed and lower-cased.
bool corresponde_prefixo(const QString& nome, const QString& digitado);

// Hand-off file: absent when the file does not exist; the text trimmed otherwise (a leading
// byte-order mark dropped). Throws ErroClientes when it cannot be read or is not UTF-8.
std::optional<QString> ler_ultimo_cliente(const QString& caminho);
// Writes exactly the name in UTF-8 (no line end); throws ErroClientes on failure.
void escrever_ultimo_cliente(const QString& caminho, const QString& nome);
// Deletes the file if it exists; throws ErroClientes when it cannot be deleted.
void apagar_ultimo_cliente(const QString& caminho);

// The client manager's executable name on this system.
QString nome_executavel_gestor();

}  // namespace corvinel
