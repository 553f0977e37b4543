#pragma once
// Filing in local folders: the base folder's buyer folders found by NIF or made with the name
// the user gives, the year and month folders under them, renames that never replace another
// file. A name already taken where the file goes is replaced, in one step by the move or copy,
// only when its holder is the same document; otherwise the file takes the next free name.
#include <sys/types.h>

#include <QSet>
#include <memory>

#include "runs/execucao_local.h"
#include "runs/leitura_antecipada.h"
#include "runs/mesmo_nome.h"
#include "runs/motor_execucao.h"

namespace corvinel {

class ArquivoLocal final : public Arquivo {
 public:
  explicit ArquivoLocal(ContextoLocal& ctx) : ctx_(ctx) {}

  bool verificar_inicio() override;
  void sem_acao() override;
  bool preparar(Acao acao) override;
  void guardar_no_disco(const std::vector<PdfEntry>& ficheiros) override;
  void comecar_leitura(const std::vector<PdfEntry>& ficheiros) override;
  std::optional<QList<FiscalFields>> documentos(int i) override;
  QString localizacao(const PdfEntry& entrada) const override { return entrada.id; }
  QString renomear(const PdfEntry& entrada, const QString& nome_final, RunCounters& c) override;
  std::optional<QString> arquivar(const PdfEntry& entrada, const FiscalFields& primeiro,
                                  const QString& nome_final, Acao acao, RunCounters& c) override;
  std::optional<QString> arquivar_sem_qr(const PdfEntry& entrada, Acao acao, RunCounters& c) override;
  std::optional<QString> destino_perdido() override;
  QString entregar_registo(const EstadoRegisto& registo) override;
  QStringList resumo(const RunCounters& c, const QString& caminho_csv) const override;

 private:
  // The folders of a filing; each counts its own ignored or failed outcome and is then absent.
  std::optional<QString> pasta_do_adquirente(const QString& nif, RunCounters& c);
  std::optional<QString> pasta_do_mes(const FiscalFields& primeiro, RunCounters& c);
  std::optional<QString> pasta_sem_qr(const QString& caminho, RunCounters& c);
  // Puts the file under its final name (or the next free one) in the month folder; the
  // register's location.
  QString colocar(const QString& caminho, const FiscalFields& primeiro, const QString& nome_final,
                  const QString& pasta_mes, Acao acao, RunCounters& c);
  // The name the file takes in `pasta`: `nome`, or the next free one when someone else holds it
  // with another document. `primeiro` absent: only identical bytes make the same document.
  NomeEscolhido nome_livre(const QString& caminho, const QString& pasta, const QString& nome,
                           const FiscalFields* primeiro);

  // Clears the temporary copies a killed run left in a folder files go into, once per folder.
  void limpar_pasta(const QString& pasta);

  ContextoLocal& ctx_;
  QString base_;
  std::optional<dev_t> dispositivo_base_;  // the base's file system, while mover/copiar files there
  QSet<QString> limpas_;
  int temporarios_removidos_ = 0;
  std::unique_ptr<LeituraAntecipada> leitura_;
};

}  // namespace corvinel
