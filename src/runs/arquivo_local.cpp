// SPDX-License-Identifier: AGPL-3.0-or-later
#include "runs/arquivo_local.h"

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>

#include "common/esperar.h"
#include "common/ficheiros.h"
#include "common/sanitize.h"
#include "common/texto.h"
#include "diario/diario.h"
#include "runs/operacoes_locais.h"
#include "runs/pedido_paragem.h"

namespace corvinel {

namespace {

Operacao etapa(TipoOperacao tipo, const QString& de, const QString& para = {}) {
  return etapa_local(tipo, de, para);
}

// The file failed on its way to `tentado` (a step that was not done).
Operacao falha(TipoOperacao tentado, const QString& de, const QString& para, Erro erro) {
  Operacao o = etapa(tentado, de, para);
  o.falhar(std::move(erro));
  return o;
}

// The path of `nome` in `pasta` when something other than the file at `caminho` is there.
std::optional<QString> ocupante(const QString& pasta, const QString& nome, const QString& caminho) {
  const QString alvo = juntar_caminho(pasta, nome);
  if (!existe(alvo) || mesmo_ficheiro(alvo, caminho)) return std::nullopt;
  return alvo;
}

QString linha_temporarios(int n) {
  return QStringLiteral("• Cópias temporárias de uma execução interrompida removidas: %1").arg(n);
}

// A step whose own result is a path: done, the path; failed, nothing (`o` says why).
std::optional<QString> caminho_se(bool feito, const std::optional<QString>& caminho) {
  return feito ? caminho : std::nullopt;
}

}  // namespace

void ArquivoLocal::limpar_pasta(const QString& pasta) {
  if (limpas_.contains(pasta)) return;
  limpas_.insert(pasta);
  temporarios_removidos_ += em_fundo([pasta] { return limpar_temporarios(pasta); });
}

std::optional<TipoOcorrencia> ArquivoLocal::verificar_inicio() {
  if (!ctx_.janela.ficheiros_selecionados().empty()) return std::nullopt;
  ctx_.janela.definir_estado(QStringLiteral("Nenhum PDF selecionado."));
  return TipoOcorrencia::sem_ficheiros;
}

std::optional<TipoOcorrencia> ArquivoLocal::preparar(Acao acao) {
  base_ = aparar(ctx_.janela.texto_pasta_base());
  if (acao != Acao::mover && acao != Acao::copiar) return std::nullopt;
  if (!QFileInfo(base_).isDir()) {
    const auto escolhida = perguntas_.pasta_base();
    if (!escolhida) {
      ctx_.janela.definir_estado(QStringLiteral("Processamento cancelado: pasta base inválida."));
      return TipoOcorrencia::base_cancelada;
    }
    base_ = *escolhida;
    ctx_.janela.definir_pasta_base(base_);
  }
  struct stat st {};
  if (::stat(caminho_nativo(base_).constData(), &st) == 0) dispositivo_base_ = st.st_dev;
  return std::nullopt;
}

// The base is gone when it can no longer be reached or listed, or when its path now leads to
// another file system (a stick pulled or a share unmounted, leaving the bare mount point).
std::optional<Ocorrencia> ArquivoLocal::destino_perdido() {
  if (!dispositivo_base_) return std::nullopt;
  const int erro = em_fundo([this] { return erro_pasta_inacessivel(base_, *dispositivo_base_); });
  // A folder merely unreadable still takes files; these say the disk or the share is gone.
  if (erro != ENOENT && erro != ENOTDIR && erro != ENOTCONN && erro != ENODEV && erro != ESTALE &&
      erro != EIO && erro != ENXIO)
    return std::nullopt;
  return Ocorrencia{TipoOcorrencia::destino_perdido, Lugar::local, Erro::sistema(erro), base_};
}

CopiaGuardada ArquivoLocal::guardar_copia(const PdfEntry& entrada, const QString& pasta, int, int) {
  limpar_pasta(pasta);
  const QString destino = juntar_caminho(pasta, nome_de(entrada.id));
  Operacao posto_de_parte;
  if (!por_de_parte_local(destino, entrada.id, posto_de_parte))
    return {destino, {posto_de_parte}, posto_de_parte.erro};
  Operacao copia = etapa(TipoOperacao::copiado, entrada.id, destino);
  const bool feita = fazer(copia, [&] { return copiar_com_tempos(entrada.id, destino); });
  repor_local_se_falhou(posto_de_parte, feita, destino);
  Operacoes ops;
  if (posto_de_parte.seq != 0 && feita) ops.push_back(posto_de_parte);
  ops.push_back(copia);
  return {destino, ops, copia.erro};
}

QStringList ArquivoLocal::linhas_proprias() const {
  if (temporarios_removidos_ == 0) return {};
  return {linha_temporarios(temporarios_removidos_)};
}

void ArquivoLocal::comecar_leitura(const std::vector<PdfEntry>& ficheiros) {
  QStringList caminhos;
  for (const auto& e : ficheiros) caminhos << e.id;
  leitura_ =
      std::make_unique<LeituraAntecipada>(caminhos, ctx_.leitor, ctx_.leituras_em_paralelo, ctx_.paragem);
}

LeituraFicheiro ArquivoLocal::documentos(int i) {
  const LeituraAntecipada::Lida lida = leitura_->documentos(i);
  LeituraFicheiro r;
  r.documentos = QList<FiscalFields>(lida.documentos.begin(), lida.documentos.end());
  r.ilegivel = lida.ilegivel;  // no records, and why: filed and counted as a file without QR
  return r;
}

Passos ArquivoLocal::renomear(const PdfEntry& entrada, const QString& nome_final) {
  Operacao o = etapa(TipoOperacao::renomeado, entrada.id, destino_renomear(entrada.id, nome_final));
  std::optional<QString> novo;
  const bool feito = fazer(o, [&]() -> Erro {
    const auto r = renomear_local(entrada.id, nome_final);
    if (r) novo = *r;
    return r.erro();
  });
  return {{o}, caminho_se(feito, novo).value_or(entrada.id)};
}

Passos ArquivoLocal::arquivar(const PdfEntry& entrada, const FiscalFields& primeiro,
                              const QString& nome_final, Acao acao) {
  Operacoes ops;
  const auto pasta_mes = pasta_do_mes(primeiro, ops);
  if (!pasta_mes) return {ops, std::nullopt};
  return colocar(entrada.id, primeiro, nome_final, *pasta_mes, acao, std::move(ops));
}

NomeEscolhido ArquivoLocal::nome_livre(const QString& caminho, const QString& pasta, const QString& nome,
                                       const FiscalFields* primeiro) {
  // A file that is gone fails at the move or copy, which says so; nothing to decide for it.
  if (erro_se_nao_ficheiro(caminho)) return {nome, std::nullopt};
  std::optional<QByteArray> resumo;  // the newcomer's bytes, read once when a holder is met
  auto mesmo = [&](const QString& quem) {
    if (erro_se_nao_ficheiro(quem)) return false;  // a folder or the like is no document
    return em_fundo([&, quem] {
      if (!resumo) resumo = resumo_ficheiro(caminho).resumo;
      const auto ler = [this](const QString& c) { return LeituraAntecipada::ler_ficheiro(ctx_.leitor, c); };
      return ocupante_e_o_mesmo_documento(quem, *resumo, primeiro, ler);
    });
  };
  return escolher_nome(
      nome, [&](const QString& n) { return ocupante(pasta, n, caminho); }, mesmo);
}

// Makes the folder and its missing parents, journaling each one made.
std::optional<QString> ArquivoLocal::criar_pasta(const QString& caminho, Operacoes& ops) {
  QStringList faltam;
  for (QString c = caminho; !c.isEmpty() && c != QLatin1String("/") && !existe(c); c = pasta_de(c))
    faltam.prepend(c);
  Operacoes feitas;
  for (const QString& f : faltam) {
    feitas.push_back(etapa(TipoOperacao::pasta_criada, {}, f));
    if (const Erro erro = anunciar(feitas.back())) {
      ops.push_back(falha(TipoOperacao::pasta_criada, {}, caminho, erro));
      ops.back().recusada_pelo_diario = true;
      return std::nullopt;
    }
  }
  const auto feita = criar_pasta_local(caminho);
  for (Operacao& o : feitas) {
    if (!feita && !existe(juntar_caminho(o.pasta_para, o.nome_para))) o.falhar(feita.erro());
    confirmar(o);
    if (o.tipo == TipoOperacao::pasta_criada) ops.push_back(o);
  }
  if (!feita) {
    ops.push_back(falha(TipoOperacao::pasta_criada, {}, caminho, feita.erro()));
    return std::nullopt;
  }
  return *feita;
}

std::optional<QString> ArquivoLocal::pasta_do_adquirente(const QString& nif, Operacoes& ops) {
  if (auto encontrada = encontrar_pasta_do_nif(base_, nif)) return encontrada;
  const auto nome = perguntas_.nome_pasta_adquirente(nif);
  if (!nome) {
    ops.push_back(etapa(TipoOperacao::ignorado, {}));
    return std::nullopt;
  }
  const QString pasta = nome->isEmpty() ? nif : nome_portavel(nif + QLatin1Char('_') + *nome);
  return criar_pasta(juntar_caminho(base_, pasta), ops);
}

std::optional<QString> ArquivoLocal::pasta_do_mes(const FiscalFields& primeiro, Operacoes& ops) {
  const PastaMensal onde = pasta_mensal(primeiro);
  const auto pasta_adq = pasta_do_adquirente(onde.adquirente, ops);
  if (!pasta_adq) return std::nullopt;
  const auto pasta_ano = criar_pasta(juntar_caminho(*pasta_adq, onde.ano), ops);
  if (!pasta_ano) return std::nullopt;
  return criar_pasta(juntar_caminho(*pasta_ano, onde.mes), ops);
}

// "mover" renames in place first, then moves; "copiar" copies under the final name. A file of the
// same document already holding the name in the month folder is put aside (the trash) just before
// the move or copy, and brought back when that fails, so a failed move or copy never costs the user
// that file; a different document holding it stays, and the file takes the next free name. The
// register points at the file where it really is: the destination after success, otherwise where
// it stayed.
Passos ArquivoLocal::colocar(const QString& caminho, const FiscalFields& primeiro, const QString& nome_final,
                             const QString& pasta_mes, Acao acao, Operacoes ops) {
  NomeEscolhido escolhido;
  try {
    escolhido = nome_livre(caminho, pasta_mes, nome_final, &primeiro);
  } catch (const std::exception&) {
    ops.push_back(falha(TipoOperacao::falhou, caminho, juntar_caminho(pasta_mes, nome_final),
                        QStringLiteral("não há nenhum nome livre para %1 em %2")
                            .arg(nome_final, caminho_legivel(pasta_mes))));
    return {ops, caminho};
  }
  const QString destino = juntar_caminho(pasta_mes, escolhido.nome);
  limpar_pasta(pasta_mes);
  // The month folder is the file's own folder: its name there is where it ends.
  const bool no_lugar = mesmo_ficheiro(QFileInfo(caminho).path(), pasta_mes);
  QString onde = caminho;
  if (acao == Acao::mover && !(no_lugar && escolhido.substituir)) {
    const QString nome = no_lugar ? escolhido.nome : nome_final;
    Operacao r = etapa(TipoOperacao::renomeado, caminho, destino_renomear(caminho, nome));
    std::optional<QString> novo;
    const bool feito = fazer(r, [&]() -> Erro {
      const auto renomeado = renomear_local(caminho, nome);
      if (renomeado) novo = *renomeado;
      return renomeado.erro();
    });
    ops.push_back(r);
    if (!feito) return {ops, caminho};
    onde = *novo;
  }
  return por_no_lugar(onde, destino, acao, escolhido, ops);
}

// The last step of a filing: `caminho` moved or copied to `destino`, the file of the same document
// there put aside first. In place, a move that replaces is also the file's rename.
Passos ArquivoLocal::por_no_lugar(const QString& caminho, const QString& destino, Acao acao,
                                  const NomeEscolhido& escolhido, Operacoes ops) {
  Operacao posto_de_parte;
  if (escolhido.substituir && !por_de_parte_local(*escolhido.substituir, caminho, posto_de_parte)) {
    ops.push_back(posto_de_parte);
    return {ops, caminho};
  }
  const bool renomeia = acao == Acao::mover && nome_de(caminho) != nome_de(destino) &&
                        mesmo_ficheiro(QFileInfo(caminho).path(), QFileInfo(destino).path());
  Operacao o = etapa(acao == Acao::copiar ? TipoOperacao::copiado : TipoOperacao::movido, caminho, destino);
  const auto passo = [&]() -> Erro {
    const auto r = acao == Acao::copiar ? copiar_local(caminho, destino) : mover_local(caminho, destino);
    return r.erro();
  };
  // Already where it goes (renamed in place): nothing happens on disk, nothing to journal.
  const bool feito = mesmo_ficheiro(caminho, destino) ? !passo() : fazer(o, passo);
  if (escolhido.substituir) repor_local_se_falhou(posto_de_parte, feito, *escolhido.substituir);
  if (posto_de_parte.seq != 0 && feito) ops.push_back(posto_de_parte);
  if (!feito) {
    ops.push_back(o);
    return {ops, caminho};
  }
  // A file renamed as it moves: one step on disk, and both a rename and a move in the counters.
  if (renomeia) ops.push_back(etapa(TipoOperacao::renomeado, caminho, destino));
  ops.push_back(o);
  return {ops, destino};
}

Passos ArquivoLocal::arquivar_sem_qr(const PdfEntry& entrada, Acao acao) {
  const QString& caminho = entrada.id;
  Operacoes ops;
  const auto pasta = pasta_sem_qr(caminho, ops);
  if (!pasta) return {ops, std::nullopt};
  // As above: a file of the same bytes at the destination is replaced; another one stays, and this
  // file takes the next free name.
  const QString nome = nome_de(caminho);
  NomeEscolhido escolhido;
  try {
    escolhido = nome_livre(caminho, *pasta, nome, nullptr);
  } catch (const std::exception&) {
    ops.push_back(
        falha(TipoOperacao::falhou, caminho, juntar_caminho(*pasta, nome),
              QStringLiteral("não há nenhum nome livre para %1 em %2").arg(nome, caminho_legivel(*pasta))));
    return {ops, std::nullopt};
  }
  limpar_pasta(*pasta);
  Passos p = por_no_lugar(caminho, juntar_caminho(*pasta, escolhido.nome), acao, escolhido, std::move(ops));
  if (p.operacoes.back().tipo == TipoOperacao::falhou) p.localizacao.reset();
  return p;
}

// The destination by the no-QR options, read anew for each file.
std::optional<QString> ArquivoLocal::pasta_sem_qr(const QString& caminho, Operacoes& ops) {
  if (ctx_.janela.semqr_pasta()) {
    if (!ctx_.semqr_pasta_escolhida) {
      const auto escolhida = perguntas_.pasta_sem_qr();
      if (!escolhida) {
        ops.push_back(etapa(TipoOperacao::ignorado, caminho));
        return std::nullopt;
      }
      ctx_.semqr_pasta_escolhida = *escolhida;
    }
    return ctx_.semqr_pasta_escolhida;
  }
  if (ctx_.janela.semqr_individual()) {
    auto escolhida = perguntas_.pasta_sem_qr_do_ficheiro(caminho);
    if (!escolhida) ops.push_back(etapa(TipoOperacao::ignorado, caminho));
    return escolhida;
  }
  return criar_pasta(juntar_caminho(base_, QStringLiteral("Documentos sem QRcod")), ops);
}

}  // namespace corvinel
