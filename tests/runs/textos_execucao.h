// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What the runs leave for the user to read, as the runs tests expect it: the first line of the CSV
// register and the summary box at the end, of the local run and of the Drive run.
#include <QByteArray>
#include <QString>

namespace corvinel::teste {

inline const QByteArray CABECALHO_LOCAL =
    QByteArray("\xEF\xBB\xBF") +
    "NIF Emissor,NIF Adquirente,Tipo e N\xC3\xBAmero,Data Emiss\xC3\xA3o,Valor Total,"
    "Localiza\xC3\xA7\xC3\xA3o\r\n";

inline const QByteArray CABECALHO_DRIVE =
    QByteArray("\xEF\xBB\xBF") +
    "NIF Emissor,NIF Adquirente,Tipo e N\xC3\xBAmero,Data Emiss\xC3\xA3o,Valor Total,"
    "Link no Drive\r\n";

// `csv` empty: the run wrote no register.
inline QString resumo_local(int com_qr, int sem_qr, int ren, int mov, int cop, int ign, int falhas,
                            const QString& csv = {}) {
  QString s = QStringLiteral(
                  "Processamento concluído!\n• PDFs COM QR: %1\n• PDFs SEM QR: %2\n• Renomeados: %3\n"
                  "• Movidos: %4\n• Copiados: %5\n• Ignorados: %6\n• Falhas: %7")
                  .arg(com_qr)
                  .arg(sem_qr)
                  .arg(ren)
                  .arg(mov)
                  .arg(cop)
                  .arg(ign)
                  .arg(falhas);
  if (!csv.isEmpty()) s += QStringLiteral("\n\nCSV criado em: ") + csv;
  return s;
}

// `csv` empty: the run wrote no register. The failures' line shows only when there were some.
inline QString resumo_drive(int com_qr, int sem_qr, int ren, int mov, int cop, int ign, int falhas,
                            const QString& csv = {}) {
  QString s = QStringLiteral(
                  "Concluído!\n• Com QR: %1\n• Sem QR: %2\n• Renomeados: %3\n• Movidos: %4\n• Copiados: %5\n"
                  "• Ignorados (origem=destino com duplicado): %6")
                  .arg(com_qr)
                  .arg(sem_qr)
                  .arg(ren)
                  .arg(mov)
                  .arg(cop)
                  .arg(ign);
  if (falhas != 0) s += QStringLiteral("\n• Falhas: %1").arg(falhas);
  if (!csv.isEmpty()) s += QStringLiteral("\n\nRegisto CSV criado localmente: ") + csv;
  return s;
}

}  // namespace corvinel::teste
