// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The window's answers to a run's questions: its boxes and choosers, with their exact texts.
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
  void resumo(const QString& texto) override;

 private:
  Dialogos& dialogos_;
  Desktop* desktop_;
};

}  // namespace corvinel
