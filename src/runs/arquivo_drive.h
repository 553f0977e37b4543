// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Filing on Drive: the buyer folder found by a name that contains the NIF (or made), the year
// and month folders found or made under it, an item of the final name replaced once the file is
// in place, files without QR into a dated folder beside the origin, the register uploaded into
// the origin folder. Every folder found or made is remembered for the rest of the run, and so is
// what each folder the run files into holds, so that Drive's late search never makes a folder
// twice nor misses a file the run has just filed.
#include <functional>
#include <map>
#include <memory>

#include "drive/memoria_drive.h"
#include "drive/pastas_lembradas.h"
#include "runs/descarga_antecipada.h"
#include "runs/execucao_drive.h"
#include "runs/mesmo_nome.h"
#include "runs/motor_execucao.h"

namespace corvinel {

class ArquivoDrive final : public Arquivo {
 public:
  explicit ArquivoDrive(ContextoDrive& ctx) : ctx_(ctx) {}

  Lugar lugar() const override { return Lugar::drive; }
  std::optional<TipoOcorrencia> verificar_inicio() override;
  std::optional<TipoOcorrencia> preparar(Acao acao) override;
  CopiaGuardada guardar_copia(const PdfEntry& entrada, const QString& pasta, int i, int total) override;
  void comecar_leitura(const std::vector<PdfEntry>& ficheiros) override;
  LeituraFicheiro documentos(int i) override;
  QString localizacao(const PdfEntry& entrada) const override;
  Passos renomear(const PdfEntry& entrada, const QString& nome_final) override;
  Passos arquivar(const PdfEntry& entrada, const FiscalFields& primeiro, const QString& nome_final,
                  Acao acao) override;
  Passos arquivar_sem_qr(const PdfEntry& entrada, Acao acao) override;
  Erro enviar_registo(const QString& caminho_csv) override;
  Erro concluir() override;

 private:
  // Every folder the run looks up or makes goes through these (each throws on failure: ErroDrive,
  // or ErroLancado when the journal refuses a new folder); the folders made are noted in `feitas_`
  // for the step in hand.
  QString pasta(const QString& nome, const QString& pai);
  QString pasta_do_adquirente(const QString& nif);
  QString pasta_sem_qr();
  QString pasta_mae_da_origem();
  QString pasta_do_mes(const FiscalFields& primeiro);

  // The items named exactly `nome` in `pasta`, remembered or asked of Drive.
  std::vector<ItemComNome> itens_na_pasta(const QString& pasta, const QString& nome);

  // What an item already holding the final name in the month folder means for the file.
  struct MesmoNome {
    bool ignorar = false;       // the month folder is the origin and the name is taken: leave it
    std::optional<QString> id;  // the item of the same document to replace once the file is in place
    QString nome;               // the name the file takes there: the final name, or the next free one
  };
  MesmoNome mesmo_nome(const PdfEntry& entrada, const FiscalFields& primeiro, const QString& nome_final,
                       const QString& pasta_mes);
  // Whether the item holds the file's document: downloaded and read only for this.
  bool mesmo_documento_drive(const ItemComNome& item, const FiscalFields& primeiro);
  // Moves or copies the file into the month folder, then replaces the item of the same name;
  // gives the file's id where it ended up. `renomeio`, when set, is the rename in place announced
  // for the same update as the move, confirmed here with it.
  QString colocar(const PdfEntry& entrada, const QString& pasta_mes, const MesmoNome& mesmo, Acao acao,
                  Operacao* renomeio, Operacoes& ops);
  // The move or copy itself; false when it failed (`o` says why).
  bool mover_ou_copiar(const PdfEntry& entrada, const QString& pasta_mes, const MesmoNome& mesmo, Acao acao,
                       Operacao& o);
  // The item of the same document put in Drive's trash before the file takes its place, and
  // brought back when that fails (see the .cpp). False when the journal refused it: `o` says why.
  bool por_de_parte(const QString& id, const QString& pasta, const QString& nome, Operacao& o);
  void repor_se_falhou(Operacao& o, bool colocado, Operacoes& ops);
  // The file's name now, as far as the run knows.
  QString nome_atual(const PdfEntry& entrada);

  DriveService& servico() { return *servico_; }

  ContextoDrive& ctx_;
  Operacoes feitas_;
  QString origem_;
  QString base_;
  std::unique_ptr<DriveService> servico_;
  std::unique_ptr<DescargaAntecipada> descargas_;
  // The run's `_drive_pasta_semqr_id`: the no-QR folder, looked up once per run.
  QString drive_pasta_semqr_id_;
  // SHA-256 of the current file's download, to tell an item of the same bytes.
  QByteArray resumo_descarga_;
  MemoriaDrive memoria_;
  PastasLembradas lembradas_;         // the folders of earlier runs, in the working folder
  std::map<QString, QString> tipos_;  // item: its type, as the folder listings gave it
};

}  // namespace corvinel
