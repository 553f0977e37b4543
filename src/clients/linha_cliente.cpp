// SPDX-License-Identifier: AGPL-3.0-or-later
#include "linha_cliente.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <exception>

#include "common/consola.h"
#include "common/desktop.h"
#include "common/dialogos.h"
#include "common/texto.h"

namespace corvinel {

namespace {

const QString kTituloErro = QStringLiteral("Erro");

QString texto_erro_gestor(const QString& erro) {
  return QStringLiteral("Falha ao abrir gestor de clientes:\n") + erro;
}

void limpar_lista_ignorando_falhas(JanelaClientes& janela) {
  try {
    if (janela.lista_tem_itens()) janela.limpar_lista_pdfs();
  } catch (const std::exception& e) {
    escrever_consola(QString::fromUtf8(e.what()), CanalConsola::erros);
  } catch (...) {
  }
}

}  // namespace

LinhaCliente::LinhaCliente(QComboBox& caixa, JanelaClientes& janela, ClientRegistry& clientes,
                           Dialogos& dialogos, Desktop& desktop, QString pasta_programa,
                           QString pasta_trabalho, QObject* pai)
    : QObject(pai), caixa_(caixa), janela_(janela), clientes_(clientes), dialogos_(dialogos),
      desktop_(desktop), pasta_programa_(std::move(pasta_programa)),
      pasta_trabalho_(std::move(pasta_trabalho)) {
  // Typing chooses nothing: no completion, no insertion of typed names.
  caixa_.setInsertPolicy(QComboBox::NoInsert);
  caixa_.setCompleter(nullptr);
  caixa_.installEventFilter(this);
  if (caixa_.lineEdit()) {
    caixa_.lineEdit()->installEventFilter(this);
    // An editable QComboBox turns a typed name that matches an item into a choice when the field
    // loses focus; here only a choice from the list chooses a client.
    QObject::disconnect(caixa_.lineEdit(), &QLineEdit::editingFinished, &caixa_, nullptr);
  }
  connect(&caixa_, &QComboBox::activated, this, [this] { selecionar_cliente(); });
  preencher_lista();
  caixa_.setCurrentIndex(-1);
  caixa_.setEditText(QString());
}

QString LinhaCliente::ficheiro_clientes() const {
  return QDir(pasta_trabalho_).filePath(QStringLiteral("clientes.json"));
}

void LinhaCliente::preencher_lista() {
  const QString texto = caixa_.currentText();
  const QSignalBlocker bloqueio(&caixa_);
  caixa_.clear();
  caixa_.addItems(lista_clientes_ordenada(clientes_));
  caixa_.setCurrentIndex(caixa_.findText(texto, Qt::MatchExactly | Qt::MatchCaseSensitive));
  caixa_.setEditText(texto);
}

void LinhaCliente::mostrar_cliente_na_caixa(const QString& nome) {
  const int i = caixa_.findText(nome, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (i >= 0) caixa_.setCurrentIndex(i);
  caixa_.setEditText(nome);
}

bool LinhaCliente::eventFilter(QObject* objeto, QEvent* evento) {
  if (objeto != &caixa_ && objeto != caixa_.lineEdit()) return false;
  if (evento->type() == QEvent::MouseButtonPress) {
    if (static_cast<QMouseEvent*>(evento)->button() == Qt::LeftButton) posicionar_cliente_ao_abrir();
    return false;  // the box's own response follows
  }
  if (evento->type() != QEvent::KeyPress) return false;
  const auto* tecla = static_cast<QKeyEvent*>(evento);
  switch (tecla->key()) {
    case Qt::Key_Down:
      if (tecla->modifiers() & ~Qt::KeypadModifier) return false;
      posicionar_cliente_ao_abrir();
      caixa_.showPopup();  // Down opens the list at the current item rather than stepping to the next
      return true;
    case Qt::Key_Up:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The box would otherwise choose a client from the keyboard without its list open.
      return objeto == &caixa_;
    default: return false;
  }
}

void LinhaCliente::posicionar_cliente_ao_abrir() {
  const QString digitado = aparar(caixa_.currentText()).toLower();
  if (digitado.isEmpty()) return;
  for (int i = 0; i < caixa_.count(); ++i) {
    const QString nome = caixa_.itemText(i);
    if (corresponde_prefixo(nome, digitado)) {
      caixa_.setCurrentIndex(i);
      caixa_.setEditText(nome);  // also when the index was already current
      return;
    }
  }
}

void LinhaCliente::selecionar_cliente() {
  limpar_lista_ignorando_falhas(janela_);
  const ClientEntry* e = clientes_.entrada(caixa_.currentText());
  if (!e) return;
  const QString base = e->base();
  const QString origem = e->origem();
  janela_.definir_pasta_base(base);
  janela_.definir_pasta_origem(origem);
}

void LinhaCliente::reselecionar_no_arranque(const QString& nome) {
  if (nome.isEmpty() || !clientes_.contem(nome)) return;
  mostrar_cliente_na_caixa(nome);
  selecionar_cliente();
}

void LinhaCliente::gerir_clientes() {
  limpar_lista_ignorando_falhas(janela_);

  const QString programa = QDir(pasta_programa_).filePath(nome_executavel_gestor());
  if (!QFileInfo(programa).isFile()) {
    dialogos_.erro(kTituloErro, texto_erro_gestor(QStringLiteral("o programa %1 não existe em %2")
                                                      .arg(nome_executavel_gestor(),
                                                           QDir::toNativeSeparators(pasta_programa_))));
    return;
  }

  const QString pasta_gestor = gestor_na_pasta_trabalho_ ? pasta_trabalho_ : pasta_programa_;
  const QStringList argumentos =
      gestor_na_pasta_trabalho_ ? QStringList{QStringLiteral("--pasta"), pasta_trabalho_} : QStringList{};
  Desktop::Processo resultado;
  janela_.bloquear_entrada(true);
  try {
    resultado = desktop_.executar(programa, argumentos, pasta_trabalho_);
  } catch (...) {
    janela_.bloquear_entrada(false);
    throw;
  }
  janela_.bloquear_entrada(false);

  if (!resultado.iniciou) {
    dialogos_.erro(kTituloErro,
                   texto_erro_gestor(QStringLiteral("não foi possível iniciar %1: %2")
                                         .arg(QDir::toNativeSeparators(programa), resultado.erro)));
    return;
  }
  if (resultado.codigo_saida != 0) {
    const QString porque =
        resultado.erro.isEmpty()
            ? QStringLiteral("o gestor de clientes terminou com o código %1").arg(resultado.codigo_saida)
            : QStringLiteral("o gestor de clientes %1").arg(resultado.erro);
    dialogos_.erro(kTituloErro, texto_erro_gestor(porque));
    return;
  }

  clientes_ = carregar_clientes(ficheiro_clientes());
  preencher_lista();

  std::optional<QString> ultimo;
  try {
    ultimo = ler_ultimo_cliente(QDir(pasta_gestor).filePath(QStringLiteral("ultimo_cliente.txt")));
  } catch (const ErroClientes& e) {
    dialogos_.erro(kTituloErro, texto_erro_gestor(e.texto()));
    return;
  }
  if (!ultimo || ultimo->isEmpty()) return;
  const ClientEntry* e = clientes_.entrada(*ultimo);
  if (!e) return;
  const QString base = e->base();
  const QString origem = e->origem();
  mostrar_cliente_na_caixa(*ultimo);
  janela_.definir_pasta_base(base);
  janela_.definir_pasta_origem(origem);
}

void LinhaCliente::atualizar_origem_cliente() {
  const QString nome = caixa_.currentText();
  if (!clientes_.contem(nome)) return;  // also an empty box
  const QString origem = aparar(janela_.texto_pasta_origem());
  // Applied to the file as it is at the moment of saving: a client deleted there meanwhile is
  // not brought back, and what others saved stays.
  const AlteracaoClientes alteracao = [nome, origem](ClientRegistry& c) {
    if (ClientEntry* e = c.entrada(nome)) e->definir_origem(origem);
  };
  alteracao(clientes_);  // kept in memory even when the file cannot be written
  por_gravar_.push_back(alteracao);
  const QStringList nomes_antes = clientes_.nomes();
  clientes_ = guardar_alteracoes(ficheiro_clientes(), por_gravar_);
  por_gravar_.clear();
  if (clientes_.nomes() != nomes_antes) preencher_lista();
}

}  // namespace corvinel
