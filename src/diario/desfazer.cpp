// SPDX-License-Identifier: AGPL-3.0-or-later
#include "diario/desfazer.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFileInfo>
#include <algorithm>
#include <cerrno>

#include "common/ficheiros.h"
#include "common/lixo.h"
#include "drive/erro_drive.h"
#include "drive/operacoes.h"

namespace corvinel {

// Takes a recorded run back, one journal step at a time. Both entry points lock the journals'
// folder, then `ler_trancado` locks and parses the journal, and `desfazer_aberto` creates the
// undo's own journal and walks the steps backwards. `desfazer_passo` sends each step to a local or
// a Drive handler, which compares what is there now with what was recorded and answers with
// `nada`, `recusado` or an actual change. Changes run inside `com_diario`, so each is announced
// before it happens and closed afterwards. The shared `Contexto` carries the new journal, the
// Drive handle and the fallback trash folder.
int ResultadoDesfazer::contar(EstadoDesfeito estado) const {
  return static_cast<int>(std::count_if(passos.begin(), passos.end(),
                                        [estado](const PassoDesfeito& p) { return p.estado == estado; }));
}

namespace {

const QString kFeita = QStringLiteral("feita");

// `servico` may be null for a local journal. `desfazer_aberto` refuses a Drive journal without it,
// and the steps of a local journal are read as local, so the Drive handlers never run with a null
// handle.
struct Contexto {
  Diario& diario;  // the undo's own
  DriveService* servico;
  QString reserva;  // where a file goes when the desktop has no trash
};

PassoDesfeito resultado(const PassoDiario& p, EstadoDesfeito estado, const QString& descricao,
                        const QString& motivo = {}) {
  // The number and kind come from the undone journal, not from the undo's own, so a caller can
  // match each result to the step it answers for.
  return {p.seq, p.tipo, estado, descricao, motivo};
}

PassoDesfeito recusado(const PassoDiario& p, const QString& descricao, const QString& motivo) {
  return resultado(p, EstadoDesfeito::nao_desfeito, descricao, motivo);
}

// Used where the files already look as they did before the step. `desfazer_aberto` counts these
// together with the undone ones, unlike those from `recusado`.
PassoDesfeito nada(const PassoDiario& p, const QString& descricao, const QString& motivo) {
  return resultado(p, EstadoDesfeito::nada_a_fazer, descricao, motivo);
}

// Journals the step (of kind `operacao.tipo`) as announced, does it, journals how it ended; the step's error.
Erro com_diario(Contexto& c, Operacao operacao, const std::function<Erro(Operacao&)>& passo) {
  // The announcement must be written before anything is touched: if the undo is killed in between,
  // its journal still tells a later undo where to look. When it cannot be written the step is not
  // carried out at all.
  const Anuncio a = c.diario.anunciar(operacao);
  if (a.erro) return a.erro.com_contexto(QStringLiteral("o diário deste desfazer não pôde ser escrito: "));
  Erro erro;
  try {
    // The step gets this function's own copy of the operation by reference, so whatever it fills
    // in (the place in the trash, say) ends up in the closing line. Drive calls report failure by
    // throwing; the catch turns that into the same `Erro` the local calls return.
    erro = passo(operacao);
  } catch (const ErroDrive& e) {
    erro = e.erro();
  }
  if (erro) {
    operacao.erro = erro;
    (void)c.diario.falhou(a.seq, operacao);
    return erro;
  }
  (void)c.diario.feita(a.seq, operacao);  // done either way; a later undo looks at the files
  return std::nullopt;
}

PassoDesfeito concluir(const PassoDiario& p, const QString& descricao, const Erro& erro) {
  return erro ? recusado(p, descricao, *erro) : resultado(p, EstadoDesfeito::desfeito, descricao);
}

// --- local --------------------------------------------------------------------------------------------------

QString legivel(const QString& caminho) { return caminho_legivel(caminho); }

// True when the file at `caminho` holds the bytes the journal recorded (nothing recorded: true).
bool mesmos_bytes(const QString& caminho, const PassoDiario& p) {
  // A file that cannot be read gives an empty signature, which differs from a recorded one and so
  // counts as changed. Callers that must not act on unknown bytes have to test `p.sha256` for
  // empty themselves.
  return p.sha256.isEmpty() || assinatura_ficheiro(caminho).sha256 == p.sha256;
}

QString origem_local(const Operacao& o) { return juntar_caminho(o.pasta_de, o.nome_de); }
QString destino_local(const Operacao& o) {
  // A rename in place may carry no destination folder, so the source folder stands in: with
  // `pasta_de` "/a", `pasta_para` empty and `nome_para` "y.pdf", the result is "/a/y.pdf".
  return juntar_caminho(o.pasta_para.isEmpty() ? o.pasta_de : o.pasta_para, o.nome_para);
}

QString texto_ocupado(const QString& caminho) {
  return QStringLiteral("o nome %1 já está ocupado").arg(legivel(caminho));
}
const QString kAlterado = QStringLiteral("o ficheiro foi alterado depois da execução");

// The file at `caminho` into the trash (journaled as such).
PassoDesfeito por_de_lado_local(Contexto& c, const PassoDiario& p, const QString& caminho,
                                const QString& descricao) {
  Operacao o;
  o.tipo = TipoOperacao::enviado_para_lixo;
  o.pasta_de = pasta_de(caminho);
  o.nome_de = nome_de(caminho);
  // The place in the trash is known only after the move, so it is written into `feito` for the
  // closing journal line. `restaurar_local` needs it there if this undo is itself undone.
  const Erro erro = com_diario(c, o, [&](Operacao& feito) -> Erro {
    const NoLixo l = enviar_para_lixo(caminho, c.reserva);
    feito.lixo = l.caminho;
    feito.lixo_info = l.info;
    return l.erro;
  });
  return concluir(p, descricao, erro);
}

// Moves a file from its new place back to its former one. For a step "/a/x.pdf" to "/b/y.pdf": if
// y.pdf is absent and x.pdf is there with the recorded bytes, nothing is left to do; if y.pdf is
// there unchanged and x.pdf is absent, it is moved back. Other combinations are refused, apart
// from the interrupted copy handled below.
PassoDesfeito voltar_local(Contexto& c, const PassoDiario& p) {
  const Operacao& o = p.operacao;
  const QString de = origem_local(o), para = destino_local(o);
  const QString descricao = QStringLiteral("%1 → %2").arg(legivel(para), legivel(de));
  const bool feita = p.estado == kFeita;
  if (!existe(para)) {
    if (existe(de) && mesmos_bytes(de, p))
      return nada(p, descricao,
                  feita ? QStringLiteral("o ficheiro já está onde estava")
                        : QStringLiteral("não chegou a ser feito"));
    return recusado(p, descricao, QStringLiteral("o ficheiro já não está em %1").arg(legivel(para)));
  }
  // Compared before looking at the former name: everything after this point, including the branch
  // that puts the copy in the trash, relies on the file at `para` still holding the recorded
  // bytes.
  if (!mesmos_bytes(para, p)) return recusado(p, descricao, kAlterado);
  if (existe(de)) {
    // A move between file systems stopped after its copy and before the source went: the copy goes.
    if (!feita && !p.sha256.isEmpty() && mesmos_bytes(de, p)) return por_de_lado_local(c, p, para, descricao);
    return recusado(p, descricao, texto_ocupado(de));
  }
  if (!e_pasta(o.pasta_de))
    return recusado(p, descricao, QStringLiteral("a pasta %1 já não existe").arg(legivel(o.pasta_de)));
  Operacao inversa;
  inversa.tipo = o.tipo;
  // Taken from the path itself, because `o.pasta_para` may be empty for a rename in place. Source
  // and destination are swapped while the kind stays, so undoing this entry runs through this same
  // function in the other direction.
  inversa.pasta_de = pasta_de(para);
  inversa.nome_de = o.nome_para;
  inversa.pasta_para = o.pasta_de;
  inversa.nome_para = o.nome_de;
  const Erro erro = com_diario(c, inversa, [&](Operacao&) { return mover_sem_substituir(para, de); });
  return concluir(p, descricao, erro);
}

PassoDesfeito tirar_copia_local(Contexto& c, const PassoDiario& p, const QString& caminho,
                                const QString& descricao) {
  if (!existe(caminho))
    return nada(
        p, descricao,
        p.estado == kFeita ? QStringLiteral("já não existe") : QStringLiteral("não chegou a ser feito"));
  // `mesmos_bytes` answers true when no hash was recorded. Without this test, a file whose
  // original contents are unknown would pass for the run's untouched copy and go to the trash.
  if (p.sha256.isEmpty()) return recusado(p, descricao, QStringLiteral("o diário não diz que bytes tinha"));
  if (!mesmos_bytes(caminho, p)) return recusado(p, descricao, kAlterado);
  return por_de_lado_local(c, p, caminho, descricao);
}

PassoDesfeito restaurar_local(Contexto& c, const PassoDiario& p) {
  const Operacao& o = p.operacao;
  const QString destino = origem_local(o);
  const QString descricao = QStringLiteral("%1 recuperado do lixo").arg(legivel(destino));
  // A file standing at the old path proves nothing by itself, since another may have taken the
  // name. It counts as the original only when a hash was recorded and matches.
  const bool no_lugar = existe(destino) && !p.sha256.isEmpty() && mesmos_bytes(destino, p);
  // Covers both an unrecorded place in the trash and a file that has left it. The file may have
  // been put back by hand, so `no_lugar` is tried first; after that, the two reasons for refusing
  // are told apart.
  if (o.lixo.isEmpty() || !existe(o.lixo)) {
    if (no_lugar) return nada(p, descricao, QStringLiteral("o ficheiro já está onde estava"));
    if (o.lixo.isEmpty()) return recusado(p, descricao, QStringLiteral("o diário não diz para onde foi"));
    return recusado(p, descricao, QStringLiteral("já não está no lixo (%1)").arg(legivel(o.lixo)));
  }
  if (existe(destino)) return recusado(p, descricao, texto_ocupado(destino));
  if (!mesmos_bytes(o.lixo, p)) return recusado(p, descricao, kAlterado);
  if (!e_pasta(o.pasta_de))
    return recusado(p, descricao, QStringLiteral("a pasta %1 já não existe").arg(legivel(o.pasta_de)));
  Operacao inversa;
  // Journaled as a restore, with the trash place as its source. `Diario::anunciar` hashes the file
  // there, and that hash lets `tirar_copia_local` check the file if this undo is later reversed.
  inversa.tipo = TipoOperacao::restaurado_do_lixo;
  inversa.lixo = o.lixo;
  inversa.lixo_info = o.lixo_info;
  inversa.pasta_para = o.pasta_de;
  inversa.nome_para = o.nome_de;
  const Erro erro = com_diario(c, inversa, [&](Operacao&) {
    return restaurar_do_lixo({o.lixo, o.lixo_info, {}}, destino);
  });
  return concluir(p, descricao, erro);
}

PassoDesfeito remover_pasta_local(Contexto& c, const PassoDiario& p) {
  const QString pasta = destino_local(p.operacao);
  const QString descricao = QStringLiteral("pasta %1 removida").arg(legivel(pasta));
  if (!e_pasta(pasta)) return nada(p, descricao, QStringLiteral("a pasta já não existe"));
  // A folder that cannot be listed is treated like one with contents and stays. Steps run last to
  // first, so files the run put here have had their turn to leave; whatever remains was refused or
  // came from elsewhere.
  if (const auto nomes = listar_pasta(pasta); !nomes || !nomes->isEmpty())
    return recusado(p, descricao, QStringLiteral("a pasta não está vazia"));
  Operacao inversa;
  inversa.tipo = TipoOperacao::pasta_removida;
  inversa.pasta_de = pasta_de(pasta);
  inversa.nome_de = nome_de(pasta);
  const Erro erro = com_diario(c, inversa, [&](Operacao&) -> Erro {
    Erro e = remover_pasta_vazia(pasta);
    // Something may have been put in the folder after the listing above. The system's error number
    // is kept and its text replaced by the wording the earlier check uses.
    return e.numero() == ENOTEMPTY ? Erro::sistema(ENOTEMPTY, QStringLiteral("a pasta não está vazia")) : e;
  });
  return concluir(p, descricao, erro);
}

PassoDesfeito recriar_pasta_local(Contexto& c, const PassoDiario& p) {
  const QString pasta = origem_local(p.operacao);
  const QString descricao = QStringLiteral("pasta %1 criada de novo").arg(legivel(pasta));
  if (e_pasta(pasta)) return nada(p, descricao, QStringLiteral("a pasta já existe"));
  // `e_pasta` has already answered no, so whatever has this name is something other than a folder,
  // and creating one here would collide with it.
  if (existe(pasta)) return recusado(p, descricao, texto_ocupado(pasta));
  Operacao inversa;
  inversa.tipo = TipoOperacao::pasta_criada;
  inversa.pasta_para = pasta_de(pasta);
  inversa.nome_para = nome_de(pasta);
  const Erro erro = com_diario(c, inversa, [&](Operacao&) { return criar_pasta(pasta); });
  return concluir(p, descricao, erro);
}

// Pairs each kind with its inverse. The undo's own journal uses the same kinds, which is what
// makes a redo work: a copy is undone by an `enviado_para_lixo` step, and undoing that step leads
// to `restaurar_local`, which brings the copy back. `substituido` shares that path because the
// replaced file also went to the trash.
PassoDesfeito desfazer_local(Contexto& c, const PassoDiario& p) {
  const QString destino = legivel(destino_local(p.operacao));
  switch (p.operacao.tipo) {
    case TipoOperacao::movido:
    case TipoOperacao::renomeado: return voltar_local(c, p);
    case TipoOperacao::copiado:
      return tirar_copia_local(c, p, destino_local(p.operacao),
                               QStringLiteral("cópia %1 posta no lixo").arg(destino));
    case TipoOperacao::substituido:
    case TipoOperacao::enviado_para_lixo: return restaurar_local(c, p);
    case TipoOperacao::restaurado_do_lixo:
      return tirar_copia_local(c, p, destino_local(p.operacao),
                               QStringLiteral("%1 posto de novo no lixo").arg(destino));
    case TipoOperacao::pasta_criada: return remover_pasta_local(c, p);
    case TipoOperacao::pasta_removida: return recriar_pasta_local(c, p);
    default: return recusado(p, p.tipo, QStringLiteral("passo desconhecido"));
  }
}

// --- Drive ----------------------------------------------------------------------------------------------------

DriveService& servico(Contexto& c) { return *c.servico; }

// Another item (not `proprio`) named exactly `nome` in the folder, outside the bin.
bool nome_ocupado_no_drive(Contexto& c, const QString& nome, const QString& pasta, const QString& proprio) {
  const auto itens = itens_com_nome_no_drive(servico(c), nome, pasta);
  // Drive lets several items in one folder share a name, so finding the name is not enough: the
  // item being moved may itself carry it, and is left out by its id.
  return std::any_of(itens.begin(), itens.end(), [&](const ItemDrive& i) { return i.id != proprio; });
}

// Reports a change only when both checksums are known. Drive gives no MD5 for some items, its own
// document formats among them, and those would otherwise look changed every time.
bool bytes_mudaram(const EstadoItemDrive& agora, const QString& md5) {
  return !md5.isEmpty() && !agora.md5Checksum.isEmpty() && agora.md5Checksum != md5;
}

// An operation may name just one folder when the item stayed where it was. Each of these two
// helpers falls back on the other field, so for a rename in place both give the same folder.
QString pasta_origem_drive(const Operacao& o) { return o.pasta_de.isEmpty() ? o.pasta_para : o.pasta_de; }
QString pasta_destino_drive(const Operacao& o) { return o.pasta_para.isEmpty() ? o.pasta_de : o.pasta_para; }

// Finds the item by id and then decides from its present folder and name. The order matters: an
// item that is gone, in the bin or altered is refused before its place is looked at, and the
// "already back" test comes before the ones for unconfirmed steps.
PassoDesfeito voltar_drive(Contexto& c, const PassoDiario& p) {
  const Operacao& o = p.operacao;
  const QString de = pasta_origem_drive(o), para = pasta_destino_drive(o);
  const QString descricao = QStringLiteral("%1 → %2").arg(o.nome_para, o.nome_de);
  const auto agora = estado_item_no_drive(servico(c), o.id);
  if (!agora) return recusado(p, descricao, QStringLiteral("o ficheiro já não existe no Google Drive"));
  if (agora->no_lixo)
    return recusado(p, descricao, QStringLiteral("o ficheiro está no lixo do Google Drive"));
  if (bytes_mudaram(*agora, o.md5)) return recusado(p, descricao, kAlterado);
  if (agora->pais.contains(de) && agora->nome == o.nome_de)
    return nada(p, descricao,
                p.estado == kFeita ? QStringLiteral("o ficheiro já está onde estava")
                                   : QStringLiteral("não chegou a ser feito"));
  // A move never confirmed whose file is still in its folder under a third name never happened:
  // the rename announced with it, earlier in the journal, answers for that name.
  if (p.estado != kFeita && de != para && agora->pais.contains(de) && !agora->pais.contains(para) &&
      agora->nome != o.nome_para)
    return nada(p, descricao, QStringLiteral("não chegou a ser feito"));
  // A step never confirmed may have stopped half-way: renamed and not yet moved.
  const bool a_meio = p.estado != kFeita && (agora->pais.contains(para) || agora->pais.contains(de)) &&
                      (agora->nome == o.nome_para || agora->nome == o.nome_de);
  // A confirmed step must be found exactly where it ended. An unconfirmed one may mix old and new:
  // for x.pdf in folder F to y.pdf in folder G, finding y.pdf still in F is accepted and taken
  // back to x.pdf, while z.pdf in G is refused.
  if (!(agora->pais.contains(para) && agora->nome == o.nome_para) && !a_meio)
    return recusado(p, descricao, QStringLiteral("o ficheiro foi movido ou renomeado depois da execução"));
  if (nome_ocupado_no_drive(c, o.nome_de, de, o.id))
    return recusado(p, descricao, QStringLiteral("o nome %1 já está ocupado nessa pasta").arg(o.nome_de));
  const QString pasta_atual = agora->pais.value(0);
  Operacao inversa = o;
  // The journal gets the folder and name the item has now, not those the step aimed at, because a
  // step stopped half-way may have changed just one of them. The move below also needs the actual
  // folder to take the item out of.
  inversa.pasta_de = pasta_atual;
  inversa.nome_de = agora->nome;
  inversa.pasta_para = de;
  inversa.nome_para = o.nome_de;
  const Erro erro = com_diario(c, inversa, [&](Operacao&) -> Erro {
    mover_e_renomear_no_drive(servico(c), o.id, o.nome_de, pasta_atual, de);
    return std::nullopt;
  });
  return concluir(p, descricao, erro);
}

// The item into Drive's bin (journaled as such).
PassoDesfeito por_no_lixo_drive(Contexto& c, const PassoDiario& p, const EstadoItemDrive& item,
                                const QString& descricao) {
  // Describes the item as Drive shows it now. `restaurar_drive` later demands the same folder and
  // name and compares the checksum, so values taken from the old step could make it refuse.
  Operacao o;
  o.id = item.id;
  o.pasta_de = item.pais.value(0);
  o.nome_de = item.nome;
  o.md5 = item.md5Checksum;
  o.tipo = TipoOperacao::enviado_para_lixo;
  const Erro erro = com_diario(c, o, [&](Operacao&) -> Erro {
    enviar_para_lixo_no_drive(servico(c), item.id);
    return std::nullopt;
  });
  return concluir(p, descricao, erro);
}

// The bytes a copy got: those recorded, else those of the item it was copied from.
QString md5_esperado(Contexto& c, const Operacao& o) {
  // A copy can be journaled without a checksum, in which case its source is asked for one. The
  // result may still be empty; then `procurar_feito` goes by name and type, and `bytes_mudaram`
  // has nothing to compare.
  if (!o.md5.isEmpty() || o.id_origem.isEmpty()) return o.md5;
  const auto origem = estado_item_no_drive(servico(c), o.id_origem);
  return origem ? origem->md5Checksum : QString();
}

// An item the run made whose answer never came (a run killed): the one of its name and bytes there.
std::vector<EstadoItemDrive> procurar_feito(Contexto& c, const Operacao& o, const QString& md5, bool pasta) {
  std::vector<EstadoItemDrive> r;
  for (const ItemDrive& i : itens_com_nome_no_drive(servico(c), o.nome_para, pasta_destino_drive(o))) {
    const auto agora = estado_item_no_drive(servico(c), i.id);
    // Both sides must agree: a folder is looked for among folders and a file among the rest, so a
    // file that happens to have the folder's name is not taken for it.
    const bool tipo_certo = (agora && agora->mimeType == QLatin1String(kMimePastaDrive)) == pasta;
    if (agora && tipo_certo && !agora->no_lixo && (md5.isEmpty() || agora->md5Checksum == md5))
      r.push_back(*agora);
  }
  return r;
}

// A copy, the register or a folder the run made: into the bin, while it is as the run left it.
PassoDesfeito tirar_feito_drive(Contexto& c, const PassoDiario& p, const QString& descricao, bool pasta) {
  // With an id the item is looked up directly. Without one, as when the run died before Drive's
  // answer was journaled, it is searched for by name, type and checksum in the destination folder.
  // Folders have no bytes to compare, so emptiness is their test instead.
  const Operacao& o = p.operacao;
  const QString md5 = pasta ? QString() : md5_esperado(c, o);
  std::optional<EstadoItemDrive> agora;
  if (!o.id.isEmpty()) {
    agora = estado_item_no_drive(servico(c), o.id);
  } else {
    const auto achados = procurar_feito(c, o, md5, pasta);
    // Several items with the same name and bytes cannot be told apart, so none is touched rather
    // than one picked by chance.
    if (achados.size() > 1)
      return recusado(p, descricao, QStringLiteral("há mais de um item %1 nessa pasta").arg(o.nome_para));
    if (!achados.empty()) agora = achados.front();
  }
  if (!agora || agora->no_lixo)
    return nada(
        p, descricao,
        p.estado == kFeita ? QStringLiteral("já não existe") : QStringLiteral("não chegou a ser feito"));
  // Putting a folder in Drive's bin takes its contents along, so one that still has children is
  // left alone. This mirrors the local rule.
  if (pasta && !listar_filhos(servico(c), agora->id).empty())
    return recusado(p, descricao, QStringLiteral("a pasta não está vazia"));
  if (!pasta && bytes_mudaram(*agora, md5)) return recusado(p, descricao, kAlterado);
  return por_no_lixo_drive(c, p, *agora, descricao);
}

PassoDesfeito restaurar_drive(Contexto& c, const PassoDiario& p) {
  const Operacao& o = p.operacao;
  const QString descricao = QStringLiteral("%1 recuperado do lixo").arg(o.nome_de);
  const auto agora = estado_item_no_drive(servico(c), o.id);
  if (!agora)
    return recusado(p, descricao, QStringLiteral("já não existe no Google Drive (o lixo foi esvaziado?)"));
  // An item keeps its parent and name while in Drive's bin, so this test works on both sides. Out
  // of the bin it separates "already restored" from "restored and moved elsewhere"; in the bin it
  // shows whether a restore would put the item back where the step took it from.
  const bool no_lugar = agora->pais.contains(o.pasta_de) && agora->nome == o.nome_de;
  if (!agora->no_lixo) {
    if (no_lugar) return nada(p, descricao, QStringLiteral("não está no lixo"));
    return recusado(p, descricao, QStringLiteral("saiu do lixo e está noutro lugar"));
  }
  if (!no_lugar) return recusado(p, descricao, QStringLiteral("foi movido ou renomeado depois da execução"));
  if (bytes_mudaram(*agora, o.md5)) return recusado(p, descricao, kAlterado);
  if (nome_ocupado_no_drive(c, o.nome_de, o.pasta_de, o.id))
    return recusado(p, descricao, QStringLiteral("o nome %1 já está ocupado nessa pasta").arg(o.nome_de));
  // The id is recorded because `tirar_feito_drive` uses it to find the item if this restore is
  // undone. The checksum is the current one, so that a later edit is noticed then.
  Operacao inversa;
  inversa.tipo = TipoOperacao::restaurado_do_lixo;
  inversa.id = o.id;
  inversa.pasta_para = o.pasta_de;
  inversa.nome_para = o.nome_de;
  inversa.md5 = agora->md5Checksum;
  const Erro erro = com_diario(c, inversa, [&](Operacao&) -> Erro {
    restaurar_do_lixo_no_drive(servico(c), o.id);
    return std::nullopt;
  });
  return concluir(p, descricao, erro);
}

PassoDesfeito desfazer_drive(Contexto& c, const PassoDiario& p) {
  const QString& nome = p.operacao.nome_para;
  switch (p.operacao.tipo) {
    case TipoOperacao::movido:
    case TipoOperacao::renomeado: return voltar_drive(c, p);
    case TipoOperacao::copiado:
      return tirar_feito_drive(c, p, QStringLiteral("cópia %1 posta no lixo").arg(nome), false);
    case TipoOperacao::registo_enviado:
      return tirar_feito_drive(c, p, QStringLiteral("registo %1 posto no lixo").arg(nome), false);
    case TipoOperacao::restaurado_do_lixo:
      return tirar_feito_drive(c, p, QStringLiteral("%1 posto de novo no lixo").arg(nome), false);
    case TipoOperacao::pasta_criada:
      return tirar_feito_drive(c, p, QStringLiteral("pasta %1 posta no lixo").arg(nome), true);
    case TipoOperacao::substituido:
    case TipoOperacao::enviado_para_lixo: return restaurar_drive(c, p);
    default: return recusado(p, p.tipo, QStringLiteral("passo desconhecido"));
  }
}

// Steps of an unknown kind are kept on purpose: they come out as refused and reach the user,
// instead of being dropped without a word.
bool a_desfazer(const PassoDiario& p) { return !p.conhecido || muda_algo(p.operacao.tipo); }

PassoDesfeito desfazer_passo(Contexto& c, const PassoDiario& p, Lugar lugar) {
  if (!p.conhecido) return recusado(p, p.tipo, QStringLiteral("passo desconhecido"));
  // The handlers query Drive before they announce anything, outside the catch in `com_diario`. A
  // failure there ends up here and refuses this one step; the loop goes on with the next.
  try {
    return lugar == Lugar::drive ? desfazer_drive(c, p) : desfazer_local(c, p);
  } catch (const ErroDrive& e) {
    return recusado(p, p.tipo, e.mensagem());
  }
}

// The journal opened for writing and locked: an undo at a time, and never while the run goes on.
Descritor abrir_trancado(const QString& caminho, ResultadoDesfazer& r) {
  // Opened for writing as well as reading, because `marcar_desfeito` later adds its mark through
  // this same descriptor while the lock is held.
  auto fd = abrir_ficheiro(caminho, O_RDWR);
  if (!fd) {
    r.erro =
        fd.erro().com_contexto(QStringLiteral("não foi possível abrir o diário %1: ").arg(legivel(caminho)));
    return Descritor();
  }
  const Erro tranca = trancar(fd->get(), true, false);
  if (!tranca) return std::move(*fd);
  // A running `Diario` holds a lock on its file for as long as it lives, so "would block" means
  // someone else still has this journal. Other lock errors are passed on unchanged.
  r.em_curso = tranca.numero() == EWOULDBLOCK;
  r.erro = r.em_curso
               ? Erro(QStringLiteral("a execução do diário %1 ainda está a decorrer").arg(legivel(caminho)))
               : tranca;
  return Descritor();
}

// `total` counts just the steps that will be handled, so the progress adds up: with five journaled
// steps of which two changed nothing, `aviso` hears 1, 2 and 3 of 3. The pointers refer into
// `d.passos`, which must stay unmodified during the loop.
void desfazer_passos(Contexto& c, const DiarioLido& d, ResultadoDesfazer& r, const AvisoPasso& aviso) {
  std::vector<const PassoDiario*> passos;
  for (const PassoDiario& p : d.passos)
    if (a_desfazer(p)) passos.push_back(&p);
  const int total = static_cast<int>(passos.size());
  // Later steps may depend on earlier ones. If step 1 created a folder and step 2 moved a file
  // into it, the file has to leave before the folder can be found empty and removed.
  std::reverse(passos.begin(), passos.end());  // the last step first
  for (const PassoDiario* p : passos) {
    r.passos.push_back(desfazer_passo(c, *p, p->lugar));
    if (aviso) aviso(r.passos.back(), static_cast<int>(r.passos.size()), total);
  }
}

// The journal, opened and locked, read; false (with `r` saying why) when it cannot be undone now.
bool ler_trancado(const QString& caminho, ResultadoDesfazer& r, Descritor& fd, std::optional<DiarioLido>& d) {
  // Made absolute at once, since this path goes into the messages, into the `desfaz` field of the
  // undo's journal, and decides the folder where that journal is created.
  r.diario = caminho_absoluto(caminho);
  fd = abrir_trancado(r.diario, r);
  if (!fd) return false;
  const auto bytes = ler_descritor(fd.get());
  if (!bytes) {
    r.erro = bytes.erro().com_contexto(
        QStringLiteral("não foi possível ler o diário %1: ").arg(legivel(r.diario)));
    return false;
  }
  LeituraDiario lido = analisar_diario(*bytes, r.diario);
  if (!lido.diario) {
    r.erro = lido.erro;
    return false;
  }
  // Read under its lock: an undo that went over it since it was chosen is seen here.
  if (desfeito_ate(*lido.diario)) {
    r.ja_desfeito = true;
    r.erro = QStringLiteral("a execução do diário %1 já foi desfeita (diário do desfazer: %2)")
                 .arg(legivel(r.diario), legivel(lido.diario->desfeito_por));
    return false;
  }
  d = std::move(lido.diario);
  return true;
}

// Undoes the journal open (and locked) at `fd`, its own journal beside it; then marks it.
void desfazer_aberto(const DiarioLido& d, int fd, DriveService* servico, ResultadoDesfazer& r,
                     const AvisoPasso& a_cada_passo) {
  // Checked before the undo's journal is created, so that a refusal for want of authorisation
  // leaves no journal behind and no mark on this one.
  if (d.execucao.lugar == Lugar::drive && !servico) {
    r.erro = QStringLiteral("o diário é de uma execução no Google Drive: falta a autorização");
    return;
  }
  // Keeps the run's action, place, origin and base. The start and version are cleared so that
  // `Diario::criar` and the header fill in the present time and the running program's version.
  Execucao e = d.execucao;
  e.desfazer = true;
  e.inicio = {};
  e.versao.clear();
  e.desfaz = r.diario;
  Diario::Aberto aberto = Diario::criar(QFileInfo(r.diario).absolutePath(), e);
  if (!aberto.diario) {
    r.erro = aberto.erro.com_contexto(QStringLiteral("não foi possível criar o diário deste desfazer: "));
    return;
  }
  r.diario_desfazer = aberto.diario->caminho();
  Contexto c{*aberto.diario, servico, aberto.diario->pasta_reserva()};
  desfazer_passos(c, d, r, a_cada_passo);
  (void)aberto.diario->terminar(false);
  // Steps that needed nothing count as undone: 3 undone, 1 with nothing to do and 2 refused are
  // marked as 4 and 2. The mark is written whatever the counts, so a partly refused undo also
  // leaves the run marked.
  const int feitos = r.contar(EstadoDesfeito::desfeito) + r.contar(EstadoDesfeito::nada_a_fazer);
  (void)marcar_desfeito(fd, r.diario_desfazer, feitos, r.contar(EstadoDesfeito::nao_desfeito));
}

// Whether `d` stood undone at `ate`, its undos looked up in `pasta` (a redo is an undo of an undo).
bool desfeito_em(const DiarioLido& d, const QDateTime& ate, int profundidade) {
  // Follows the chain of undos, flipping the answer at each link: a run marked undone stands
  // undone unless the undo's journal stands undone too. With `ate` at 09:00, a mark made at 10:00
  // does not count yet, nor does one whose time cannot be read.
  if (!d.desfeito || (ate.isValid() && !(d.desfeito_em.isValid() && d.desfeito_em < ate))) return false;
  if (profundidade > 32) return true;  // a chain that long is no redo the user asked for
  const LeituraDiario desfazer = ler_diario(d.desfeito_por);
  // When the undo's journal cannot be read there is no evidence of a redo, so the run is taken to
  // stand undone.
  return !desfazer.diario || !desfeito_em(*desfazer.diario, ate, profundidade + 1);
}

}  // namespace

TrincoDiarios::TrincoDiarios(const QString& pasta) {
  auto fd = abrir_ficheiro(juntar_caminho(pasta, QStringLiteral(".trinco")), O_RDWR | O_CREAT);
  if (!fd) {
    erro_ = fd.erro();
    return;
  }
  // Waits for its turn instead of failing. The descriptor moves into `fd_` only once the lock is
  // held, so after a failure the object keeps nothing but the error.
  if ((erro_ = trancar(fd->get(), true, true))) return;
  fd_ = std::move(*fd);
}

bool desfeito_ate(const DiarioLido& diario, const QDateTime& ate) { return desfeito_em(diario, ate, 0); }

std::optional<DiarioLido> diario_por_desfazer(const QString& pasta, const QDateTime& ate) {
  for (DiarioLido& d : diarios_da_pasta(pasta)) {
    // The list comes newest first, so the first journal to pass is the answer. With runs A and
    // then B, and B already undone, B is skipped and A returned; undo journals never qualify.
    if (d.execucao.desfazer || (ate.isValid() && !(d.execucao.inicio < ate))) continue;
    if (!desfeito_ate(d, ate)) return std::move(d);
  }
  return std::nullopt;
}

ResultadoDesfazer desfazer_execucao(const QString& caminho, DriveService* servico,
                                    const AvisoPasso& a_cada_passo) {
  ResultadoDesfazer r;
  // The folder lock is taken before the journal's own, in the same order as in `desfazer_ultima`.
  // Being declared first, it is also released last, after the journal's descriptor.
  const TrincoDiarios trinco(QFileInfo(caminho_absoluto(caminho)).absolutePath());
  if (trinco.erro()) {
    r.erro = trinco.erro();
    return r;
  }
  Descritor fd;
  std::optional<DiarioLido> d;
  if (ler_trancado(caminho, r, fd, d)) desfazer_aberto(*d, fd.get(), servico, r, a_cada_passo);
  return r;
}

ResultadoDesfazer desfazer_ultima(const QString& pasta, const QDateTime& inicio,
                                  const PrepararDesfazer& preparar, const AvisoPasso& a_cada_passo) {
  ResultadoDesfazer r;
  const auto nenhum = [&] {
    r.nenhum = true;
    r.erro = QStringLiteral("não há nenhuma execução por desfazer em %1").arg(legivel(pasta));
    return r;
  };
  // Tested before the lock, whose file is created inside this folder: for a folder that does not
  // exist, the lock would fail with an open error instead of the plain "nothing to undo".
  if (!e_pasta(pasta)) return nenhum();
  const TrincoDiarios trinco(pasta);
  if (trinco.erro()) {
    r.erro = trinco.erro();
    return r;
  }
  const auto escolhido = diario_por_desfazer(pasta, inicio);
  if (!escolhido) return nenhum();
  Descritor fd;
  std::optional<DiarioLido> d;
  // The chosen journal is read again from its locked descriptor, because it may have changed since
  // the listing. If it has been undone meanwhile it is refused here; no older run is tried in its
  // place.
  if (!ler_trancado(escolhido->caminho, r, fd, d)) return r;
  // Called after the choice and the locks, so authorisation is asked for just when there is
  // something to undo. `p` owns the Drive handle and must outlive the call below, which borrows
  // it.
  Preparado p = preparar ? preparar(*d) : Preparado{};
  if (p.erro) {
    r.erro = p.erro;
    return r;
  }
  desfazer_aberto(*d, fd.get(), p.servico.get(), r, a_cada_passo);
  return r;
}

}  // namespace corvinel
