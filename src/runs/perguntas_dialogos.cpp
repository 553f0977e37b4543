// SPDX-License-Identifier: AGPL-3.0-or-later
#include "runs/perguntas_dialogos.h"

#include <QFileInfo>

#include "common/dialogos.h"
#include "runs/operacoes_locais.h"

namespace corvinel {

bool PerguntasDialogos::incluir_sem_qr_no_registo() {
  return dialogos_.pergunta(QStringLiteral("CSV"),
                            QStringLiteral("Pretende incluir ficheiros sem QRcod no CSV?\n\n"
                                           "(Os ficheiros serão registados com NIF Adquirente = \"SEMQR\")"));
}

std::optional<QString> PerguntasDialogos::pasta_base() {
  return dialogos_.escolher_pasta(QStringLiteral("Selecione a pasta base"));
}

// A name that reduces to nothing leaves the file out, as a cancelled prompt does.
std::optional<QString> PerguntasDialogos::nome_pasta_adquirente(const QString& nif) {
  auto nome = pedir_nome_para_nif(nif, dialogos_);
  if (nome && nome->isEmpty()) return std::nullopt;
  return nome;
}

std::optional<QString> PerguntasDialogos::pasta_sem_qr() {
  return dialogos_.escolher_pasta(QStringLiteral("Selecione a pasta para documentos SEM QRcod"));
}

std::optional<QString> PerguntasDialogos::pasta_sem_qr_do_ficheiro(const QString& caminho) {
  if (desktop_) abrir_pdf_local(caminho, *desktop_);
  return dialogos_.escolher_pasta(QStringLiteral("Selecione a pasta para:\n") +
                                  QFileInfo(caminho).fileName());
}

std::optional<QString> PerguntasDialogos::pasta_guardar_pdfs() {
  return dialogos_.escolher_pasta(QStringLiteral("Selecione a pasta onde guardar os PDFs"));
}

// Locally the chooser itself is the question; on Drive the register is already in the origin
// folder, so a copy is offered first.
std::optional<QString> PerguntasDialogos::pasta_copia_registo(Lugar lugar) {
  if (lugar == Lugar::local)
    return dialogos_.escolher_pasta(QStringLiteral("Selecione a pasta onde deseja guardar o ficheiro CSV"));
  if (!dialogos_.pergunta(QStringLiteral("Guardar CSV"),
                          QStringLiteral("Deseja também guardar o ficheiro CSV noutra pasta local?")))
    return std::nullopt;
  return dialogos_.escolher_pasta(QStringLiteral("Selecione a pasta para guardar o CSV"));
}

void PerguntasDialogos::resumo(const QString& texto) { dialogos_.info(QStringLiteral("Resumo"), texto); }

}  // namespace corvinel
