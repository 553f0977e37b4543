// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/desfazer_cli.h"

#include <QDir>
#include <memory>

#include "cli/arquivar.h"
#include "cli/autorizacao_cli.h"
#include "common/ficheiros.h"
#include "common/linha_comando.h"
#include "common/pasta_temp.h"
#include "common/pasta_trabalho.h"
#include "diario/desfazer.h"

namespace corvinel::cli {

namespace {

// Undoes a recorded run for the command line and reports it as text or JSON lines.
// executar_desfazer prepares the folder and the output, then desfazer takes either the journal
// named in the request or the latest one that can be undone. Both ways go through preparar, which
// gets the Drive handle when needed and prints the heading, and both end in concluir, which turns
// the result into a summary and an exit status. Steps are written as they come, through a callback
// that shares the same Saida.
std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

// These words are the JSON values, so they stay plain ASCII with underscores; texto_estado has the
// wording for people.
const char* codigo(EstadoDesfeito e) {
  switch (e) {
    case EstadoDesfeito::desfeito: return "desfeito";
    case EstadoDesfeito::nada_a_fazer: return "nada_a_fazer";
    case EstadoDesfeito::nao_desfeito: return "nao_desfeito";
  }
  return "";
}

QString texto_estado(EstadoDesfeito e) {
  switch (e) {
    case EstadoDesfeito::desfeito: return QStringLiteral("desfeito");
    case EstadoDesfeito::nada_a_fazer: return QStringLiteral("nada a fazer");
    case EstadoDesfeito::nao_desfeito: return QStringLiteral("não desfeito");
  }
  return {};
}

void escrever_passo(Saida& saida, const PassoDesfeito& p, int feitos, int total) {
  if (saida.json()) {
    nlohmann::ordered_json j;
    j["step"] = p.seq;
    j["kind"] = utf8(p.tipo);
    j["outcome"] = codigo(p.estado);
    j["description"] = utf8(p.descricao);
    // The "reason" key is left out when there is no reason, so a reader of the JSON must treat it
    // as optional.
    if (!p.motivo.isEmpty()) j["reason"] = utf8(p.motivo);
    saida.json_linha(j);
    return;
  }
  // Gives for example "[2/5] desfeito: ...". State and description go in with one call, so a "%1"
  // inside a description is not taken for a place marker; the reason is appended afterwards for
  // the same reason.
  QString linha =
      QStringLiteral("[%1/%2] %3: %4").arg(feitos).arg(total).arg(texto_estado(p.estado), p.descricao);
  if (!p.motivo.isEmpty()) linha += QStringLiteral(" (%1)").arg(p.motivo);
  saida.linha(linha);
}

// `estado` comes from concluir, so the "status" printed here is the one it returns.
// executar_desfazer can still raise the exit status later, if the output itself fails.
void escrever_resumo(Saida& saida, const ResultadoDesfazer& r, int estado) {
  const int desfeitos = r.contar(EstadoDesfeito::desfeito), nada = r.contar(EstadoDesfeito::nada_a_fazer),
            nao = r.contar(EstadoDesfeito::nao_desfeito);
  if (saida.json()) {
    nlohmann::ordered_json s;
    s["journal"] = utf8(caminho_legivel(r.diario));
    s["undo_journal"] = utf8(caminho_legivel(r.diario_desfazer));
    s["desfeitos"] = desfeitos;
    s["nada_a_fazer"] = nada;
    s["nao_desfeitos"] = nao;
    s["status"] = estado;
    saida.json_linha({{"summary", s}});
    return;
  }
  saida.linha(QStringLiteral("Desfeitos: %1 · Nada a fazer: %2 · Não desfeitos: %3")
                  .arg(desfeitos)
                  .arg(nada)
                  .arg(nao));
  saida.linha(QStringLiteral("Diário deste desfazer: %1").arg(caminho_legivel(r.diario_desfazer)));
}

// When the journal is itself that of an undo, the action shown is "desfazer" and not the stored
// action.
void escrever_cabecalho(Saida& saida, const DiarioLido& d) {
  const Execucao& e = d.execucao;
  saida.linha(QStringLiteral("A desfazer: %1").arg(caminho_legivel(d.caminho)));
  saida.linha(QStringLiteral("Execução de %1: %2, origem %3")
                  .arg(e.inicio.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
                       e.desfazer ? QStringLiteral("desfazer") : e.acao, caminho_legivel(e.origem)));
}

// What an undo needs once its journal is chosen: the Drive handle for a Drive run's; then the
// journal is named on the output.
Preparado preparar(const PedidoDesfazer& pedido, Saida& saida, const DiarioLido& d) {
  Preparado p;
  if (d.execucao.lugar == Lugar::drive) {
    try {
      // Only a failed authorisation becomes an error in the result; other exceptions pass on to
      // the caller. Returning here also keeps the heading from being printed for an undo that will
      // not start.
      p.servico = std::make_unique<DriveService>(obter_servico_cli(pedido.nao_interativo));
    } catch (const ErroAutorizacao& e) {
      p.erro = e.texto();
      return p;
    }
  }
  escrever_cabecalho(saida, d);
  return p;
}

// An error means no summary at all. Otherwise only steps left undone count against the run: 3
// undone and 2 with nothing to do give kTudoTratado, and a single nao_desfeito gives kComFalhas.
int concluir(Saida& saida, const ResultadoDesfazer& r) {
  if (r.erro) {
    saida.erro(*r.erro);
    return kNaoExecutado;
  }
  const int estado = r.contar(EstadoDesfeito::nao_desfeito) > 0 ? kComFalhas : kTudoTratado;
  escrever_resumo(saida, r, estado);
  return estado;
}

// --desfazer DIARIO: checked before anything is asked, then undone under the journals' lock.
int desfazer_diario(const PedidoDesfazer& pedido, Saida& saida, const AvisoPasso& aviso) {
  const QString caminho = caminho_absoluto(*pedido.diario);
  const LeituraDiario lido = ler_diario(caminho);
  if (!lido.diario) {
    saida.erro(*lido.erro);
    return kNaoExecutado;
  }
  if (diario_em_uso(caminho)) {
    saida.erro(QStringLiteral("a execução do diário %1 ainda está a decorrer").arg(caminho_legivel(caminho)));
    return kNaoExecutado;
  }
  if (desfeito_ate(*lido.diario)) {
    saida.erro(QStringLiteral("a execução do diário %1 já foi desfeita (diário do desfazer: %2)")
                   .arg(caminho_legivel(caminho), caminho_legivel(lido.diario->desfeito_por)));
    return kNaoExecutado;
  }
  Preparado p = preparar(pedido, saida, *lido.diario);
  if (p.erro) {
    saida.erro(*p.erro);
    return kNaoExecutado;
  }
  // The handle is null for a run outside Drive. `p` owns it and must live until the undo returns.
  return concluir(saida, desfazer_execucao(caminho, p.servico.get(), aviso));
}

}  // namespace

int desfazer(const PedidoDesfazer& pedido, Saida& saida, const QDateTime& inicio) {
  const AvisoPasso aviso = [&saida](const PassoDesfeito& p, int feitos, int total) {
    escrever_passo(saida, p, feitos, total);
  };
  if (pedido.diario) return desfazer_diario(pedido, saida, aviso);
  // With no journal named, the choice is made inside desfazer_ultima, so the preparation is passed
  // as a callback that receives the chosen journal.
  const auto preparado = [&](const DiarioLido& d) { return preparar(pedido, saida, d); };
  return concluir(saida, desfazer_ultima(caminho_pasta_diarios(), inicio, preparado, aviso));
}

int executar_desfazer(PedidoDesfazer pedido) {
  // Only runs that began before this command are its to undo (see desfazer_ultima).
  const QDateTime inicio = QDateTime::currentDateTime();
  // The journal named on the command line belongs to the folder the command started in.
  if (pedido.diario) pedido.diario = caminho_absoluto(*pedido.diario);
  Saida saida(pedido.json, terminal_de_erros());
  if (pedido.pasta) {
    if (const Erro falha = entrar_na_pasta(*pedido.pasta)) {
      saida.erro(*falha);
      return kNaoExecutado;
    }
  }
  int estado = desfazer(pedido, saida, inicio);
  Erro falha = saida.falha_saida();
  // fechar_saida sits in the initialiser so that it runs in every case; its error is kept only
  // when no earlier write had failed.
  if (const auto fecho = fechar_saida(); !falha) falha = fecho;
  if (falha) {
    saida.erro(*falha);
    // The larger status wins: a 0 becomes 1, while a 2 stays 2.
    estado = std::max(estado, static_cast<int>(kComFalhas));
  }
  return estado;
}

}  // namespace corvinel::cli
