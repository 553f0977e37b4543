#include "runs/arquivo_drive.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <map>

#include "common/configuracao.h"
#include "common/dialogos.h"
#include "common/esperar.h"
#include "common/ficheiros.h"
#include "common/sanitize.h"
#include "common/texto.h"
#include "drive/operacoes.h"
#include "runs/pedido_paragem.h"

namespace corvinel {

namespace {

const QString DESCONHECIDO = QStringLiteral("desconhecido");

}  // namespace

bool ArquivoDrive::verificar_inicio() {
  origem_ = aparar(ctx_.janela.texto_pasta_origem());
  base_ = aparar(ctx_.janela.texto_pasta_base());
  if (!origem_.isEmpty()) return true;
  ctx_.dialogos.aviso(QStringLiteral("Aviso"), QStringLiteral("Indique o ID da pasta de origem."));
  return false;
}

bool ArquivoDrive::preparar(Acao acao) {
  if ((acao == Acao::mover || acao == Acao::copiar) && base_.isEmpty()) {
    ctx_.dialogos.aviso(QStringLiteral("Aviso"), QStringLiteral("Indique o ID da pasta base."));
    return false;
  }
  // The settings are saved at the start of every Drive run; a failure here is not reported.
  (void)escrever_configuracao(FICHEIRO_CONFIGURACAO, {base_, origem_, aparar(ctx_.janela.texto_cliente())});
  servico_ = ctx_.obter_servico();
  if (!ctx_.janela.ficheiros_selecionados().empty()) return true;
  ctx_.dialogos.aviso(QStringLiteral("Aviso"), QStringLiteral("Selecione pelo menos um PDF."));
  return false;
}

// Each ticked file downloaded and copied into a chosen folder; the first failure ends it.
void ArquivoDrive::guardar_no_disco(const std::vector<PdfEntry>& ficheiros) {
  auto& janela = ctx_.janela;
  const auto pasta_escolhida =
      ctx_.dialogos.escolher_pasta(QStringLiteral("Selecione a pasta onde guardar os PDFs"));
  if (!pasta_escolhida) {
    ctx_.dialogos.info(QStringLiteral("Cancelado"), QStringLiteral("Operação cancelada."));
    return;
  }
  const int total = static_cast<int>(ficheiros.size());
  janela.definir_progresso_maximo(total);
  janela.definir_progresso(0);
  int guardados = 0;
  try {
    for (int i = 1; i <= total; ++i) {
      if (ctx_.paragem && ctx_.paragem->parar()) break;  // what was saved stays
      const PdfEntry& e = ficheiros[static_cast<size_t>(i - 1)];
      janela.definir_estado(QStringLiteral("A descarregar %1/%2: %3").arg(i).arg(total).arg(e.name));
      janela.processar_eventos();
      const QString descarga = download_pdf_temporario(servico(), e.id, e.name);
      const QString destino = juntar_caminho(*pasta_escolhida, QFileInfo(descarga).fileName());
      const Erro erro = em_fundo([&] { return copiar_ficheiro(descarga, destino); });
      QFile::remove(descarga);
      if (erro) throw std::runtime_error(erro->toStdString());
      janela.definir_progresso(i);
      janela.processar_eventos();
      guardados = i;
    }
  } catch (const std::exception& ex) {
    ctx_.dialogos.erro(QStringLiteral("Erro"),
                       QStringLiteral("Falha ao guardar PDFs:\n") + QString::fromUtf8(ex.what()));
    return;
  }
  QString texto = QStringLiteral("%1 ficheiro(s) guardado(s) em:\n%2").arg(guardados).arg(*pasta_escolhida);
  if (guardados < total)
    texto = titulo_interrupcao() + QLatin1Char('\n') + texto + QLatin1Char('\n') +
            linha_interrupcao(guardados, total);
  ctx_.dialogos.info(QStringLiteral("Concluído"), texto);
  janela.limpar_lista_pdfs();
  janela.definir_estado(QStringLiteral("Lista de PDFs limpa após guardar no disco."));
  janela.definir_progresso(0);
}

void ArquivoDrive::comecar_leitura(const std::vector<PdfEntry>& ficheiros) {
  const int nucleos = std::max(1, QThread::idealThreadCount());
  descargas_ = std::make_unique<DescargaAntecipada>(servico(), ficheiros, ctx_.leitor,
                                                    ctx_.adiante < 0 ? nucleos : ctx_.adiante, nucleos,
                                                    ctx_.paragem, ctx_.cache.get());
}

std::optional<QList<FiscalFields>> ArquivoDrive::documentos(int i) {
  DescargaAntecipada::Resultado lido = descargas_->obter(i);
  if (lido.erro_descarga) return std::nullopt;
  resumo_descarga_ = lido.resumo;
  // The download has served its purpose (none when the cache knew the file); a failure is ignored.
  if (!lido.caminho_local.isEmpty()) QFile::remove(lido.caminho_local);
  QList<FiscalFields> documentos;
  for (auto& r : lido.documentos) documentos.push_back(std::move(r));
  return documentos;
}

QString ArquivoDrive::localizacao(const PdfEntry& entrada) const { return drive_link(entrada.id); }

QString ArquivoDrive::renomear(const PdfEntry& entrada, const QString& nome_final, RunCounters& c) {
  try {
    renomear_no_drive(servico(), entrada.id, nome_final);
    memoria_.item_renomeado(entrada.id, nome_final);
    ++c.renomeados;
  } catch (const std::exception&) {
    memoria_.item_incerto(entrada.id);
    ++c.falhas;  // the file is still filed and registered
  }
  return drive_link(entrada.id);
}

std::optional<QString> ArquivoDrive::arquivar(const PdfEntry& entrada, const FiscalFields& primeiro,
                                              const QString& nome_final, Acao acao, RunCounters& c) {
  if (acao == Acao::mover) renomear(entrada, nome_final, c);
  QString pasta_mes;
  MesmoNome mesmo;
  try {
    pasta_mes = pasta_do_mes(primeiro);
    mesmo = mesmo_nome(entrada, primeiro, nome_final, pasta_mes);
  } catch (const std::exception&) {
    ++c.falhas;
    return std::nullopt;
  }
  if (mesmo.ignorar) {
    ++c.ignorados;
    return std::nullopt;
  }
  return drive_link(colocar(entrada, nome_final, pasta_mes, mesmo, acao, c));
}

QString ArquivoDrive::pasta(const QString& nome, const QString& pai) {
  if (!ctx_.lembrar) return obter_ou_criar_pasta(servico(), nome, pai);
  const QString nome_drive = sanitize_filename(nome);
  if (const auto conhecida = memoria_.pasta(pai, nome_drive)) return *conhecida;
  // One an earlier run made or found, maybe not in the search yet: used once Drive confirms it.
  if (const auto lembrada = lembradas_.pasta(pai, nome_drive)) {
    if (pasta_confirmada(servico(), *lembrada, pai, nome_drive)) {
      memoria_.lembrar_pasta(pai, nome_drive, *lembrada);
      return *lembrada;
    }
    lembradas_.esquecer(pai, nome_drive);
  }
  const PastaObtida obtida = procurar_ou_criar_pasta(servico(), nome, pai);
  memoria_.lembrar_pasta(pai, obtida.nome, obtida.id);
  lembradas_.lembrar(pai, obtida.nome, obtida.id);
  if (obtida.criada) memoria_.lembrar_conteudo(obtida.id, {});
  return obtida.id;
}

QString ArquivoDrive::pasta_do_adquirente(const QString& nif) {
  if (ctx_.lembrar)
    if (const auto conhecida = memoria_.pasta_contendo(base_, nif)) return *conhecida;
  QString encontrada = procurar_pasta_contendo(servico(), nif, base_);
  if (encontrada.isEmpty()) encontrada = pasta(nif, base_);
  if (ctx_.lembrar) memoria_.lembrar_pasta_contendo(base_, nif, encontrada);
  return encontrada;
}

QString ArquivoDrive::pasta_mae_da_origem() {
  if (!ctx_.lembrar) return pasta_mae(servico(), origem_);
  if (const auto conhecida = memoria_.pasta_mae(origem_)) return *conhecida;
  QString pai = pasta_mae(servico(), origem_);
  memoria_.lembrar_pasta_mae(origem_, pai);
  return pai;
}

QString ArquivoDrive::pasta_do_mes(const FiscalFields& primeiro) {
  const QString pasta_adq = pasta_do_adquirente(primeiro.nif_adq.isEmpty() ? DESCONHECIDO : primeiro.nif_adq);
  const QString ano = primeiro.data.left(4);
  const QString pasta_ano = pasta(ano, pasta_adq);
  return pasta(ano + QLatin1Char('_') + primeiro.data.mid(5, 2), pasta_ano);
}

// The dated folder beside the origin, looked up by its plain name first, then found or made
// under its sanitised name.
QString ArquivoDrive::pasta_sem_qr() {
  if (drive_pasta_semqr_id_.isEmpty()) {
    const QString nome = QStringLiteral("Ficheiros sem QRcod em: ") +
                         QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const QString pai = pasta_mae_da_origem();
    const QString encontrada = procurar_pasta(servico(), nome, pai);
    drive_pasta_semqr_id_ = encontrada.isEmpty() ? pasta(nome, pai) : encontrada;
  }
  return drive_pasta_semqr_id_;
}

// An item of the final name in the month folder is replaced only when it holds the same
// document; otherwise the file takes the next free name there. When the month folder is the
// origin, a file that holds the name itself, or beside an item of the same document, is left alone.
ArquivoDrive::MesmoNome ArquivoDrive::mesmo_nome(const PdfEntry& entrada, const FiscalFields& primeiro,
                                                 const QString& nome_final, const QString& pasta_mes) {
  std::map<QString, ItemComNome> vistos;  // the holders met, by id
  std::map<QString, std::optional<QString>> ocupantes;
  std::map<QString, bool> decididos;
  bool ele_tem_o_nome = false;
  auto ocupante = [&](const QString& nome) -> std::optional<QString> {
    if (const auto o = ocupantes.find(nome); o != ocupantes.end()) return o->second;
    std::optional<QString> outro;
    for (const auto& i : itens_na_pasta(pasta_mes, nome)) {
      if (i.id == entrada.id) {
        ele_tem_o_nome = ele_tem_o_nome || nome == nome_final;
      } else if (!outro) {
        vistos[i.id] = i;
        outro = i.id;
      }
    }
    return ocupantes[nome] = outro;
  };
  auto mesmo = [&](const QString& id) {
    const auto d = decididos.find(id);
    if (d != decididos.end()) return d->second;
    return decididos[id] = mesmo_documento_drive(vistos.at(id), primeiro);
  };
  if (pasta_mes == origem_) {
    const auto outro = ocupante(nome_final);
    if (outro ? mesmo(*outro) : ele_tem_o_nome) return {true, {}, nome_final};
  }
  const NomeEscolhido escolhido = escolher_nome(nome_final, ocupante, mesmo);
  return {false, escolhido.substituir, escolhido.nome};
}

bool ArquivoDrive::mesmo_documento_drive(const ItemComNome& item, const FiscalFields& primeiro) {
  if (!pode_ser_documento(item.mime)) return false;
  const QString pasta = descargas_->nova_pasta();
  struct Limpeza {
    QString pasta;
    ~Limpeza() { QDir(pasta).removeRecursively(); }
  } limpeza{pasta};
  const QString caminho = download_pdf_temporario(servico(), item.id, QStringLiteral("existente.pdf"), pasta);
  if (!resumo_descarga_.isEmpty() && resumo_sha256(caminho) == resumo_descarga_) return true;
  std::vector<FiscalFields> registos;
  try {
    registos = em_fundo([leitor = ctx_.leitor, caminho] { return leitor(caminho); });
  } catch (const std::exception&) {
    // unreadable: not known to be the same document, so it is kept
  }
  return mesmo_documento(primeiro, false, registos);
}

// Remembering, the folder is listed once, in full, and then known from what the run does in it;
// otherwise Drive is searched for the name each time.
std::vector<ItemComNome> ArquivoDrive::itens_na_pasta(const QString& pasta, const QString& nome) {
  if (!ctx_.lembrar) {
    std::vector<ItemComNome> itens;
    for (const ItemDrive& i : itens_com_nome_no_drive(servico(), nome, pasta))
      itens.push_back({i.id, i.mimeType});
    return itens;
  }
  if (!memoria_.conhece_conteudo(pasta)) {
    const std::vector<ItemDrive> filhos = listar_filhos(servico(), pasta);
    for (const ItemDrive& f : filhos) tipos_[f.id] = f.mimeType;
    memoria_.lembrar_conteudo(pasta, filhos);
  }
  std::vector<ItemComNome> itens;
  for (const QString& id : memoria_.itens_com_nome(pasta, nome)) {
    // What the run filed itself is a PDF it has read.
    const auto tipo = tipos_.find(id);
    itens.push_back({id, tipo != tipos_.end() ? tipo->second : QStringLiteral("application/pdf")});
  }
  return itens;
}

QString ArquivoDrive::colocar(const PdfEntry& entrada, const QString& nome_final, const QString& pasta_mes,
                              const MesmoNome& mesmo, Acao acao, RunCounters& c) {
  QString onde = entrada.id;
  try {
    if (acao == Acao::mover) {
      // Another document holds the final name there: the file takes the next free one first,
      // and a failed rename keeps it out of the way.
      if (mesmo.nome != nome_final) {
        renomear_no_drive(servico(), entrada.id, mesmo.nome);
        memoria_.item_renomeado(entrada.id, mesmo.nome);
      }
      mover_no_drive(servico(), entrada.id, pasta_mes);
      // The rename came first; when it failed, Drive may still have made it, so which name the
      // file bears there is Drive's to say.
      if (const auto nome = memoria_.nome_de(entrada.id))
        memoria_.item_colocado(entrada.id, pasta_mes, *nome);
      else
        memoria_.item_incerto(entrada.id, pasta_mes);
      ++c.movidos;
    } else {
      onde = copiar_no_drive(servico(), entrada.id, mesmo.nome, pasta_mes);
      memoria_.item_colocado(onde, pasta_mes, mesmo.nome);
      ++c.copiados;
    }
    // The item of the same name is deleted only once the file is safely in place, so a failed
    // move or copy never costs the user that item.
    if (mesmo.id && *mesmo.id != entrada.id && *mesmo.id != onde) {
      try {
        apagar_ficheiro_no_drive(servico(), *mesmo.id);
        memoria_.item_apagado(*mesmo.id);
      } catch (const std::exception&) {
        memoria_.item_incerto(*mesmo.id);
      }
    }
  } catch (const std::exception&) {
    memoria_.item_incerto(entrada.id, pasta_mes);
    ++c.falhas;
  }
  return onde;
}

// On Drive a file without QR that is filed gets no row.
std::optional<QString> ArquivoDrive::arquivar_sem_qr(const PdfEntry& entrada, Acao acao, RunCounters& c) {
  QString destino;
  try {
    destino = pasta_sem_qr();
    if (acao == Acao::mover) {
      mover_no_drive(servico(), entrada.id, destino);
      memoria_.item_colocado(entrada.id, destino, memoria_.nome_de(entrada.id).value_or(entrada.name));
      ++c.movidos;
    } else {
      memoria_.item_colocado(copiar_no_drive(servico(), entrada.id, entrada.name, destino), destino,
                             entrada.name);
      ++c.copiados;
    }
  } catch (const std::exception&) {
    memoria_.item_incerto(entrada.id, destino);
    ++c.falhas;
  }
  return std::nullopt;
}

QString ArquivoDrive::entregar_registo(const EstadoRegisto& registo) {
  const QString nome = nome_ficheiro_csv(registo.nifs_adq, registo.primeira_data, ModoRegisto::drive);
  QString caminho_csv;
  try {
    caminho_csv = escrever_registo_csv(registo.linhas, nome, ModoRegisto::drive);
  } catch (const ErroRegisto& e) {
    ctx_.dialogos.aviso(QStringLiteral("Aviso"), QStringLiteral("Falha ao criar CSV: ") + e.texto());
  }
  if (!caminho_csv.isEmpty()) {
    enviar_registo(caminho_csv);
    guardar_copia_do_registo(caminho_csv);
  }
  return caminho_csv;
}

void ArquivoDrive::enviar_registo(const QString& caminho_csv) {
  try {
    upload_csv_to_drive(servico(), caminho_csv, origem_);
  } catch (const std::exception& e) {
    ctx_.dialogos.aviso(QStringLiteral("Aviso"),
                        QStringLiteral("Falha ao enviar CSV: ") + QString::fromUtf8(e.what()));
  }
}

void ArquivoDrive::guardar_copia_do_registo(const QString& caminho_csv) {
  auto& dialogos = ctx_.dialogos;
  if (!dialogos.pergunta(QStringLiteral("Guardar CSV"),
                         QStringLiteral("Deseja também guardar o ficheiro CSV noutra pasta local?")))
    return;
  const auto escolhida = dialogos.escolher_pasta(QStringLiteral("Selecione a pasta para guardar o CSV"));
  if (!escolhida) return;
  const QString destino = juntar_caminho(*escolhida, QFileInfo(caminho_csv).fileName());
  if (const Erro erro = copiar_ficheiro(caminho_csv, destino))
    dialogos.aviso(QStringLiteral("Aviso"), QStringLiteral("Falha ao copiar CSV:\n") + *erro);
  else
    dialogos.info(QStringLiteral("CSV Guardado"),
                  QStringLiteral("Ficheiro CSV copiado para:\n") + *escolhida);
}

QStringList ArquivoDrive::resumo(const RunCounters& c, const QString& caminho_csv) const {
  QStringList linhas = {
      QStringLiteral("Concluído!"),
      QStringLiteral("• Com QR: %1").arg(c.total_qr),
      QStringLiteral("• Sem QR: %1").arg(c.total_semqr),
      QStringLiteral("• Renomeados: %1").arg(c.renomeados),
      QStringLiteral("• Movidos: %1").arg(c.movidos),
      QStringLiteral("• Copiados: %1").arg(c.copiados),
      QStringLiteral("• Ignorados (origem=destino com duplicado): %1").arg(c.ignorados),
  };
  if (c.falhas != 0) linhas << QStringLiteral("• Falhas: %1").arg(c.falhas);
  if (!caminho_csv.isEmpty())
    linhas << QStringLiteral("\nRegisto CSV criado localmente: ") + QDir::toNativeSeparators(caminho_csv);
  return linhas;
}

void ArquivoDrive::concluir() {
  ctx_.janela.definir_estado(QStringLiteral("Processamento concluído."));
  if (!ctx_.atualizar_origem_cliente) return;
  try {
    ctx_.atualizar_origem_cliente();
  } catch (const std::exception& e) {
    ctx_.dialogos.aviso(QStringLiteral("Aviso"), QStringLiteral("Não foi possível gravar clientes.json:\n") +
                                                     QString::fromUtf8(e.what()));
  }
}

}  // namespace corvinel
