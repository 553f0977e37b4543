// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The command line's face of a run: the window's inputs and every question answered from the
// options, the progress, the files, the failures and the summary written by `Saida` from the
// run's data (never from a box's wording). One face per run.
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <optional>
#include <vector>

#include "cli/opcoes.h"
#include "cli/saida.h"
#include "common/desktop.h"
#include "common/dialogos.h"
#include "runs/janela_execucao.h"
#include "runs/motor_execucao.h"

namespace corvinel::cli {

// The folders and files of one run.
struct Trabalho {
  QString cliente;  // empty: --origem/--base
  QString origem;
  QString base;
};

class FaceCli final : public JanelaExecucao, public PerguntasExecucao {
 public:
  FaceCli(const OpcoesArquivar& opcoes, Saida& saida, const Trabalho& trabalho,
          std::vector<PdfEntry> ficheiros, Lugar lugar);

  // JanelaExecucao
  std::vector<PdfEntry> ficheiros_selecionados() const override { return ficheiros_; }
  std::optional<Acao> get_selected_action() const override { return opcoes_.acao; }
  QString texto_pasta_base() const override { return base_; }
  QString texto_pasta_origem() const override { return trabalho_.origem; }
  QString texto_cliente() const override { return trabalho_.cliente; }
  void definir_pasta_base(const QString& texto) override { base_ = texto; }
  bool semqr_pasta() const override { return opcoes_.pasta_sem_qr.has_value(); }
  bool semqr_individual() const override { return opcoes_.sem_qr_individual.has_value(); }
  void definir_estado(const QString&) override {}
  void definir_progresso_maximo(int maximo) override;
  void definir_progresso(int valor) override;
  void cursor_ocupado(bool) override {}
  void processar_eventos() override;
  void limpar_lista_pdfs() override {}

  // PerguntasExecucao: answered from the options
  bool incluir_sem_qr_no_registo() override { return opcoes_.incluir_sem_qr; }
  std::optional<QString> pasta_base() override { return std::nullopt; }  // nobody is there to choose
  std::optional<QString> nome_pasta_adquirente(const QString& nif) override;
  std::optional<QString> pasta_sem_qr() override { return opcoes_.pasta_sem_qr; }
  std::optional<QString> pasta_sem_qr_do_ficheiro(const QString&) override {
    return opcoes_.sem_qr_individual;
  }
  std::optional<QString> pasta_guardar_pdfs() override { return opcoes_.guardar_pdfs; }
  std::optional<QString> pasta_copia_registo(Lugar) override { return opcoes_.guardar_csv; }
  // A failed local file operation: a line on standard error naming the file.
  void passo_falhado(const PdfEntry& entrada, const Operacao& o, Lugar lugar) override;
  // A problem of the run, or news: a line; a refusal is said once the run is over (linha_recusa).
  void ocorrencia(const Ocorrencia& o) override;
  // The summary as the window shows it; with --json the caller writes its own line.
  void resumo(const QString& texto, const ResultadoExecucao& r) override;

  // The run's observer: one line per file done.
  void ficheiro_tratado(const FicheiroTratado& f);
  int tratados() const { return tratados_; }  // files the run told the observer it had done

 private:
  void mostrar_progresso();
  void parar_progresso();

  const OpcoesArquivar& opcoes_;
  Saida& saida_;
  Trabalho trabalho_;
  std::vector<PdfEntry> ficheiros_;
  Lugar lugar_;
  QString base_;
  int maximo_ = 0;
  int valor_ = -1;
  int em_mao_ = 0;               // 1-based; 0: no file in hand
  qint64 ultimo_concluido_ = 0;  // ms into the run when the last file was done
  QElapsedTimer relogio_;
  QTimer tique_;  // the progress line's clock moves during a long file
  int tratados_ = 0;
};

// A desktop with nobody at it: no file is opened, no browser started, no program run.
class DesktopAusente final : public Desktop {
 public:
  std::optional<QString> abrir_ficheiro(const QString&) override { return std::nullopt; }
  bool abrir_url(const QUrl&) override { return false; }
  Processo executar(const QString&, const QStringList&, const QString&) override { return {}; }
};

// Dialogs with nobody to see them: a run started here asks and tells through FaceCli.
class DialogosAusentes final : public Dialogos {
 public:
  void info(const QString&, const QString&) override {}
  void aviso(const QString&, const QString&) override {}
  void erro(const QString&, const QString&) override {}
  bool pergunta(const QString&, const QString&) override { return false; }
  std::optional<QString> escolher_pasta(const QString&, const QString& = {}) override { return std::nullopt; }
  std::optional<QString> pedir_texto(const QString&, const QString&) override { return std::nullopt; }
};

// The outcome's word in the JSON lines.
QString texto_desfecho(Desfecho d);

// A failed step as one line: what failed, where from and to, and why.
QString texto_falha(Lugar lugar, const Operacao& o);
// Why a file failed or could not be read, its failed steps joined; empty when neither.
QString erro_do_ficheiro(Lugar lugar, const FicheiroTratado& f);
// A problem or a refusal of the run as one line; empty for news that says nothing here.
QString texto_ocorrencia(const Ocorrencia& o);
// Why the run was refused, from its result; empty when it was not.
QString linha_recusa(const ResultadoExecucao& r);

}  // namespace corvinel::cli
