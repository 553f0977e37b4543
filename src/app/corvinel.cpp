// SPDX-License-Identifier: AGPL-3.0-or-later
#include "corvinel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QMetaObject>
#include <QPushButton>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "app/janela_principal.h"
#include "common/caminhos.h"
#include "common/consola.h"
#include "common/desktop.h"
#include "common/dialogos.h"
#include "common/esperar.h"
#include "common/ficheiros.h"
#include "common/pasta_temp.h"
#include "common/texto.h"
#include "drive/enderecos.h"
#include "drive/operacoes.h"
#include "runs/execucao_drive.h"
#include "runs/execucao_local.h"
#include "runs/listagem_local.h"
#include "runs/operacoes_locais.h"

namespace corvinel {

namespace {

const QString kTituloDesfazer = QStringLiteral("Desfazer última execução");

// How many of the undo's not-undone steps the summary names; the rest are counted.
constexpr int kNaoDesfeitosListados = 15;

QString data_execucao(const Execucao& e) {
  return e.inicio.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// The kinds of step a journal holds as people read them, in the order the question lists them.
const std::vector<std::pair<QString, QString>>& rotulos_tipos() {
  static const std::vector<std::pair<QString, QString>> rotulos{
      {nome_tipo(TipoOperacao::movido), QStringLiteral("Ficheiros movidos")},
      {nome_tipo(TipoOperacao::renomeado), QStringLiteral("Ficheiros renomeados")},
      {nome_tipo(TipoOperacao::copiado), QStringLiteral("Cópias feitas")},
      {nome_tipo(TipoOperacao::substituido), QStringLiteral("Ficheiros substituídos")},
      {nome_tipo(TipoOperacao::pasta_criada), QStringLiteral("Pastas criadas")},
      {nome_tipo(TipoOperacao::registo_enviado), QStringLiteral("Registo enviado")},
      {nome_tipo(TipoOperacao::enviado_para_lixo), QStringLiteral("Enviados para o lixo")},
      {nome_tipo(TipoOperacao::restaurado_do_lixo), QStringLiteral("Restaurados do lixo")},
      {nome_tipo(TipoOperacao::pasta_removida), QStringLiteral("Pastas removidas")},
  };
  return rotulos;
}

QString texto_confirmacao(const DiarioLido& d) {
  const Execucao& e = d.execucao;
  QString acao = e.desfazer ? QStringLiteral("desfazer") : e.acao;
  if (e.lugar == Lugar::drive) acao += QStringLiteral(" (Google Drive)");
  QString t = QStringLiteral("Vai ser desfeita a execução de %1.\n\nAção: %2\nOrigem: %3\nBase: %4\n")
                  .arg(data_execucao(e), acao, caminho_legivel(e.origem), caminho_legivel(e.base));
  if (!d.terminado || d.interrompido) t += QStringLiteral("A execução não chegou ao fim.\n");
  const auto contagem = contagem_por_tipo(d);
  if (contagem.empty()) {
    t += QStringLiteral("\nPassos a desfazer: nenhum.\n");
  } else {
    t += QStringLiteral("\nPassos a desfazer:\n");
    auto resto = contagem;
    for (const auto& [tipo, rotulo] : rotulos_tipos()) {
      const auto it = resto.find(tipo);
      if (it == resto.end()) continue;
      t += QStringLiteral("• %1: %2\n").arg(rotulo).arg(it->second);
      resto.erase(it);
    }
    // A kind this build does not know, as the journal writes it.
    for (const auto& [tipo, n] : resto) t += QStringLiteral("• %1: %2\n").arg(tipo).arg(n);
  }
  t += QStringLiteral(
      "\nCada passo é verificado antes de ser desfeito: um ficheiro alterado depois da execução ou um "
      "nome entretanto ocupado fica como está, e nada é substituído.\n\nDesfazer esta execução?");
  return t;
}

QString texto_resumo(const ResultadoDesfazer& r) {
  const int nao = r.contar(EstadoDesfeito::nao_desfeito);
  QString t = nao == 0
                  ? QStringLiteral("Execução desfeita.\n\n")
                  : QStringLiteral("Execução desfeita em parte: alguns passos ficaram como estavam.\n\n");
  t += QStringLiteral("• Desfeitos: %1\n• Nada a fazer: %2\n• Não desfeitos: %3\n")
           .arg(r.contar(EstadoDesfeito::desfeito))
           .arg(r.contar(EstadoDesfeito::nada_a_fazer))
           .arg(nao);
  if (nao > 0) {
    t += QStringLiteral("\nNão desfeitos:\n");
    int listados = 0;
    for (const PassoDesfeito& p : r.passos) {
      if (p.estado != EstadoDesfeito::nao_desfeito) continue;
      if (listados++ == kNaoDesfeitosListados) break;
      t += QStringLiteral("• %1 (%2)\n").arg(p.descricao, p.motivo);
    }
    if (nao > kNaoDesfeitosListados) t += QStringLiteral("… e mais %1.\n").arg(nao - kNaoDesfeitosListados);
  }
  t += QStringLiteral("\nDiário deste desfazer: %1").arg(caminho_legivel(r.diario_desfazer));
  return t;
}

QString texto_em_curso(const DiarioLido& d) {
  return QStringLiteral(
             "A execução de %1 ainda está a decorrer (diário %2).\nSó pode ser desfeita depois de terminar.")
      .arg(data_execucao(d.execucao), caminho_legivel(d.caminho));
}

}  // namespace

Corvinel::Corvinel(JanelaPrincipal& janela, Dialogos& dialogos, Desktop& desktop)
    : janela_(janela), dialogos_(dialogos), desktop_(desktop) {}

void Corvinel::ligar() {
  connect(janela_.botao_carregar(), &QPushButton::clicked, this,
          [this] { como_acao([this] { carregar_lista(); }); });
  connect(janela_.botao_pasta_base(), &QPushButton::clicked, this, [this] {
    const QString texto = janela_.texto_pasta_base();
    como_acao([this, texto] { abrir_pasta_drive(texto, CampoPasta::base); });
  });
  connect(janela_.botao_pasta_origem(), &QPushButton::clicked, this, [this] {
    const QString texto = janela_.texto_pasta_origem();
    como_acao([this, texto] { abrir_pasta_drive(texto, CampoPasta::origem); });
  });
  connect(janela_.botao_processar(), &QPushButton::clicked, this, [this] {
    como_acao([this] { processar(); });
    atualizar_desfazer();
  });
  connect(janela_.botao_cancelar(), &QPushButton::clicked, this, [this] { cancelar(); });
  connect(janela_.botao_desfazer(), &QPushButton::clicked, this, [this] {
    como_acao([this] { desfazer_ultima(); });
    atualizar_desfazer();
  });
  connect(janela_.checklist(), &ScrollCheckList::abrir_pdf_pedido, this,
          [this](const PdfEntry& e) { como_acao([this, e] { abrir_pdf(e); }); });
  atualizar_desfazer();
}

void Corvinel::como_acao(const std::function<void()>& handler) {
  if (em_curso_) return;  // the controls are off; a queued click is dropped
  em_curso_ = true;
  janela_.bloquear_acoes(true);
  try {
    handler();
  } catch (const std::exception& e) {
    escrever_consola(QString::fromUtf8(e.what()), CanalConsola::erros);
  } catch (...) {
    escrever_consola(QStringLiteral("Erro desconhecido."), CanalConsola::erros);
  }
  janela_.bloquear_acoes(false);
  em_curso_ = false;
}

void Corvinel::carregar_lista() {
  const QString origem = aparar(janela_.texto_pasta_origem());
  if (origem.isEmpty()) {
    dialogos_.aviso(QStringLiteral("Aviso"), QStringLiteral("Indique o ID da pasta de origem."));
    return;
  }
  std::unique_ptr<DriveService> servico;
  try {
    servico = get_drive_service();
  } catch (const std::exception& e) {
    dialogos_.erro(QStringLiteral("Erro"),
                   QStringLiteral("Falha na autorização do Google Drive:\n") + QString::fromUtf8(e.what()));
    throw;
  }
  // Only Drive's own answer that the id is no folder of the user's means a local folder; Drive out
  // of reach says nothing about the folder, and the mode stays as it was.
  bool pasta_drive = false;
  try {
    pasta_drive = validar_id_drive(*servico, origem);
  } catch (const ErroDrive& e) {
    dialogos_.erro(QStringLiteral("Erro"),
                   QStringLiteral("Não foi possível contactar o Google Drive:\n") + e.mensagem());
    return;
  }
  if (!pasta_drive) {
    executar_outweb();
    return;
  }
  outweb = false;
  std::vector<ItemDrive> itens;
  try {
    itens = listar_pdfs_na_pasta(*servico, origem);
  } catch (const std::exception& e) {
    dialogos_.erro(QStringLiteral("Erro"), QStringLiteral("Não foi possível listar os PDFs da pasta:\n") +
                                               QString::fromUtf8(e.what()));
    throw;
  }
  if (itens.empty()) {
    dialogos_.info(QStringLiteral("Info"), QStringLiteral("Nenhum PDF encontrado nessa pasta."));
    janela_.checklist()->load_items({});
    return;
  }
  std::vector<PdfEntry> entradas;
  entradas.reserve(itens.size());
  for (const auto& it : itens)
    entradas.push_back({it.id, it.name, it.size.value_or(QString()), it.md5Checksum});
  janela_.checklist()->load_items(entradas);
  janela_.definir_estado(QStringLiteral("%1 PDF(s) listados.").arg(entradas.size()));
}

void Corvinel::executar_outweb() {
  outweb = true;
  if (e_pasta_local(aparar(janela_.texto_pasta_origem()))) {
    carregar_lista_outweb();
    return;
  }
  const auto escolhida =
      dialogos_.escolher_pasta(QStringLiteral("Selecione a pasta local de origem (com PDFs)"));
  if (!escolhida) return;
  janela_.definir_pasta_origem(*escolhida);
  carregar_lista_outweb();
}

void Corvinel::carregar_lista_outweb() {
  const QString texto = aparar(janela_.texto_pasta_origem());
  if (e_pasta_local(texto)) {
    listar_pdfs_locais(texto);
    return;
  }
  const auto escolhida =
      dialogos_.escolher_pasta(QStringLiteral("Selecione a pasta local de origem (com PDFs)"));
  if (!escolhida) return;
  janela_.definir_pasta_origem(*escolhida);
  listar_pdfs_locais(*escolhida);
}

void Corvinel::listar_pdfs_locais(const QString& pasta) {
  try {
    const std::vector<PdfEntry> entradas = listar_pdfs_da_pasta_local(pasta);
    if (entradas.empty()) {
      dialogos_.info(QStringLiteral("Info"), QStringLiteral("Ficheiros PDF não encontrados."));
      janela_.limpar_lista_pdfs();
      return;
    }
    janela_.checklist()->load_items(entradas);
    janela_.definir_estado(QStringLiteral("%1 PDF(s) listados na pasta local.").arg(entradas.size()));
  } catch (const std::exception& e) {
    dialogos_.erro(QStringLiteral("Erro"),
                   QStringLiteral("Erro ao listar PDFs locais:\n") + QString::fromUtf8(e.what()));
    janela_.checklist()->load_items({});
    janela_.definir_estado(QStringLiteral("Erro ao carregar PDFs locais."));
  }
}

void Corvinel::abrir_pasta_drive(const QString& folder_id, CampoPasta destino) {
  const QString texto = aparar(folder_id);
  std::unique_ptr<DriveService> servico = get_drive_service();
  if (!texto.isEmpty()) {
    try {
      if (validar_id_drive(*servico, texto) &&
          desktop_.abrir_url(QUrl(endereco_web_drive() + QStringLiteral("/drive/folders/") + texto)))
        return;
    } catch (const std::exception&) {
      // carry on with the local folder chooser
    }
  }
  const auto escolhida = dialogos_.escolher_pasta(QStringLiteral("Selecione a pasta local"),
                                                  e_pasta_local(texto) ? texto : QString());
  if (!escolhida) return;
  if (destino == CampoPasta::origem)
    janela_.definir_pasta_origem(*escolhida);
  else
    janela_.definir_pasta_base(*escolhida);
}

void Corvinel::abrir_pdf(const PdfEntry& entrada) {
  if (outweb) {
    abrir_pdf_local(entrada.id, desktop_);
    return;
  }
  try {
    std::unique_ptr<DriveService> servico = get_drive_service();
    // A folder of its own, so that this download never meets another one (a run's, another
    // window's); it stays for the viewer, and goes once this program has ended.
    const auto pasta = nova_pasta_descargas();
    if (!pasta) throw ErroLancado(pasta.erro());
    const QString caminho = download_pdf_temporario(*servico, entrada.id, entrada.name, *pasta);
    if (const auto erro = desktop_.abrir_ficheiro(caminho)) throw std::runtime_error(erro->toStdString());
  } catch (const std::exception& e) {
    dialogos_.erro(QStringLiteral("Erro"),
                   QStringLiteral("Não foi possível abrir o PDF:\n") + QString::fromUtf8(e.what()));
  }
}

void Corvinel::processar() {
  paragem_.limpar();
  janela_.execucao_em_curso(true);
  // "Cancelar" goes off on every way out, failures included.
  struct Desligar {
    JanelaPrincipal& j;
    ~Desligar() { j.execucao_em_curso(false); }
  } desligar{janela_};
  if (outweb) {
    ContextoLocal ctx{janela_, dialogos_, desktop_, semqr_pasta_escolhida, leitor};
    ctx.paragem = &paragem_;
    processar_outweb(ctx);
    return;
  }
  ContextoDrive ctx{janela_, dialogos_, get_drive_service, atualizar_origem_cliente, leitor};
  ctx.cache = cache;
  ctx.paragem = &paragem_;
  processar_drive(ctx);
}

void Corvinel::cancelar() {
  paragem_.pedir();
  janela_.definir_estado(
      paragem_.abandonar()
          ? QStringLiteral(
                "A cancelar: o ficheiro em curso fica intacto, se ainda não começou a ser arquivado.")
          : QStringLiteral("A cancelar: o ficheiro em curso é concluído primeiro."));
}

void Corvinel::atualizar_desfazer() {
  janela_.definir_desfazer_disponivel(!em_curso_ && diario_por_desfazer(caminho_pasta_diarios()).has_value());
}

void Corvinel::desfazer_ultima() {
  const auto diario = diario_por_desfazer(caminho_pasta_diarios());
  if (!diario) {
    dialogos_.info(kTituloDesfazer,
                   QStringLiteral("Não há nenhuma execução por desfazer nesta pasta de trabalho."));
    return;
  }
  if (diario_em_uso(diario->caminho)) {
    dialogos_.aviso(kTituloDesfazer, texto_em_curso(*diario));
    return;
  }
  if (!dialogos_.pergunta(kTituloDesfazer, texto_confirmacao(*diario))) return;

  std::unique_ptr<DriveService> servico;
  if (diario->execucao.lugar == Lugar::drive) {
    try {
      servico = get_drive_service();
    } catch (const std::exception& e) {
      dialogos_.erro(QStringLiteral("Erro"),
                     QStringLiteral("Falha na autorização do Google Drive:\n") + QString::fromUtf8(e.what()));
      return;
    }
  }
  janela_.definir_estado(QStringLiteral("A desfazer a execução de %1…").arg(data_execucao(diario->execucao)));
  janela_.definir_progresso(0);
  janela_.cursor_ocupado(true);
  const ResultadoDesfazer r = desfazer_com_progresso(diario->caminho, servico.get());
  janela_.cursor_ocupado(false);

  if (r.em_curso) {
    janela_.definir_estado(QStringLiteral("Pronto."));
    dialogos_.aviso(kTituloDesfazer, texto_em_curso(*diario));
    return;
  }
  if (r.erro) {
    janela_.definir_estado(QStringLiteral("Não foi possível desfazer a execução."));
    dialogos_.erro(kTituloDesfazer, QStringLiteral("Não foi possível desfazer a execução:\n") + *r.erro);
    return;
  }
  const int total = static_cast<int>(r.passos.size());
  janela_.definir_progresso_maximo(std::max(total, 1));
  janela_.definir_progresso(std::max(total, 1));
  const int nao = r.contar(EstadoDesfeito::nao_desfeito);
  janela_.definir_estado(
      QStringLiteral("Desfazer concluído: %1 desfeitos, %2 nada a fazer, %3 não desfeitos.")
          .arg(r.contar(EstadoDesfeito::desfeito))
          .arg(r.contar(EstadoDesfeito::nada_a_fazer))
          .arg(nao));
  if (nao == 0)
    dialogos_.info(kTituloDesfazer, texto_resumo(r));
  else
    dialogos_.aviso(kTituloDesfazer, texto_resumo(r));
}

ResultadoDesfazer Corvinel::desfazer_com_progresso(const QString& diario, DriveService* servico) {
  if (servico) {
    // The Drive handle belongs to this thread; its requests keep the window painting while they wait.
    return desfazer_execucao(diario, servico, [this](const PassoDesfeito&, int feitos, int total) {
      janela_.definir_progresso_maximo(total);
      janela_.definir_progresso(feitos);
    });
  }
  // Local steps read and move whole files: on a worker thread, each step's news posted back to
  // the window's thread (a call queued for a window already gone is dropped with it).
  JanelaPrincipal* janela = &janela_;
  ResultadoDesfazer r = em_fundo([diario, janela] {
    return desfazer_execucao(diario, nullptr, [janela](const PassoDesfeito&, int feitos, int total) {
      QMetaObject::invokeMethod(
          janela,
          [janela, feitos, total] {
            janela->definir_progresso_maximo(total);
            janela->definir_progresso(feitos);
          },
          Qt::QueuedConnection);
    });
  });
  // News of steps not yet shown lands now, before the summary, never after it.
  QCoreApplication::sendPostedEvents(janela, QEvent::MetaCall);
  return r;
}

}  // namespace corvinel
