// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The findings of a run as a CSV file beside its register, "<register>_verificacao.csv", in the
// register's own conventions. The register itself is never touched.
#include <QList>
#include <QString>
#include <QStringList>

#include "runs/registo.h"
#include "verificacao/verificacao.h"

namespace corvinel {

// One finding on one document, where the document is (as the register's last column).
struct LinhaVerificacao {
  QString nif_emissor;
  QString tipo_num;
  Constatacao constatacao;
  QString localizacao;
  bool operator==(const LinhaVerificacao&) const = default;
};

// "298765430_2024_03.csv" gives "298765430_2024_03_verificacao.csv".
QString nome_csv_verificacao(const QString& nome_registo);

QStringList cabecalho_verificacao(Lugar modo);

QByteArray conteudo_verificacao_csv(const QList<LinhaVerificacao>& linhas, Lugar modo);

// Writes temp/{nome_csv_verificacao(nome_registo)} and returns its relative path. Throws ErroRegisto
// when it cannot.
QString escrever_verificacao_csv(const QList<LinhaVerificacao>& linhas, const QString& nome_registo,
                                 Lugar modo);

}  // namespace corvinel
