// SPDX-License-Identifier: AGPL-3.0-or-later
#include "runs/perguntas_dialogos.h"

#include <QFileInfo>

#include "common/caminhos.h"
#include "common/dialogos.h"
#include "runs/operacoes_locais.h"
#include "runs/textos_lugar.h"
#include "runs/trinco_origem.h"

namespace corvinel {

namespace {

enum class Caixa { info, aviso, erro };

void mostrar(Dialogos& d, Caixa tipo, const QString& titulo, const QString& texto) {
  switch (tipo) {
    case Caixa::info: d.info(titulo, texto); break;
    case Caixa::aviso: d.aviso(titulo, texto); break;
    case Caixa::erro: d.erro(titulo, texto); break;
  }
}

QString causa(const Erro& e) { return e.value_or(QString()); }

QString origem_de(const Operacao& o) { return juntar_caminho(o.pasta_de, o.nome_de); }
QString destino_de(const Operacao& o) { return juntar_caminho(o.pasta_para, o.nome_para); }

QString paragrafos_locais(const Operacao& o) {
  return QStringLiteral("\n\nOrigem:\n") + origem_de(o) + QStringLiteral("\n\nDestino:\n") + destino_de(o) +
         QStringLiteral("\n\nErro:\n") + causa(o.erro);
}

// The boxes a run's refusals and problems get that are the same in both places.
bool caixa_comum(Dialogos& d, const Ocorrencia& o) {
  switch (o.tipo) {
    case TipoOcorrencia::sem_acao:
      d.erro(QStringLiteral("Erro"), QStringLiteral("Nenhuma ação selecionada."));
      break;
    case TipoOcorrencia::sem_origem:
      d.aviso(QStringLiteral("Aviso"), QStringLiteral("Indique o ID da pasta de origem."));
      break;
    case TipoOcorrencia::sem_base:
      d.aviso(QStringLiteral("Aviso"), QStringLiteral("Indique o ID da pasta base."));
      break;
    case TipoOcorrencia::origem_ocupada:
      d.aviso(QStringLiteral("Aviso"), texto_origem_ocupada(o.caminho, o.processo));
      break;
    case TipoOcorrencia::trinco_falhou: d.aviso(QStringLiteral("Aviso"), causa(o.erro)); break;
    case TipoOcorrencia::diario_nao_criado:
      d.erro(QStringLiteral("Erro"),
             QStringLiteral("Não foi possível criar o diário da execução:\n") + causa(o.erro));
      break;
    case TipoOcorrencia::destino_perdido:
      d.erro(QStringLiteral("Erro"),
             QStringLiteral("A pasta base deixou de estar acessível:\n%1\n\nErro:\n%2\n\n"
                            "A execução parou. Os ficheiros ainda não tratados ficaram na origem.")
                 .arg(caminho_legivel(o.caminho), causa(o.erro)));
      break;
    case TipoOcorrencia::guardar_falhou:
      d.erro(QStringLiteral("Erro"), QStringLiteral("Falha ao guardar PDFs:\n") + causa(o.erro));
      break;
    case TipoOcorrencia::registo_nao_enviado:
      d.aviso(QStringLiteral("Aviso"), QStringLiteral("Falha ao enviar CSV: ") + causa(o.erro));
      break;
    case TipoOcorrencia::clientes_nao_gravados:
      d.aviso(QStringLiteral("Aviso"),
              QStringLiteral("Não foi possível gravar clientes.json:\n") + causa(o.erro));
      break;
    default: return false;
  }
  return true;
}

// The boxes whose texts differ between local folders and Drive (textos_lugar.h).
void caixa_do_lugar(Dialogos& d, const Ocorrencia& o) {
  const TextosLugar& t = textos_do_lugar(o.lugar);
  switch (o.tipo) {
    case TipoOcorrencia::sem_ficheiros:
      mostrar(d, Caixa::aviso, t.titulo_sem_ficheiros, t.sem_ficheiros);
      break;
    case TipoOcorrencia::registo_nao_escrito:
      mostrar(d, t.falha_registo_e_erro ? Caixa::erro : Caixa::aviso, t.titulo_falha_registo,
              t.falha_registo + causa(o.erro));
      break;
    case TipoOcorrencia::copia_registo_falhou:
      mostrar(d, t.falha_copia_e_erro ? Caixa::erro : Caixa::aviso, t.titulo_falha_copia,
              t.falha_copia + causa(o.erro));
      break;
    case TipoOcorrencia::registo_copiado:
      if (t.copia_feita) d.info(QStringLiteral("CSV Guardado"), t.copia_feita->arg(o.caminho));
      break;
    case TipoOcorrencia::guardar_cancelado:
      if (t.guardar_cancelado) d.info(QStringLiteral("Cancelado"), *t.guardar_cancelado);
      break;
    default: break;  // base_cancelada: the status line says it
  }
}

}  // namespace

bool PerguntasDialogos::incluir_sem_qr_no_registo() {
  return dialogos_.pergunta(QStringLiteral("CSV"),
                            QStringLiteral("Pretende incluir ficheiros sem QRcod no CSV?\n\n"
                                           "(Os ficheiros serão registados com NIF Adquirente = \"SEMQR\")"));
}

std::optional<QString> PerguntasDialogos::pasta_base() {
  return dialogos_.escolher_pasta(QStringLiteral("Selecione a pasta base"));
}

// A name that reduces to nothing leaves the file out, as a cancelled prompt does.
std::optional<QString> PerguntasDialogos::nome_pasta_adquirente(const QString& nif) {
  auto nome = pedir_nome_para_nif(nif, dialogos_);
  if (nome && nome->isEmpty()) return std::nullopt;
  return nome;
}

std::optional<QString> PerguntasDialogos::pasta_sem_qr() {
  return dialogos_.escolher_pasta(QStringLiteral("Selecione a pasta para documentos SEM QRcod"));
}

std::optional<QString> PerguntasDialogos::pasta_sem_qr_do_ficheiro(const QString& caminho) {
  if (desktop_) abrir_pdf_local(caminho, *desktop_);
  return dialogos_.escolher_pasta(QStringLiteral("Selecione a pasta para:\n") +
                                  QFileInfo(caminho).fileName());
}

std::optional<QString> PerguntasDialogos::pasta_guardar_pdfs() {
  return dialogos_.escolher_pasta(QStringLiteral("Selecione a pasta onde guardar os PDFs"));
}

// Locally the chooser itself is the question; on Drive the register is already in the origin
// folder, so a copy is offered first.
std::optional<QString> PerguntasDialogos::pasta_copia_registo(Lugar lugar) {
  if (lugar == Lugar::local)
    return dialogos_.escolher_pasta(QStringLiteral("Selecione a pasta onde deseja guardar o ficheiro CSV"));
  if (!dialogos_.pergunta(QStringLiteral("Guardar CSV"),
                          QStringLiteral("Deseja também guardar o ficheiro CSV noutra pasta local?")))
    return std::nullopt;
  return dialogos_.escolher_pasta(QStringLiteral("Selecione a pasta para guardar o CSV"));
}

void PerguntasDialogos::passo_falhado(const PdfEntry&, const Operacao& o, Lugar lugar) {
  if (!falha_de_operacao_local(lugar, o)) return;
  switch (o.tentado) {
    case TipoOperacao::pasta_criada:
      dialogos_.erro(QStringLiteral("OUTWEB - Erro pasta"),
                     QStringLiteral("Não foi possível criar a pasta local:\n") + destino_de(o) +
                         QStringLiteral("\n\nErro:\n") + causa(o.erro));
      break;
    case TipoOperacao::renomeado:
      dialogos_.erro(QStringLiteral("Erro OUTWEB - Renomear"),
                     QStringLiteral("Não foi possível renomear o ficheiro.") + paragrafos_locais(o));
      break;
    case TipoOperacao::movido:
      dialogos_.erro(QStringLiteral("Erro OUTWEB - Mover"),
                     QStringLiteral("Erro ao mover ficheiro:") + paragrafos_locais(o));
      break;
    case TipoOperacao::copiado:
      dialogos_.erro(QStringLiteral("Erro OUTWEB - Copiar"),
                     QStringLiteral("Erro ao copiar ficheiro:") + paragrafos_locais(o));
      break;
    default: break;
  }
}

void PerguntasDialogos::ocorrencia(const Ocorrencia& o) {
  if (!caixa_comum(dialogos_, o)) caixa_do_lugar(dialogos_, o);
}

void PerguntasDialogos::resumo(const QString& texto, const ResultadoExecucao& r) {
  const bool guardar = r.acao == Acao::guardar_local;
  dialogos_.info(guardar ? QStringLiteral("Concluído") : QStringLiteral("Resumo"), texto);
}

}  // namespace corvinel
