// SPDX-License-Identifier: AGPL-3.0-or-later
#include "runs/arquivo_drive.h"

#include <QDate>
#include <QFileInfo>
#include <QThread>
#include <map>

#include "common/configuracao.h"
#include "common/esperar.h"
#include "common/ficheiros.h"
#include "common/pasta_temp.h"
#include "common/sanitize.h"
#include "common/texto.h"
#include "diario/diario.h"
#include "drive/operacoes.h"
#include "runs/operacoes_locais.h"
#include "runs/pedido_paragem.h"

namespace corvinel {

namespace {

Operacao etapa(TipoOperacao tipo, const QString& id) {
  Operacao o;
  o.tipo = tipo;
  o.id = id;
  return o;
}

// The file failed before a step of its own (a folder lookup, say).
Operacao falha(const QString& id, const std::exception& e) {
  Operacao o = etapa(TipoOperacao::falhou, id);
  o.erro = erro_de(e);
  return o;
}

// The folders a step made, moved onto its own list.
void juntar(Operacoes& ops, Operacoes& feitas) {
  ops.insert(ops.end(), feitas.begin(), feitas.end());
  feitas.clear();
}

}  // namespace

std::optional<TipoOcorrencia> ArquivoDrive::verificar_inicio() {
  origem_ = aparar(ctx_.janela.texto_pasta_origem());
  base_ = aparar(ctx_.janela.texto_pasta_base());
  if (!origem_.isEmpty()) return std::nullopt;
  return TipoOcorrencia::sem_origem;
}

std::optional<TipoOcorrencia> ArquivoDrive::preparar(Acao acao) {
  if ((acao == Acao::mover || acao == Acao::copiar) && base_.isEmpty()) return TipoOcorrencia::sem_base;
  // The settings are saved at the start of every Drive run; a failure here is not reported.
  (void)escrever_configuracao(FICHEIRO_CONFIGURACAO, {base_, origem_, aparar(ctx_.janela.texto_cliente())});
  servico_ = ctx_.obter_servico();
  if (!ctx_.janela.ficheiros_selecionados().empty()) return std::nullopt;
  return TipoOcorrencia::sem_ficheiros;
}

// The download's copy goes into the chosen folder as a local copy does: a file of that name there
// is put aside first, and comes back when the copy fails.
CopiaGuardada ArquivoDrive::guardar_copia(const PdfEntry& entrada, const QString& pasta, int i, int total) {
  ctx_.janela.definir_estado(QStringLiteral("A descarregar %1/%2: %3").arg(i).arg(total).arg(entrada.name));
  ctx_.janela.processar_eventos();
  // A folder of its own for the download, gone with it once it is copied.
  const auto pasta_descarga = nova_pasta_descargas();
  if (!pasta_descarga) return {{}, {}, pasta_descarga.erro()};
  struct Apagar {
    QString pasta;
    ~Apagar() { (void)apagar_arvore(pasta); }
  } apagar{*pasta_descarga};
  QString descarga;
  try {
    descarga = download_pdf_temporario(servico(), entrada.id, entrada.name, *pasta_descarga);
  } catch (const std::exception& e) {
    return {{}, {}, erro_de(e)};
  }
  const QString destino = juntar_caminho(pasta, QFileInfo(descarga).fileName());
  Operacao posto_de_parte;
  if (!por_de_parte_local(destino, descarga, posto_de_parte))
    return {destino, {posto_de_parte}, posto_de_parte.erro};
  Operacao copia = etapa_local(TipoOperacao::copiado, {}, destino);
  copia.id_origem = entrada.id;
  const bool feita = fazer(copia, [&] { return copiar_com_tempos(descarga, destino); });
  repor_local_se_falhou(posto_de_parte, feita, destino);
  Operacoes ops;
  if (posto_de_parte.seq != 0 && feita) ops.push_back(posto_de_parte);
  ops.push_back(copia);
  return {destino, ops, copia.erro};
}

void ArquivoDrive::comecar_leitura(const std::vector<PdfEntry>& ficheiros) {
  const int nucleos = std::max(1, QThread::idealThreadCount());
  descargas_ = std::make_unique<DescargaAntecipada>(servico(), ficheiros, ctx_.leitor,
                                                    ctx_.adiante < 0 ? nucleos : ctx_.adiante, nucleos,
                                                    ctx_.paragem, ctx_.cache.get());
}

LeituraFicheiro ArquivoDrive::documentos(int i) {
  DescargaAntecipada::Resultado lido = descargas_->obter(i);
  if (lido.erro_descarga) return {std::nullopt, lido.erro_descarga, {}};
  resumo_descarga_ = lido.resumo;
  // The download has served its purpose (none when the cache knew the file); a failure is ignored.
  if (!lido.caminho_local.isEmpty()) (void)apagar_arvore(lido.caminho_local);
  return {QList<FiscalFields>(lido.documentos.begin(), lido.documentos.end()), {}, lido.ilegivel};
}

QString ArquivoDrive::localizacao(const PdfEntry& entrada) const { return drive_link(entrada.id); }

QString ArquivoDrive::nome_atual(const PdfEntry& entrada) {
  return memoria_.nome_de(entrada.id).value_or(entrada.name);
}

// A failed rename leaves the file to be filed and registered all the same.
Passos ArquivoDrive::renomear(const PdfEntry& entrada, const QString& nome_final) {
  Operacao o = etapa(TipoOperacao::renomeado, entrada.id);
  o.pasta_de = o.pasta_para = origem_;
  o.nome_de = nome_atual(entrada);
  o.nome_para = nome_final;
  if (fazer(o, [&] {
        renomear_no_drive(servico(), entrada.id, nome_final);
        return Erro();
      }))
    memoria_.item_renomeado(entrada.id, nome_final);
  else
    memoria_.item_incerto(entrada.id);
  return {{o}, drive_link(entrada.id)};
}

// "mover" renames the file and moves it into the month folder in one update, journaled as the
// rename in place and the move (each taken back by undo). When the month folder is the origin, the
// rename comes first: it decides whether the file already sits where it belongs. A file whose
// folders cannot be found or made is still renamed in its place.
Passos ArquivoDrive::arquivar(const PdfEntry& entrada, const FiscalFields& primeiro,
                              const QString& nome_final, Acao acao) {
  Operacoes ops;
  QString pasta_mes;
  MesmoNome mesmo;
  bool renomeado = false;
  const auto renomear_ja = [&] {
    const Operacoes r = renomear(entrada, nome_final).operacoes;
    ops.insert(ops.end(), r.begin(), r.end());
    renomeado = true;
  };
  try {
    pasta_mes = pasta_do_mes(primeiro);
    juntar(ops, feitas_);
    if (acao == Acao::mover && pasta_mes == origem_) renomear_ja();
    mesmo = mesmo_nome(entrada, primeiro, nome_final, pasta_mes);
  } catch (const std::exception& e) {
    juntar(ops, feitas_);
    if (acao == Acao::mover && !renomeado) renomear_ja();
    ops.push_back(falha(entrada.id, e));
    return {ops, std::nullopt};
  }
  if (mesmo.ignorar) {
    ops.push_back(etapa(TipoOperacao::ignorado, entrada.id));
    return {ops, std::nullopt};
  }
  std::optional<Operacao> renomeio;
  if (acao == Acao::mover && !renomeado) {
    renomeio = etapa(TipoOperacao::renomeado, entrada.id);
    renomeio->pasta_de = renomeio->pasta_para = origem_;
    renomeio->nome_de = nome_atual(entrada);
    renomeio->nome_para = nome_final;
    if (Erro erro = anunciar(*renomeio)) {
      renomeio->falhar(erro);
      renomeio->recusada_pelo_diario = true;
      ops.push_back(*renomeio);
      return {ops, std::nullopt};
    }
  }
  const QString onde = colocar(entrada, pasta_mes, mesmo, acao, renomeio ? &*renomeio : nullptr, ops);
  return {ops, drive_link(onde)};
}

QString ArquivoDrive::pasta(const QString& nome, const QString& pai) {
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
  // A folder about to be made is journaled first, so that a run killed between its making and
  // the journal leaves nothing an undo does not know of; refused, it is not made.
  Operacao o = etapa(TipoOperacao::pasta_criada, {});
  o.pasta_para = pai;
  o.nome_para = nome_drive;
  PastaObtida obtida;
  try {
    obtida = procurar_ou_criar_pasta(servico(), nome, pai, [&] {
      if (Erro erro = anunciar(o)) throw ErroLancado(erro);
    });
  } catch (const std::exception& e) {
    Operacao falhada = o;  // announced, then the request failed: Drive may have made it or not
    falhada.falhar(erro_de(e));
    confirmar(falhada);
    throw;
  }
  memoria_.lembrar_pasta(pai, obtida.nome, obtida.id);
  lembradas_.lembrar(pai, obtida.nome, obtida.id);
  if (obtida.criada) {
    memoria_.lembrar_conteudo(obtida.id, {});
    o.id = obtida.id;
    confirmar(o);
    feitas_.push_back(o);
  }
  return obtida.id;
}

QString ArquivoDrive::pasta_do_adquirente(const QString& nif) {
  if (const auto conhecida = memoria_.pasta_contendo(base_, nif)) return *conhecida;
  QString encontrada = procurar_pasta_contendo(servico(), nif, base_);
  if (encontrada.isEmpty()) encontrada = pasta(nif, base_);
  memoria_.lembrar_pasta_contendo(base_, nif, encontrada);
  return encontrada;
}

QString ArquivoDrive::pasta_mae_da_origem() {
  if (const auto conhecida = memoria_.pasta_mae(origem_)) return *conhecida;
  QString pai = pasta_mae(servico(), origem_);
  memoria_.lembrar_pasta_mae(origem_, pai);
  return pai;
}

QString ArquivoDrive::pasta_do_mes(const FiscalFields& primeiro) {
  const PastaMensal onde = pasta_mensal(primeiro);
  const QString pasta_adq = pasta_do_adquirente(onde.adquirente);
  const QString pasta_ano = pasta(onde.ano, pasta_adq);
  return pasta(onde.mes, pasta_ano);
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
    ~Limpeza() { (void)apagar_arvore(pasta); }
  } limpeza{pasta};
  const QString caminho = download_pdf_temporario(servico(), item.id, QStringLiteral("existente.pdf"), pasta);
  return em_fundo(
      [&] { return ocupante_e_o_mesmo_documento(caminho, resumo_descarga_, &primeiro, ctx_.leitor); });
}

