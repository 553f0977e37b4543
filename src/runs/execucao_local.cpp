#include "execucao_local.h"

#include <QDir>
#include <QFileInfo>

#include "common/dialogos.h"
#include "common/esperar.h"
#include "common/texto.h"
#include "runs/operacoes_locais.h"
#include "runs/registo.h"
#include "runs/sistema_ficheiros.h"

namespace corvinel {

namespace {

const QString DESCONHECIDO = QStringLiteral("desconhecido");

QString ultimo_componente(const QString& caminho) { return QFileInfo(caminho).fileName(); }

// Save to disk: a copy of each ticked file into a chosen folder.
void guardar_no_disco(ContextoLocal& ctx, const std::vector<PdfEntry>& ficheiros) {
  auto& janela = ctx.janela;
  const auto pasta = ctx.dialogos.escolher_pasta(QStringLiteral("Selecione a pasta onde guardar os PDFs"));
  if (!pasta) return;
  const int total = static_cast<int>(ficheiros.size());
  janela.definir_progresso_maximo(total);
  janela.definir_progresso(0);
  for (int i = 1; i <= total; ++i) {
    const PdfEntry& e = ficheiros[static_cast<size_t>(i - 1)];
    janela.definir_progresso(i - 1);
    janela.processar_eventos();
    const QString destino = juntar_caminho(*pasta, ultimo_componente(e.id));
    const auto erro = em_fundo([&] { return copiar_ficheiro(e.id, destino); });
    if (erro) {
      ctx.dialogos.erro(QStringLiteral("Erro"), QStringLiteral("Falha ao guardar PDFs:\n") + *erro);
      return;
    }
    janela.definir_progresso(i);
    janela.processar_eventos();
  }
  ctx.dialogos.info(QStringLiteral("Concluído"), QStringLiteral("Ficheiros guardados."));
  janela.limpar_lista_pdfs();
}

}  // namespace

void processar_outweb(ContextoLocal& ctx) {
  auto& janela = ctx.janela;
  auto& dialogos = ctx.dialogos;

  const std::vector<PdfEntry> ficheiros = janela.ficheiros_selecionados();
  if (ficheiros.empty()) {
    dialogos.aviso(QStringLiteral("OUTWEB"), QStringLiteral("Nenhum PDF selecionado."));
    janela.definir_estado(QStringLiteral("Nenhum PDF selecionado."));
    return;
  }
  const std::optional<Acao> acao = acao_da_posicao(janela.posicao_acao());
  if (!acao) {
    dialogos.erro(QStringLiteral("Erro"), QStringLiteral("Nenhuma ação selecionada."));
    return;
  }
  bool include_semqr_csv = false;
  if (*acao == Acao::so_csv) {
    include_semqr_csv = dialogos.pergunta(
        QStringLiteral("CSV"),
        QStringLiteral("Pretende incluir ficheiros sem QRcod no CSV?\n\n"
                       "(Os ficheiros serão registados com NIF Adquirente = \"SEMQR\")"));
  }
  if (*acao == Acao::guardar_local) {
    guardar_no_disco(ctx, ficheiros);
    return;
  }

  QString base = aparar(janela.texto_pasta_base());
  if ((*acao == Acao::mover || *acao == Acao::copiar) && !QFileInfo(base).isDir()) {
    const auto escolhida = dialogos.escolher_pasta(QStringLiteral("Selecione a pasta base"));
    if (!escolhida) {
      janela.definir_estado(QStringLiteral("Processamento cancelado: pasta base inválida."));
      return;
    }
    base = *escolhida;
    janela.definir_pasta_base(base);
  }

  RunCounters c;
  EstadoRegisto registo;
  const int n = static_cast<int>(ficheiros.size());
  janela.definir_progresso_maximo(n);
  janela.definir_progresso(0);
  CursorOcupado cursor(janela);
  janela.processar_eventos();

  QStringList caminhos;
  for (const auto& e : ficheiros) caminhos << e.id;
  LeituraAntecipada leitura(caminhos, ctx.leitor, ctx.leituras_em_paralelo);

  for (int i = 1; i <= n; ++i) {
    const PdfEntry& entrada = ficheiros[static_cast<size_t>(i - 1)];
    QString caminho = entrada.id;
    janela.definir_progresso(i - 1);
    janela.processar_eventos();
    janela.definir_estado(QStringLiteral("A analisar (%1/%2): %3").arg(i).arg(n).arg(entrada.name));
    janela.processar_eventos();

    QList<FiscalFields> registos;
    try {
      for (auto& r : leitura.registos(i - 1)) registos.push_back(std::move(r));
    } catch (const std::exception&) {
      registos.clear();  // a file that cannot be read counts as one without records
    }

    if (registos.isEmpty()) {
      ++c.total_semqr;
      if (*acao == Acao::so_csv) {
        if (include_semqr_csv) registo.adicionar_sem_qr(caminho);
        janela.definir_progresso(i);
        continue;
      }
      if (*acao == Acao::renomear) {
        janela.definir_progresso(i);
        continue;
      }
      // mover / copiar: destination folder by the no-QR options, read anew for each file.
      QString pasta_destino;
      if (janela.semqr_pasta()) {
        if (!ctx._semqr_pasta_escolhida) {
          const auto escolhida =
              dialogos.escolher_pasta(QStringLiteral("Selecione a pasta para documentos SEM QRcod"));
          if (!escolhida) {
            ++c.ignorados;
            janela.definir_progresso(i);
            continue;
          }
          ctx._semqr_pasta_escolhida = *escolhida;
        }
        pasta_destino = *ctx._semqr_pasta_escolhida;
      } else if (janela.semqr_individual()) {
        abrir_pdf_local(caminho, ctx.desktop);
        const auto escolhida =
            dialogos.escolher_pasta(QStringLiteral("Selecione a pasta para:\n") + ultimo_componente(caminho));
        if (!escolhida) {
          ++c.ignorados;
          janela.definir_progresso(i);
          continue;
        }
        pasta_destino = *escolhida;
      } else {
        const auto feita = criar_pasta_local(juntar_caminho(base, QStringLiteral("Documentos sem QRcod")), dialogos);
        if (!feita) {
          ++c.falhas;
          janela.definir_progresso(i);
          continue;
        }
        pasta_destino = *feita;
      }
      const QString destino = juntar_caminho(pasta_destino, ultimo_componente(caminho));
      // A file already at the destination is replaced atomically by the move or copy itself,
      // so a failed move or copy never costs the user that file.
      const auto feito = *acao == Acao::mover ? mover_local(caminho, destino, dialogos)
                                              : copiar_local(caminho, destino, dialogos);
      if (!feito) {
        ++c.falhas;
      } else {
        ++(*acao == Acao::mover ? c.movidos : c.copiados);
        registo.adicionar_sem_qr(*feito);
      }
      janela.definir_progresso(i);
      continue;
    }

    // QR branch.
    ++c.total_qr;
    registo.anotar_registos(registos);
    const FiscalFields& primeiro = registos.first();
    const QString nome_final = nome_final_pdf(primeiro);

    if (*acao == Acao::renomear) {
      if (const auto novo = renomear_local(caminho, nome_final, dialogos)) {
        ++c.renomeados;
        caminho = *novo;
      } else {
        ++c.falhas;
      }
      registo.adicionar_linhas(registos, caminho);
      janela.definir_progresso(i);
      continue;
    }
    if (*acao == Acao::so_csv) {
      registo.adicionar_linhas(registos, caminho);
      janela.definir_progresso(i);
      continue;
    }

    // mover / copiar.
    const QString nif = primeiro.nif_adq.isEmpty() ? DESCONHECIDO : primeiro.nif_adq;
    QString pasta_adq;
    if (const auto encontrada = encontrar_pasta_do_nif(base, nif)) {
      pasta_adq = *encontrada;
    } else {
      const auto nome = pedir_nome_para_nif(nif, dialogos);
      if (!nome || nome->isEmpty()) {
        ++c.ignorados;
        continue;
      }
      const auto feita = criar_pasta_local(juntar_caminho(base, nif + QLatin1Char('_') + *nome), dialogos);
      if (!feita) {
        ++c.falhas;
        continue;
      }
      pasta_adq = *feita;
    }
    const QString ano = primeiro.data.left(4);
    const QString mes = ano + QLatin1Char('_') + primeiro.data.mid(5, 2);
    const auto pasta_ano = criar_pasta_local(juntar_caminho(pasta_adq, ano), dialogos);
    const auto pasta_mes = pasta_ano ? criar_pasta_local(juntar_caminho(*pasta_ano, mes), dialogos) : std::nullopt;
    if (!pasta_mes) {
      ++c.falhas;
      continue;
    }
    const QString destino = juntar_caminho(*pasta_mes, nome_final);

    if (*acao == Acao::mover) {
      if (const auto novo = renomear_local(caminho, nome_final, dialogos)) {
        ++c.renomeados;
        caminho = *novo;
        if (const auto movido = mover_local(caminho, destino, dialogos)) {
          ++c.movidos;
          caminho = *movido;
        } else {
          ++c.falhas;
        }
      } else {
        ++c.falhas;
      }
    } else {
      if (const auto copiado = copiar_local(caminho, destino, dialogos)) {
        ++c.copiados;
        caminho = *copiado;
      } else {
        ++c.falhas;
      }
    }
    // Rows point at the file where it really is: the destination after a successful move or
    // copy, otherwise the place it stayed in.
    registo.adicionar_linhas(registos, caminho);
    janela.definir_progresso(i);
  }

  QString caminho_csv;
  if (!registo.registos.isEmpty()) {
    const QString nome = nome_ficheiro_csv(registo.nifs_adq, registo.primeira_data, ModoRegisto::local);
    try {
      caminho_csv = escrever_registo_csv(registo.registos, nome, ModoRegisto::local);
    } catch (const ErroRegisto& e) {
      dialogos.erro(QStringLiteral("Erro"), QStringLiteral("Não foi possível escrever o registo CSV:\n") + e.texto());
    }
    if (!caminho_csv.isEmpty()) guardar_csv_local(caminho_csv, dialogos);
  }

  cursor.restaurar();
  janela.definir_progresso(0);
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
  if (!caminho_csv.isEmpty()) linhas << QStringLiteral("\nCSV criado em: ") + QDir::toNativeSeparators(caminho_csv);
  dialogos.info(QStringLiteral("Resumo"), linhas.join(QLatin1Char('\n')));
  janela.limpar_lista_pdfs();
}

}  // namespace corvinel
