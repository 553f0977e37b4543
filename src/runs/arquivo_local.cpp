#include "runs/arquivo_local.h"

#include <sys/stat.h>

#include <cerrno>

#include <QDir>
#include <QFileInfo>

#include "common/dialogos.h"
#include "common/esperar.h"
#include "common/ficheiros.h"
#include "common/sanitize.h"
#include "common/texto.h"
#include "runs/operacoes_locais.h"
#include "runs/pedido_paragem.h"

namespace corvinel {

namespace {

const QString DESCONHECIDO = QStringLiteral("desconhecido");

QString ultimo_componente(const QString& caminho) { return QFileInfo(caminho).fileName(); }

// The path of `nome` in `pasta` when something other than the file at `caminho` is there.
std::optional<QString> ocupante(const QString& pasta, const QString& nome, const QString& caminho) {
  const QString alvo = juntar_caminho(pasta, nome);
  struct stat st {};
  if (::lstat(caminho_nativo(alvo).constData(), &st) != 0 || mesmo_ficheiro(alvo, caminho))
    return std::nullopt;
  return alvo;
}

QString linha_temporarios(int n) {
  return QStringLiteral("• Cópias temporárias de uma execução interrompida removidas: %1").arg(n);
}

}  // namespace

void ArquivoLocal::limpar_pasta(const QString& pasta) {
  if (limpas_.contains(pasta)) return;
  limpas_.insert(pasta);
  temporarios_removidos_ += em_fundo([pasta] { return limpar_temporarios(pasta); });
}

bool ArquivoLocal::verificar_inicio() {
  if (!ctx_.janela.ficheiros_selecionados().empty()) return true;
  ctx_.dialogos.aviso(QStringLiteral("OUTWEB"), QStringLiteral("Nenhum PDF selecionado."));
  ctx_.janela.definir_estado(QStringLiteral("Nenhum PDF selecionado."));
  return false;
}

void ArquivoLocal::sem_acao() {
  ctx_.dialogos.erro(QStringLiteral("Erro"), QStringLiteral("Nenhuma ação selecionada."));
}

bool ArquivoLocal::preparar(Acao acao) {
  base_ = aparar(ctx_.janela.texto_pasta_base());
  if (acao != Acao::mover && acao != Acao::copiar) return true;
  if (!QFileInfo(base_).isDir()) {
    const auto escolhida = ctx_.dialogos.escolher_pasta(QStringLiteral("Selecione a pasta base"));
    if (!escolhida) {
      ctx_.janela.definir_estado(QStringLiteral("Processamento cancelado: pasta base inválida."));
      return false;
    }
    base_ = *escolhida;
    ctx_.janela.definir_pasta_base(base_);
  }
  struct stat st {};
  if (::stat(caminho_nativo(base_).constData(), &st) == 0) dispositivo_base_ = st.st_dev;
  return true;
}

// The base is gone when it can no longer be reached or listed, or when its path now leads to
// another file system (a stick pulled or a share unmounted, leaving the bare mount point).
std::optional<QString> ArquivoLocal::destino_perdido() {
  if (!dispositivo_base_) return std::nullopt;
  const int erro = em_fundo([this] { return erro_pasta_inacessivel(base_, *dispositivo_base_); });
  // A folder merely unreadable still takes files; these say the disk or the share is gone.
  if (erro != ENOENT && erro != ENOTDIR && erro != ENOTCONN && erro != ENODEV && erro != ESTALE &&
      erro != EIO && erro != ENXIO)
    return std::nullopt;
  return QStringLiteral(
             "A pasta base deixou de estar acessível:\n%1\n\nErro:\n%2\n\n"
             "A execução parou. Os ficheiros ainda não tratados ficaram na origem.")
      .arg(caminho_legivel(base_), texto_erro_sistema(erro));
}

// A copy of each ticked file into a chosen folder; the first failure ends it.
void ArquivoLocal::guardar_no_disco(const std::vector<PdfEntry>& ficheiros) {
  auto& janela = ctx_.janela;
  const auto pasta = ctx_.dialogos.escolher_pasta(QStringLiteral("Selecione a pasta onde guardar os PDFs"));
  if (!pasta) return;
  const int total = static_cast<int>(ficheiros.size());
  janela.definir_progresso_maximo(total);
  janela.definir_progresso(0);
  int guardados = 0;
  for (int i = 1; i <= total; ++i) {
    if (ctx_.paragem && ctx_.paragem->parar()) break;  // what was saved stays
    const PdfEntry& e = ficheiros[static_cast<size_t>(i - 1)];
    janela.definir_progresso(i - 1);
    janela.processar_eventos();
    limpar_pasta(*pasta);
    const QString destino = juntar_caminho(*pasta, ultimo_componente(e.id));
    const Erro erro = em_fundo([&] { return copiar_ficheiro(e.id, destino); });
    if (erro) {
      ctx_.dialogos.erro(QStringLiteral("Erro"), QStringLiteral("Falha ao guardar PDFs:\n") + *erro);
      return;
    }
    janela.definir_progresso(i);
    janela.processar_eventos();
    guardados = i;
  }
  QString texto = QStringLiteral("Ficheiros guardados.");
  if (guardados < total) texto = titulo_interrupcao();
  if (temporarios_removidos_ > 0) texto += QLatin1Char('\n') + linha_temporarios(temporarios_removidos_);
  if (guardados < total) texto += QLatin1Char('\n') + linha_interrupcao(guardados, total);
  ctx_.dialogos.info(QStringLiteral("Concluído"), texto);
  janela.limpar_lista_pdfs();
}

void ArquivoLocal::comecar_leitura(const std::vector<PdfEntry>& ficheiros) {
  QStringList caminhos;
  for (const auto& e : ficheiros) caminhos << e.id;
  leitura_ =
      std::make_unique<LeituraAntecipada>(caminhos, ctx_.leitor, ctx_.leituras_em_paralelo, ctx_.paragem);
}

std::optional<QList<FiscalFields>> ArquivoLocal::documentos(int i) {
  QList<FiscalFields> documentos;
  try {
    for (auto& r : leitura_->documentos(i)) documentos.push_back(std::move(r));
  } catch (const std::exception&) {
    documentos.clear();  // a file that cannot be read counts as one without records
  }
  return documentos;
}

QString ArquivoLocal::renomear(const PdfEntry& entrada, const QString& nome_final, RunCounters& c) {
  if (const auto novo = renomear_local(entrada.id, nome_final, ctx_.dialogos)) {
    ++c.renomeados;
    return *novo;
  }
  ++c.falhas;
  return entrada.id;
}

std::optional<QString> ArquivoLocal::arquivar(const PdfEntry& entrada, const FiscalFields& primeiro,
                                              const QString& nome_final, Acao acao, RunCounters& c) {
  const auto pasta_mes = pasta_do_mes(primeiro, c);
  if (!pasta_mes) return std::nullopt;
  return colocar(entrada.id, primeiro, nome_final, *pasta_mes, acao, c);
}

NomeEscolhido ArquivoLocal::nome_livre(const QString& caminho, const QString& pasta, const QString& nome,
                                       const FiscalFields* primeiro) {
  // A file that is gone fails at the move or copy, which says so; nothing to decide for it.
  if (erro_se_nao_ficheiro(caminho)) return {nome, std::nullopt};
  auto mesmo = [&](const QString& quem) {
    if (erro_se_nao_ficheiro(quem)) return false;  // a folder or the like is no document
    if (em_fundo([quem, caminho] { return mesmos_bytes(quem, caminho); })) return true;
    if (!primeiro) return false;
    std::vector<FiscalFields> registos;
    try {
      registos =
          em_fundo([leitor = ctx_.leitor, quem] { return LeituraAntecipada::ler_ficheiro(leitor, quem); });
    } catch (const std::exception&) {
      // unreadable: not known to be the same document, so it is kept
    }
    return mesmo_documento(*primeiro, false, registos);
  };
  return escolher_nome(
      nome, [&](const QString& n) { return ocupante(pasta, n, caminho); }, mesmo);
}

std::optional<QString> ArquivoLocal::pasta_do_adquirente(const QString& nif, RunCounters& c) {
  if (auto encontrada = encontrar_pasta_do_nif(base_, nif)) return encontrada;
  const auto nome = pedir_nome_para_nif(nif, ctx_.dialogos);
  if (!nome && ctx_.pasta_nif_sem_nome) {
    auto feita = criar_pasta_local(juntar_caminho(base_, nif), ctx_.dialogos);
    if (!feita) ++c.falhas;
    return feita;
  }
  if (!nome || nome->isEmpty()) {
    ++c.ignorados;
    return std::nullopt;
  }
  auto feita =
      criar_pasta_local(juntar_caminho(base_, nome_portavel(nif + QLatin1Char('_') + *nome)), ctx_.dialogos);
  if (!feita) ++c.falhas;
  return feita;
}

std::optional<QString> ArquivoLocal::pasta_do_mes(const FiscalFields& primeiro, RunCounters& c) {
  const auto pasta_adq = pasta_do_adquirente(primeiro.nif_adq.isEmpty() ? DESCONHECIDO : primeiro.nif_adq, c);
  if (!pasta_adq) return std::nullopt;
  const QString ano = primeiro.data.left(4);
  const QString mes = ano + QLatin1Char('_') + primeiro.data.mid(5, 2);
  const auto pasta_ano = criar_pasta_local(juntar_caminho(*pasta_adq, ano), ctx_.dialogos);
  auto pasta_mes =
      pasta_ano ? criar_pasta_local(juntar_caminho(*pasta_ano, mes), ctx_.dialogos) : std::nullopt;
  if (!pasta_mes) ++c.falhas;
  return pasta_mes;
}

// "mover" renames in place first, then moves; "copiar" copies under the final name. A file of the
// same document already holding the name in the month folder is replaced in one step by the move
// or copy itself, so a failed move or copy never costs the user that file; a different document
// holding it stays, and the file takes the next free name. The register points at the file where
// it really is: the destination after success, otherwise where it stayed.
QString ArquivoLocal::colocar(const QString& caminho, const FiscalFields& primeiro, const QString& nome_final,
                              const QString& pasta_mes, Acao acao, RunCounters& c) {
  NomeEscolhido escolhido;
  try {
    escolhido = nome_livre(caminho, pasta_mes, nome_final, &primeiro);
  } catch (const std::exception&) {
    ++c.falhas;  // not one name of the series is free
    return caminho;
  }
  const QString destino = juntar_caminho(pasta_mes, escolhido.nome);
  limpar_pasta(pasta_mes);
  if (acao == Acao::copiar) {
    if (const auto copiado = copiar_local(caminho, destino, ctx_.dialogos)) {
      ++c.copiados;
      return *copiado;
    }
    ++c.falhas;
    return caminho;
  }
  // The month folder is the file's own folder: its name there is where it ends.
  const bool no_lugar = mesmo_ficheiro(QFileInfo(caminho).path(), pasta_mes);
  if (no_lugar && escolhido.substituir) {
    // The same document beside it holds the name: the file takes its place in one step.
    if (const auto movido = mover_local(caminho, destino, ctx_.dialogos)) {
      ++c.renomeados;
      ++c.movidos;
      return *movido;
    }
    ++c.falhas;
    return caminho;
  }
  const auto novo = renomear_local(caminho, no_lugar ? escolhido.nome : nome_final, ctx_.dialogos);
  if (!novo) {
    ++c.falhas;
    return caminho;
  }
  ++c.renomeados;
  if (const auto movido = mover_local(*novo, destino, ctx_.dialogos)) {
    ++c.movidos;
    return *movido;
  }
  ++c.falhas;
  return *novo;
}

std::optional<QString> ArquivoLocal::arquivar_sem_qr(const PdfEntry& entrada, Acao acao, RunCounters& c) {
  const QString& caminho = entrada.id;
  const auto pasta = pasta_sem_qr(caminho, c);
  if (!pasta) return std::nullopt;
  // As above: a file of the same bytes at the destination is replaced in one step; another one
  // stays, and this file takes the next free name.
  NomeEscolhido escolhido;
  try {
    escolhido = nome_livre(caminho, *pasta, ultimo_componente(caminho), nullptr);
  } catch (const std::exception&) {
    ++c.falhas;
    return std::nullopt;
  }
  const QString destino = juntar_caminho(*pasta, escolhido.nome);
  limpar_pasta(*pasta);
  auto feito = acao == Acao::mover ? mover_local(caminho, destino, ctx_.dialogos)
                                   : copiar_local(caminho, destino, ctx_.dialogos);
  if (!feito) {
    ++c.falhas;
    return std::nullopt;
  }
  ++(acao == Acao::mover ? c.movidos : c.copiados);
  return feito;
}

// The destination by the no-QR options, read anew for each file.
std::optional<QString> ArquivoLocal::pasta_sem_qr(const QString& caminho, RunCounters& c) {
  auto& dialogos = ctx_.dialogos;
  if (ctx_.janela.semqr_pasta()) {
    if (!ctx_.semqr_pasta_escolhida) {
      const auto escolhida =
          dialogos.escolher_pasta(QStringLiteral("Selecione a pasta para documentos SEM QRcod"));
      if (!escolhida) {
        ++c.ignorados;
        return std::nullopt;
      }
      ctx_.semqr_pasta_escolhida = *escolhida;
    }
    return ctx_.semqr_pasta_escolhida;
  }
  if (ctx_.janela.semqr_individual()) {
    abrir_pdf_local(caminho, ctx_.desktop);
    auto escolhida =
        dialogos.escolher_pasta(QStringLiteral("Selecione a pasta para:\n") + ultimo_componente(caminho));
    if (!escolhida) ++c.ignorados;
    return escolhida;
  }
  auto feita = criar_pasta_local(juntar_caminho(base_, QStringLiteral("Documentos sem QRcod")), dialogos);
  if (!feita) ++c.falhas;
  return feita;
}

QString ArquivoLocal::entregar_registo(const EstadoRegisto& registo) {
  const QString nome = nome_ficheiro_csv(registo.nifs_adq, registo.primeira_data, ModoRegisto::local);
  QString caminho_csv;
  try {
    caminho_csv = escrever_registo_csv(registo.linhas, nome, ModoRegisto::local);
  } catch (const ErroRegisto& e) {
    ctx_.dialogos.erro(QStringLiteral("Erro"),
                       QStringLiteral("Não foi possível escrever o registo CSV:\n") + e.texto());
  }
  if (!caminho_csv.isEmpty()) guardar_csv_local(caminho_csv, ctx_.dialogos);
  return caminho_csv;
}

QStringList ArquivoLocal::resumo(const RunCounters& c, const QString& caminho_csv) const {
  QStringList linhas = {
      QStringLiteral("Processamento concluído!"),
      QStringLiteral("• PDFs COM QR: %1").arg(c.total_qr),
      QStringLiteral("• PDFs SEM QR: %1").arg(c.total_semqr),
      QStringLiteral("• Renomeados: %1").arg(c.renomeados),
      QStringLiteral("• Movidos: %1").arg(c.movidos),
      QStringLiteral("• Copiados: %1").arg(c.copiados),
      QStringLiteral("• Ignorados: %1").arg(c.ignorados),
      QStringLiteral("• Falhas: %1").arg(c.falhas),
  };
  if (temporarios_removidos_ > 0) linhas << linha_temporarios(temporarios_removidos_);
  if (!caminho_csv.isEmpty())
    linhas << QStringLiteral("\nCSV criado em: ") + QDir::toNativeSeparators(caminho_csv);
  return linhas;
}

}  // namespace corvinel
