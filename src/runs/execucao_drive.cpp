#include "execucao_drive.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include "common/configuracao.h"
#include "common/dialogos.h"
#include "common/esperar.h"
#include "common/texto.h"
#include "drive/operacoes.h"
#include "runs/descarga_antecipada.h"
#include "runs/registo.h"
#include "runs/sistema_ficheiros.h"

namespace corvinel {

namespace {

const QString DESCONHECIDO = QStringLiteral("desconhecido");
const QString MIME_PASTA = QStringLiteral("application/vnd.google-apps.folder");

QString entre_apostrofos(const QString& v) { return QLatin1Char('\'') + escapar_valor_query(v) + QLatin1Char('\''); }

QString primeiro_id(const QJsonObject& resposta) {
  const QJsonArray ficheiros = resposta.value(QLatin1String("files")).toArray();
  if (ficheiros.isEmpty()) return {};
  return ficheiros.first().toObject().value(QLatin1String("id")).toString();
}

// The first parent of the origin folder; throws when it has none.
QString pasta_mae(DriveService& s, const QString& origem) {
  const QJsonObject r = drive_files_get(s, origem, QStringLiteral("parents"), true);
  const QJsonArray pais = r.value(QLatin1String("parents")).toArray();
  if (pais.isEmpty()) throw ErroDrive(QStringLiteral("A pasta de origem não tem pasta-mãe."));
  return pais.first().toString();
}

QString procurar_pasta(DriveService& s, const QString& condicao_nome, const QString& pai) {
  const QString q = condicao_nome + QStringLiteral(" and mimeType = ") + entre_apostrofos(MIME_PASTA) +
                    QStringLiteral(" and trashed = false and ") + entre_apostrofos(pai) + QStringLiteral(" in parents");
  return primeiro_id(drive_files_list(s, q, QStringLiteral("files(id,name)"), true));
}

void guardar_no_disco(ContextoDrive& ctx, DriveService& servico, const std::vector<PdfEntry>& ficheiros) {
  auto& janela = ctx.janela;
  const auto pasta = ctx.dialogos.escolher_pasta(QStringLiteral("Selecione a pasta onde guardar os PDFs"));
  if (!pasta) {
    ctx.dialogos.info(QStringLiteral("Cancelado"), QStringLiteral("Operação cancelada."));
    return;
  }
  const int total = static_cast<int>(ficheiros.size());
  janela.definir_progresso_maximo(total);
  janela.definir_progresso(0);
  try {
    for (int i = 1; i <= total; ++i) {
      const PdfEntry& e = ficheiros[static_cast<size_t>(i - 1)];
      janela.definir_estado(QStringLiteral("A descarregar %1/%2: %3").arg(i).arg(total).arg(e.name));
      janela.processar_eventos();
      const QString descarga = download_pdf_temporario(servico, e.id, e.name);
      const QString destino = juntar_caminho(*pasta, QFileInfo(descarga).fileName());
      const auto erro = em_fundo([&] { return copiar_ficheiro(descarga, destino); });
      QFile::remove(descarga);
      if (erro) throw std::runtime_error(erro->toStdString());
      janela.definir_progresso(i);
      janela.processar_eventos();
    }
  } catch (const std::exception& ex) {
    ctx.dialogos.erro(QStringLiteral("Erro"), QStringLiteral("Falha ao guardar PDFs:\n") + QString::fromUtf8(ex.what()));
    return;
  }
  ctx.dialogos.info(QStringLiteral("Concluído"),
                    QStringLiteral("%1 ficheiro(s) guardado(s) em:\n%2").arg(total).arg(*pasta));
  janela.limpar_lista_pdfs();
  janela.definir_estado(QStringLiteral("Lista de PDFs limpa após guardar no disco."));
  janela.definir_progresso(0);
}

}  // namespace

void processar_drive(ContextoDrive& ctx) {
  auto& janela = ctx.janela;
  auto& dialogos = ctx.dialogos;

  const QString origem = aparar(janela.texto_pasta_origem());
  const QString base = aparar(janela.texto_pasta_base());
  if (origem.isEmpty()) {
    dialogos.aviso(QStringLiteral("Aviso"), QStringLiteral("Indique o ID da pasta de origem."));
    return;
  }
  const std::optional<Acao> acao = janela.get_selected_action();
  if (!acao) return;  // the read-only box always shows one of the five actions
  bool include_semqr_csv = false;
  if (*acao == Acao::so_csv) {
    include_semqr_csv = dialogos.pergunta(
        QStringLiteral("CSV"),
        QStringLiteral("Pretende incluir ficheiros sem QRcod no CSV?\n\n"
                       "(Os ficheiros serão registados com NIF Adquirente = \"SEMQR\")"));
  }
  const bool arquivar = *acao == Acao::mover || *acao == Acao::copiar;
  if (arquivar && base.isEmpty()) {
    dialogos.aviso(QStringLiteral("Aviso"), QStringLiteral("Indique o ID da pasta base."));
    return;
  }
  QString _drive_pasta_semqr_id;
  // The settings are saved at the start of every Drive run; a failure here is not reported.
  escrever_configuracao(FICHEIRO_CONFIGURACAO, {base, origem, aparar(janela.texto_cliente())});

  std::unique_ptr<DriveService> servico = ctx.obter_servico();
  DriveService& s = *servico;

  const std::vector<PdfEntry> ficheiros = janela.ficheiros_selecionados();
  if (ficheiros.empty()) {
    dialogos.aviso(QStringLiteral("Aviso"), QStringLiteral("Selecione pelo menos um PDF."));
    return;
  }
  if (*acao == Acao::guardar_local) {
    guardar_no_disco(ctx, s, ficheiros);
    return;
  }

  RunCounters c;
  EstadoRegisto registo;
  const int n = static_cast<int>(ficheiros.size());
  janela.definir_progresso_maximo(n);
  janela.definir_progresso(0);
  CursorOcupado cursor(janela);
  janela.processar_eventos();

  const int nucleos = std::max(1, QThread::idealThreadCount());
  DescargaAntecipada pipeline(s, ficheiros, ctx.leitor, ctx.adiante < 0 ? nucleos : ctx.adiante, nucleos);

  auto proximo = [&](int i) {
    janela.definir_progresso(i);
    janela.processar_eventos();
  };

  for (int i = 1; i <= n; ++i) {
    const PdfEntry& entrada = ficheiros[static_cast<size_t>(i - 1)];
    janela.definir_estado(QStringLiteral("A analisar (%1/%2): %3").arg(i).arg(n).arg(entrada.name));
    janela.processar_eventos();

    DescargaAntecipada::Resultado lido = pipeline.obter(i - 1);
    if (lido.erro_descarga) {
      ++c.falhas;
      proximo(i);
      continue;
    }
    QFile::remove(lido.caminho_local);  // the download has served its purpose; a failure is ignored
    QList<FiscalFields> registos;
    for (auto& r : lido.registos) registos.push_back(std::move(r));

    if (registos.isEmpty()) {
      ++c.total_semqr;
      if (*acao == Acao::so_csv) {
        if (include_semqr_csv) registo.adicionar_sem_qr(drive_link(entrada.id));
        proximo(i);
        continue;
      }
      if (*acao == Acao::renomear) {
        proximo(i);
        continue;
      }
      try {
        if (_drive_pasta_semqr_id.isEmpty()) {
          const QString nome_pasta =
              QStringLiteral("Ficheiros sem QRcod em: ") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
          const QString pai = pasta_mae(s, origem);
          QString id = procurar_pasta(s, QStringLiteral("name = ") + entre_apostrofos(nome_pasta), pai);
          if (id.isEmpty()) id = obter_ou_criar_pasta(s, nome_pasta, pai);
          _drive_pasta_semqr_id = id;
        }
        if (*acao == Acao::mover) {
          mover_no_drive(s, entrada.id, _drive_pasta_semqr_id);
          ++c.movidos;
        } else {
          copiar_no_drive(s, entrada.id, entrada.name, _drive_pasta_semqr_id);
          ++c.copiados;
        }
      } catch (const std::exception&) {
        ++c.falhas;
      }
      proximo(i);
      continue;
    }

    // QR branch.
    ++c.total_qr;
    registo.anotar_registos(registos);
    const FiscalFields& primeiro = registos.first();
    const QString nome_final = nome_final_pdf(primeiro);

    if (*acao == Acao::mover || *acao == Acao::renomear) {
      try {
        renomear_no_drive(s, entrada.id, nome_final);
        ++c.renomeados;
      } catch (const std::exception&) {
        ++c.falhas;  // the file is still filed and registered
      }
    }

    QString localizacao = entrada.id;
    if (arquivar) {
      const QString nif = primeiro.nif_adq.isEmpty() ? DESCONHECIDO : primeiro.nif_adq;
      QString pasta_mes;
      std::optional<QString> duplicado;
      try {
        QString pasta_adq = procurar_pasta(s, QStringLiteral("name contains ") + entre_apostrofos(nif), base);
        if (pasta_adq.isEmpty()) pasta_adq = obter_ou_criar_pasta(s, nif, base);
        const QString ano = primeiro.data.left(4);
        const QString pasta_ano = obter_ou_criar_pasta(s, ano, pasta_adq);
        pasta_mes = obter_ou_criar_pasta(s, ano + QLatin1Char('_') + primeiro.data.mid(5, 2), pasta_ano);
        if (pasta_mes == origem && verificar_duplicado_no_drive(s, nome_final, pasta_mes)) {
          ++c.ignorados;
          proximo(i);
          continue;
        }
        duplicado = verificar_duplicado_no_drive(s, nome_final, pasta_mes);
      } catch (const std::exception&) {
        ++c.falhas;
        proximo(i);
        continue;
      }
      try {
        if (*acao == Acao::mover) {
          mover_no_drive(s, entrada.id, pasta_mes);
          ++c.movidos;
        } else {
          localizacao = copiar_no_drive(s, entrada.id, nome_final, pasta_mes);
          ++c.copiados;
        }
        // The item of the same name is deleted only once the file is safely in place, so a
        // failed move or copy never costs the user that item.
        if (duplicado && *duplicado != entrada.id && *duplicado != localizacao) {
          try {
            apagar_ficheiro_no_drive(s, *duplicado);
          } catch (const std::exception&) {
          }
        }
      } catch (const std::exception&) {
        ++c.falhas;
      }
    }
    registo.adicionar_linhas(registos, drive_link(localizacao));
    proximo(i);
  }

  QString caminho_csv;
  if (!registo.registos.isEmpty()) {
    const QString nome = nome_ficheiro_csv(registo.nifs_adq, registo.primeira_data, ModoRegisto::drive);
    try {
      caminho_csv = escrever_registo_csv(registo.registos, nome, ModoRegisto::drive);
    } catch (const ErroRegisto& e) {
      dialogos.aviso(QStringLiteral("Aviso"), QStringLiteral("Falha ao criar CSV: ") + e.texto());
    }
    if (!caminho_csv.isEmpty()) {
      try {
        upload_csv_to_drive(s, caminho_csv, origem);
      } catch (const std::exception& e) {
        dialogos.aviso(QStringLiteral("Aviso"), QStringLiteral("Falha ao enviar CSV: ") + QString::fromUtf8(e.what()));
      }
      if (dialogos.pergunta(QStringLiteral("Guardar CSV"),
                            QStringLiteral("Deseja também guardar o ficheiro CSV noutra pasta local?"))) {
        if (const auto pasta = dialogos.escolher_pasta(QStringLiteral("Selecione a pasta para guardar o CSV"))) {
          const QString destino = juntar_caminho(*pasta, QFileInfo(caminho_csv).fileName());
          if (const auto erro = copiar_ficheiro(caminho_csv, destino))
            dialogos.aviso(QStringLiteral("Aviso"), QStringLiteral("Falha ao copiar CSV:\n") + *erro);
          else
            dialogos.info(QStringLiteral("CSV Guardado"), QStringLiteral("Ficheiro CSV copiado para:\n") + *pasta);
        }
      }
    }
  }

  cursor.restaurar();
  janela.definir_estado(QStringLiteral("Processamento concluído."));
  janela.definir_progresso(0);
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

  if (ctx.atualizar_origem_cliente) {
    try {
      ctx.atualizar_origem_cliente();
    } catch (const std::exception& e) {
      dialogos.aviso(QStringLiteral("Aviso"),
                     QStringLiteral("Não foi possível gravar clientes.json:\n") + QString::fromUtf8(e.what()));
    }
  }
  dialogos.info(QStringLiteral("Resumo"), linhas.join(QLatin1Char('\n')));
  janela.limpar_lista_pdfs();
}

}  // namespace corvinel
