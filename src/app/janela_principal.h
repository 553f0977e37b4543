// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Corvinel's one main window: every control, the settings writer and the window's side of
// the runs (status line, progress bar, busy cursor).
#include <QWidget>
#include <functional>
#include <optional>

#include "app/scroll_check_list.h"
#include "clients/linha_cliente.h"
#include "common/acoes.h"
#include "runs/janela_execucao.h"

class QComboBox;
class QLineEdit;
class QCheckBox;
class QProgressBar;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvinel {

class Dialogos;
class Desktop;

class JanelaPrincipal : public QWidget, public JanelaExecucao, public JanelaClientes {
  Q_OBJECT
 public:
  static inline const QString TITULO = QStringLiteral("Corvinel Web/Local V5.0");

  JanelaPrincipal(Dialogos& dialogos, Desktop& desktop, QWidget* parent = nullptr);

  // Start-up after the registry is loaded: bring to front, centre, build the rows, read the
  // settings (then `reselecionar_cliente` for a remembered client), attach the settings
  // writer, build the rest, make `temp`.
  void arrancar();

  // Called at start-up with the last client named by the settings file (not empty).
  std::function<void(const QString&)> reselecionar_cliente;

  // Folder fields. Every set after start-up runs the settings writer, even with the same text.
  QString texto_pasta_base() const override;
  QString texto_pasta_origem() const override;
  bool lista_tem_itens() const override { return checklist_ && !checklist_->vazia(); }
  // While the client manager runs the window keeps painting but takes no input.
  void bloquear_entrada(bool bloquear) override { setEnabled(!bloquear); }
  void definir_pasta_base(const QString& texto) override;
  void definir_pasta_origem(const QString& texto) override;
  QString texto_cliente() const override;

  // Action box.
  std::optional<Acao> get_selected_action() const override;

  bool semqr_pasta() const override;
  bool semqr_individual() const override;

  // Status line, progress bar, cursor.
  void definir_estado(const QString& texto) override;
  QString estado() const;
  void definir_progresso_maximo(int maximo) override;
  void definir_progresso(int valor) override;
  int progresso() const;
  int progresso_maximo() const;
  void cursor_ocupado(bool ligado) override;
  void processar_eventos() override;

  // Checklist.
  ScrollCheckList* checklist() const { return checklist_; }
  void limpar_lista_pdfs() override;
  std::vector<PdfEntry> ficheiros_selecionados() const override { return checklist_->selected_files(); }

  // Controls that could start another action, off while one is under way.
  void bloquear_acoes(bool bloquear);
  // "Cancelar" (and Esc) works only while a run goes on.
  void execucao_em_curso(bool em_curso);
  // "Desfazer última execução": on when this working folder has a run not yet undone and no
  // action is under way (bloquear_acoes keeps it off whatever this says).
  void definir_desfazer_disponivel(bool disponivel);

  QComboBox* caixa_cliente() const { return caixa_cliente_; }
  QPushButton* botao_gerir_clientes() const { return botao_gerir_; }
  QPushButton* botao_pasta_base() const { return botao_pasta_base_; }
  QPushButton* botao_pasta_origem() const { return botao_pasta_origem_; }
  QPushButton* botao_carregar() const { return botao_carregar_; }
  QPushButton* botao_processar() const { return botao_processar_; }
  QPushButton* botao_cancelar() const { return botao_cancelar_; }
  QPushButton* botao_desfazer() const { return botao_desfazer_; }

  void write_config();
  void on_semqr_pasta_toggle(bool ligado);
  void on_semqr_individual_toggle(bool ligado);

 protected:
  // While the client manager runs, closing the window would leave it orphaned: wait for it.
  void closeEvent(QCloseEvent* evento) override;

 private:
  void construir_cabecalho();
  void construir_linha_cliente();
  void construir_bloco_pastas();
  void construir_quadro_acao();
  void construir_quadro_lista();
  void construir_linha_botoes();
  void construir_progresso();
  void ler_configuracao_arranque();
  void criar_pasta_temp();

  Dialogos& dialogos_;
  Desktop& desktop_;
  QVBoxLayout* pilha_ = nullptr;
  QComboBox* caixa_cliente_ = nullptr;
  QPushButton* botao_gerir_ = nullptr;
  QLineEdit* campo_base_ = nullptr;
  QLineEdit* campo_origem_ = nullptr;
  QPushButton* botao_pasta_base_ = nullptr;
  QPushButton* botao_pasta_origem_ = nullptr;
  QPushButton* botao_carregar_ = nullptr;
  QWidget* linha_botoes_topo_ = nullptr;
  QComboBox* caixa_acao_ = nullptr;
  QCheckBox* opcao_semqr_pasta_ = nullptr;
  QCheckBox* opcao_semqr_individual_ = nullptr;
  ScrollCheckList* checklist_ = nullptr;
  QPushButton* botao_selecionar_todos_ = nullptr;
  QPushButton* botao_limpar_selecao_ = nullptr;
  QPushButton* botao_processar_ = nullptr;
  QPushButton* botao_cancelar_ = nullptr;
  QPushButton* botao_desfazer_ = nullptr;
  QProgressBar* barra_progresso_ = nullptr;
  QLabel* linha_estado_ = nullptr;
  bool escritor_ligado_ = false;
  bool acoes_bloqueadas_ = false;
  bool desfazer_disponivel_ = false;
  int cursores_ocupados_ = 0;
};

}  // namespace corvinel
