// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The main window as a run sees it, without the window: the inputs the test sets, and what the
// run reported (status line, progress, busy cursor, the list emptied). The run engine's tests use
// it, so that they link the engine and not the window; the window's own part is tested in tests/app.
#include <QCoreApplication>
#include <functional>

#include "common/acoes.h"
#include "runs/janela_execucao.h"

namespace corvinel::teste {

class JanelaRoteiro : public JanelaExecucao {
 public:
  // The inputs, as the window's fields, list and boxes would give them.
  std::vector<PdfEntry> selecionados;  // the ticked files of the list
  std::optional<Acao> acao = Acao::mover;
  QString pasta_base;
  QString pasta_origem;
  QString cliente;
  bool opcao_semqr_pasta = false;
  bool opcao_semqr_individual = false;

  // What the run reported.
  QString estado;
  int progresso = 0;
  int progresso_maximo = 0;
  bool ocupado = false;
  bool lista_limpa = false;  // the list was emptied after the run
  // Called on every progress step (one per file done), so that a test can act at an exact point.
  std::function<void(int)> ao_progresso;

  // The files listed and ticked, and the action at `indice` of the action box.
  void listar(std::vector<PdfEntry> entradas, int indice) {
    selecionados = std::move(entradas);
    lista_limpa = false;
    acao = tabela_acoes().at(static_cast<std::size_t>(indice)).codigo;
  }

  std::vector<PdfEntry> ficheiros_selecionados() const override { return selecionados; }
  std::optional<Acao> get_selected_action() const override { return acao; }
  QString texto_pasta_base() const override { return pasta_base; }
  QString texto_pasta_origem() const override { return pasta_origem; }
  QString texto_cliente() const override { return cliente; }
  void definir_pasta_base(const QString& texto) override { pasta_base = texto; }
  bool semqr_pasta() const override { return opcao_semqr_pasta; }
  bool semqr_individual() const override { return opcao_semqr_individual; }
  void definir_estado(const QString& texto) override { estado = texto; }
  void definir_progresso_maximo(int maximo) override { progresso_maximo = maximo; }
  void definir_progresso(int valor) override {
    progresso = valor;
    if (ao_progresso) ao_progresso(valor);
  }
  void cursor_ocupado(bool ligado) override { ocupado = ligado; }
  void processar_eventos() override { QCoreApplication::processEvents(); }
  void limpar_lista_pdfs() override {
    selecionados.clear();
    lista_limpa = true;
  }
};

}  // namespace corvinel::teste
