// SPDX-License-Identifier: AGPL-3.0-or-later
#include "runs/motor_execucao.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

#include "common/pasta_temp.h"
#include "common/texto.h"
#include "diario/diario.h"
#include "drive/erro_drive.h"
#include "runs/janela_execucao.h"
#include "runs/operacoes_locais.h"
#include "runs/pedido_paragem.h"
#include "runs/textos_lugar.h"
#include "runs/trinco_origem.h"

namespace corvinel {

namespace {

// What one run carries from its start to its end.
struct Corrida {
  Corrida(Arquivo& a, JanelaExecucao& j, PerguntasExecucao& p, const ObservadorExecucao& o,
          const PedidoParagem* pp)
      : arquivo(a), janela(j), perguntas(p), observador(o), paragem(pp) {}
  Arquivo& arquivo;
  JanelaExecucao& janela;
  PerguntasExecucao& perguntas;
  const ObservadorExecucao& observador;
  const PedidoParagem* paragem;
  ResultadoExecucao r;
  std::vector<PdfEntry> ficheiros;
  Acao acao = Acao::mover;
  bool incluir_sem_qr = false;  // "so_csv": files without QR get a row too
  EstadoRegisto registo;
  std::unique_ptr<Diario> diario;

  // Said to whoever started the run as it happens, and kept.
  void ocorrer(Ocorrencia o) {
    o.lugar = arquivo.lugar();
    perguntas.ocorrencia(o);
    r.ocorrencias.push_back(std::move(o));
  }
  void ocorrer(TipoOcorrencia tipo, Erro erro = {}, QString caminho = {}) {
    ocorrer(Ocorrencia{tipo, arquivo.lugar(), std::move(erro), std::move(caminho)});
  }
};

// A file without fiscal records: counted, then what the action does with such a file.
Passos tratar_sem_qr(Corrida& c, const PdfEntry& entrada) {
  ++c.r.contadores.total_semqr;
  Passos p;
  if (c.acao == Acao::so_csv) {
    if (c.incluir_sem_qr) p.localizacao = c.arquivo.localizacao(entrada);
  } else if (c.acao != Acao::renomear) {
    p = c.arquivo.arquivar_sem_qr(entrada, c.acao);
  }
  if (p.localizacao) c.registo.adicionar_sem_qr(*p.localizacao);
  return p;
}

// A file with fiscal records: its final name comes from the first record; every record gets a
// row pointing at where the file ended up.
Passos tratar_com_qr(Corrida& c, const PdfEntry& entrada, const QList<FiscalFields>& documentos) {
  ++c.r.contadores.total_qr;
  c.registo.anotar_documentos(documentos);
  const FiscalFields& primeiro = documentos.first();
  const QString nome_final = nome_final_pdf(primeiro);
  Passos p;
  if (c.acao == Acao::renomear)
    p = c.arquivo.renomear(entrada, nome_final);
  else if (c.acao == Acao::so_csv)
    p.localizacao = c.arquivo.localizacao(entrada);
  else
    p = c.arquivo.arquivar(entrada, primeiro, nome_final, c.acao);
  if (p.localizacao) c.registo.adicionar_linhas(documentos, *p.localizacao);
  return p;
}

Passos tratar_leitura(Corrida& c, const PdfEntry& entrada, const LeituraFicheiro& lido) {
  if (lido.documentos) {
    return lido.documentos->isEmpty() ? tratar_sem_qr(c, entrada)
                                      : tratar_com_qr(c, entrada, *lido.documentos);
  }
  Operacao o;  // a failure: it could not even be fetched
  o.id = entrada.id;
  o.nome_de = entrada.name;
  o.falhar(lido.falha);
  return {{o}, std::nullopt};
}

// Steps that changed nothing were never announced: one line each.
void registar_sem_anuncio(Diario* diario, const Operacoes& operacoes) {
  if (!diario) return;
  for (const Operacao& o : operacoes)
    if (o.seq == 0 && !muda_algo(o.tipo)) (void)diario->registar(o);
}

// The file done, as the result keeps it and the observer is told.
void anotar_ficheiro(Corrida& c, int i, const PdfEntry& entrada, FicheiroTratado f) {
  f.indice = i;
  f.total = static_cast<int>(c.ficheiros.size());
  f.entrada = entrada;
  c.r.ficheiros.push_back(std::move(f));
  if (c.observador) c.observador(c.r.ficheiros.back());
}

// Deals with file `i` (1-based); false when a second stop request abandoned it before anything
// was done to it (it is then left untouched and not counted).
bool tratar_ficheiro(Corrida& c, int i) {
  const PdfEntry& entrada = c.ficheiros[static_cast<size_t>(i - 1)];
  const int n = static_cast<int>(c.ficheiros.size());
  c.janela.definir_progresso(i - 1);
  c.janela.processar_eventos();
  c.janela.definir_estado(QStringLiteral("A analisar (%1/%2): %3").arg(i).arg(n).arg(entrada.name));
  c.janela.processar_eventos();

  const LeituraFicheiro lido = c.arquivo.documentos(i - 1);
  if (c.paragem && c.paragem->abandonar()) return false;  // fetched and read, but not yet touched
  const Passos p = tratar_leitura(c, entrada, lido);
  for (const Operacao& o : p.operacoes)
    if (o.tipo == TipoOperacao::falhou) c.perguntas.passo_falhado(entrada, o, c.arquivo.lugar());
  contar(p.operacoes, c.r.contadores);
  registar_sem_anuncio(c.diario.get(), p.operacoes);

  c.janela.definir_progresso(i);
  c.janela.processar_eventos();
  anotar_ficheiro(c, i, entrada,
                  {0,
                   0,
                   {},
                   desfecho_de(p.operacoes),
                   p.localizacao.value_or(c.arquivo.localizacao(entrada)),
                   lido.documentos.value_or(QList<FiscalFields>()),
                   p.operacoes,
                   lido.ilegivel});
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

QStringList linhas_resumo(const TextosLugar& t, const RunCounters& c, const QStringList& proprias,
                          const QString& caminho_csv) {
  QStringList linhas = {
      t.concluido,
      t.com_qr.arg(c.total_qr),
      t.sem_qr.arg(c.total_semqr),
      QStringLiteral("• Renomeados: %1").arg(c.renomeados),
      QStringLiteral("• Movidos: %1").arg(c.movidos),
      QStringLiteral("• Copiados: %1").arg(c.copiados),
      t.ignorados.arg(c.ignorados),
  };
  if (t.falhas_sempre || c.falhas != 0) linhas << QStringLiteral("• Falhas: %1").arg(c.falhas);
  linhas << proprias;
  if (!caminho_csv.isEmpty()) linhas << t.registo_criado + QDir::toNativeSeparators(caminho_csv);
  return linhas;
}

// The journal as the summary names it: relative to the working folder, where it lives.
QString nome_do_diario(const QString& caminho) {
  const QString relativo = QDir::current().relativeFilePath(caminho);
  return QDir::toNativeSeparators(relativo.startsWith(QLatin1String("..")) ? caminho : relativo);
}

QString com_diario(const QString& texto, const QString& diario) {
  if (diario.isEmpty()) return texto;
  return texto + QStringLiteral("\n\nDiário da execução: ") + nome_do_diario(diario);
}

// The journal of a run that changes something; none for "so_csv". False, said, when it cannot be
// made: a run that could not be undone does not start.
bool abrir_diario(Corrida& c) {
  if (c.acao == Acao::so_csv) return true;
  Execucao e;
  e.acao = codigo_acao(c.acao);
  e.lugar = c.arquivo.lugar();
  e.origem = origem_da_execucao(c.janela, c.ficheiros);
  e.base = aparar(c.janela.texto_pasta_base());
  const auto pasta = pasta_diarios();
  Diario::Aberto aberto = pasta ? Diario::criar(*pasta, e) : Diario::Aberto{nullptr, pasta.erro()};
  if (!aberto.diario) {
    c.ocorrer(TipoOcorrencia::diario_nao_criado, aberto.erro);
    return false;
  }
  c.diario = std::move(aberto.diario);
  c.arquivo.definir_diario(c.diario.get());
  c.r.diario = c.diario->caminho();
  return true;
}

// Writes the register, hands it to the filing, then copies it where the user wants it too. Its
// local path, empty when it could not be written.
QString entregar_registo(Corrida& c) {
  const Lugar lugar = c.arquivo.lugar();
  const QString nome = nome_ficheiro_csv(c.registo.nifs_adq, c.registo.primeira_data, lugar);
  QString caminho_csv;
  try {
    caminho_csv = c.arquivo.registo_acumulado() ? acrescentar_registo_csv(c.registo.linhas, nome, lugar)
                                                : escrever_registo_csv(c.registo.linhas, nome, lugar);
  } catch (const ErroRegisto& e) {
    c.ocorrer(TipoOcorrencia::registo_nao_escrito, e.erro());
    return {};
  }
  if (Erro erro = c.arquivo.enviar_registo(caminho_csv)) c.ocorrer(TipoOcorrencia::registo_nao_enviado, erro);
  if (const auto pasta = c.perguntas.pasta_copia_registo(lugar)) {
    const auto copia = copiar_registo(caminho_csv, *pasta);
    if (copia)
      c.ocorrer(TipoOcorrencia::registo_copiado, {}, *pasta);
    else
      c.ocorrer(TipoOcorrencia::copia_registo_falhou, copia.erro(), *pasta);
  }
  return caminho_csv;
}

// "Guardar ficheiros PDFs no disco": a copy of each ticked file in `pasta`, until a stop request;
// the first failure ends it, and what was saved stays.
void guardar_copias(Corrida& c, const QString& pasta) {
  const int total = static_cast<int>(c.ficheiros.size());
  c.janela.definir_progresso_maximo(total);
  c.janela.definir_progresso(0);
  for (int i = 1; i <= total && !(c.paragem && c.paragem->parar()); ++i) {
    const PdfEntry& e = c.ficheiros[static_cast<size_t>(i - 1)];
    c.janela.definir_progresso(i - 1);
    c.janela.processar_eventos();
    const CopiaGuardada copia = c.arquivo.guardar_copia(e, pasta, i, total);
    if (copia.erro) {
      Ocorrencia o(TipoOcorrencia::guardar_falhou, c.arquivo.lugar(), copia.erro, copia.destino);
      o.ficheiro = e.name;
      c.ocorrer(o);
      return;
    }
    c.janela.definir_progresso(i);
    c.janela.processar_eventos();
    c.r.guardados = i;
    anotar_ficheiro(c, i, e, {0, 0, {}, Desfecho::guardado, copia.destino, {}, copia.operacoes, {}});
  }
  c.r.interrompida = c.r.guardados < total;
}

// Its summary, and the list emptied.
void resumir_guardados(Corrida& c, const QString& pasta) {
  const TextosLugar& t = textos_do_lugar(c.arquivo.lugar());
  const int total = static_cast<int>(c.ficheiros.size());
  QStringList linhas = {t.guardados.contains(QLatin1String("%1")) ? t.guardados.arg(c.r.guardados).arg(pasta)
                                                                  : t.guardados};
  linhas << c.arquivo.linhas_proprias();
  if (c.r.interrompida) {
    if (t.interrupcao_mantem_texto)
      linhas.prepend(titulo_interrupcao());
    else
      linhas[0] = titulo_interrupcao();
    linhas << linha_interrupcao(c.r.guardados, total);
  }
  c.perguntas.resumo(com_diario(linhas.join(QLatin1Char('\n')), c.r.diario), c.r);
  c.janela.limpar_lista_pdfs();
  if (t.estado_depois_de_guardar) {
    c.janela.definir_estado(*t.estado_depois_de_guardar);
    c.janela.definir_progresso(0);
  }
}

void guardar_no_disco(Corrida& c) {
  c.r.total = static_cast<int>(c.ficheiros.size());
  const auto pasta = c.perguntas.pasta_guardar_pdfs();
  if (!pasta) {
    c.ocorrer(TipoOcorrencia::guardar_cancelado);
    return;
  }
  if (!abrir_diario(c)) return;
  guardar_copias(c, *pasta);
  c.r.feitos = c.r.guardados;
  // The journal says whether every file was saved: a failed copy ends the saving early.
  (void)c.diario->terminar(c.r.guardados < c.r.total);
  if (!c.r.houve(TipoOcorrencia::guardar_falhou)) resumir_guardados(c, *pasta);
}

// The loop over the files; how many were dealt with. A stop request is honoured between files:
// the file in hand is always finished. So is a destination gone: one message, instead of every
// file left failing on its own.
int percorrer(Corrida& c) {
  const int n = static_cast<int>(c.ficheiros.size());
  int feitos = 0;
  while (feitos < n && !(c.paragem && c.paragem->parar())) {
    if (auto perdido = c.arquivo.destino_perdido()) {
      c.ocorrer(*perdido);
      break;
    }
    if (!tratar_ficheiro(c, feitos + 1)) break;
    ++feitos;
  }
  return feitos;
}

// After the last file: the register, the journal's end, the summary, the list emptied.
void concluir_execucao(Corrida& c, CursorOcupado& cursor) {
  if (c.r.interrompida) c.arquivo.descartar_leitura();
  if (!c.registo.linhas.isEmpty()) c.r.caminho_csv = entregar_registo(c);
  if (c.diario) (void)c.diario->terminar(c.r.interrompida);
  cursor.restaurar();
  c.janela.definir_progresso(0);
  if (Erro erro = c.arquivo.concluir()) c.ocorrer(TipoOcorrencia::clientes_nao_gravados, erro);
  if (c.r.interrompida) c.janela.definir_estado(titulo_interrupcao());  // not "concluído" in the status line
  QStringList resumo = linhas_resumo(textos_do_lugar(c.arquivo.lugar()), c.r.contadores,
                                     c.arquivo.linhas_proprias(), c.r.caminho_csv);
  if (c.r.interrompida) resumo = com_interrupcao(resumo, c.r.feitos, c.r.total);
  c.r.linhas = c.registo.linhas;
  c.perguntas.resumo(com_diario(resumo.join(QLatin1Char('\n')), c.r.diario), c.r);
  c.janela.limpar_lista_pdfs();
}

void classificar(Corrida& c) {
  if (!abrir_diario(c)) return;
  const int n = static_cast<int>(c.ficheiros.size());
  c.janela.definir_progresso_maximo(n);
  c.janela.definir_progresso(0);
  CursorOcupado cursor(c.janela);
  c.janela.processar_eventos();
  c.arquivo.comecar_leitura(c.ficheiros);
  c.r.total = n;
  c.r.feitos = percorrer(c);
  c.r.interrompida = c.r.feitos < n;
  c.r.percorrida = true;
  concluir_execucao(c, cursor);
}

// Takes the origin folder's lock for the run; false, said, when it cannot be taken.
bool trancar_origem(Corrida& c, std::optional<TrincoOrigem>& trinco) {
  const QString origem = origem_da_execucao(c.janela, c.janela.ficheiros_selecionados());
  try {
    trinco.emplace(origem);
    return true;
  } catch (const ErroOrigemOcupada& e) {
    Ocorrencia o{TipoOcorrencia::origem_ocupada, c.arquivo.lugar(), {}, e.origem()};
    o.processo = e.pid();
    c.ocorrer(o);
  } catch (const ErroTrinco& e) {
    c.ocorrer(TipoOcorrencia::trinco_falhou, Erro(e.mensagem()), origem);
  }
  return false;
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

ResultadoExecucao executar_classificacao(Arquivo& arquivo, JanelaExecucao& janela,
                                         PerguntasExecucao& perguntas, const ObservadorExecucao& observador,
                                         const PedidoParagem* paragem) {
  Corrida c(arquivo, janela, perguntas, observador, paragem);
  c.r.lugar = arquivo.lugar();
  (void)limpar_descargas_abandonadas();  // what a run killed while downloading left in temp
  if (const auto recusa = arquivo.verificar_inicio()) {
    c.ocorrer(*recusa);
    return c.r;
  }
  std::optional<TrincoOrigem> trinco;
  if (!trancar_origem(c, trinco)) return c.r;
  c.r.acao = janela.get_selected_action();
  if (!c.r.acao) {
    c.ocorrer(TipoOcorrencia::sem_acao);
    return c.r;
  }
  c.acao = *c.r.acao;
  c.incluir_sem_qr = c.acao == Acao::so_csv && perguntas.incluir_sem_qr_no_registo();
  if (const auto recusa = arquivo.preparar(c.acao)) {
    c.ocorrer(*recusa);
    return c.r;
  }
  c.ficheiros = janela.ficheiros_selecionados();
  if (c.acao == Acao::guardar_local)
    guardar_no_disco(c);
  else
    classificar(c);
  return c.r;
}

}  // namespace corvinel
