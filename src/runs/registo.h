// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Final document names, the run counters and the CSV register that both classification runs
// share.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <set>
#include <stdexcept>

#include "common/erro.h"
#include "common/lugar.h"
#include "qr/fiscal_fields.h"

namespace corvinel {

// The local run writes a "Localização" column and keeps an empty month part in the name; the
// Drive run writes "Link no Drive".
// One line of the register.
struct RegisterRow {
  QString nif_emissor;
  QString nif_adq;
  QString tipo_num;
  QString data;
  QString valor_total;
  QString localizacao;
  bool operator==(const RegisterRow&) const = default;
};

// The seven figures of a run's summary.
struct RunCounters {
  int total_qr = 0;
  int total_semqr = 0;
  int renomeados = 0;
  int movidos = 0;
  int copiados = 0;
  int ignorados = 0;
  int falhas = 0;
  bool operator==(const RunCounters&) const = default;
};

// "{nif_emissor} {tipo_num}" made safe as a file name, plus ".pdf".
QString nome_final_pdf(const FiscalFields& primeiro);

// Where a document is filed under the base: its buyer ("desconhecido" without a buyer NIF), then
// "YYYY", then "YYYY_MM", from the first record's date.
struct PastaMensal {
  QString adquirente;
  QString ano;
  QString mes;
};
PastaMensal pasta_mensal(const FiscalFields& primeiro);

// The row of one fiscal record, and the row of a file without fiscal records.
RegisterRow linha_registo(const FiscalFields& documento, const QString& localizacao);
RegisterRow linha_sem_qr(const QString& localizacao);

// What a run keeps about its register from its first file to its end.
struct EstadoRegisto {
  QList<RegisterRow> linhas;
  std::set<QString> nifs_adq;
  QString primeira_data;

  // Noting a file's records: every non-empty buyer NIF (trimmed) joins `nifs_adq`; the file's
  // first record's date becomes `primeira_data` when none is set yet.
  void anotar_documentos(const QList<FiscalFields>& documentos);
  // One row per record, all with the same location.
  void adicionar_linhas(const QList<FiscalFields>& documentos, const QString& localizacao);
  void adicionar_sem_qr(const QString& localizacao);
};

// "{nif}_{YYYY_MM}.csv"; see the .cpp for the NIF part and the empty-month forms.
QString nome_ficheiro_csv(const std::set<QString>& nifs_adq, const QString& primeira_data, Lugar modo);

QStringList cabecalho_registo(Lugar modo);

// A field a spreadsheet would run as a formula gets a leading apostrophe; plain numbers stay.
QString neutralizar_formula(const QString& campo);

// The whole register file: BOM, header, rows, CR LF after every line.
QByteArray conteudo_registo_csv(const QList<RegisterRow>& linhas, Lugar modo);

// Any CSV file the runs write, in the register's conventions: UTF-8 with a BOM, comma-separated,
// a field quoted only when it must be, CR LF after every line. The fields go as given (a caller
// neutralises formulas).
QByteArray conteudo_csv(const QList<QStringList>& linhas);

// Could not make `temp` or write the register: the system's text and errno.
class ErroRegisto : public std::runtime_error {
 public:
  explicit ErroRegisto(Erro erro)
      : std::runtime_error(erro.value_or(QString()).toStdString()), erro_(std::move(erro)) {}
  const Erro& erro() const { return erro_; }

 private:
  Erro erro_;
};

// Writes `temp/{nome}` under the working directory (making `temp` when missing) and returns
// that relative path. Throws ErroRegisto when it cannot.
QString escrever_registo_csv(const QList<RegisterRow>& linhas, const QString& nome, Lugar modo);
// The same, adding `linhas` to `temp/{nome}` when it is already a register of this place (its
// header once, the earlier rows kept); written anew otherwise.
QString acrescentar_registo_csv(const QList<RegisterRow>& linhas, const QString& nome, Lugar modo);
// The same for any file of the runs beside the register: `conteudo` as `temp/{nome}`.
QString escrever_em_temp(const QByteArray& conteudo, const QString& nome);

}  // namespace corvinel
