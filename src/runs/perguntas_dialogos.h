// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The window's side of a run: its answers (boxes and choosers) and the boxes it shows for what a
// run reports, each with its exact text, built from the run's data.
#include "runs/perguntas_execucao.h"

namespace corvinel {

class Dialogos;
class Desktop;

class PerguntasDialogos final : public PerguntasExecucao {
 public:
  // `desktop` opens a file without QR code before its folder is asked; none: it is not opened.
  explicit PerguntasDialogos(Dialogos& dialogos, Desktop* desktop = nullptr)
      : dialogos_(dialogos), desktop_(desktop) {}

  bool incluir_sem_qr_no_registo() override;
  std::optional<QString> pasta_base() override;
  std::optional<QString> nome_pasta_adquirente(const QString& nif) override;
  std::optional<QString> pasta_sem_qr() override;
  std::optional<QString> pasta_sem_qr_do_ficheiro(const QString& caminho) override;
  std::optional<QString> pasta_guardar_pdfs() override;
  std::optional<QString> pasta_copia_registo(Lugar lugar) override;
  // A failed local file operation: its "OUTWEB" error box. Drive's failed steps show nothing.
  void passo_falhado(const PdfEntry& entrada, const Operacao& o, Lugar lugar) override;
  void ocorrencia(const Ocorrencia& o) override;
  // "Resumo", or "Concluído" after "Guardar ficheiros PDFs no disco".
  void resumo(const QString& texto, const ResultadoExecucao& r) override;

 private:
  Dialogos& dialogos_;
  Desktop* desktop_;
};

}  // namespace corvinel
