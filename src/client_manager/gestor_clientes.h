// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Pelvaro's window: the client list with its search, the details pane, the client dialog,
// saving, deleting and "Fechar" with the hand-off file.
#include <QDialog>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

#include "clients/clientes.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace corvinel {

class Dialogos;

// The modal dialog of "Novo" and "Editar".
class DialogoCliente : public QDialog {
  Q_OBJECT
 public:
  DialogoCliente(bool editar, QWidget* pai);
  QLineEdit* campo_nome;
  QLineEdit* campo_base;
  QLineEdit* campo_origem;
  QLineEdit* campo_nif;  // optional
  QPushButton* botao_pasta_base;
  QPushButton* botao_pasta_origem;
  QPushButton* botao_guardar;
  QPushButton* botao_cancelar;

 private:
  void construir_botoes(QGridLayout* grelha);
};

// Pelvaro's folder: the one that --pasta names among `argumentos` (made current), else the folder of its
// executable. Absent, after an error box, when the named folder cannot be used.
std::optional<QString> pasta_gestor(const QStringList& argumentos, Dialogos& dialogos);

class JanelaGestor : public QWidget {
  Q_OBJECT
 public:
  // `pasta` holds clientes.json and ultimo_cliente.txt (Pelvaro's own folder).
  JanelaGestor(Dialogos& dialogos, QString pasta, QWidget* pai = nullptr);

  void mostrar_detalhes();
  void procurar_cliente();
  void abrir_modal_cliente(bool editar);
  void eliminar_cliente();
  void fechar_gestor();

  const ClientRegistry& clientes() const { return clientes_; }
  QString ficheiro_clientes() const;
  QString ficheiro_ultimo_cliente() const;
  // The selected row's name, or empty.
  QString selecionado() const;

  QLineEdit* campo_pesquisa;
  QListWidget* lista;
  QLabel* linha_nome;
  QLabel* linha_base;
  QLabel* linha_origem;
  QPushButton* botao_novo;
  QPushButton* botao_editar;
  QPushButton* botao_eliminar;
  QPushButton* botao_fechar;

 protected:
  bool eventFilter(QObject* objeto, QEvent* evento) override;

 private:
  QVBoxLayout* construir_coluna_clientes();
  QVBoxLayout* construir_detalhes();
  void atualizar_lista();
  void limpar_detalhes();
  void escolher_pasta_para(QLineEdit* campo);
  void guardar_modal(DialogoCliente& dialogo, const QString& nome_original);
  // Makes the change in memory, then saves it, with any change whose save failed before, to
  // clientes.json as it is on disk; the registry in memory then holds the file's clients. False
  // when the file could not be written (said on standard error): the change waits for the next
  // save.
  bool guardar(AlteracaoClientes alteracao);
  // Selects a row as the program does (search, save), without the user-selection handler.
  void selecionar_linha(int linha, bool mostrar_na_vista);

  Dialogos& dialogos_;
  QString pasta_;
  ClientRegistry clientes_;
  std::vector<AlteracaoClientes> por_gravar_;
  bool selecao_do_programa_ = false;
};

}  // namespace corvinel
