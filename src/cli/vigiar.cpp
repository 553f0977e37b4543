// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/vigiar.h"

#include <sys/stat.h>

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <utility>

#include "cli/arquivar.h"
#include "cli/autorizacao_cli.h"
#include "common/caminhos.h"
#include "drive/mudancas.h"
#include "drive/operacoes.h"
#include "runs/sinais_paragem.h"
#include "vigia/vigia_local.h"

namespace corvinel::cli {

namespace {

using std::chrono::milliseconds;

// The longest wait between two attempts at an origin that keeps failing.
constexpr milliseconds kEsperaMaxima{10 * 60 * 1000};

QString segundos_texto(milliseconds ms) {
  return QString::number(static_cast<double>(ms.count()) / 1000.0, 'g', 6) + QStringLiteral(" s");
}

// A local file handed out by the watcher, as a listing of its folder gives it.
PdfEntry entrada_local(const QString& caminho) {
  struct stat st {};
  const QString tamanho = ::stat(caminho_nativo(caminho).constData(), &st) == 0
                              ? QString::number(static_cast<qint64>(st.st_size))
                              : QString();
  return {caminho, caminho_legivel(caminho.mid(caminho.lastIndexOf(QLatin1Char('/')) + 1)), tamanho};
}

// One watched origin.
struct Origem {
  Trabalho trabalho;
  bool local = true;
  std::unique_ptr<VigiaLocal> vigia;  // a local folder
  // Its files put back to be tried again (a busy origin, a base folder gone), all handed back
  // together when the wait ends.
  QStringList retidos;
  std::unique_ptr<QTimer> reposicao;
  bool base_em_falha = false;  // said once; a line when it is back
  // A Drive folder: where its changes are read from, the wait before the next reading, and what
  // was filed from it and left there (by id, with its md5), so that a rename done here is not
  // taken for a new file.
  std::unique_ptr<QTimer> sondagem;
  std::optional<QString> token;
  bool validada = false;
  std::map<QString, QString> deixados;
  milliseconds espera{0};
  bool em_falha = false;  // its trouble was said; said again only after it went away
  bool a_aguardar = false;
};

struct Lote {
  std::size_t origem = 0;
  std::vector<PdfEntry> ficheiros;
  QString token_depois;  // Drive: where the feed is read from once the batch is filed
};

class Vigilancia {
 public:
  Vigilancia(const OpcoesArquivar& o, Saida& saida, PedidoParagem& paragem)
      : opcoes_(o), saida_(saida), paragem_(paragem) {}

  // False (after the message) when an origin cannot be watched at all.
  bool acrescentar(const Trabalho& t);
  int correr();
  void pedido_de_paragem() {
    if (!ocupado_) ciclo_.exit(estado_);
  }

 private:
  void iniciar_local(std::size_t i);
  void sondar(std::size_t i);
  void sondar_com(std::size_t i, DriveService& servico);
  void agendar(std::size_t i, milliseconds espera);
  bool base_disponivel(Origem& o);
  void falha_drive(std::size_t i, const QString& texto, bool transitoria);
  void recuperada(std::size_t i);
  void enfileirar(Lote lote);
  void processar_fila();
  void arquivar_lote(const Lote& lote);
  void depois_do_lote(const Lote& lote, const FimExecucao& fim);
  void resumir(const Origem& o, const FimExecucao& fim);
  void terminar(int estado) {
    estado_ = estado;
    ciclo_.exit(estado);
  }

