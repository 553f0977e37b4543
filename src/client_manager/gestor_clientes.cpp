// SPDX-License-Identifier: AGPL-3.0-or-later
#include "gestor_clientes.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/consola.h"
#include "common/dialogos.h"
#include "common/janela.h"
#include "common/nif.h"
#include "common/pasta_trabalho.h"
#include "common/texto.h"

namespace corvinel {

namespace {

// Width of `n` average characters (the width of "0") in the widget's font, plus its frame.
int largura_em_caracteres(const QWidget* w, int n, int extra = 10) {
  return QFontMetrics(w->font()).horizontalAdvance(QLatin1Char('0')) * n + extra;
}

QLabel* linha_detalhe(QWidget* pai, const QString& texto) {
  auto* l = new QLabel(texto, pai);
  l->setFont(fonte_segoe(9));
  l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Long folder ids must not stretch a window of fixed size.
  l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return l;
}

void relatar(const ErroClientes& e) { escrever_consola(QString::fromUtf8(e.what()), CanalConsola::erros); }

}  // namespace

std::optional<QString> pasta_gestor(const QStringList& argumentos, Dialogos& dialogos) {
  const auto pedida = opcao_pasta(argumentos);
  if (!pedida) return QCoreApplication::applicationDirPath();
  if (const Erro erro = entrar_na_pasta(*pedida)) {
    dialogos.erro(QStringLiteral("Erro"), *erro);
    return std::nullopt;
  }
  return QDir::currentPath();
}

DialogoCliente::DialogoCliente(bool editar, QWidget* pai) : QDialog(pai) {
  setWindowTitle(editar ? QStringLiteral("Editar Cliente") : QStringLiteral("Novo Cliente"));
  setModal(true);

  auto* grelha = new QGridLayout(this);
  grelha->setHorizontalSpacing(0);
  grelha->setVerticalSpacing(0);
  grelha->setColumnStretch(1, 1);

  auto rotulo = [this](const QString& t) {
    auto* l = new QLabel(t, this);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setContentsMargins(5, 10, 5, 10);
    return l;
  };
  auto campo = [this](const char* nome) {
    auto* c = new QLineEdit(this);
    c->setObjectName(QLatin1String(nome));
    // 45 characters when the dialog has room; narrower rather than pushing the labels out.
    c->setMaximumWidth(largura_em_caracteres(c, 45));
    c->setMinimumWidth(largura_em_caracteres(c, 12));
    c->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return c;
  };
  auto botao_pasta = [this](const char* nome) {
    auto* b = new QPushButton(QStringLiteral("..."), this);
    b->setObjectName(QLatin1String(nome));
    b->setFixedWidth(largura_em_caracteres(b, 3, 14));
    b->setAutoDefault(false);
    return b;
  };

  campo_nome = campo("campo_nome");
  campo_base = campo("campo_base");
  campo_origem = campo("campo_origem");
  campo_nif = campo("campo_nif");
  botao_pasta_base = botao_pasta("botao_pasta_base");
  botao_pasta_origem = botao_pasta("botao_pasta_origem");

  grelha->addWidget(rotulo(QStringLiteral("Nome do Cliente:")), 0, 0);
  grelha->addWidget(campo_nome, 0, 1);
  grelha->addWidget(rotulo(QStringLiteral("ID da pasta base:")), 1, 0);
  grelha->addWidget(campo_base, 1, 1);
  grelha->addWidget(rotulo(QStringLiteral("ID da pasta de origem (Com PDFs):")), 2, 0);
  grelha->addWidget(campo_origem, 2, 1);
  grelha->addWidget(rotulo(QStringLiteral("NIF:")), 3, 0);
  grelha->addWidget(campo_nif, 3, 1);
  for (auto [botao, linha] : {std::pair{botao_pasta_base, 1}, std::pair{botao_pasta_origem, 2}}) {
    auto* caixa = new QHBoxLayout;
    caixa->setContentsMargins(6, 0, 10, 0);
    caixa->addWidget(botao);
    grelha->addLayout(caixa, linha, 2);
  }

  construir_botoes(grelha);
  grelha->setRowStretch(5, 1);

  connect(botao_cancelar, &QPushButton::clicked, this, &QDialog::reject);
}

// "Guardar" and "Cancelar", bottom right.
void DialogoCliente::construir_botoes(QGridLayout* grelha) {
  botao_guardar = new QPushButton(QStringLiteral("Guardar"), this);
  botao_guardar->setObjectName(QStringLiteral("botao_guardar"));
  botao_cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
  botao_cancelar->setObjectName(QStringLiteral("botao_cancelar"));
  botao_guardar->setAutoDefault(false);
  botao_cancelar->setAutoDefault(false);
  auto* botoes = new QHBoxLayout;
  botoes->setContentsMargins(0, 15, 0, 15);
  botoes->setSpacing(10);
  botoes->addStretch(1);
  botoes->addWidget(botao_guardar);
  botoes->addWidget(botao_cancelar);
  botoes->addSpacing(5);
  grelha->addLayout(botoes, 4, 1);
}

JanelaGestor::JanelaGestor(Dialogos& dialogos, QString pasta, QWidget* pai)
    : QWidget(pai), dialogos_(dialogos), pasta_(std::move(pasta)) {
  setWindowTitle(QStringLiteral("Gestor de Clientes"));
  centralizar_janela(this, 750, 400);
  setFixedSize(750, 400);
  clientes_ = carregar_clientes(ficheiro_clientes());

  auto* principal = new QHBoxLayout(this);
  principal->setContentsMargins(0, 0, 0, 0);
  principal->setSpacing(0);

  principal->addLayout(construir_coluna_clientes());
  principal->addLayout(construir_detalhes(), 1);

  connect(lista, &QListWidget::itemSelectionChanged, this, [this] {
    if (!selecao_do_programa_) mostrar_detalhes();
  });
  connect(botao_novo, &QPushButton::clicked, this, [this] { abrir_modal_cliente(false); });
  connect(botao_editar, &QPushButton::clicked, this, [this] { abrir_modal_cliente(true); });
  connect(botao_eliminar, &QPushButton::clicked, this, &JanelaGestor::eliminar_cliente);
  connect(botao_fechar, &QPushButton::clicked, this, &JanelaGestor::fechar_gestor);

  atualizar_lista();
}

// The left column: heading, search, list, buttons.
QVBoxLayout* JanelaGestor::construir_coluna_clientes() {
  auto* esquerda = new QVBoxLayout;
  esquerda->setContentsMargins(10, 10, 10, 10);
  esquerda->setSpacing(0);
  auto* titulo = new QLabel(QStringLiteral("Clientes"), this);
  titulo->setFont(fonte_segoe(10, true));
  esquerda->addWidget(titulo, 0, Qt::AlignLeft);
  esquerda->addSpacing(5);
  campo_pesquisa = new QLineEdit(this);
  campo_pesquisa->setObjectName(QStringLiteral("campo_pesquisa"));
  campo_pesquisa->setFixedWidth(largura_em_caracteres(campo_pesquisa, 40));
  campo_pesquisa->installEventFilter(this);
  esquerda->addWidget(campo_pesquisa, 0, Qt::AlignLeft);
  esquerda->addSpacing(8);
  lista = new QListWidget(this);
  lista->setObjectName(QStringLiteral("lista"));
  lista->setSelectionMode(QAbstractItemView::SingleSelection);
  lista->setFixedWidth(largura_em_caracteres(lista, 40));
  lista->setMinimumHeight(QFontMetrics(lista->font()).lineSpacing() * 6);
  esquerda->addWidget(lista, 1, Qt::AlignLeft);
  esquerda->addSpacing(5);
  auto* botoes = new QHBoxLayout;
  botoes->setSpacing(4);
  botoes->setContentsMargins(2, 0, 2, 0);
  botao_novo = new QPushButton(QStringLiteral("Novo"), this);
  botao_editar = new QPushButton(QStringLiteral("Editar"), this);
  botao_eliminar = new QPushButton(QStringLiteral("Eliminar"), this);
  botao_novo->setObjectName(QStringLiteral("botao_novo"));
  botao_editar->setObjectName(QStringLiteral("botao_editar"));
  botao_eliminar->setObjectName(QStringLiteral("botao_eliminar"));
  botoes->addWidget(botao_novo);
  botoes->addWidget(botao_editar);
  botoes->addWidget(botao_eliminar);
  botoes->addStretch(1);
  esquerda->addLayout(botoes);
  esquerda->addSpacing(5);
  return esquerda;
}

// The right area: details, and "Fechar" at the bottom right.
QVBoxLayout* JanelaGestor::construir_detalhes() {
  auto* direita = new QVBoxLayout;
  direita->setContentsMargins(20, 20, 20, 0);
  direita->setSpacing(0);
  auto* titulo_detalhes = new QLabel(QStringLiteral("Detalhes do Cliente"), this);
  titulo_detalhes->setFont(fonte_segoe(10, true));
  direita->addWidget(titulo_detalhes, 0, Qt::AlignLeft);
  direita->addSpacing(10);
  linha_nome = linha_detalhe(this, QStringLiteral("Selecione um cliente..."));
  linha_base = linha_detalhe(this, QString());
  linha_origem = linha_detalhe(this, QString());
  linha_nome->setObjectName(QStringLiteral("linha_nome"));
  linha_base->setObjectName(QStringLiteral("linha_base"));
  linha_origem->setObjectName(QStringLiteral("linha_origem"));
  for (QLabel* l : {linha_nome, linha_base, linha_origem}) {
    l->setContentsMargins(0, 4, 0, 4);
    direita->addWidget(l);
  }
  direita->addStretch(1);
  auto* faixa = new QHBoxLayout;
  faixa->setContentsMargins(20, 10, 0, 10);
  faixa->addStretch(1);
  botao_fechar = new QPushButton(QStringLiteral("Fechar"), this);
  botao_fechar->setObjectName(QStringLiteral("botao_fechar"));
  faixa->addWidget(botao_fechar);
  direita->addLayout(faixa);
  return direita;
}

QString JanelaGestor::ficheiro_clientes() const {
  return QDir(pasta_).filePath(QStringLiteral("clientes.json"));
}

QString JanelaGestor::ficheiro_ultimo_cliente() const {
  return QDir(pasta_).filePath(QStringLiteral("ultimo_cliente.txt"));
}

QString JanelaGestor::selecionado() const {
  const auto itens = lista->selectedItems();
  return itens.isEmpty() ? QString() : itens.first()->text();
}

bool JanelaGestor::eventFilter(QObject* objeto, QEvent* evento) {
  if (objeto == campo_pesquisa && evento->type() == QEvent::KeyRelease) procurar_cliente();
  return QWidget::eventFilter(objeto, evento);
}

void JanelaGestor::atualizar_lista() {
  selecao_do_programa_ = true;
  lista->clear();
  lista->addItems(lista_clientes_ordenada(clientes_));
  selecao_do_programa_ = false;
}

void JanelaGestor::limpar_detalhes() {
  linha_nome->setText(QStringLiteral("Selecione um cliente..."));
  linha_base->clear();
  linha_origem->clear();
}

void JanelaGestor::selecionar_linha(int linha, bool mostrar_na_vista) {
  selecao_do_programa_ = true;
  lista->clearSelection();
  if (linha >= 0) {
    // Without auto-scroll the list stays where it is (after a refill: at its first rows).
    lista->setAutoScroll(mostrar_na_vista);
    lista->setCurrentRow(linha, QItemSelectionModel::ClearAndSelect);
    lista->setAutoScroll(true);
    if (mostrar_na_vista) lista->scrollToItem(lista->item(linha));
  }
  selecao_do_programa_ = false;
}

void JanelaGestor::mostrar_detalhes() {
  const QString nome = selecionado();
  if (nome.isEmpty()) {
    limpar_detalhes();
    return;
  }
  const ClientEntry* e = clientes_.entrada(nome);
  const ClientEntry vazia;
  if (!e) e = &vazia;
  linha_nome->setText(QStringLiteral("Nome: ") + nome);
  linha_base->setText(QStringLiteral("ID da pasta base: ") + e->base());
  linha_origem->setText(QStringLiteral("ID da pasta de origem (Com PDFs): ") + e->origem());
}

void JanelaGestor::procurar_cliente() {
  const QString texto = aparar(campo_pesquisa->text()).toLower();
  if (!texto.isEmpty()) {
    const QStringList nomes = lista_clientes_ordenada(clientes_);
    for (int i = 0; i < nomes.size(); ++i) {
      if (corresponde_prefixo(nomes[i], texto)) {
        selecionar_linha(i, true);
        mostrar_detalhes();
        return;
      }
    }
  }
  selecionar_linha(-1, false);  // the details pane keeps what it shows
}

void JanelaGestor::abrir_modal_cliente(bool editar) {
  QString nome_original;
  if (editar) {
    nome_original = selecionado();
    if (nome_original.isEmpty()) {
      dialogos_.aviso(QStringLiteral("Aviso"), QStringLiteral("Selecione um cliente para editar."));
      return;
    }
  }
  DialogoCliente dialogo(editar, this);
  if (editar) {
    dialogo.campo_nome->setText(nome_original);
    if (const ClientEntry* e = clientes_.entrada(nome_original)) {
      dialogo.campo_base->setText(e->base());
      dialogo.campo_origem->setText(e->origem());
      dialogo.campo_nif->setText(e->nif());
    }
  }
  centralizar_janela(&dialogo, 500, 250);
  dialogo.setFixedSize(500, 250);
  connect(dialogo.botao_pasta_base, &QPushButton::clicked, &dialogo,
          [this, &dialogo] { escolher_pasta_para(dialogo.campo_base); });
  connect(dialogo.botao_pasta_origem, &QPushButton::clicked, &dialogo,
          [this, &dialogo] { escolher_pasta_para(dialogo.campo_origem); });
  connect(dialogo.botao_guardar, &QPushButton::clicked, &dialogo,
          [this, &dialogo, nome_original] { guardar_modal(dialogo, nome_original); });
  dialogo.exec();
}

void JanelaGestor::escolher_pasta_para(QLineEdit* campo) {
  if (auto pasta = dialogos_.escolher_pasta(QStringLiteral("Selecionar pasta"))) campo->setText(*pasta);
}

void JanelaGestor::guardar_modal(DialogoCliente& dialogo, const QString& nome_original) {
  const QString nome = aparar(dialogo.campo_nome->text());
  const QString base = aparar(dialogo.campo_base->text());
  QString origem = aparar(dialogo.campo_origem->text());
  if (origem.isEmpty()) origem = base;
  if (nome.isEmpty()) {
    dialogos_.aviso(QStringLiteral("Aviso"), QStringLiteral("O nome do cliente é obrigatório."));
    return;
  }
  if (base.isEmpty()) {
    dialogos_.aviso(QStringLiteral("Aviso"), QStringLiteral("O ID da pasta base é obrigatório."));
    return;
  }
  const QString nif_escrito = aparar(dialogo.campo_nif->text());
  const QString nif = normalizar_nif(nif_escrito);
  if (!nif.isEmpty()) {
    if (const auto falha = falha_nif(nif)) {
      dialogos_.aviso(QStringLiteral("Aviso"),
                      QStringLiteral("O NIF %1 não é válido: %2.").arg(nif_escrito, motivo_nif(*falha, nif)));
      return;
    }
  }
  const ClientEntry entrada = ClientEntry::objeto(base, origem, nif);
  const bool renomear = !nome_original.isEmpty() && nome_original != nome;
  if (!guardar([nome, nome_original, entrada, renomear](ClientRegistry& c) {
        // An edit under a new name renames the client: it is not kept under both names.
        if (renomear) c.remover(nome_original);
        c.definir(nome, entrada);
      }))
    return;
  atualizar_lista();
  dialogo.accept();
  dialogos_.info(QStringLiteral("Sucesso"), QStringLiteral("Cliente '%1' guardado com sucesso.").arg(nome));
  selecionar_linha(static_cast<int>(lista_clientes_ordenada(clientes_).indexOf(nome)), false);
  mostrar_detalhes();
}

bool JanelaGestor::guardar(AlteracaoClientes alteracao) {
  alteracao(clientes_);
  por_gravar_.push_back(std::move(alteracao));
  try {
    clientes_ = guardar_alteracoes(ficheiro_clientes(), por_gravar_);
  } catch (const ErroClientes& e) {
    relatar(e);
    return false;
  }
  por_gravar_.clear();
  return true;
}

void JanelaGestor::eliminar_cliente() {
  const QString nome = selecionado();
  if (nome.isEmpty()) {
    dialogos_.aviso(QStringLiteral("Aviso"), QStringLiteral("Selecione um cliente para eliminar."));
    return;
  }
  if (!dialogos_.pergunta(QStringLiteral("Confirmar"),
                          QStringLiteral("Deseja eliminar o cliente '%1'?").arg(nome)))
    return;
  if (!guardar([nome](ClientRegistry& c) { c.remover(nome); })) return;
  atualizar_lista();
  limpar_detalhes();
}

void JanelaGestor::fechar_gestor() {
  const QString nome = selecionado();
  try {
    if (nome.isEmpty())
      apagar_ultimo_cliente(ficheiro_ultimo_cliente());
    else
      escrever_ultimo_cliente(ficheiro_ultimo_cliente(), nome);
  } catch (const ErroClientes& e) {
    relatar(e);
    return;  // the window stays open
  }
  close();
}

}  // namespace corvinel
