// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/face.h"

#include <QCoreApplication>
#include <algorithm>

#include "common/caminhos.h"
#include "qr/documentos_json.h"
#include "runs/operacoes_locais.h"
#include "runs/textos_lugar.h"

namespace corvinel::cli {

namespace {

// Puts a run's events and failures into words and writes them through Saida, as text or JSON
// lines. The free functions build the sentences from the run's data, and FaceCli calls them when
// the run reports a failed step, an occurrence or a finished file. Progress is kept as a count of
// files done plus the file in hand, and a one-second timer redraws the line between the run's own
// updates. Refusals are held back by FaceCli::ocorrencia and worded through linha_recusa from the
// final result.
QString palavra_desfecho(Desfecho d) {
  switch (d) {
    case Desfecho::movido: return QStringLiteral("movido");
    case Desfecho::copiado: return QStringLiteral("copiado");
    case Desfecho::renomeado: return QStringLiteral("renomeado");
    case Desfecho::sem_alteracao: return QStringLiteral("sem alteração");
    case Desfecho::ignorado: return QStringLiteral("ignorado");
    case Desfecho::falhou: return QStringLiteral("falhou");
    case Desfecho::guardado: return QStringLiteral("guardado");
  }
  return {};
}

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

QString causa(const Erro& e) { return e.value_or(QString()); }

// "<what failed> de "<from>" para "<to>": <cause>".
QString de_para(const QString& o_que, const Operacao& o) {
  // All four texts go in with one call, so a "%1" in a file name is not taken for a place marker.
  return QStringLiteral("%1 de \"%2\" para \"%3\": %4")
      .arg(o_que, juntar_caminho(o.pasta_de, o.nome_de), juntar_caminho(o.pasta_para, o.nome_para),
           causa(o.erro));
}

}  // namespace

// Differs from palavra_desfecho only in "sem_alteracao", which has no space or accent here because
// scripts compare it.
QString texto_desfecho(Desfecho d) {
  switch (d) {
    case Desfecho::movido: return QStringLiteral("movido");
    case Desfecho::copiado: return QStringLiteral("copiado");
    case Desfecho::renomeado: return QStringLiteral("renomeado");
    case Desfecho::sem_alteracao: return QStringLiteral("sem_alteracao");
    case Desfecho::ignorado: return QStringLiteral("ignorado");
    case Desfecho::falhou: return QStringLiteral("falhou");
    case Desfecho::guardado: return QStringLiteral("guardado");
  }
  return {};
}

// `o.tipo` says that the step failed; `o.tentado` says what it was trying to do, and that picks
// the sentence. Failures that are not of a local file operation are given by their cause alone.
QString texto_falha(Lugar lugar, const Operacao& o) {
  if (!falha_de_operacao_local(lugar, o)) return causa(o.erro);
  switch (o.tentado) {
    case TipoOperacao::pasta_criada:
      return QStringLiteral("Não foi possível criar a pasta local: %1: %2")
          .arg(juntar_caminho(o.pasta_para, o.nome_para), causa(o.erro));
    case TipoOperacao::renomeado: return de_para(QStringLiteral("Não foi possível renomear o ficheiro"), o);
    case TipoOperacao::movido: return de_para(QStringLiteral("Erro ao mover ficheiro"), o);
    case TipoOperacao::copiado: return de_para(QStringLiteral("Erro ao copiar ficheiro"), o);
    default: return causa(o.erro);
  }
}

QString erro_do_ficheiro(Lugar lugar, const FicheiroTratado& f) {
  QStringList porque;
  if (f.ilegivel) porque << QStringLiteral("não foi possível ler o PDF: ") + *f.ilegivel;
  // Each failed step adds its own sentence, and one without text is dropped so that the joined
  // line has no empty piece between two "; ".
  for (const Operacao& o : f.operacoes)
    if (o.tipo == TipoOperacao::falhou)
      if (const QString t = texto_falha(lugar, o); !t.isEmpty()) porque << t;
  // A file marked as failed always gets some reason, even when neither the reading nor a step left
  // one. The JSON line depends on this, as it omits "error" when the text is empty.
  if (porque.isEmpty() && f.desfecho == Desfecho::falhou)
    porque << QStringLiteral("não foi possível tratar o ficheiro");
  return porque.join(QStringLiteral("; "));
}

QString texto_ocorrencia(const Ocorrencia& o) {
  const TextosLugar& t = textos_do_lugar(o.lugar);
  switch (o.tipo) {
    case TipoOcorrencia::sem_ficheiros: return t.sem_ficheiros;
    case TipoOcorrencia::sem_acao: return QStringLiteral("Nenhuma ação selecionada");
    case TipoOcorrencia::sem_origem: return QStringLiteral("Indique o ID da pasta de origem");
    case TipoOcorrencia::sem_base: return QStringLiteral("Indique o ID da pasta base");
    case TipoOcorrencia::base_cancelada:
      return QStringLiteral("Processamento cancelado: pasta base inválida.");
    case TipoOcorrencia::origem_ocupada:
      return QStringLiteral(
                 "A pasta de origem \"%1\" já está a ser processada por outra execução (processo %2). "
                 "Aguarde que essa execução termine e tente de novo")
          .arg(o.caminho)
          .arg(o.processo);
    case TipoOcorrencia::trinco_falhou: return causa(o.erro);
    case TipoOcorrencia::diario_nao_criado:
      return QStringLiteral("Não foi possível criar o diário da execução: ") + causa(o.erro);
    case TipoOcorrencia::guardar_cancelado: return QStringLiteral("Operação cancelada.");
    case TipoOcorrencia::destino_perdido:
      return QStringLiteral(
                 "A pasta base deixou de estar acessível: %1: %2 (A execução parou. Os ficheiros ainda não "
                 "tratados ficaram na origem.)")
          .arg(caminho_legivel(o.caminho), causa(o.erro));
    case TipoOcorrencia::guardar_falhou: return QStringLiteral("Falha ao guardar PDFs: ") + causa(o.erro);
    case TipoOcorrencia::registo_nao_escrito:
      // The parentheses matter: "+" binds tighter than "?:", so without them the cause would be
      // added only to the second wording.
      return (o.lugar == Lugar::local ? QStringLiteral("Não foi possível escrever o registo CSV: ")
                                      : QStringLiteral("Falha ao criar CSV: ")) +
             causa(o.erro);
    case TipoOcorrencia::registo_nao_enviado: return QStringLiteral("Falha ao enviar CSV: ") + causa(o.erro);
    case TipoOcorrencia::copia_registo_falhou:
      return (o.lugar == Lugar::local ? QStringLiteral("Não foi possível guardar o CSV: ")
                                      : QStringLiteral("Falha ao copiar CSV: ")) +
             causa(o.erro);
    case TipoOcorrencia::clientes_nao_gravados:
      return QStringLiteral("Não foi possível gravar clientes.json: ") + causa(o.erro);
    // A place with no wording for a copied log gives an empty text, and FaceCli::ocorrencia then
    // prints nothing.
    case TipoOcorrencia::registo_copiado: return t.copia_feita ? t.copia_feita->arg(o.caminho) : QString();
  }
  return {};
}

// Only the first refusal in the list is told.
QString linha_recusa(const ResultadoExecucao& r) {
  for (const Ocorrencia& o : r.ocorrencias)
    if (e_recusa(o.tipo)) return texto_ocorrencia(o);
  return {};
}

// The options and the output are held by reference and must outlive the face; the work is copied.
// `base_` is a separate copy because the run may replace the base folder through
// definir_pasta_base, while `trabalho_` keeps the one given.
FaceCli::FaceCli(const OpcoesArquivar& opcoes, Saida& saida, const Trabalho& trabalho,
                 std::vector<PdfEntry> ficheiros, Lugar lugar)
    : opcoes_(opcoes), saida_(saida), trabalho_(trabalho), ficheiros_(std::move(ficheiros)), lugar_(lugar),
      base_(trabalho.base) {
  // The timer fires only while events are handled, so during a run it depends on the calls to
  // processar_eventos.
  tique_.setInterval(1000);
  QObject::connect(&tique_, &QTimer::timeout, [this] { mostrar_progresso(); });
}

void FaceCli::definir_progresso_maximo(int maximo) {
  maximo_ = maximo;
  // -1 stands for nothing reported yet. The first definir_progresso(0) must then count as the
  // start of file 1 and not as the bar going back after the run, which needs an earlier value
  // above 0.
  valor_ = -1;
  em_mao_ = 0;
  ultimo_concluido_ = 0;
  relogio_.start();
}

// `valor` is the number of files done, so the file in hand is the next one. With a maximum of 3, 0
// puts file 1 in hand, 1 notes the time and moves to file 2, and 3 stops the progress line.
void FaceCli::definir_progresso(int valor) {
  if (valor == 0 && valor_ > 0) {  // the bar goes back to the start once the run is over
    valor_ = 0;
    parar_progresso();
    return;
  }
  // Only a rise marks a file as finished; the same value reported again must not move the time
  // that the mean is worked out from.
  if (valor > valor_ && valor > 0 && relogio_.isValid()) ultimo_concluido_ = relogio_.elapsed();
  valor_ = valor;
  if (valor < maximo_) {
    em_mao_ = valor + 1;
    mostrar_progresso();
    if (saida_.com_progresso() && !tique_.isActive()) tique_.start();
  } else {
    parar_progresso();
  }
}

void FaceCli::parar_progresso() {
  // With no file in hand mostrar_progresso returns at once, so nothing draws the line again after
  // it is cleared.
  em_mao_ = 0;
  tique_.stop();
  saida_.limpar_progresso();
}

// "[i/n] name · elapsed · time left". The time left is the mean time of the files done for each
// file not done, less what the file in hand has taken (never below the files after it).
void FaceCli::mostrar_progresso() {
  // `em_mao_` follows the run's count and is used as an index into `ficheiros_`, so it is checked
  // against the list itself and not against `maximo_`.
  if (!saida_.com_progresso() || em_mao_ < 1 || em_mao_ > static_cast<int>(ficheiros_.size())) return;
  const qint64 decorrido = relogio_.isValid() ? relogio_.elapsed() : 0;
  const int feitos = em_mao_ - 1;
  QString texto = QStringLiteral("[%1/%2] %3 · %4 decorridos")
                      .arg(em_mao_)
                      .arg(maximo_)
                      .arg(ficheiros_[static_cast<size_t>(em_mao_ - 1)].name, duracao_texto(decorrido));
  // Before the first file is done there is no mean, and dividing by `feitos` would divide by zero.
  if (feitos > 0) {
    const qint64 media = ultimo_concluido_ / feitos;
    const qint64 no_atual = decorrido - ultimo_concluido_;
    // With 4 files, 2 of them done at 20 s, the mean is 10 s. At 26 s the file in hand has taken 6
    // s: 2 × 10 − 6 = 14 s left. At 35 s the same sum gives 5 s, so the lower bound of 10 s for
    // the last file is shown.
    const qint64 restante = std::max(media * (maximo_ - feitos) - no_atual, media * (maximo_ - feitos - 1));
    texto += QStringLiteral(" · ~%1 restantes").arg(duracao_texto(restante));
  }
  saida_.progresso(texto);
}

void FaceCli::processar_eventos() { QCoreApplication::processEvents(); }

// The summary goes out as the window shows it; with --json the caller writes its own line.
void FaceCli::resumo(const QString& texto, const ResultadoExecucao&) {
  if (!saida_.json() && !opcoes_.vigiar) saida_.linha(texto);  // a watcher says each batch in one line
}

// A name given for the NIF names its folder; without one the folder gets the NIF alone, as
// nobody is there to type it. A name that reduces to nothing leaves the file out, as in the window.
std::optional<QString> FaceCli::nome_pasta_adquirente(const QString& nif) {
  const auto it = opcoes_.nomes_adquirente.constFind(nif);
  if (it == opcoes_.nomes_adquirente.constEnd()) return QString();
  QString nome = normalizar_nome_para_nif(*it);
  if (nome.isEmpty()) return std::nullopt;
  return nome;
}

// The wording is the one erro_do_ficheiro uses, so with --json a failed local step appears both
// here and in the file's "error".
void FaceCli::passo_falhado(const PdfEntry& entrada, const Operacao& o, Lugar lugar) {
  if (falha_de_operacao_local(lugar, o))
    saida_.erro(entrada.name + QStringLiteral(": ") + texto_falha(lugar, o));
}

void FaceCli::ocorrencia(const Ocorrencia& o) {
  if (e_recusa(o.tipo)) return;  // said once, with the run's end
  const QString texto = texto_ocorrencia(o);
  if (texto.isEmpty()) return;
  // A copied log is good news and goes out as a normal line; the others are errors, headed by the
  // file's name when there is one.
  if (o.tipo == TipoOcorrencia::registo_copiado)
    saida_.linha(texto);
  else
    saida_.erro(o.ficheiro.isEmpty() ? texto : o.ficheiro + QStringLiteral(": ") + texto);
}

void FaceCli::ficheiro_tratado(const FicheiroTratado& f) {
  // Counted before the output's form is chosen, so that tratados() is right for text and JSON
  // alike.
  ++tratados_;
  const QString erro = erro_do_ficheiro(lugar_, f);
  if (saida_.json()) {
    nlohmann::ordered_json j;
    j["file"] = utf8(f.entrada.name);
    j["outcome"] = utf8(texto_desfecho(f.desfecho));
    j["location"] = utf8(f.localizacao);
    j["records"] = documentos_json(f.documentos);
    if (!erro.isEmpty()) j["error"] = utf8(erro);
    saida_.json_linha(j);
    return;
  }
  saida_.linha(QStringLiteral("[%1/%2] %3: %4 → %5")
                   .arg(f.indice)
                   .arg(f.total)
                   .arg(f.entrada.name, palavra_desfecho(f.desfecho), f.localizacao));
  // In plain text only the unreadable PDF is explained here, since failed local steps have their
  // own line from passo_falhado.
  if (f.ilegivel)
    saida_.erro(QStringLiteral("%1: não foi possível ler o PDF: %2").arg(f.entrada.name, *f.ilegivel));
}

}  // namespace corvinel::cli
