// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Filing in local folders: the base folder's buyer folders found by NIF or made with the name
// the user gives, the year and month folders under them, renames that never replace another
// file. A name already taken where the file goes is replaced, in one step by the move or copy,
// only when its holder is the same document; otherwise the file takes the next free name.
#include <sys/types.h>

#include <QSet>
#include <functional>
#include <memory>

#include "runs/execucao_local.h"
#include "runs/leitura_antecipada.h"
#include "runs/mesmo_nome.h"
#include "runs/motor_execucao.h"

namespace corvinel {

class ArquivoLocal final : public Arquivo {
 public:
  ArquivoLocal(ContextoLocal& ctx, PerguntasExecucao& perguntas) : ctx_(ctx), perguntas_(perguntas) {}

  Lugar lugar() const override { return Lugar::local; }
  std::optional<TipoOcorrencia> verificar_inicio() override;
  std::optional<TipoOcorrencia> preparar(Acao acao) override;
  CopiaGuardada guardar_copia(const PdfEntry& entrada, const QString& pasta, int i, int total) override;
  void comecar_leitura(const std::vector<PdfEntry>& ficheiros) override;
  LeituraFicheiro documentos(int i) override;
  QString localizacao(const PdfEntry& entrada) const override { return entrada.id; }
  Passos renomear(const PdfEntry& entrada, const QString& nome_final) override;
  Passos arquivar(const PdfEntry& entrada, const FiscalFields& primeiro, const QString& nome_final,
                  Acao acao) override;
  Passos arquivar_sem_qr(const PdfEntry& entrada, Acao acao) override;
  std::optional<Ocorrencia> destino_perdido() override;
  QStringList linhas_proprias() const override;

 private:
  // The folders of a filing; each notes what it made, or why there is none, and is then absent.
  std::optional<QString> criar_pasta(const QString& caminho, Operacoes& ops);
  std::optional<QString> pasta_do_adquirente(const QString& nif, Operacoes& ops);
  std::optional<QString> pasta_do_mes(const FiscalFields& primeiro, Operacoes& ops);
  std::optional<QString> pasta_sem_qr(const QString& caminho, Operacoes& ops);
  // Puts the file under its final name (or the next free one) in the month folder.
  Passos colocar(const QString& caminho, const FiscalFields& primeiro, const QString& nome_final,
                 const QString& pasta_mes, Acao acao, Operacoes ops);
  // The name the file takes in `pasta`: `nome`, or the next free one when someone else holds it
  // with another document. `primeiro` absent: only identical bytes make the same document.
  NomeEscolhido nome_livre(const QString& caminho, const QString& pasta, const QString& nome,
                           const FiscalFields* primeiro);

  // The last step of a filing (see the .cpp), and the file of the same document it replaces.
  Passos por_no_lugar(const QString& caminho, const QString& destino, Acao acao,
                      const NomeEscolhido& escolhido, Operacoes ops);

  // Clears the temporary copies a killed run left in a folder files go into, once per folder.
  void limpar_pasta(const QString& pasta);

  ContextoLocal& ctx_;
  PerguntasExecucao& perguntas_;
  QString base_;
  std::optional<dev_t> dispositivo_base_;  // the base's file system, while mover/copiar files there
  QSet<QString> limpas_;
  int temporarios_removidos_ = 0;
  std::unique_ptr<LeituraAntecipada> leitura_;
};

}  // namespace corvinel
