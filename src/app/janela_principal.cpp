// SPDX-License-Identifier: AGPL-3.0-or-later
#include "janela_principal.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "common/configuracao.h"
#include "common/consola.h"
#include "common/dialogos.h"
#include "common/ficheiros.h"
#include "common/janela.h"
#include "common/pasta_temp.h"
#include "common/texto.h"

namespace corvinel {

namespace {

// Width of `caracteres` average characters (the toolkit's "characters wide").
int largura_caracteres(const QWidget* w, int caracteres) {
  return w->fontMetrics().horizontalAdvance(QLatin1Char('0')) * caracteres + 12;
}

}  // namespace

JanelaPrincipal::JanelaPrincipal(Dialogos& dialogos, Desktop& desktop, QWidget* parent)
    : QWidget(parent), dialogos_(dialogos), desktop_(desktop) {
  setObjectName(QStringLiteral("janela_principal"));
  setWindowTitle(TITULO);
  resize(920, 740);
  pilha_ = new QVBoxLayout(this);
  pilha_->setContentsMargins(16, 16, 16, 16);
  pilha_->setSpacing(0);

  // The folder fields exist from the start so that the settings can be read into them before
  // the folder block is laid out.
  campo_base_ = new QLineEdit(this);
  campo_base_->setObjectName(QStringLiteral("campo_base"));
  campo_origem_ = new QLineEdit(this);
  campo_origem_->setObjectName(QStringLiteral("campo_origem"));
  caixa_cliente_ = new QComboBox(this);
  caixa_cliente_->setObjectName(QStringLiteral("caixa_cliente"));
  caixa_cliente_->setEditable(true);
  caixa_cliente_->setInsertPolicy(QComboBox::NoInsert);
  caixa_cliente_->setCompleter(nullptr);  // completion is the type-ahead's job, on click or Down only
  caixa_cliente_->setEditText(QString());
  caixa_cliente_->setMinimumContentsLength(40);
  caixa_cliente_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

void JanelaPrincipal::arrancar() {
  // Bring to the front and keep on top until the event loop has run for 800 ms.
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  show();
  raise();
  activateWindow();
  QTimer::singleShot(800, this, [this] {
    // Cleared on the native window as it is. QWidget::setWindowFlag would hide the window and
    // show it again: it blinks, can lose the focus, and keys typed at that moment are lost.
    QWindow* nativa = windowHandle();
    if (!nativa) {
      setWindowFlag(Qt::WindowStaysOnTopHint, false);  // no native window yet: nothing to re-create
      return;
    }
    nativa->setFlag(Qt::WindowStaysOnTopHint, false);
    overrideWindowFlags(windowFlags() & ~Qt::WindowStaysOnTopHint);  // the widget's own record only
  });
  centralizar_janela(this, 920, 740);

  construir_cabecalho();
  construir_linha_cliente();
  ler_configuracao_arranque();
  construir_bloco_pastas();

  // Attached only now, so that reading the settings never rewrites the file.
  connect(campo_base_, &QLineEdit::textChanged, this, &JanelaPrincipal::write_config);
  connect(campo_origem_, &QLineEdit::textChanged, this, &JanelaPrincipal::write_config);
  escritor_ligado_ = true;

  construir_quadro_acao();
  construir_quadro_lista();
  construir_linha_botoes();
  construir_progresso();
  criar_pasta_temp();
}

void JanelaPrincipal::construir_cabecalho() {
  auto* cabecalho = new QLabel(QStringLiteral("Corvinel Web/Local V5.0 (Google Drive)"), this);
  cabecalho->setObjectName(QStringLiteral("cabecalho"));
  cabecalho->setFont(fonte_segoe(16, true));
  cabecalho->setStyleSheet(QStringLiteral("color: #0a3d91;"));
  pilha_->addWidget(cabecalho, 0, Qt::AlignLeft);
  pilha_->addSpacing(10);

  auto* instrucao = new QLabel(QStringLiteral("Selecione os PDFs a processar e escolha a ação."), this);
  instrucao->setFont(fonte_segoe(10));
  pilha_->addWidget(instrucao, 0, Qt::AlignLeft);
  pilha_->addSpacing(10);
}

void JanelaPrincipal::construir_linha_cliente() {
  pilha_->addSpacing(4);
  auto* linha = new QHBoxLayout;
  linha->setSpacing(0);
  auto* rotulo = new QLabel(QStringLiteral("Cliente:"), this);
  rotulo->setFont(fonte_segoe(10));
  linha->addWidget(rotulo);
  linha->addSpacing(6);
  linha->addWidget(caixa_cliente_);
  linha->addSpacing(12);
  botao_gerir_ = new QPushButton(QStringLiteral("Gerir Clientes"), this);
  botao_gerir_->setObjectName(QStringLiteral("botao_gerir_clientes"));
  linha->addWidget(botao_gerir_);
  linha->addSpacing(6);
  linha->addStretch(1);
  pilha_->addLayout(linha);
  pilha_->addSpacing(10);
}

void JanelaPrincipal::ler_configuracao_arranque() {
  const LeituraConfiguracao leitura = ler_configuracao(FICHEIRO_CONFIGURACAO);
  switch (leitura.forma) {
    case LeituraConfiguracao::Forma::Ausente: return;
    case LeituraConfiguracao::Forma::Ilegivel:
      avisar_consola(QStringLiteral("Erro a ler ") + FICHEIRO_CONFIGURACAO + QStringLiteral(": ") +
                     leitura.erro);
      return;
    case LeituraConfiguracao::Forma::Simples:
      campo_base_->setText(leitura.valores.pasta_base);
      campo_origem_->clear();
      return;
    case LeituraConfiguracao::Forma::Json:
      campo_base_->setText(leitura.valores.pasta_base);
      campo_origem_->setText(leitura.valores.pasta_origem);
      if (!leitura.valores.ultimo_cliente.isEmpty() && reselecionar_cliente)
        reselecionar_cliente(leitura.valores.ultimo_cliente);
      return;
  }
}

void JanelaPrincipal::construir_bloco_pastas() {
  pilha_->addSpacing(6);
  auto* grelha = new QGridLayout;
  grelha->setHorizontalSpacing(0);
  grelha->setVerticalSpacing(0);
  auto* rotulo_base = new QLabel(QStringLiteral("ID da Pasta Base (classificação):"), this);
  rotulo_base->setFont(fonte_segoe(10));
  auto* rotulo_origem = new QLabel(QStringLiteral("ID da Pasta de Origem (com PDFs):"), this);
  rotulo_origem->setFont(fonte_segoe(10));
  for (QLineEdit* campo : {campo_base_, campo_origem_}) {
    campo->setFixedWidth(largura_caracteres(campo, 70));
  }
  auto com_margens = [this](QWidget* w) {
    auto* caixa = new QWidget(this);
    auto* l = new QHBoxLayout(caixa);
    l->setContentsMargins(6, 2, 6, 2);
    l->addWidget(w);
    l->addStretch(1);
    return caixa;
  };
  grelha->addWidget(rotulo_base, 0, 0, Qt::AlignLeft);
  grelha->addWidget(com_margens(campo_base_), 0, 1, Qt::AlignLeft);
  grelha->addWidget(rotulo_origem, 1, 0, Qt::AlignLeft);
  grelha->addWidget(com_margens(campo_origem_), 1, 1, Qt::AlignLeft);

  linha_botoes_topo_ = new QWidget(this);
  auto* botoes = new QHBoxLayout(linha_botoes_topo_);
  botoes->setContentsMargins(6, 4, 0, 0);
  botoes->setSpacing(0);
  botao_pasta_base_ = new QPushButton(QStringLiteral("Abrir Pasta Base"), this);
  botao_pasta_base_->setObjectName(QStringLiteral("botao_pasta_base"));
  botao_pasta_origem_ = new QPushButton(QStringLiteral("Abrir Pasta de Origem"), this);
  botao_pasta_origem_->setObjectName(QStringLiteral("botao_pasta_origem"));
  botao_carregar_ = new QPushButton(QStringLiteral("Carregar lista de PDFs"), this);
  botao_carregar_->setObjectName(QStringLiteral("botao_carregar"));
  for (QPushButton* b : {botao_pasta_base_, botao_pasta_origem_, botao_carregar_}) {
    botoes->addWidget(b);
    botoes->addSpacing(10);
  }
  botoes->addStretch(1);
  grelha->addWidget(linha_botoes_topo_, 2, 1, Qt::AlignLeft);
  grelha->setColumnStretch(2, 1);
  pilha_->addLayout(grelha);
  pilha_->addSpacing(10);
}

// The action box and the two ways to place files without QR.
void JanelaPrincipal::construir_quadro_acao() {
  pilha_->addSpacing(6);
  auto* quadro_acao = new QGroupBox(QStringLiteral("Ação para ficheiros .PDF"), this);
  quadro_acao->setObjectName(QStringLiteral("quadro_acao"));
  quadro_acao->setFont(fonte_segoe(10, true));
  quadro_acao->setStyleSheet(QStringLiteral("QGroupBox { color: #0a3d91; }"));
  auto* linha_acao = new QHBoxLayout(quadro_acao);
  linha_acao->setContentsMargins(14, 10, 14, 10);
  caixa_acao_ = new QComboBox(quadro_acao);
  caixa_acao_->setObjectName(QStringLiteral("caixa_acao"));
  caixa_acao_->setFont(QApplication::font());
  caixa_acao_->setEditable(false);  // read-only: only the five labels
  caixa_acao_->addItems(rotulos_acoes());
  caixa_acao_->setCurrentIndex(0);
  caixa_acao_->setMinimumContentsLength(45);
  caixa_acao_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  linha_acao->addWidget(caixa_acao_, 0, Qt::AlignLeft | Qt::AlignVCenter);
  linha_acao->addSpacing(20);
  auto* opcoes = new QVBoxLayout;
  opcao_semqr_pasta_ = new QCheckBox(QStringLiteral("Escolher pasta para ficheiros sem QRcod"), quadro_acao);
  opcao_semqr_pasta_->setObjectName(QStringLiteral("opcao_semqr_pasta"));
  opcao_semqr_individual_ = new QCheckBox(
      QStringLiteral("Escolher localização individual para cada ficheiro sem QRcod"), quadro_acao);
  opcao_semqr_individual_->setObjectName(QStringLiteral("opcao_semqr_individual"));
  for (QCheckBox* c : {opcao_semqr_pasta_, opcao_semqr_individual_}) {
    c->setFont(QApplication::font());
    opcoes->addWidget(c, 0, Qt::AlignLeft);
  }
  linha_acao->addLayout(opcoes);
  linha_acao->addStretch(1);
  connect(opcao_semqr_pasta_, &QCheckBox::toggled, this, &JanelaPrincipal::on_semqr_pasta_toggle);
  connect(opcao_semqr_individual_, &QCheckBox::toggled, this, &JanelaPrincipal::on_semqr_individual_toggle);
  pilha_->addWidget(quadro_acao);
  pilha_->addSpacing(8);
}

// The list of PDFs: takes the height gained when the window grows.
void JanelaPrincipal::construir_quadro_lista() {
  pilha_->addSpacing(6);
  auto* quadro_lista =
      new QGroupBox(QStringLiteral("PDFs na Pasta de Origem (selecione os que pretende processar)"), this);
  auto* dentro_lista = new QVBoxLayout(quadro_lista);
  dentro_lista->setContentsMargins(8, 6, 8, 6);
  checklist_ = new ScrollCheckList(quadro_lista, 250);
  checklist_->setObjectName(QStringLiteral("checklist"));
  dentro_lista->addWidget(checklist_);
  pilha_->addWidget(quadro_lista, 1);
  pilha_->addSpacing(8);
}

void JanelaPrincipal::construir_linha_botoes() {
  pilha_->addSpacing(4);
  auto* linha_botoes = new QHBoxLayout;
  botao_selecionar_todos_ = new QPushButton(QStringLiteral("Selecionar todos"), this);
  botao_selecionar_todos_->setObjectName(QStringLiteral("botao_selecionar_todos"));
  botao_limpar_selecao_ = new QPushButton(QStringLiteral("Limpar seleção"), this);
  botao_limpar_selecao_->setObjectName(QStringLiteral("botao_limpar_selecao"));
  botao_processar_ = new QPushButton(QStringLiteral("Processar Selecionados"), this);
  botao_processar_->setObjectName(QStringLiteral("botao_processar"));
  linha_botoes->addWidget(botao_selecionar_todos_);
  linha_botoes->addSpacing(6);
  linha_botoes->addWidget(botao_limpar_selecao_);
  linha_botoes->addStretch(1);
  linha_botoes->addWidget(botao_processar_);
  linha_botoes->addSpacing(6);
  botao_cancelar_ = new QPushButton(QStringLiteral("Cancelar"), this);
  botao_cancelar_->setObjectName(QStringLiteral("botao_cancelar"));
  botao_cancelar_->setEnabled(false);
  linha_botoes->addWidget(botao_cancelar_);
  linha_botoes->addSpacing(6);
  botao_desfazer_ = new QPushButton(QStringLiteral("Desfazer última execução"), this);
  botao_desfazer_->setObjectName(QStringLiteral("botao_desfazer"));
  botao_desfazer_->setEnabled(false);
  linha_botoes->addWidget(botao_desfazer_);
  // Esc presses "Cancelar", which does nothing while it is off.
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  esc->setContext(Qt::WindowShortcut);
  connect(esc, &QShortcut::activated, botao_cancelar_, &QPushButton::click);
  connect(botao_selecionar_todos_, &QPushButton::clicked, this, [this] { checklist_->select_all(true); });
  connect(botao_limpar_selecao_, &QPushButton::clicked, this, [this] { checklist_->select_all(false); });
  pilha_->addLayout(linha_botoes);
  pilha_->addSpacing(8);
}

// The progress bar and the status line.
void JanelaPrincipal::construir_progresso() {
  pilha_->addSpacing(10);
  barra_progresso_ = new QProgressBar(this);
  barra_progresso_->setObjectName(QStringLiteral("barra_progresso"));
  barra_progresso_->setFixedWidth(880);
  barra_progresso_->setTextVisible(false);
  barra_progresso_->setRange(0, 100);
  barra_progresso_->setValue(0);
  pilha_->addWidget(barra_progresso_, 0, Qt::AlignHCenter);
  pilha_->addSpacing(4);
  linha_estado_ = new QLabel(QStringLiteral("Pronto."), this);
  linha_estado_->setObjectName(QStringLiteral("linha_estado"));
  pilha_->addWidget(linha_estado_, 0, Qt::AlignLeft);
}

void JanelaPrincipal::criar_pasta_temp() {
  // Owner-only: the office's invoices pass through it.
  if (const auto temp = pasta_temp(); !temp)
    avisar_consola(QStringLiteral("Não foi possível criar a pasta temporária: ") + *temp.erro());
}

QString JanelaPrincipal::texto_pasta_base() const { return campo_base_->text(); }
QString JanelaPrincipal::texto_pasta_origem() const { return campo_origem_->text(); }
QString JanelaPrincipal::texto_cliente() const { return caixa_cliente_->currentText(); }

void JanelaPrincipal::definir_pasta_base(const QString& texto) {
  const bool igual = campo_base_->text() == texto;
  campo_base_->setText(texto);
  if (igual && escritor_ligado_) write_config();  // the same text is a write too
}

void JanelaPrincipal::definir_pasta_origem(const QString& texto) {
  const bool igual = campo_origem_->text() == texto;
  campo_origem_->setText(texto);
  if (igual && escritor_ligado_) write_config();
}

void JanelaPrincipal::write_config() {
  Configuracao c{campo_base_->text(), campo_origem_->text(), caixa_cliente_->currentText()};
  if (auto erro = escrever_configuracao(FICHEIRO_CONFIGURACAO, c))
    avisar_consola(QStringLiteral("Erro ao gravar ") + FICHEIRO_CONFIGURACAO + QStringLiteral(": ") + *erro);
}

std::optional<Acao> JanelaPrincipal::get_selected_action() const {
  return acao_map(caixa_acao_->currentText());
}

bool JanelaPrincipal::semqr_pasta() const { return opcao_semqr_pasta_->isChecked(); }
bool JanelaPrincipal::semqr_individual() const { return opcao_semqr_individual_->isChecked(); }

void JanelaPrincipal::on_semqr_pasta_toggle(bool ligado) {
  if (ligado) opcao_semqr_individual_->setChecked(false);
}
void JanelaPrincipal::on_semqr_individual_toggle(bool ligado) {
  if (ligado) opcao_semqr_pasta_->setChecked(false);
}

void JanelaPrincipal::definir_estado(const QString& texto) { linha_estado_->setText(texto); }
QString JanelaPrincipal::estado() const { return linha_estado_->text(); }
void JanelaPrincipal::definir_progresso_maximo(int maximo) { barra_progresso_->setMaximum(maximo); }
void JanelaPrincipal::definir_progresso(int valor) { barra_progresso_->setValue(valor); }
int JanelaPrincipal::progresso() const { return barra_progresso_->value(); }
int JanelaPrincipal::progresso_maximo() const { return barra_progresso_->maximum(); }

void JanelaPrincipal::cursor_ocupado(bool ligado) {
  if (ligado) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++cursores_ocupados_;
  } else if (cursores_ocupados_ > 0) {
    QApplication::restoreOverrideCursor();
    --cursores_ocupados_;
  }
}

void JanelaPrincipal::processar_eventos() { QCoreApplication::processEvents(); }

void JanelaPrincipal::limpar_lista_pdfs() {
  if (checklist_) checklist_->load_items({});
  definir_estado(QStringLiteral("0 PDF(s) listados."));
}

void JanelaPrincipal::closeEvent(QCloseEvent* evento) {
  if (!isEnabled()) {
    evento->ignore();
    return;
  }
  QWidget::closeEvent(evento);
}

void JanelaPrincipal::execucao_em_curso(bool em_curso) {
  if (botao_cancelar_) botao_cancelar_->setEnabled(em_curso);
}

void JanelaPrincipal::definir_desfazer_disponivel(bool disponivel) {
  desfazer_disponivel_ = disponivel;
  if (botao_desfazer_) botao_desfazer_->setEnabled(desfazer_disponivel_ && !acoes_bloqueadas_);
}

void JanelaPrincipal::bloquear_acoes(bool bloquear) {
  acoes_bloqueadas_ = bloquear;
  if (botao_desfazer_) botao_desfazer_->setEnabled(desfazer_disponivel_ && !acoes_bloqueadas_);
  for (QWidget* w : std::initializer_list<QWidget*>{
           caixa_cliente_, botao_gerir_, botao_pasta_base_, botao_pasta_origem_, botao_carregar_,
           botao_selecionar_todos_, botao_limpar_selecao_, botao_processar_, caixa_acao_, checklist_}) {
    if (w) w->setEnabled(!bloquear);
  }
}

}  // namespace corvinel
