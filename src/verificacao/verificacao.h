// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The checks an accountant makes on a fiscal document before it is filed: tax numbers, status,
// ATCUD, the document's identification, totals, dates, the client's own NIF. Each gives findings as
// data (a stable code, a severity, a Portuguese text); the faces decide how to show them. Qt Core
// only, no files, no clock of its own: the same record and rules always give the same findings.
#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

#include "qr/fiscal_fields.h"

namespace corvinel {

// `erro`: the document will not pass as it is (its VAT cannot be deducted, the code is wrong).
// `aviso`: worth a look, it may well be in order.
enum class Gravidade { erro, aviso };

// "erro" or "aviso", as the faces print it.
QString texto_gravidade(Gravidade gravidade);

struct Constatacao {
  QString codigo;  // stable: the README lists every one
  Gravidade gravidade = Gravidade::aviso;
  QString texto;  // Portuguese, ready to show beside the file's name
  bool operator==(const Constatacao&) const = default;
};

struct RegrasVerificacao {
  // The day "in the future" and "too old" are measured from.
  QDate hoje = QDate::currentDate();
  // A document older than this many years gets an aviso; 0 turns the rule off.
  int anos_maximos = 4;
  // The client's NIF when known: a document issued to another NIF gets an aviso.
  QString nif_cliente;
};

// The findings on one record, in the order of the code's fields. The rules on what only the code's
// text holds (status, ATCUD, identification, totals) need `texto_qr`; without it only the five
// fields are checked.
std::vector<Constatacao> verificar_documento(const FiscalFields& documento, const RegrasVerificacao& regras);

// True when any finding is an `erro`.
bool tem_erro(const std::vector<Constatacao>& constatacoes);

// The same document (issuer and type-and-number) already filed elsewhere: one finding naming the
// places, as the user reads them.
Constatacao constatacao_fatura_repetida(const QStringList& onde);

}  // namespace corvinel