// The folder is listed once, in full, and then known from what the run does in it.
std::vector<ItemComNome> ArquivoDrive::itens_na_pasta(const QString& pasta, const QString& nome) {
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

QString ArquivoDrive::colocar(const PdfEntry& entrada, const QString& pasta_mes, const MesmoNome& mesmo,
                              Acao acao, Operacao* renomeio, Operacoes& ops) {
  Operacao o = etapa(acao == Acao::mover ? TipoOperacao::movido : TipoOperacao::copiado, entrada.id);
  o.pasta_de = origem_;
  o.nome_de = renomeio ? renomeio->nome_para : nome_atual(entrada);
  o.pasta_para = pasta_mes;
  o.nome_para = mesmo.nome;
  o.md5 = entrada.md5;
  Operacao posto_de_parte;
  if (mesmo.id && *mesmo.id != entrada.id &&
      !por_de_parte(*mesmo.id, pasta_mes, mesmo.nome, posto_de_parte)) {
    if (renomeio) {  // not done either: the journal has it as failed
      renomeio->falhar(posto_de_parte.erro);
      confirmar(*renomeio);
    }
    ops.push_back(posto_de_parte);  // the item stays where it is, and so does the file
    return entrada.id;
  }
  const bool colocado = mover_ou_copiar(entrada, pasta_mes, mesmo, acao, o);
  // The rename was the same update as the move: done or failed with it. A failure is the move's
  // alone in the run's account.
  if (renomeio) {
    if (!colocado) renomeio->falhar(o.erro);
    confirmar(*renomeio);
    if (colocado) ops.push_back(*renomeio);
  }
  // A failed move or copy never costs the user the item it would have replaced.
  repor_se_falhou(posto_de_parte, colocado, ops);
  if (!colocado) memoria_.item_incerto(entrada.id, pasta_mes);
  ops.push_back(o);
  return colocado && acao == Acao::copiar ? o.id : entrada.id;
}

// One request: the copy made under its name in the month folder, or the file renamed and moved
// there from the origin, where the listing found it (a file moved since then is refused by Drive).
bool ArquivoDrive::mover_ou_copiar(const PdfEntry& entrada, const QString& pasta_mes, const MesmoNome& mesmo,
                                   Acao acao, Operacao& o) {
  if (acao == Acao::copiar) {
    o.id_origem = entrada.id;
    o.id.clear();
    if (!fazer(o, [&] {
          o.id = copiar_no_drive(servico(), entrada.id, mesmo.nome, pasta_mes);
          return Erro();
        }))
      return false;
    memoria_.item_colocado(o.id, pasta_mes, mesmo.nome);
    return true;
  }
  if (!fazer(o, [&] {
        mover_e_renomear_no_drive(servico(), entrada.id, mesmo.nome, origem_, pasta_mes);
        return Erro();
      }))
    return false;
  memoria_.item_colocado(entrada.id, pasta_mes, mesmo.nome);
  return true;
}

// The item of the same document goes to Drive's trash before the file takes its place, so that an
// undo, going backwards, moves the file away before it brings the item back. `o` keeps the step,
// confirmed by repor_se_falhou once the file's own step is over. Drive refusing the trash, the file
// is filed beside the item (seq 0: nothing to confirm); the journal refusing it, as anywhere, the
// step is not done and the file fails (false).
bool ArquivoDrive::por_de_parte(const QString& id, const QString& pasta, const QString& nome, Operacao& o) {
  o = etapa(TipoOperacao::substituido, id);
  o.pasta_de = pasta;
  o.nome_de = nome;
  if (Erro erro = anunciar(o)) {
    o.falhar(erro);
    o.recusada_pelo_diario = true;
    return false;
  }
  try {
    enviar_para_lixo_no_drive(servico(), id);
    memoria_.item_apagado(id);
  } catch (const std::exception& e) {
    memoria_.item_incerto(id);
    o.falhar(erro_de(e));
    confirmar(o);
    o.seq = 0;
  }
  return true;
}

// Once the file's own step is over: the item put aside stays in the trash (journaled as replaced),
// or, when that step failed, comes back from it.
void ArquivoDrive::repor_se_falhou(Operacao& o, bool colocado, Operacoes& ops) {
  if (o.seq == 0) return;
  if (!colocado) {
    try {
      restaurar_do_lixo_no_drive(servico(), o.id);
      o.falhar(QStringLiteral("reposto: o passo que o substituía falhou"));
    } catch (const std::exception&) {
      // it stays in the trash, as journaled
    }
    memoria_.item_incerto(o.id);
  }
  confirmar(o);
  if (o.tipo == TipoOperacao::substituido) ops.push_back(o);
}

// On Drive a file without QR that is filed gets no row.
Passos ArquivoDrive::arquivar_sem_qr(const PdfEntry& entrada, Acao acao) {
  Operacoes ops;
  QString destino;
  try {
    destino = pasta_sem_qr();
  } catch (const std::exception& e) {
    juntar(ops, feitas_);
    memoria_.item_incerto(entrada.id, destino);
    ops.push_back(falha(entrada.id, e));
    return {ops, std::nullopt};
  }
  juntar(ops, feitas_);
  Operacao o = etapa(acao == Acao::mover ? TipoOperacao::movido : TipoOperacao::copiado, entrada.id);
  o.pasta_de = origem_;
  o.nome_de = o.nome_para = nome_atual(entrada);
  o.pasta_para = destino;
  o.md5 = entrada.md5;
  if (acao == Acao::mover) {
    if (fazer(o, [&] {
          mover_no_drive(servico(), entrada.id, destino, origem_);
          return Erro();
        }))
      memoria_.item_colocado(entrada.id, destino, o.nome_de);
  } else {
    o.id_origem = entrada.id;
    o.id.clear();
    o.nome_para = entrada.name;
    if (fazer(o, [&] {
          o.id = copiar_no_drive(servico(), entrada.id, entrada.name, destino);
          return Erro();
        }))
      memoria_.item_colocado(o.id, destino, entrada.name);
  }
  if (o.tipo == TipoOperacao::falhou) memoria_.item_incerto(entrada.id, destino);
  ops.push_back(o);
  return {ops, std::nullopt};
}

Erro ArquivoDrive::enviar_registo(const QString& caminho_csv) {
  if (registo_acumulado()) {
    // The register already in the origin takes the content with this batch's rows added; Drive
    // keeps its earlier content among the file's revisions.
    try {
      for (const ItemDrive& i :
           itens_com_nome_no_drive(servico(), QFileInfo(caminho_csv).fileName(), origem_))
        if (i.mimeType != QLatin1String(kMimePastaDrive)) {
          substituir_csv_no_drive(servico(), i.id, caminho_csv);
          return std::nullopt;
        }
    } catch (const std::exception& e) {
      return erro_de(e);
    }
  }
  Operacao o;
  o.tipo = TipoOperacao::registo_enviado;
  o.pasta_para = origem_;
  o.nome_para = QFileInfo(caminho_csv).fileName();
  fazer(o, [&] {
    o.id = upload_csv_to_drive(servico(), caminho_csv, origem_);
    return Erro();
  });
  return o.erro;
}

Erro ArquivoDrive::concluir() {
  ctx_.janela.definir_estado(QStringLiteral("Processamento concluído."));
  if (!ctx_.atualizar_origem_cliente) return std::nullopt;
  try {
    ctx_.atualizar_origem_cliente();
  } catch (const std::exception& e) {
    return erro_de(e);
  }
  return std::nullopt;
}

}  // namespace corvinel
