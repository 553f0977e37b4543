// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The command line's face of a run: the window's inputs and every question answered from the
// options, the progress and the summary written by `Saida`. One face per run.
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QTimer>
#include <mutex>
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

// Why files could not be read, by the path the reader was given. The run files such a file as
// one without codes; its JSON line says why. Written from the reading threads.
class LeiturasFalhadas {
 public:
  void anotar(const QString& caminho, const QString& motivo);
  // By the path, or by the file's name alone (a Drive file is read from its download).
  std::optional<QString> motivo(const QString& caminho) const;
  std::optional<QString> motivo_pelo_nome(const QString& nome) const;

 private:
  mutable std::mutex m_;
  QHash<QString, QString> por_caminho_;
  QHash<QString, QString> por_nome_;
};

class FaceCli final : public JanelaExecucao, public Dialogos, public PerguntasExecucao {
 public:
  FaceCli(const OpcoesArquivar& opcoes, Saida& saida, const Trabalho& trabalho,
          std::vector<PdfEntry> ficheiros, bool drive, const LeiturasFalhadas& leituras);

  // JanelaExecucao
  std::vector<PdfEntry> ficheiros_selecionados() const override { return ficheiros_; }
  std::optional<Acao> get_selected_action() const override { return opcoes_.acao; }
  QString texto_pasta_base() const override { return base_; }
  QString texto_pasta_origem() const override { return trabalho_.origem; }
  QString texto_cliente() const override { return trabalho_.cliente; }
  void definir_pasta_base(const QString& texto) override { base_ = texto; }
  bool semqr_pasta() const override { return opcoes_.pasta_sem_qr.has_value(); }
  bool semqr_individual() const override { return opcoes_.sem_qr_individual.has_value(); }
  void definir_estado(const QString& texto) override;
  void definir_progresso_maximo(int maximo) override;
  void definir_progresso(int valor) override;
  void cursor_ocupado(bool) override {}
  void processar_eventos() override;
  void limpar_lista_pdfs() override {}

  // Dialogos
  void info(const QString& titulo, const QString& texto) override;
  void aviso(const QString& titulo, const QString& texto) override;
  void erro(const QString& titulo, const QString& texto) override;
  // The run asks its questions by intent (below); any other box that asks has nobody to answer it.
  bool pergunta(const QString&, const QString&) override { return false; }
  std::optional<QString> escolher_pasta(const QString&, const QString& = {}) override { return std::nullopt; }
  std::optional<QString> pedir_texto(const QString&, const QString&) override { return std::nullopt; }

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
  void ficheiro_guardado(int indice, int total, const PdfEntry& entrada, const QString& destino) override;
  void resumo(const QString& texto) override;

  // The run's observer: one line per file done.
  void ficheiro_tratado(const FicheiroTratado& f);

  // What the run showed.
  bool mostrou_erro() const { return erros_ > 0; }
  bool mostrou_aviso() const { return avisos_ > 0; }
  int guardados() const { return guardados_; }
  int tratados() const { return tratados_; }  // files the run told the observer it had done
  const QString& ultimo_estado() const { return estado_; }

 private:
  void mostrar_progresso();
  void parar_progresso();
  // A box's title and text as one line, naming the file in hand.
  QString linha_da_caixa(const QString& titulo, const QString& texto) const;
  // The name the download of a Drive file has.
  static QString nome_descarga(const PdfEntry& e);

  const OpcoesArquivar& opcoes_;
  Saida& saida_;
  Trabalho trabalho_;
  std::vector<PdfEntry> ficheiros_;
  bool drive_;
  QString base_;
  QString estado_;
  const LeiturasFalhadas& leituras_;
  int maximo_ = 0;
  int valor_ = -1;
  int em_mao_ = 0;                 // 1-based; 0: no file in hand
  qint64 ultimo_concluido_ = 0;    // ms into the run when the last file was done
  QStringList erros_do_ficheiro_;  // the boxes shown for the file in hand
  QElapsedTimer relogio_;
  QTimer tique_;  // the progress line's clock moves during a long file
  int erros_ = 0;
  int avisos_ = 0;
  int guardados_ = 0;
  int tratados_ = 0;
};

// A desktop with nobody at it: no file is opened, no browser started, no program run.
class DesktopAusente final : public Desktop {
 public:
  std::optional<QString> abrir_ficheiro(const QString&) override { return std::nullopt; }
  bool abrir_url(const QUrl&) override { return false; }
  Processo executar(const QString&, const QStringList&, const QString&) override { return {}; }
};

// The outcome's word in the JSON lines.
QString texto_desfecho(Desfecho d);

}  // namespace corvinel::cli
