// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The same invoice filed twice: a document (issuer NIF and type-and-number) already in a client's
// local archive, under its final name in another month folder or under a numbered name
// ("<name> (2).pdf"). Only reported: nothing is moved or deleted because of it.
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "qr/fiscal_fields.h"

namespace corvinel {

// The PDFs filed under a base folder (buyer / YYYY / YYYY_MM / file), by final name, listed once on
// first use: a run asks about each of its documents without walking the archive again.
class FaturasArquivadas {
 public:
  // A file's fiscal records (the cached reader in a run); may throw, which counts as none.
  using LerRegistos = std::function<std::vector<FiscalFields>(const QString& caminho)>;

  explicit FaturasArquivadas(QString pasta_base);

  // The files other than `proprio` (the document's own file, when filed; may be empty) that hold
  // the document of `primeiro`: named after it (its final name, numbered or not) and the same
  // document: the same bytes as `proprio`, a record of the same issuer and type-and-number, or no
  // record at all to say otherwise (its name was given from that document). Sorted.
  QStringList mesma_fatura(const FiscalFields& primeiro, const QString& proprio, const LerRegistos& ler);

  // A file filed after the listing (a run's own), so that the next documents see it.
  void acrescentar(const QString& caminho);

 private:
  void listar();

  QString pasta_base_;
  bool listada_ = false;
  QHash<QString, QStringList> por_nome_;  // final name without its number -> paths
};

// The final name a filed file's name stands for: "X (2).pdf" gives "X.pdf", "X.pdf" itself.
QString nome_sem_numero(const QString& nome);

}  // namespace corvinel
