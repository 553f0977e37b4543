// SPDX-License-Identifier: AGPL-3.0-or-later
#include "runs/motor_execucao.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "common/dialogos.h"
#include "common/esperar.h"
#include "common/ficheiros.h"
#include "common/texto.h"
#include "diario/diario.h"
#include "runs/janela_execucao.h"
#include "runs/operacoes_locais.h"
#include "runs/pedido_paragem.h"
#include "runs/textos_lugar.h"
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
  Diario* diario = nullptr;
};

// A file without fiscal records: counted, then what the action does with such a file.
Passos tratar_sem_qr(Corrida& r, const PdfEntry& entrada) {
  ++r.c.total_semqr;
  Passos p;
  if (r.acao == Acao::so_csv) {
    if (r.incluir_sem_qr) p.localizacao = r.arquivo.localizacao(entrada);
  } else if (r.acao != Acao::renomear) {
    p = r.arquivo.arquivar_sem_qr(entrada, r.acao);
  }
  if (p.localizacao) r.registo.adicionar_sem_qr(*p.localizacao);
  return p;
}

// A file with fiscal records: its final name comes from the first record; every record gets a
// row pointing at where the file ended up.
Passos tratar_com_qr(Corrida& r, const PdfEntry& entrada, const QList<FiscalFields>& documentos) {
  ++r.c.total_qr;
  r.registo.anotar_documentos(documentos);
  const FiscalFields& primeiro = documentos.first();
  const QString nome_final = nome_final_pdf(primeiro);
  Passos p;
  if (r.acao == Acao::renomear)
    p = r.arquivo.renomear(entrada, nome_final);
  else if (r.acao == Acao::so_csv)
    p.localizacao = r.arquivo.localizacao(entrada);
  else
    p = r.arquivo.arquivar(entrada, primeiro, nome_final, r.acao);
  if (p.localizacao) r.registo.adicionar_linhas(documentos, *p.localizacao);
  return p;
}

