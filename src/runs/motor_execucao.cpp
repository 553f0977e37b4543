#include "runs/motor_execucao.h"

#include <QFileInfo>

#include "common/dialogos.h"
#include "common/texto.h"
#include "runs/janela_execucao.h"
#include "runs/pedido_paragem.h"
#include "runs/trinco_origem.h"

namespace corvinel {

namespace {

// What one run carries from file to file.
struct Corrida {
  Arquivo& arquivo;
  JanelaExecucao& janela;
  Acao acao;
  bool incluir_sem_qr;  // "so_csv": files without QR get a row too
  RunCounters c;
  EstadoRegisto registo;
};

Desfecho desfecho_de(const RunCounters& antes, const RunCounters& depois) {
  if (depois.falhas > antes.falhas) return Desfecho::falhou;
  if (depois.ignorados > antes.ignorados) return Desfecho::ignorado;
  if (depois.movidos > antes.movidos) return Desfecho::movido;
  if (depois.copiados > antes.copiados) return Desfecho::copiado;
  if (depois.renomeados > antes.renomeados) return Desfecho::renomeado;
  return Desfecho::sem_alteracao;
}

// A file without fiscal records: counted, then what the action does with such a file. Gives
// the register's location when the file gets a row.
std::optional<QString> tratar_sem_qr(Corrida& r, const PdfEntry& entrada) {
  ++r.c.total_semqr;
  std::optional<QString> localizacao;
  if (r.acao == Acao::so_csv) {
    if (r.incluir_sem_qr) localizacao = r.arquivo.localizacao(entrada);
  } else if (r.acao != Acao::renomear) {
    localizacao = r.arquivo.arquivar_sem_qr(entrada, r.acao, r.c);
  }
  if (localizacao) r.registo.adicionar_sem_qr(*localizacao);
  return localizacao;
}

// A file with fiscal records: its final name comes from the first record; every record gets a
// row pointing at where the file ended up.
std::optional<QString> tratar_com_qr(Corrida& r, const PdfEntry& entrada,
                                     const QList<FiscalFields>& documentos) {
  ++r.c.total_qr;
  r.registo.anotar_documentos(documentos);
  const FiscalFields& primeiro = documentos.first();
  const QString nome_final = nome_final_pdf(primeiro);
  std::optional<QString> localizacao;
  if (r.acao == Acao::renomear)
    localizacao = r.arquivo.renomear(entrada, nome_final, r.c);
  else if (r.acao == Acao::so_csv)
    localizacao = r.arquivo.localizacao(entrada);
  else
    localizacao = r.arquivo.arquivar(entrada, primeiro, nome_final, r.acao, r.c);
  if (localizacao) r.registo.adicionar_linhas(documentos, *localizacao);
  return localizacao;
}

// Deals with one file; false when a second stop request abandoned it before anything was done
// to it (it is then left untouched and not counted).
bool tratar_ficheiro(Corrida& r, int i, int n, const PdfEntry& entrada, const ObservadorExecucao& observador,
                     const PedidoParagem* paragem) {
  JanelaExecucao& janela = r.janela;
  janela.definir_progresso(i - 1);
  janela.processar_eventos();
  janela.definir_estado(QStringLiteral("A analisar (%1/%2): %3").arg(i).arg(n).arg(entrada.name));
  janela.processar_eventos();

  const RunCounters antes = r.c;
  const std::optional<QList<FiscalFields>> documentos = r.arquivo.documentos(i - 1);
  if (paragem && paragem->abandonar()) return false;  // fetched and read, but not yet touched
  std::optional<QString> localizacao;
  if (!documentos)
    ++r.c.falhas;
  else if (documentos->isEmpty())
    localizacao = tratar_sem_qr(r, entrada);
  else
    localizacao = tratar_com_qr(r, entrada, *documentos);

  janela.definir_progresso(i);
  janela.processar_eventos();
  if (observador) {
    const QList<FiscalFields> nenhum;
    observador({i, n, entrada, desfecho_de(antes, r.c), localizacao.value_or(r.arquivo.localizacao(entrada)),
                documentos ? *documentos : nenhum});
  }
  return true;
}

// The summary's lines headed as stopped, with the stop line after the counters (before the
// register's line).
QStringList com_interrupcao(QStringList linhas, int feitos, int total) {
  if (!linhas.isEmpty()) linhas[0] = titulo_interrupcao();
  qsizetype onde = linhas.size();
  for (qsizetype k = 0; k < linhas.size(); ++k)
    if (linhas[k].startsWith(QLatin1Char('\n'))) {
      onde = k;
      break;
    }
  linhas.insert(onde, linha_interrupcao(feitos, total));
  return linhas;
}

}  // namespace

QString titulo_interrupcao() { return QStringLiteral("Processamento interrompido."); }

QString linha_interrupcao(int feitos, int total) {
  return QStringLiteral("Interrompido após %1 de %2 ficheiros.").arg(feitos).arg(total);
}

QString origem_da_execucao(const JanelaExecucao& janela, const std::vector<PdfEntry>& ficheiros) {
  // A local list holds full paths of the files of one folder; Drive ids are never paths.
  for (const PdfEntry& e : ficheiros) {
    const QFileInfo info(e.id);
    if (info.isAbsolute() && info.isFile()) return info.absolutePath();
  }
  return aparar(janela.texto_pasta_origem());
}

namespace {

// Takes the origin folder's lock for the run; false, with the warning shown, when it cannot be taken.
bool trancar_origem(std::optional<TrincoOrigem>& trinco, JanelaExecucao& janela, Dialogos& dialogos,
                    ResultadoExecucao& resultado) {
  try {
    trinco.emplace(origem_da_execucao(janela, janela.ficheiros_selecionados()));
    return true;
  } catch (const ErroOrigemOcupada& e) {
    dialogos.aviso(QStringLiteral("Aviso"), e.mensagem());
    resultado.origem_ocupada = true;
  } catch (const ErroTrinco& e) {
    dialogos.aviso(QStringLiteral("Aviso"), e.mensagem());
  }
  return false;
}

}  // namespace

ResultadoExecucao executar_classificacao(Arquivo& arquivo, JanelaExecucao& janela, Dialogos& dialogos,
                                         const ObservadorExecucao& observador, const PedidoParagem* paragem) {
  ResultadoExecucao resultado;
  if (!arquivo.verificar_inicio()) return resultado;
  std::optional<TrincoOrigem> trinco;
  if (!trancar_origem(trinco, janela, dialogos, resultado)) return resultado;
  const std::optional<Acao> acao = janela.get_selected_action();
  if (!acao) {
    arquivo.sem_acao();
    return resultado;
  }
  const bool incluir_sem_qr =
      *acao == Acao::so_csv &&
      dialogos.pergunta(QStringLiteral("CSV"),
                        QStringLiteral("Pretende incluir ficheiros sem QRcod no CSV?\n\n"
                                       "(Os ficheiros serão registados com NIF Adquirente = \"SEMQR\")"));
  if (!arquivo.preparar(*acao)) return resultado;
  const std::vector<PdfEntry> ficheiros = janela.ficheiros_selecionados();
  if (*acao == Acao::guardar_local) {
    arquivo.guardar_no_disco(ficheiros);
    return resultado;
  }

  Corrida r{arquivo, janela, *acao, incluir_sem_qr, {}, {}};
  const int n = static_cast<int>(ficheiros.size());
  janela.definir_progresso_maximo(n);
  janela.definir_progresso(0);
  CursorOcupado cursor(janela);
  janela.processar_eventos();
  arquivo.comecar_leitura(ficheiros);
  int feitos = 0;
  std::optional<QString> perdido;
  // A stop request is honoured between files: the file in hand is always finished. So is a
  // destination gone: one message, instead of every file left failing on its own.
  while (feitos < n && !(paragem && paragem->parar())) {
    perdido = arquivo.destino_perdido();
    if (perdido) break;
    if (!tratar_ficheiro(r, feitos + 1, n, ficheiros[static_cast<size_t>(feitos)], observador, paragem))
      break;
    ++feitos;
  }
  const bool interrompida = feitos < n;
  if (perdido) dialogos.erro(QStringLiteral("Erro"), *perdido);
  if (interrompida) arquivo.descartar_leitura();

  if (!r.registo.linhas.isEmpty()) resultado.caminho_csv = arquivo.entregar_registo(r.registo);
  cursor.restaurar();
  janela.definir_progresso(0);
  arquivo.concluir();
  if (interrompida) janela.definir_estado(titulo_interrupcao());  // not "concluído" in the status line
  QStringList resumo = arquivo.resumo(r.c, resultado.caminho_csv);
  if (interrompida) resumo = com_interrupcao(resumo, feitos, n);
  dialogos.info(QStringLiteral("Resumo"), resumo.join(QLatin1Char('\n')));
  janela.limpar_lista_pdfs();

  resultado.percorrida = true;
  resultado.interrompida = interrompida;
  resultado.destino_perdido = perdido.has_value();
  resultado.feitos = feitos;
  resultado.total = n;
  resultado.contadores = r.c;
  resultado.linhas = r.registo.linhas;
  return resultado;
}

}  // namespace corvinel
