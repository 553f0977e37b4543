// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What the reader found in a file, remembered in the working folder so that the same bytes are never
// read twice: keyed by the content (SHA-256 of a local file's bytes; a Drive file's md5Checksum and
// size) and by the reader's version, so an answer can never be stale. Only a finished reading is
// kept (its records, or none for a file without fiscal QR), never a failure.
//
// One SQLite file (WAL, with a busy timeout) that the window and corvinel-arquivar share, also at the
// same time. It is only ever a help: a cache that cannot be opened or answer is passed by, one that is
// damaged is deleted and made again, and deleting it loses nothing but time.
#include <QByteArray>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "common/pasta_temp.h"
#include "qr/fiscal_fields.h"

namespace corvinel {

class CacheLeituras {
 public:
  // The working folder's cache, beside the downloads and registers in the owner-only temp.
  static QString caminho_padrao() { return caminho_cache_leituras(); }
  // Entries kept; past this the oldest go first. About 300 bytes each.
  static constexpr int limite_padrao = 100000;

  // Nothing is opened until the first look-up. Safe to use from several threads at once.
  explicit CacheLeituras(QString caminho = caminho_padrao(), int limite = limite_padrao);
  CacheLeituras(const CacheLeituras&) = delete;
  CacheLeituras& operator=(const CacheLeituras&) = delete;

  static QByteArray chave_local(const QByteArray& sha256);
  static QByteArray chave_drive(const QString& md5, const QString& tamanho);

  // The records stored under `chave` by this reader version; nothing when not known (or the cache
  // is not usable).
  std::optional<std::vector<FiscalFields>> procurar(const QByteArray& chave) const;
  void guardar(const QByteArray& chave, const std::vector<FiscalFields>& registos) const;

  // Why the cache is not in use, when it is not (for a notice).
  QString erro() const;

 private:
  bool pronta() const;
  bool preparar() const;
  template <class F>
  bool com_ligacao(F&& trabalho, QString* erro = nullptr) const;

  QString caminho_;
  int limite_;
  mutable std::once_flag preparada_;
  mutable bool usavel_ = false;
  mutable QString erro_;
};

// The reader's version: what the cache keys carry besides the content, so that a change in how
// files are read (our code or a library's) never serves an answer the new reader would not give.
QString versao_leitor();

// The SHA-256 of the regular file at `caminho`, read through a descriptor that never blocks; empty
// when it is no regular file or cannot be read.
QByteArray sha256_ficheiro(const QString& caminho);

// True when `registos`, read from `caminho`, may be remembered: some records, or none from a PDF that opens.
bool leitura_de_confianca(const QString& caminho, const std::vector<FiscalFields>& registos);

// `ler(caminho)` through `cache` (none: read it): a file whose bytes were read before gives the stored
// records at once; a new one is read and, when the file did not change while it was read, stored.
std::vector<FiscalFields> ler_com_cache(const CacheLeituras* cache, const QString& caminho,
                                        const std::function<std::vector<FiscalFields>(const QString&)>& ler);

}  // namespace corvinel