  const OpcoesArquivar& opcoes_;
  Saida& saida_;
  PedidoParagem& paragem_;
  std::vector<std::unique_ptr<Origem>> origens_;
  std::deque<Lote> fila_;
  bool ocupado_ = false;
  int estado_ = 0;
  TokensMudancas tokens_;
  QEventLoop ciclo_;
};

bool Vigilancia::acrescentar(const Trabalho& t) {
  if (const QString erro = erro_origem(t.origem); !erro.isEmpty()) {
    saida_.erro(erro);
    return false;
  }
  auto o = std::make_unique<Origem>();
  o->trabalho = t;
  o->local = e_pasta_local(t.origem);
  if (o->local && (opcoes_.acao == Acao::mover || opcoes_.acao == Acao::copiar))
    if (const QString erro = erro_base_local(t); !erro.isEmpty()) {
      saida_.erro(erro);
      return false;
    }
  const QString cliente = t.cliente.isEmpty() ? QString() : QStringLiteral("Cliente %1: ").arg(t.cliente);
  saida_.linha(
      QStringLiteral("%1A vigiar %2 (%3)")
          .arg(cliente, t.origem, o->local ? QStringLiteral("pasta local") : QStringLiteral("Google Drive")));
  origens_.push_back(std::move(o));
  return true;
}

int Vigilancia::correr() {
  for (std::size_t i = 0; i < origens_.size(); ++i) {
    if (origens_[i]->local) {
      iniciar_local(i);
    } else {
      origens_[i]->sondagem = std::make_unique<QTimer>();
      origens_[i]->sondagem->setSingleShot(true);
      QObject::connect(origens_[i]->sondagem.get(), &QTimer::timeout, [this, i] { sondar(i); });
      agendar(i, milliseconds(0));
    }
  }
  return ciclo_.exec();
}

void Vigilancia::iniciar_local(std::size_t i) {
  Origem& o = *origens_[i];
  o.vigia = std::make_unique<VigiaLocal>(o.trabalho.origem,
                                         OpcoesVigiaLocal{opcoes_.intervalo, opcoes_.estabilidade});
  o.reposicao = std::make_unique<QTimer>();
  o.reposicao->setSingleShot(true);
  QObject::connect(o.reposicao.get(), &QTimer::timeout,
                   [&o] { o.vigia->devolver(std::exchange(o.retidos, QStringList())); });
  QObject::connect(o.vigia.get(), &VigiaLocal::prontos, [this, i](const QStringList& caminhos) {
    Lote lote{i, {}, {}};
    for (const QString& c : caminhos) lote.ficheiros.push_back(entrada_local(c));
    enfileirar(std::move(lote));
  });
  QObject::connect(
      o.vigia.get(), &VigiaLocal::avariado, [this](const QString& caminho, const QString& motivo) {
        saida_.erro(
            QStringLiteral("%1 não é um PDF completo: %2 (fica na pasta; volta a ser visto quando mudar)")
                .arg(caminho_legivel(caminho), motivo));
      });
  QObject::connect(o.vigia.get(), &VigiaLocal::pasta_inacessivel, [this, i](const QString& motivo) {
    saida_.erro(QStringLiteral("a pasta de origem \"%1\" não está acessível: %2 (nova tentativa a cada %3)")
                    .arg(origens_[i]->trabalho.origem, motivo, segundos_texto(opcoes_.intervalo)));
  });
  QObject::connect(o.vigia.get(), &VigiaLocal::pasta_acessivel, [this, i] {
    saida_.erro(QStringLiteral("a pasta de origem \"%1\" voltou a estar acessível")
                    .arg(origens_[i]->trabalho.origem));
  });
  o.vigia->iniciar();
}

void Vigilancia::agendar(std::size_t i, milliseconds espera) { origens_[i]->sondagem->start(espera); }

// Drive's answer, or its silence, about one origin: a line the first time, then tries again after
// a wait that doubles up to ten minutes.
void Vigilancia::falha_drive(std::size_t i, const QString& texto, bool transitoria) {
  Origem& o = *origens_[i];
  o.espera = std::min(std::max(o.espera * 2, opcoes_.intervalo), kEsperaMaxima);
  if (!o.em_falha)
    saida_.erro(QStringLiteral("%1 (%2; nova tentativa dentro de %3, e depois cada vez mais espaçadas)")
                    .arg(texto,
                         transitoria ? QStringLiteral("o Google Drive não respondeu")
                                     : QStringLiteral("o Google Drive recusou o pedido"),
                         segundos_texto(o.espera)));
  o.em_falha = true;
  agendar(i, o.espera);
}

void Vigilancia::recuperada(std::size_t i) {
  Origem& o = *origens_[i];
  if (o.em_falha)
    saida_.erro(QStringLiteral("a pasta do Google Drive \"%1\" voltou a responder").arg(o.trabalho.origem));
  o.em_falha = false;
  o.espera = milliseconds(0);
}

void Vigilancia::sondar(std::size_t i) {
  if (paragem_.parar()) return;
  std::optional<DriveService> servico;
  try {
    servico.emplace(obter_servico_cli(true));
  } catch (const ErroAutorizacao& e) {
    if (e.inalcancavel()) {
      falha_drive(i, e.texto(), true);
      return;
    }
    saida_.erro(e.texto());  // lost: nobody here can give it back
    terminar(kComFalhas);
    return;
  }
  try {
    sondar_com(i, *servico);
  } catch (const ErroDrive& e) {
    falha_drive(i,
                QStringLiteral("não foi possível ler a pasta do Google Drive \"%1\": %2")
                    .arg(origens_[i]->trabalho.origem, e.mensagem()),
                e.inalcancavel());
  }
}

// What arrived in a Drive origin since its token; the whole folder on the first start or when
// Drive no longer takes the token (a new start token first, so that nothing falls in between).
void Vigilancia::sondar_com(std::size_t i, DriveService& servico) {
  Origem& o = *origens_[i];
  const QString& id = o.trabalho.origem;
  if (!o.validada) {
    if (!validar_id_drive(servico, id)) {
      saida_.erro(
          QStringLiteral("a pasta de origem \"%1\" não existe: não é uma pasta local nem uma pasta do "
                         "Google Drive a que esta conta tenha acesso")
              .arg(id));
      if (origens_.size() == 1) terminar(kNaoExecutado);  // with other origins: this one is left out
      return;
    }
    o.validada = true;
    o.token = tokens_.token(id);
  }
  Lote lote{i, {}, {}};
  if (o.token) {
    const MudancasPasta m = ler_mudancas_da_pasta(servico, *o.token, id);
    if (m.token_recusado) {
      saida_.erro(QStringLiteral("o Google Drive já não aceita o ponto de leitura das mudanças de \"%1\": a "
                                 "pasta é lida por inteiro")
                      .arg(id));
      o.token.reset();
    } else {
      for (const QString& saido : m.saidos) o.deixados.erase(saido);
      for (const ItemDrive& it : m.pdfs) {
        const auto deixado = o.deixados.find(it.id);
        if (deixado != o.deixados.end() && deixado->second == it.md5Checksum) continue;  // filed here
        lote.ficheiros.push_back({it.id, it.name, it.size.value_or(QString()), it.md5Checksum});
      }
      lote.token_depois = m.token_seguinte;
    }
  }
  if (!o.token) {
    lote.token_depois = token_inicial_mudancas(servico);
    for (const ItemDrive& it : listar_pdfs_na_pasta(servico, id))
      lote.ficheiros.push_back({it.id, it.name, it.size.value_or(QString()), it.md5Checksum});
  }
  recuperada(i);
  if (lote.ficheiros.empty()) {
    FimExecucao nada;
    depois_do_lote(lote, nada);
    return;
  }
  enfileirar(std::move(lote));
}

// Batches of the same origin that wait together become one.
void Vigilancia::enfileirar(Lote lote) {
  const auto mesmo =
      std::find_if(fila_.begin(), fila_.end(), [&](const Lote& l) { return l.origem == lote.origem; });
  if (mesmo != fila_.end()) {
    for (PdfEntry& e : lote.ficheiros)
      if (std::none_of(mesmo->ficheiros.begin(), mesmo->ficheiros.end(),
                       [&](const PdfEntry& x) { return x.id == e.id; }))
        mesmo->ficheiros.push_back(std::move(e));
    if (!lote.token_depois.isEmpty()) mesmo->token_depois = lote.token_depois;
  } else {
    fila_.push_back(std::move(lote));
  }
  QTimer::singleShot(0, [this] { processar_fila(); });
}

// One batch at a time: a run's nested event loop may bring more, which wait their turn.
void Vigilancia::processar_fila() {
  if (ocupado_) return;
  while (!fila_.empty() && !paragem_.parar()) {
    ocupado_ = true;
    const Lote lote = std::move(fila_.front());
    fila_.pop_front();
    arquivar_lote(lote);
    ocupado_ = false;
  }
  if (paragem_.parar()) ciclo_.exit(estado_);
}

// A local base folder gone (a disk pulled, a share unmounted) is said once; the files stay in the
// origin and are tried again after a wait that doubles up to ten minutes. A line when it is back.
bool Vigilancia::base_disponivel(Origem& o) {
  if (!o.local || (opcoes_.acao != Acao::mover && opcoes_.acao != Acao::copiar)) return true;
  const QString erro = erro_base_local(o.trabalho);
  if (erro.isEmpty()) {
    if (o.base_em_falha)
      saida_.erro(QStringLiteral("a pasta base \"%1\" voltou a estar acessível").arg(o.trabalho.base));
    o.base_em_falha = false;
    o.espera = milliseconds(0);
    return true;
  }
  o.espera = std::min(std::max(o.espera * 2, opcoes_.intervalo), kEsperaMaxima);
  if (!o.base_em_falha)
    saida_.erro(QStringLiteral(
                    "%1 (os ficheiros ficam na origem; nova tentativa dentro de %2, e depois cada vez mais "
                    "espaçadas)")
                    .arg(erro, segundos_texto(o.espera)));
  o.base_em_falha = true;
  return false;
}

void Vigilancia::arquivar_lote(const Lote& lote) {
  Origem& o = *origens_[lote.origem];
  // While the base is known gone, what arrives waits with the rest for the next attempt.
  if ((o.base_em_falha && o.reposicao->isActive()) || !base_disponivel(o)) {
    depois_do_lote(lote, FimExecucao{});
    return;
  }
  const FimExecucao fim = executar_ficheiros(opcoes_, o.trabalho, lote.ficheiros, saida_, &paragem_);
  if (fim.resultado.origem_ocupada()) {
    if (!o.a_aguardar)
      saida_.erro(QStringLiteral("a pasta de origem \"%1\" está a ser tratada por outra execução: a aguardar")
                      .arg(o.trabalho.origem));
    o.a_aguardar = true;
  } else {
    o.a_aguardar = false;
    if (!fim.erro.isEmpty()) saida_.erro(fim.erro);
    resumir(o, fim);
  }
  if (fim.resultado.destino_perdido()) {  // the run said it: the next attempt waits silently
    o.base_em_falha = true;
    o.espera = std::max(o.espera, opcoes_.intervalo);
  }
  depois_do_lote(lote, fim);
}

// What the batch left undone is tried again after an interval (a busy origin, a base folder
// gone, a stop); a Drive origin reads on from the batch's token only once all of it was done.
void Vigilancia::depois_do_lote(const Lote& lote, const FimExecucao& fim) {
  Origem& o = *origens_[lote.origem];
  const ResultadoExecucao& r = fim.resultado;
  std::vector<PdfEntry> por_fazer;
  for (const PdfEntry& e : lote.ficheiros)
    if (std::none_of(r.ficheiros.begin(), r.ficheiros.end(),
                     [&](const FicheiroTratado& f) { return f.entrada.id == e.id; }))
      por_fazer.push_back(e);
  if (paragem_.parar()) return;  // the next start reads from where the last whole batch left off
  if (o.local) {
    for (const PdfEntry& e : por_fazer)
      if (!o.retidos.contains(e.id)) o.retidos << e.id;
    if (!o.retidos.isEmpty() && !o.reposicao->isActive())
      o.reposicao->start(o.base_em_falha ? o.espera : opcoes_.intervalo);
    return;
  }
  for (const FicheiroTratado& f : r.ficheiros) o.deixados[f.entrada.id] = f.entrada.md5;
  if (por_fazer.empty() && fim.estado != kNaoExecutado && !lote.token_depois.isEmpty()) {
    o.token = lote.token_depois;
    if (const Erro erro = tokens_.guardar(o.trabalho.origem, lote.token_depois))
      saida_.erro(QStringLiteral("não foi possível guardar o ponto de leitura das mudanças de \"%1\": %2")
                      .arg(o.trabalho.origem, *erro));
  }
  agendar(lote.origem, opcoes_.intervalo);
}

// The batch in one line (plain), or its {"summary": ...} line.
void Vigilancia::resumir(const Origem& o, const FimExecucao& fim) {
  if (saida_.json()) {
    escrever_resumo_json(saida_, opcoes_, o.trabalho, fim);
    return;
  }
  const ResultadoExecucao& r = fim.resultado;
  if (!r.percorrida) return;
  const RunCounters& c = r.contadores;
  QString linha =
      QStringLiteral(
          "Lote de %1: %2 com QR, %3 sem QR, %4 renomeados, %5 movidos, "
          "%6 copiados, %7 ignorados, %8 falhas")
          .arg(r.feitos == 1 ? QStringLiteral("1 ficheiro") : QStringLiteral("%1 ficheiros").arg(r.feitos))
          .arg(c.total_qr)
          .arg(c.total_semqr)
          .arg(c.renomeados)
          .arg(c.movidos)
          .arg(c.copiados)
          .arg(c.ignorados)
          .arg(c.falhas);
  if (!r.caminho_csv.isEmpty()) linha += QStringLiteral("; registo: ") + r.caminho_csv;
  if (!r.diario.isEmpty()) linha += QStringLiteral("; diário: ") + QDir::current().relativeFilePath(r.diario);
  if (r.interrompida) linha += QStringLiteral("; interrompido");
  saida_.linha(linha);
}

}  // namespace

int vigiar(const OpcoesArquivar& o, Saida& saida) {
  if (!pastas_das_respostas_existem(o, saida)) return kNaoExecutado;
  const auto lista = trabalhos(o, saida);
  if (!lista) return kNaoExecutado;
  PedidoParagem paragem;
  Vigilancia vigilancia(o, saida, paragem);
  // Every client (--todos): one whose origin cannot be watched is said and left out; named ones
  // must all be watched.
  int vigiadas = 0;
  for (const Trabalho& t : *lista) {
    if (vigilancia.acrescentar(t))
      ++vigiadas;
    else if (!o.todos)
      return kNaoExecutado;
  }
  if (vigiadas == 0) return kNaoExecutado;
  SinaisParagem sinais(paragem);
  avisar_paragens(sinais, saida);
  QObject::connect(&sinais, &SinaisParagem::pedido_recebido,
                   [&vigilancia] { vigilancia.pedido_de_paragem(); });
  return vigilancia.correr();
}

}  // namespace corvinel::cli
