// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The main window as the runs see it: the inputs they read and the progress they report.
// The window implements it; the runs never include the window's code.
#include <QString>
#include <optional>
#include <vector>

#include "common/acoes.h"
#include "common/pdf_entry.h"

namespace corvinel {

class JanelaExecucao {
 public:
  virtual ~JanelaExecucao() = default;

  virtual std::vector<PdfEntry> ficheiros_selecionados() const = 0;
  virtual std::optional<Acao> get_selected_action() const = 0;
  virtual QString texto_pasta_base() const = 0;
  virtual QString texto_pasta_origem() const = 0;
  virtual QString texto_cliente() const = 0;
  virtual void definir_pasta_base(const QString& texto) = 0;
  virtual bool semqr_pasta() const = 0;
  virtual bool semqr_individual() const = 0;

  virtual void definir_estado(const QString& texto) = 0;
  virtual void definir_progresso_maximo(int maximo) = 0;
  virtual void definir_progresso(int valor) = 0;
  virtual void cursor_ocupado(bool ligado) = 0;
  virtual void processar_eventos() = 0;
  virtual void limpar_lista_pdfs() = 0;
};

// The busy cursor for the length of a run, restored on every way out.
class CursorOcupado {
 public:
  explicit CursorOcupado(JanelaExecucao& janela) : janela_(janela) { janela_.cursor_ocupado(true); }
  ~CursorOcupado() { restaurar(); }
  CursorOcupado(const CursorOcupado&) = delete;
  CursorOcupado& operator=(const CursorOcupado&) = delete;
  void restaurar() {
    if (ativo_) janela_.cursor_ocupado(false);
    ativo_ = false;
  }

 private:
  JanelaExecucao& janela_;
  bool ativo_ = true;
};

}  // namespace corvinel
