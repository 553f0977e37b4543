// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The client row of Corvinel's main window: the editable client box with its type-ahead, the
// client choice, the re-selection at start-up, "Gerir Clientes" and the recording of a Drive
// run's origin folder.
#include <QObject>
#include <QString>
#include <vector>

#include "clients/clientes.h"

class QComboBox;

namespace corvinel {

class Desktop;
class Dialogos;

// What the client row needs from the main window.
class JanelaClientes {
 public:
  virtual ~JanelaClientes() = default;
  virtual void definir_pasta_base(const QString& texto) = 0;
  virtual void definir_pasta_origem(const QString& texto) = 0;
  virtual QString texto_pasta_origem() const = 0;
  virtual bool lista_tem_itens() const = 0;
  virtual void limpar_lista_pdfs() = 0;
  // True while the client manager runs: the window takes no input but keeps painting.
  virtual void bloquear_entrada(bool bloquear) = 0;
};

class LinhaCliente : public QObject {
  Q_OBJECT
 public:
  // `caixa` must already be editable. `pasta_programa` holds Corvinel's executable (and so
  // the client manager and ultimo_cliente.txt); `pasta_trabalho` holds Corvinel's clientes.json.
  LinhaCliente(QComboBox& caixa, JanelaClientes& janela, ClientRegistry& clientes, Dialogos& dialogos,
               Desktop& desktop, QString pasta_programa, QString pasta_trabalho, QObject* pai = nullptr);

  // The box's choice: empties a listed checklist, then fills both folder fields from the entry.
  void selecionar_cliente();
  // At start-up: a last client that is exactly a registered name is chosen again.
  void reselecionar_no_arranque(const QString& nome);
  // Runs the client manager, reads the registry again and takes over the client chosen there.
  void gerir_clientes();
  // The client manager keeps its files in Corvinel's working folder (--pasta) instead of beside
  // itself: for an installed pair whose program folder their user cannot write.
  void definir_gestor_na_pasta_trabalho(bool sim) { gestor_na_pasta_trabalho_ = sim; }
  // Records the origin folder field in the entry of the client the box names, in memory and in
  // clientes.json as it is on disk now (another program may have saved it meanwhile); the
  // registry in memory then holds the file's clients. Throws ErroClientes when the file cannot
  // be written.
  void atualizar_origem_cliente();

  // Refills the box's list in display order; the box's text stays.
  void preencher_lista();
  QString ficheiro_clientes() const;

 protected:
  bool eventFilter(QObject* objeto, QEvent* evento) override;

 private:
  void posicionar_cliente_ao_abrir();
  void mostrar_cliente_na_caixa(const QString& nome);

  QComboBox& caixa_;
  JanelaClientes& janela_;
  ClientRegistry& clientes_;
  Dialogos& dialogos_;
  Desktop& desktop_;
  QString pasta_programa_;
  QString pasta_trabalho_;
  bool gestor_na_pasta_trabalho_ = false;
  // Origins recorded in memory whose save failed: they go with the next save.
  std::vector<AlteracaoClientes> por_gravar_;
};

}  // namespace corvinel