// Steps that changed nothing were never announced: one line each.
void registar_sem_anuncio(Diario* diario, const Operacoes& operacoes) {
  if (!diario) return;
  for (const Operacao& o : operacoes)
    if (o.seq == 0 && (o.tipo == TipoOperacao::ignorado || o.tipo == TipoOperacao::falhou))
      (void)diario->registar(o);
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

  const std::optional<QList<FiscalFields>> documentos = r.arquivo.documentos(i - 1);
  if (paragem && paragem->abandonar()) return false;  // fetched and read, but not yet touched
  Passos p;
  if (!documentos) {
    Operacao o;
    o.id = entrada.id;
    o.nome_de = entrada.name;
    p.operacoes.push_back(o);  // a failure: it could not even be fetched
  } else if (documentos->isEmpty())
    p = tratar_sem_qr(r, entrada);
  else
    p = tratar_com_qr(r, entrada, *documentos);
  contar(p.operacoes, r.c);
  registar_sem_anuncio(r.diario, p.operacoes);

  janela.definir_progresso(i);
  janela.processar_eventos();
  if (observador) {
    const QList<FiscalFields> nenhum;
    observador({i, n, entrada, desfecho_de(p.operacoes),
                p.localizacao.value_or(r.arquivo.localizacao(entrada)), documentos ? *documentos : nenhum,
                p.operacoes});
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

void caixa(Dialogos& dialogos, bool erro, const QString& titulo, const QString& texto) {
  if (erro)
    dialogos.erro(titulo, texto);
  else
    dialogos.aviso(titulo, texto);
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

// The journal of a run that changes something; none for "so_csv". Absent, with the box shown, when
// it cannot be made: a run that could not be undone does not start.
std::optional<std::unique_ptr<Diario>> abrir_diario(Arquivo& arquivo, JanelaExecucao& janela,
                                                    Dialogos& dialogos, Acao acao,
                                                    const std::vector<PdfEntry>& ficheiros) {
  if (acao == Acao::so_csv) return std::unique_ptr<Diario>();
  Execucao e;
  e.acao = codigo_acao(acao);
  e.lugar = arquivo.lugar();
  e.origem = origem_da_execucao(janela, ficheiros);
  e.base = aparar(janela.texto_pasta_base());
  Diario::Aberto aberto = Diario::criar(pasta_diarios(), e);
  if (!aberto.diario) {
    dialogos.erro(QStringLiteral("Erro"), QStringLiteral("Não foi possível criar o diário da execução:\n") +
                                              aberto.erro.value_or(QString()));
    return std::nullopt;
  }
  arquivo.definir_diario(aberto.diario.get());
  return std::move(aberto.diario);
}

// Writes the register, hands it to the filing, then copies it where the user wants it too. Its
// local path, empty when it could not be written.
QString entregar_registo(Arquivo& arquivo, Dialogos& dialogos, PerguntasExecucao& perguntas,
                         const EstadoRegisto& registo) {
  const TextosLugar& t = textos_do_lugar(arquivo.lugar());
  const QString nome = nome_ficheiro_csv(registo.nifs_adq, registo.primeira_data, arquivo.lugar());
  QString caminho_csv;
  try {
    caminho_csv = escrever_registo_csv(registo.linhas, nome, arquivo.lugar());
  } catch (const ErroRegisto& e) {
    caixa(dialogos, t.falha_registo_e_erro, t.titulo_falha_registo, t.falha_registo + e.texto());
    return {};
  }
  arquivo.enviar_registo(caminho_csv);
  if (const auto pasta = perguntas.pasta_copia_registo(arquivo.lugar()))
    (void)copiar_registo(caminho_csv, *pasta, arquivo.lugar(), dialogos);
  return caminho_csv;
}

// "Guardar ficheiros PDFs no disco": a copy of each ticked file in a chosen folder; the first
// failure ends it, and what was saved stays.
QString guardar_no_disco(Arquivo& arquivo, JanelaExecucao& janela, Dialogos& dialogos,
                         PerguntasExecucao& perguntas, const std::vector<PdfEntry>& ficheiros,
                         const PedidoParagem* paragem) {
  const TextosLugar& t = textos_do_lugar(arquivo.lugar());
  const auto pasta = perguntas.pasta_guardar_pdfs();
  if (!pasta) {
    if (t.guardar_cancelado) dialogos.info(QStringLiteral("Cancelado"), *t.guardar_cancelado);
    return {};
  }
  const auto diario = abrir_diario(arquivo, janela, dialogos, Acao::guardar_local, ficheiros);
  if (!diario) return {};
  struct Fim {
    Diario& d;
    bool interrompida = true;  // a failure ends it before every file was saved
    ~Fim() { (void)d.terminar(interrompida); }
  } fim{**diario};
  const int total = static_cast<int>(ficheiros.size());
  janela.definir_progresso_maximo(total);
  janela.definir_progresso(0);
  int guardados = 0;
  for (int i = 1; i <= total && !(paragem && paragem->parar()); ++i) {
    const PdfEntry& e = ficheiros[static_cast<size_t>(i - 1)];
    janela.definir_progresso(i - 1);
    janela.processar_eventos();
    const CopiaGuardada copia = arquivo.guardar_copia(e, *pasta, i, total);
    if (copia.erro) {
      dialogos.erro(QStringLiteral("Erro"), QStringLiteral("Falha ao guardar PDFs:\n") + *copia.erro);
      return (*diario)->caminho();
    }
    janela.definir_progresso(i);
    janela.processar_eventos();
    guardados = i;
    perguntas.ficheiro_guardado(i, total, e, copia.destino);
  }
  fim.interrompida = guardados < total;
  QStringList linhas = {t.guardados.contains(QLatin1String("%1")) ? t.guardados.arg(guardados).arg(*pasta)
                                                                  : t.guardados};
  linhas << arquivo.linhas_proprias();
  if (guardados < total) {
    if (t.interrupcao_mantem_texto)
      linhas.prepend(titulo_interrupcao());
    else
      linhas[0] = titulo_interrupcao();
    linhas << linha_interrupcao(guardados, total);
  }
  dialogos.info(QStringLiteral("Concluído"),
                com_diario(linhas.join(QLatin1Char('\n')), (*diario)->caminho()));
  janela.limpar_lista_pdfs();
  if (t.estado_depois_de_guardar) {
    janela.definir_estado(*t.estado_depois_de_guardar);
    janela.definir_progresso(0);
  }
  return (*diario)->caminho();
}

}  // namespace

Erro Arquivo::anunciar(Operacao& o) {
  if (!diario_) return std::nullopt;
  const Anuncio a = diario_->anunciar(o);
  o.seq = a.seq;
  return a.erro;
}

void Arquivo::confirmar(const Operacao& o) {
  if (!diario_ || o.seq == 0) return;
  if (o.tipo == TipoOperacao::falhou)
    (void)diario_->falhou(o.seq, o);
  else
    (void)diario_->feita(o.seq, o);
}

void contar(const Operacoes& operacoes, RunCounters& c) {
  for (const Operacao& o : operacoes) {
    switch (o.tipo) {
      case TipoOperacao::renomeado: ++c.renomeados; break;
      case TipoOperacao::movido: ++c.movidos; break;
      case TipoOperacao::copiado: ++c.copiados; break;
      case TipoOperacao::ignorado: ++c.ignorados; break;
      case TipoOperacao::falhou: ++c.falhas; break;
      case TipoOperacao::pasta_criada:
      case TipoOperacao::substituido:
      case TipoOperacao::registo_enviado:
      case TipoOperacao::enviado_para_lixo:
      case TipoOperacao::restaurado_do_lixo:
      case TipoOperacao::pasta_removida: break;
    }
  }
}

Desfecho desfecho_de(const Operacoes& operacoes) {
  const auto houve = [&](TipoOperacao tipo) {
    return std::any_of(operacoes.begin(), operacoes.end(),
                       [tipo](const Operacao& o) { return o.tipo == tipo; });
  };
  if (houve(TipoOperacao::falhou)) return Desfecho::falhou;
  if (houve(TipoOperacao::ignorado)) return Desfecho::ignorado;
  if (houve(TipoOperacao::movido)) return Desfecho::movido;
  if (houve(TipoOperacao::copiado)) return Desfecho::copiado;
  if (houve(TipoOperacao::renomeado)) return Desfecho::renomeado;
  return Desfecho::sem_alteracao;
}

std::optional<QString> copiar_registo(const QString& caminho_csv, const QString& pasta, Lugar lugar,
                                      Dialogos& dialogos) {
  const TextosLugar& t = textos_do_lugar(lugar);
  const QString destino = juntar_caminho(pasta, QFileInfo(caminho_csv).fileName());
  if (const Erro erro = copiar_com_tempos(caminho_csv, destino)) {
    caixa(dialogos, t.falha_copia_e_erro, t.titulo_falha_copia, t.falha_copia + *erro);
    return std::nullopt;
  }
  if (t.copia_feita) dialogos.info(QStringLiteral("CSV Guardado"), t.copia_feita->arg(pasta));
  return destino;
}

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
                                         PerguntasExecucao& perguntas, const ObservadorExecucao& observador,
                                         const PedidoParagem* paragem) {
  ResultadoExecucao resultado;
  if (!arquivo.verificar_inicio()) return resultado;
  std::optional<TrincoOrigem> trinco;
  if (!trancar_origem(trinco, janela, dialogos, resultado)) return resultado;
  const std::optional<Acao> acao = janela.get_selected_action();
  if (!acao) {
    arquivo.sem_acao();
    return resultado;
  }
  const bool incluir_sem_qr = *acao == Acao::so_csv && perguntas.incluir_sem_qr_no_registo();
  if (!arquivo.preparar(*acao)) return resultado;
  const std::vector<PdfEntry> ficheiros = janela.ficheiros_selecionados();
  if (*acao == Acao::guardar_local) {
    resultado.diario = guardar_no_disco(arquivo, janela, dialogos, perguntas, ficheiros, paragem);
    return resultado;
  }

  const auto diario = abrir_diario(arquivo, janela, dialogos, *acao, ficheiros);
  if (!diario) return resultado;
  Corrida r{arquivo, janela, *acao, incluir_sem_qr, {}, {}, diario->get()};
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

  if (!r.registo.linhas.isEmpty())
    resultado.caminho_csv = entregar_registo(arquivo, dialogos, perguntas, r.registo);
  if (r.diario) {
    (void)r.diario->terminar(interrompida);
    resultado.diario = r.diario->caminho();
  }
  cursor.restaurar();
  janela.definir_progresso(0);
  arquivo.concluir();
  if (interrompida) janela.definir_estado(titulo_interrupcao());  // not "concluído" in the status line
  QStringList resumo =
      linhas_resumo(textos_do_lugar(arquivo.lugar()), r.c, arquivo.linhas_proprias(), resultado.caminho_csv);
  if (interrompida) resumo = com_interrupcao(resumo, feitos, n);
  perguntas.resumo(com_diario(resumo.join(QLatin1Char('\n')), resultado.diario));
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
