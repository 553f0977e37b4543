// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A final name that is already taken where a file is filed. The file holding it is replaced only
// when it holds the same fiscal document as the newcomer; otherwise both are kept and the
// newcomer takes the next free name, "<name> (2).pdf", then "(3)", and so on. Local and Drive
// filing both decide here, each asking its own place who holds a name and what that holder is.
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "qr/fiscal_fields.h"

namespace corvinel {

// The holder of a name is the same document when its bytes are the newcomer's, or when one of
// its fiscal records has the issuer NIF and the type-and-number of the newcomer's first record.
bool mesmo_documento(const FiscalFields& primeiro, bool bytes_iguais,
                     const std::vector<FiscalFields>& registos_do_ocupante);

// That rule for a holder at hand as the local file `ocupante` (a Drive item downloaded, say): its
// bytes against `resumo` (the newcomer's SHA-256, empty: unknown), then, when `primeiro` is given,
// its records as `ler` reads them. A holder that cannot be read is not known to be the same
// document, so it is kept. Local and Drive filing both decide by this.
bool ocupante_e_o_mesmo_documento(const QString& ocupante, const QByteArray& resumo,
                                  const FiscalFields* primeiro,
                                  const std::function<std::vector<FiscalFields>(const QString&)>& ler);

// The k-th name of a series: "Fatura.pdf" and 2 give "Fatura (2).pdf" (the extension keeps its
// case); a name without ".pdf" gets " (k)" at its end. k = 1 is the name itself.
QString nome_numerado(const QString& nome, int k);

struct NomeEscolhido {
  QString nome;
  // Who holds `nome` and is the same document: replaced by the newcomer. Absent: the name is free.
  std::optional<QString> substituir;
};

// The first name of the series of `nome` that no one else holds, or whose holder is the same
// document. `ocupante(n)`: who, other than the newcomer itself, holds the name n (absent: no
// one). `mesmo(quem)`: whether that holder is the same document. Either may throw: the exception
// passes to the caller. Throws std::runtime_error when no name of the series is left.
NomeEscolhido escolher_nome(const QString& nome,
                            const std::function<std::optional<QString>(const QString&)>& ocupante,
                            const std::function<bool(const QString&)>& mesmo);

// An item holding a name on Drive, with its type.
struct ItemComNome {
  QString id;
  QString mime;
};

// Whether a Drive item can hold a document at all: Drive's folders and native documents cannot.
bool pode_ser_documento(const QString& mime);

}  // namespace corvinel
