// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/arquivar.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <memory>

#include "cli/autorizacao_cli.h"
#include "cli/clientes_cli.h"
#include "cli/face.h"
#include "clients/clientes.h"
#include "common/ficheiros.h"
#include "common/pasta_temp.h"
#include "drive/operacoes.h"
#include "qr/cache_leituras.h"
#include "qr/scanner.h"
#include "runs/execucao_drive.h"
#include "runs/execucao_local.h"
#include "runs/listagem_local.h"
#include "runs/sinais_paragem.h"

namespace corvinel::cli {

namespace {

const QString kClientes = QStringLiteral("clientes.json");

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

// A Drive id is letters, digits, "-" and "_": what holds a path separator, starts like a relative
// or home path, or names something here is meant as a local path.
bool parece_caminho(const QString& texto) {
  return texto.contains(QLatin1Char('/')) || texto.contains(QLatin1Char('\\')) ||
         texto.startsWith(QLatin1Char('.')) || texto.startsWith(QLatin1Char('~')) || QFileInfo::exists(texto);
}

}  // namespace

QString erro_origem(const QString& origem) {
  if (e_pasta_local(origem)) return {};
  if (QFileInfo::exists(origem))
    return QStringLiteral("a pasta de origem \"%1\" não é uma pasta").arg(origem);
  if (parece_caminho(origem))
    return QStringLiteral(
               "a pasta de origem \"%1\" não existe (para uma pasta do Google Drive indique o seu ID)")
        .arg(origem);
  // Without the OAuth client file an id cannot be used either: most likely a mistyped folder.
  if (!QFileInfo::exists(QStringLiteral("credentials_V5.json")))
    return QStringLiteral(
               "a pasta de origem \"%1\" não existe (para uma pasta do Google Drive indique o seu "
               "ID e corra o programa na pasta que tem credentials_V5.json)")
        .arg(origem);
  return {};
}

QString erro_base_local(const Trabalho& t) {
  if (t.base.isEmpty())
    return QStringLiteral("o cliente \"%1\" não tem pasta base (defina-a no Pelvaro)").arg(t.cliente);
  if (e_pasta_local(t.base)) return {};
  if (QFileInfo::exists(t.base)) return QStringLiteral("a pasta base \"%1\" não é uma pasta").arg(t.base);
  if (parece_caminho(t.base)) return QStringLiteral("a pasta base \"%1\" não existe").arg(t.base);
  return QStringLiteral(
             "a pasta base \"%1\" não existe (com uma pasta de origem local, a base também é "
             "uma pasta local)")
      .arg(t.base);
}

std::optional<std::vector<Trabalho>> trabalhos(const OpcoesArquivar& o, Saida& saida) {
  if (!o.origem.isEmpty()) return std::vector<Trabalho>{{QString(), o.origem, o.base}};
  const auto lido = ler_clientes_da_pasta();
  if (const auto* erro = std::get_if<QString>(&lido)) {
    saida.erro(*erro);
    return std::nullopt;
  }
  const auto& registo = std::get<ClientRegistry>(lido);
  std::vector<Trabalho> r;
  if (o.todos) {
    for (const QString& nome : lista_clientes_ordenada(registo)) {
      const ClientEntry* e = registo.entrada(nome);
      if (!e->base().trimmed().isEmpty() && !e->origem().trimmed().isEmpty())
        r.push_back({nome, e->origem().trimmed(), e->base().trimmed()});
    }
    if (r.empty()) {
      saida.erro(
          QStringLiteral("nenhum cliente de %1 tem pasta base e pasta de origem (defina-as no Pelvaro)")
              .arg(QDir::toNativeSeparators(QFileInfo(kClientes).absoluteFilePath())));
      return std::nullopt;
    }
    return r;
  }
  for (const QString& nome : o.clientes) {
    const ClientEntry* e = registo.entrada(nome);
    if (!e) {
      saida.erro(texto_cliente_inexistente(registo, nome));
      return std::nullopt;
    }
    if (e->origem().trimmed().isEmpty()) {
      saida.erro(QStringLiteral("o cliente \"%1\" não tem pasta de origem (defina-a no Pelvaro)").arg(nome));
      return std::nullopt;
    }
    r.push_back({nome, e->origem().trimmed(), e->base().trimmed()});
  }
  return r;
}

bool pastas_das_respostas_existem(const OpcoesArquivar& o, Saida& saida) {
  const std::pair<const char*, const std::optional<QString>*> respostas[] = {
      {"--pasta-sem-qr", &o.pasta_sem_qr},
      {"--sem-qr-individual", &o.sem_qr_individual},
      {"--guardar-csv", &o.guardar_csv},
      {"--guardar-pdfs", &o.guardar_pdfs}};
  for (const auto& [opcao, valor] : respostas) {
    if (*valor && !QFileInfo(**valor).isDir()) {
      saida.erro(QStringLiteral("a pasta \"%1\" de %2 %3")
                     .arg(**valor, QString::fromLatin1(opcao),
                          QFileInfo::exists(**valor) ? QStringLiteral("não é uma pasta")
                                                     : QStringLiteral("não existe")));
      return false;
    }
  }
  return true;
}

namespace {

// The listed files that --ficheiro names (all of them without it), in list order; absent after
// the message when a name matches no listed file.
std::optional<std::vector<PdfEntry>> escolher(const std::vector<PdfEntry>& listados, const QStringList& nomes,
                                              bool local, Saida& saida) {
  if (nomes.isEmpty()) return listados;
  auto corresponde = [local](const PdfEntry& e, const QString& nome) {
    if (e.name == nome || e.id == nome) return true;
    return local && QFileInfo(nome).isFile() &&
           QFileInfo(nome).canonicalFilePath() == QFileInfo(e.id).canonicalFilePath();
  };
  std::vector<PdfEntry> r;
  for (const QString& nome : nomes) {
    if (std::none_of(listados.begin(), listados.end(),
                     [&](const PdfEntry& e) { return corresponde(e, nome); })) {
      saida.erro(QStringLiteral("o ficheiro \"%1\" não está entre os PDFs da pasta de origem").arg(nome));
      return std::nullopt;
    }
  }
  for (const PdfEntry& e : listados)
    if (std::any_of(nomes.begin(), nomes.end(), [&](const QString& n) { return corresponde(e, n); }))
      r.push_back(e);
  return r;
}

FimExecucao recusa(const QString& erro) { return {kNaoExecutado, {}, erro}; }

}  // namespace

void escrever_resumo_json(Saida& saida, const OpcoesArquivar& o, const Trabalho& t, const FimExecucao& fim) {
  const RunCounters& c = fim.resultado.contadores;
  nlohmann::ordered_json s;
  if (!t.cliente.isEmpty()) s["client"] = utf8(t.cliente);
  s["origin"] = utf8(t.origem);
  s["action"] = utf8(codigo_acao(o.acao));
  s["total_qr"] = c.total_qr;
  s["total_semqr"] = c.total_semqr;
  s["renomeados"] = c.renomeados;
  s["movidos"] = c.movidos;
  s["copiados"] = c.copiados;
  s["ignorados"] = c.ignorados;
  s["falhas"] = c.falhas;
  if (fim.resultado.acao == Acao::guardar_local) s["guardados"] = fim.resultado.guardados;
  s["register"] = fim.resultado.caminho_csv.isEmpty()
                      ? nlohmann::ordered_json()
                      : nlohmann::ordered_json(utf8(fim.resultado.caminho_csv));
  if (!fim.resultado.diario.isEmpty()) s["journal"] = utf8(fim.resultado.diario);
  if (fim.resultado.interrompida) s["interrupted"] = true;
  if (!fim.erro.isEmpty()) s["error"] = utf8(fim.erro);
  s["status"] = fim.estado;
  saida.json_linha({{"summary", s}});
}

namespace {

// The PDFs of a local origin; absent, with why, when it cannot be listed.
std::optional<std::vector<PdfEntry>> listar_local(const Trabalho& t, FimExecucao& fim) {
  try {
    return listar_pdfs_da_pasta_local(t.origem);
  } catch (const std::exception& e) {
    fim = {kComFalhas,
           {},
           QStringLiteral("não foi possível listar os PDFs de \"%1\": %2")
               .arg(t.origem, QString::fromUtf8(e.what()))};
    return std::nullopt;
  }
}

// The PDFs of a Drive origin, as "Carregar lista de PDFs" finds them; absent, with why, when the
// authorisation fails, the origin is no Drive folder, or it cannot be listed.
std::optional<std::vector<PdfEntry>> listar_drive(const Trabalho& t, const OpcoesArquivar& o,
                                                  FimExecucao& fim) {
  std::optional<DriveService> servico;
  try {
    servico.emplace(obter_servico_cli(o.nao_interativo));
  } catch (const ErroAutorizacao& e) {
    fim = recusa(e.texto());
    return std::nullopt;
  }
  try {
    if (!validar_id_drive(*servico, t.origem)) {
      fim =
          recusa(QStringLiteral("a pasta de origem \"%1\" não existe: não é uma pasta local nem uma pasta do "
                                "Google Drive a que esta conta tenha acesso")
                     .arg(t.origem));
      return std::nullopt;
    }
  } catch (const ErroDrive& e) {
    // Out of reach says nothing about the folder: not "it does not exist", and not a local folder.
    fim = {kComFalhas,
           {},
           QStringLiteral("não foi possível contactar o Google Drive para ver a pasta de origem \"%1\": %2")
               .arg(t.origem, e.mensagem())};
    return std::nullopt;
  }
  std::vector<PdfEntry> listados;
  try {
    for (const auto& it : listar_pdfs_na_pasta(*servico, t.origem))
      listados.push_back({it.id, it.name, it.size.value_or(QString()), it.md5Checksum});
  } catch (const std::exception& e) {
    fim = {kComFalhas,
           {},
           QStringLiteral("não foi possível listar os PDFs da pasta do Google Drive \"%1\": %2")
               .arg(t.origem, QString::fromUtf8(e.what()))};
    return std::nullopt;
  }
  return listados;
}

// The reader of both kinds of run: through the readings' cache, unless --sem-cache.
LeituraAntecipada::Leitor leitor_da_execucao(const std::shared_ptr<const CacheLeituras>& cache) {
  return [cache](const QString& caminho) {
    return ler_com_cache(cache.get(), caminho, [](const QString& c) { return decode_qr_fiscais(c); });
  };
}

ResultadoExecucao correr_local(const OpcoesArquivar& o, FaceCli& face, const PedidoParagem* paragem) {
  DialogosAusentes dialogos;
  DesktopAusente desktop;
  std::optional<QString> semqr_escolhida;
  const auto cache = o.sem_cache ? nullptr : std::make_shared<const CacheLeituras>();
  ContextoLocal ctx{face, dialogos, desktop, semqr_escolhida, leitor_da_execucao(cache)};
  ctx.perguntas = &face;
  ctx.paragem = paragem;
  ctx.registo_acumulado = o.vigiar;
  return processar_outweb(ctx, [&face](const FicheiroTratado& f) { face.ficheiro_tratado(f); });
}

ResultadoExecucao correr_drive(const OpcoesArquivar& o, const Trabalho& t, FaceCli& face,
                               const PedidoParagem* paragem) {
  std::function<void()> atualizar_origem;
  if (!t.cliente.isEmpty())
    // Applied under the registry's lock to the file as it is then: what others saved stays.
    atualizar_origem = [t] {
      guardar_alteracoes(kClientes, {[t](ClientRegistry& c) {
                           if (ClientEntry* e = c.entrada(t.cliente)) e->definir_origem(t.origem);
                         }});
    };
  DialogosAusentes dialogos;
  const bool nao_interativo = o.nao_interativo;
  const auto cache = o.sem_cache ? nullptr : std::make_shared<const CacheLeituras>();
  ContextoDrive ctx{
      face, dialogos,
      [nao_interativo] { return std::make_unique<DriveService>(obter_servico_cli(nao_interativo)); },
      atualizar_origem, leitor_da_execucao(cache)};
  ctx.cache = cache;
  ctx.paragem = paragem;
  ctx.perguntas = &face;
  ctx.registo_acumulado = o.vigiar;
  return processar_drive(ctx, [&face](const FicheiroTratado& f) { face.ficheiro_tratado(f); });
}

// The exit status of a run that ran, from its result: 2 refused before touching anything, 1 some
// file failed or the run stopped or something the user must know went wrong, 0 every file done.
int estado_de(const ResultadoExecucao& r) {
  if (r.recusada()) return kNaoExecutado;
  const bool problema = std::any_of(r.ocorrencias.begin(), r.ocorrencias.end(),
                                    [](const Ocorrencia& o) { return e_problema(o.tipo); });
  return r.contadores.falhas > 0 || r.interrompida || problema ? kComFalhas : kTudoTratado;
}

// The files the run is about: the origin listed as the window would, and --ficheiro's choice.
std::optional<std::vector<PdfEntry>> ficheiros_da_execucao(const OpcoesArquivar& o, const Trabalho& t,
                                                           bool local, Saida& saida, FimExecucao& fim) {
  if (const QString erro = erro_origem(t.origem); !erro.isEmpty()) {
    fim = recusa(erro);  // an origin that is not there gets its message instead of a line naming it
    return std::nullopt;
  }
  saida.linha(QStringLiteral("Origem: %1 (%2)")
                  .arg(t.origem, local ? QStringLiteral("pasta local") : QStringLiteral("Google Drive")));
  if (local && (o.acao == Acao::mover || o.acao == Acao::copiar))
    if (const QString erro = erro_base_local(t); !erro.isEmpty()) {
      fim = recusa(erro);
      return std::nullopt;
    }
  const auto listados = local ? listar_local(t, fim) : listar_drive(t, o, fim);
  if (!listados) return std::nullopt;
  auto ficheiros = escolher(*listados, o.ficheiros, local, saida);
  if (!ficheiros) fim = recusa({});  // the message is out
  return ficheiros;
}

// One run: list the origin as the window would, then the engine with the options' answers.
FimExecucao executar(const OpcoesArquivar& o, const Trabalho& t, Saida& saida, const PedidoParagem* paragem) {
  const bool local = e_pasta_local(t.origem);
  if (!t.cliente.isEmpty()) saida.linha(QStringLiteral("Cliente: %1").arg(t.cliente));
  FimExecucao fim;
  const auto ficheiros = ficheiros_da_execucao(o, t, local, saida, fim);
  if (!ficheiros) return fim;
  if (ficheiros->empty()) {
    saida.linha(QStringLiteral("Nenhum PDF na pasta de origem."));
    return fim;
  }
  return executar_ficheiros(o, t, *ficheiros, saida, paragem);
}

}  // namespace

FimExecucao executar_ficheiros(const OpcoesArquivar& o, const Trabalho& t,
                               const std::vector<PdfEntry>& ficheiros, Saida& saida,
                               const PedidoParagem* paragem) {
  const bool local = e_pasta_local(t.origem);
  // The working folder temp, owner-only, as the window makes it when it starts.
  if (const auto temp = pasta_temp(); !temp)
    saida.erro(QStringLiteral("aviso: não foi possível criar a pasta temp na pasta atual: ") + *temp.erro());
  FaceCli face(o, saida, t, ficheiros, local ? Lugar::local : Lugar::drive);
  FimExecucao fim;
  try {
    fim.resultado = local ? correr_local(o, face, paragem) : correr_drive(o, t, face, paragem);
  } catch (const std::exception& e) {
    // Refused before its first file (authorisation, say): nothing was touched. Later, files were.
    return {face.tratados() == 0 ? kNaoExecutado : kComFalhas, {}, QString::fromUtf8(e.what())};
  }
  fim.estado = estado_de(fim.resultado);
  fim.erro = linha_recusa(fim.resultado);
  return fim;
}

void avisar_paragens(const SinaisParagem& sinais, Saida& saida) {
  QObject::connect(&sinais, &SinaisParagem::pedido_recebido, [&saida](int pedidos, int sinal) {
    if (pedidos > 1)
      saida.erro(
          QStringLiteral("a interromper: o ficheiro em curso fica intacto, se ainda não começou a ser "
                         "arquivado."));
    else if (sinal == SIGINT)
      saida.erro(
          QStringLiteral("a interromper: o ficheiro em curso é concluído primeiro (Ctrl-C outra vez "
                         "deixa-o intacto, se ainda não começou)."));
    else
      saida.erro(QStringLiteral("a interromper: o ficheiro em curso é concluído primeiro."));
  });
}

int arquivar(const OpcoesArquivar& o, Saida& saida) {
  if (!pastas_das_respostas_existem(o, saida)) return kNaoExecutado;
  const auto lista = trabalhos(o, saida);
  if (!lista) return kNaoExecutado;
  // Ctrl-C or SIGTERM: the run in hand finishes its file and ends as stopped; no other client starts.
  PedidoParagem paragem;
  SinaisParagem sinais(paragem);
  avisar_paragens(sinais, saida);
  int estado = kTudoTratado;
  bool primeiro = true;
  for (const Trabalho& t : *lista) {
    if (paragem.parar()) {
      // The clients not started are not filed.
      estado = std::max(estado, static_cast<int>(kComFalhas));
      break;
    }
    if (!primeiro && !saida.json()) saida.linha(QString());
    primeiro = false;
    const FimExecucao fim = executar(o, t, saida, &paragem);
    if (!fim.erro.isEmpty()) saida.erro(fim.erro);
    if (saida.json()) escrever_resumo_json(saida, o, t, fim);
    if (fim.estado == kNaoExecutado || estado == kNaoExecutado)
      estado = kNaoExecutado;
    else
      estado = std::max(estado, fim.estado);
  }
  return estado;
}

}  // namespace corvinel::cli
