// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The main window as a run sees it, with a hook on the progress bar (which moves once per file
// done) so that a test can make a stop request at an exact point of a loop.
#include <functional>

#include "app/janela_principal.h"
#include "runs/janela_execucao.h"

namespace corvinel::teste {

class JanelaComGancho : public JanelaExecucao {
 public:
  JanelaComGancho(JanelaPrincipal& j, std::function<void(int)> ao_progresso)
      : j_(j), ao_progresso_(std::move(ao_progresso)) {}
  std::vector<PdfEntry> ficheiros_selecionados() const override { return j_.ficheiros_selecionados(); }
  std::optional<Acao> get_selected_action() const override { return j_.get_selected_action(); }
  QString texto_pasta_base() const override { return j_.texto_pasta_base(); }
  QString texto_pasta_origem() const override { return j_.texto_pasta_origem(); }
  QString texto_cliente() const override { return j_.texto_cliente(); }
  void definir_pasta_base(const QString& t) override { j_.definir_pasta_base(t); }
  bool semqr_pasta() const override { return j_.semqr_pasta(); }
  bool semqr_individual() const override { return j_.semqr_individual(); }
  void definir_estado(const QString& t) override { j_.definir_estado(t); }
  void definir_progresso_maximo(int m) override { j_.definir_progresso_maximo(m); }
  void definir_progresso(int v) override {
    j_.definir_progresso(v);
    ao_progresso_(v);
  }
  void cursor_ocupado(bool l) override { j_.cursor_ocupado(l); }
  void processar_eventos() override { j_.processar_eventos(); }
  void limpar_lista_pdfs() override { j_.limpar_lista_pdfs(); }

 private:
  JanelaPrincipal& j_;
  std::function<void(int)> ao_progresso_;
};

}  // namespace corvinel::teste
