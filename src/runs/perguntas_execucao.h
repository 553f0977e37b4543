// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What a run asks of whoever started it, by intent, and what it tells them besides progress. The
// window answers with its dialogs (PerguntasDialogos), the command line from its options; no
// answer depends on how a question is worded.
#include <QString>
#include <optional>

#include "common/lugar.h"
#include "common/pdf_entry.h"

namespace corvinel {

class PerguntasExecucao {
 public:
  virtual ~PerguntasExecucao() = default;

  // "Apenas gerar CSV": whether files without fiscal QR codes get a row too.
  virtual bool incluir_sem_qr_no_registo() = 0;
  // The base field names no folder: the one to use, absent to stop.
  virtual std::optional<QString> pasta_base() = 0;
  // A buyer NIF without a folder in the base. Absent: the file is left out. Empty: a folder named
  // by the NIF alone. Otherwise the name that follows "NIF_".
  virtual std::optional<QString> nome_pasta_adquirente(const QString& nif) = 0;
  // The one folder for the run's files without QR codes (asked once, then kept by the caller).
  virtual std::optional<QString> pasta_sem_qr() = 0;
  // The folder for this one file without QR codes (`caminho` is the local file).
  virtual std::optional<QString> pasta_sem_qr_do_ficheiro(const QString& caminho) = 0;
  // "Guardar ficheiros PDFs no disco": where the copies go; absent to cancel.
  virtual std::optional<QString> pasta_guardar_pdfs() = 0;
  // Where a copy of the register goes besides its own place; absent for none.
  virtual std::optional<QString> pasta_copia_registo(Lugar lugar) = 0;

  // Announcements: a copy saved (1-based `indice` of `total`), and the run's summary.
  virtual void ficheiro_guardado(int /*indice*/, int /*total*/, const PdfEntry& /*entrada*/,
                                 const QString& /*destino*/) {}
  virtual void resumo(const QString& texto) = 0;
};

}  // namespace corvinel
