// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What a run asks of whoever started it, by intent, and what it tells them besides progress, as
// data. The window answers with its dialogs and shows its boxes (PerguntasDialogos), the command
// line answers from its options and writes its lines; no answer depends on how a question is
// worded, and nothing shown is read back.
#include <QString>
#include <optional>

#include "common/lugar.h"
#include "common/pdf_entry.h"
#include "runs/resultado_execucao.h"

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

  // News, as it happens. A step of the file in hand failed (`o.erro` says why); before the file
  // is done.
  virtual void passo_falhado(const PdfEntry& /*entrada*/, const Operacao& /*o*/, Lugar /*lugar*/) {}
  // Something happened to the run itself: a refusal, a problem, news.
  virtual void ocorrencia(const Ocorrencia& o) = 0;
  // The run's summary, as the window shows it, with the result it sums up.
  virtual void resumo(const QString& texto, const ResultadoExecucao& r) = 0;
};

}  // namespace corvinel
