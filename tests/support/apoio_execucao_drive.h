// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The Drive run as the user meets it, for the tests and the benchmark: the Drive emulator with
// a registered OAuth client, a working folder holding credentials_V5.json, the program put
// together as main() does it (window, client row, handlers), and the authorisation through a
// browser that really follows the consent redirect.
#include <QByteArray>
#include <QComboBox>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/programa.h"
#include "drive/autorizacao.h"
#include "support/apoio_drive.h"
#include "support/dialogos_roteiro.h"
#include "support/emulador_drive.h"
#include "support/fixtures_pdf.h"

namespace corvinel::teste {

// The bytes of a one-page PDF holding the fiscal QR codes of `faturas` (none: a document
// without QR); `marca` is printed on the page so that two documents never share their bytes.
QByteArray pdf_fatura(const std::vector<Fatura>& faturas, const QString& marca);

class AmbienteDrive {
 public:
  // `clientes_json`: the registry file written before start-up (empty: none).
  explicit AmbienteDrive(const QByteArray& clientes_json = {});
  ~AmbienteDrive();

  EmuladorDrive emulador;
  PastaTrabalho pasta;
  DialogosRoteiro dialogos;
  NavegadorEmulado navegador;
  std::unique_ptr<Programa> programa;
  JanelaPrincipal* janela = nullptr;
  Corvinel* corvinel = nullptr;

  void escrever_credenciais();
  // The client box's choice, as the user makes it.
  void escolher_cliente(const QString& nome);
  void definir_pastas(const std::string& base, const std::string& origem);
  // "Carregar lista de PDFs", then every entry ticked.
  void carregar_e_marcar();
  // The same, with the list put in the order the emulator holds the origin's items (the order a
  // kind Drive answers in). Drive fixes no order, and the list's order decides which file comes
  // first (the register's name, the order of its rows, which of two files of one final name
  // stays): a run is compared with another on the same list.
  void carregar_e_marcar_por_ordem(const std::string& origem);
  void escolher_acao(int posicao);
  // "Processar Selecionados".
  void processar();
  QString ultimo_info() const;
};

// The Drive tree seen by a test.
std::vector<std::string> nomes_filhos(const EmuladorDrive& e, const std::string& pai);
std::optional<ItemEmulado> filho(const EmuladorDrive& e, const std::string& pai, const std::string& nome);
// The contents of every PDF anywhere in the tree, sorted (the bin included: nothing there is lost).
std::vector<std::string> conteudos_pdf(const EmuladorDrive& e);
// Every folder that has a twin of the same name under the same parent, as "parent id/name",
// anywhere in the tree (outside the bin); empty when there is none.
std::vector<std::string> pastas_gemeas(const EmuladorDrive& e);

}  // namespace corvinel::teste
