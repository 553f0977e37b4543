#include "corvinel.h"

#include <QPushButton>

#include "app/janela_principal.h"
#include "common/caminhos.h"
#include "common/consola.h"
#include "common/desktop.h"
#include "common/dialogos.h"
#include "common/texto.h"
#include "drive/enderecos.h"
#include "drive/operacoes.h"
#include "runs/execucao_drive.h"
#include "runs/execucao_local.h"
#include "runs/listagem_local.h"
#include "runs/operacoes_locais.h"

namespace corvinel {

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
  connect(janela_.botao_processar(), &QPushButton::clicked, this,
          [this] { como_acao([this] { processar(); }); });
  connect(janela_.botao_cancelar(), &QPushButton::clicked, this, [this] { cancelar(); });
  connect(janela_.checklist(), &ScrollCheckList::abrir_pdf_pedido, this,
          [this](const PdfEntry& e) { como_acao([this, e] { abrir_pdf(e); }); });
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
  if (!validar_id_drive(*servico, origem)) {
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
    const QString caminho = download_pdf_temporario(*servico, entrada.id, entrada.name);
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
    ContextoLocal ctx{janela_, dialogos_, desktop_, _semqr_pasta_escolhida, leitor};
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

}  // namespace corvinel
