// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Corvinel's program-wide state and the handlers of the main window's buttons: loading the
// list from Drive or a local folder, the folder buttons, "Abrir PDF" and "Processar
// Selecionados".
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "common/pdf_entry.h"
#include "diario/desfazer.h"
#include "drive/drive_service.h"
#include "qr/cache_leituras.h"
#include "runs/leitura_antecipada.h"
#include "runs/pedido_paragem.h"

namespace corvinel {

class Dialogos;
class Desktop;
class JanelaPrincipal;

// The field of the window a folder chosen with its button goes to.
enum class CampoPasta { origem, base };

class Corvinel : public QObject {
  Q_OBJECT
 public:
  Corvinel(JanelaPrincipal& janela, Dialogos& dialogos, Desktop& desktop);

  // How an action obtains its authorised Drive handle (the interactive authorisation may run).
  std::function<std::unique_ptr<DriveService>()> get_drive_service;
  // Records a Drive run's origin folder in the current client's entry (set with the client row).
  std::function<void()> atualizar_origem_cliente;
  // Reads a PDF's fiscal records.
  LeituraAntecipada::Leitor leitor;
  // What earlier runs read (none: every file is read and downloaded anew).
  std::shared_ptr<const CacheLeituras> cache{};

  // Connects the window's buttons and the checklist's "Abrir PDF" to the handlers below.
  void ligar();

  // Handlers.
  void carregar_lista();
  void executar_outweb();
  void carregar_lista_outweb();
  void listar_pdfs_locais(const QString& pasta);
  void abrir_pasta_drive(const QString& folder_id, CampoPasta destino = CampoPasta::origem);
  void abrir_pdf(const PdfEntry& entrada);
  void processar();
  // "Cancelar" or Esc during a run: the first press stops after the file in hand, the second
  // abandons that file too.
  void cancelar();
  // "Desfazer última execução": shows what the newest run of this working folder not yet undone
  // did, and on yes undoes it (diario/desfazer.h), then sums up.
  void desfazer_ultima();
  // Turns "Desfazer última execução" on when there is a run to undo; at start and after each
  // action.
  void atualizar_desfazer();

  // The list holds local files.
  bool outweb = false;
  // The no-QR folder chosen in a local run, kept for the program's life.
  std::optional<QString> semqr_pasta_escolhida;

 private:
  // Runs a handler with the controls that could start another action switched off, and
  // reports on standard error a failure the handler did not handle.
  void como_acao(const std::function<void()>& handler);

  ResultadoDesfazer desfazer_com_progresso(const QString& diario, DriveService* servico);

  JanelaPrincipal& janela_;
  Dialogos& dialogos_;
  Desktop& desktop_;
  bool em_curso_ = false;
  PedidoParagem paragem_;
};

}  // namespace corvinel
