// SPDX-License-Identifier: AGPL-3.0-or-later
#include "diario/diario.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "common/ficheiros.h"
#include "common/linha_comando.h"
#include "common/metadados.h"

namespace corvinel {

using Json = nlohmann::ordered_json;

namespace {

// Writes and reads the journal of a run: one JSON object per line, with a header, the steps, an
// end line and perhaps a mark left by an undo. `Diario::criar` makes and locks the file; then each
// step goes through `anunciar` before the work and `feita` or `falhou` after it, or through
// `registar` in a single line, and `terminar` closes the run. Lines are synced as they are
// written, so a killed run leaves a usable record. Reading goes through `analisar_diario`, which
// merges the lines of a step by number and tolerates a cut last line.
const QString kAnunciada = QStringLiteral("anunciada");
const QString kFeita = QStringLiteral("feita");
const QString kFalhou = QStringLiteral("falhou");

struct NomeTipo {
  TipoOperacao tipo;
  const char* texto;
};
// These texts are part of the file format. Changing one makes steps in existing journals read as
// unknown, and the undo refuses those. A new kind needs its entry here, or its name is written
// empty.
constexpr NomeTipo kTipos[] = {{TipoOperacao::renomeado, "renomeado"},
                               {TipoOperacao::movido, "movido"},
                               {TipoOperacao::copiado, "copiado"},
                               {TipoOperacao::pasta_criada, "pasta_criada"},
                               {TipoOperacao::substituido, "substituido"},
                               {TipoOperacao::ignorado, "ignorado"},
                               {TipoOperacao::falhou, "falhou"},
                               {TipoOperacao::registo_enviado, "registo_enviado"},
                               {TipoOperacao::enviado_para_lixo, "enviado_para_lixo"},
                               {TipoOperacao::restaurado_do_lixo, "restaurado_do_lixo"},
                               {TipoOperacao::pasta_removida, "pasta_removida"}};

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }
QString texto(const std::string& s) { return QString::fromStdString(s); }

// A text that may hold a path: JSON takes only UTF-8, so a path with stray bytes is written
// readable (U+FFFD for each) and, beside it, exactly as "<campo>_bytes" in base64.
void por_texto(Json& j, const char* campo, const QString& valor) {
  j[campo] = utf8(caminho_legivel(valor));
  if (tem_bytes_soltos(valor))
    j[std::string(campo) + "_bytes"] = caminho_nativo(valor).toBase64().toStdString();
}

// The exact bytes win over the readable text, which may have lost some: a name with a stray byte
// has U+FFFD in the plain field and its true form in the "_bytes" one. An absent field, or one
// that is not a string, reads as empty.
QString ler_texto(const Json& j, const char* campo) {
  const std::string bytes = std::string(campo) + "_bytes";
  if (j.contains(bytes) && j[bytes].is_string())
    return caminho_de_bytes(QByteArray::fromBase64(QByteArray::fromStdString(j[bytes].get<std::string>())));
  if (j.contains(campo) && j[campo].is_string()) return texto(j[campo].get<std::string>());
  return {};
}

// A failure's text and cause, as escrever_passo wrote them.
Erro ler_erro(const Json& j) {
  const QString texto_erro = ler_texto(j, "erro");
  if (texto_erro.isEmpty()) return std::nullopt;
  // The HTTP status is tried first because a Drive failure may carry an error number as well, and
  // reading it back as a system error would lose the status and the reason.
  if (j.contains("http")) return Erro::drive(texto_erro, j.value("http", 0), texto(j.value("razao", "")));
  if (j.contains("errno")) return Erro::sistema(j.value("errno", 0), texto_erro);
  return texto_erro;
}

// Local time with its offset from UTC, to the millisecond.
QString iso(const QDateTime& t) { return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs); }

QString agora_iso() { return iso(QDateTime::currentDateTime()); }

// What names the journal after its origin: a local folder's name, a Drive id, made safe.
QString origem_segura(const Execucao& e) {
  // Example: the folder "/docs/My Files (old)" gives "My_Files_old_", each run of other characters
  // becoming one underscore. The length is capped, leading dots go so that the journal is not a
  // hidden file, and an origin that leaves nothing, such as "/", becomes "origem".
  QString nome = e.lugar == Lugar::local ? QFileInfo(caminho_legivel(e.origem)).fileName() : e.origem;
  static const QRegularExpression inseguro(QStringLiteral("[^A-Za-z0-9._-]+"));
  nome.replace(inseguro, QStringLiteral("_"));
  nome = nome.left(60);
  while (nome.startsWith(QLatin1Char('.'))) nome.remove(0, 1);
  return nome.isEmpty() ? QStringLiteral("origem") : nome;
}

Json cabecalho(const Execucao& e) {
  Json j;
  j["linha"] = "execucao";
  j["formato"] = 1;
  j["tipo"] = e.desfazer ? "desfazer" : "execucao";
  j["inicio"] = utf8(iso(e.inicio.isValid() ? e.inicio : QDateTime::currentDateTime()));
  j["acao"] = utf8(e.acao);
  j["lugar"] = utf8(nome_lugar(e.lugar));
  por_texto(j, "origem", e.origem);
  por_texto(j, "base", e.base);
  j["versao"] = utf8(e.versao.isEmpty() ? versao_corvinel() : e.versao);
  if (!e.desfaz.isEmpty()) por_texto(j, "desfaz", e.desfaz);
  return j;
}

// A new file of a name not yet taken: "<stem>.jsonl", else "<stem>-2.jsonl", ...
Resultado<Descritor> criar_ficheiro_novo(const QString& pasta, const QString& stem, QString* caminho) {
  for (int n = 1; n < 1000; ++n) {
    const QString nome =
        n == 1 ? stem + QStringLiteral(".jsonl") : QStringLiteral("%1-%2.jsonl").arg(stem).arg(n);
    *caminho = juntar_caminho(pasta, nome);
    auto fd = corvinel::criar_ficheiro_novo(*caminho);
    // Only a name already taken leads to another try; other errors are returned at once, since a
    // new number would not cure them. Two runs of the same origin started in the same second get
    // "<stem>.jsonl" and "<stem>-2.jsonl".
    if (fd || fd.erro().numero() != EEXIST) return fd;
  }
  return Erro::sistema(EEXIST);
}

// `dump` without indentation puts no line break in the text and escapes those inside strings, so
// one object is exactly one line. The reader relies on this when it splits the file at each '\n'.
QByteArray linha_json(const Json& j) { return QByteArray::fromStdString(j.dump()) + '\n'; }

// The kinds whose local file is read for its bytes when announced.
bool le_os_bytes(TipoOperacao tipo) {
  switch (tipo) {
    case TipoOperacao::renomeado:
    case TipoOperacao::movido:
    case TipoOperacao::copiado:
    case TipoOperacao::substituido:
    case TipoOperacao::enviado_para_lixo:
    case TipoOperacao::restaurado_do_lixo: return true;
    default: return false;
  }
}

// A Drive run's step on local files (PDFs saved to a local folder): its places are paths, never ids.
bool caminho_local(const QString& lugar) { return lugar.startsWith(QLatin1Char('/')); }

// Local places are kept absolute: an undo may start from another folder.
Operacao absoluta(Operacao o) {
  // Empty fields stay empty, because an empty one means "not given" to the reader, and making it
  // absolute could turn it into a real folder.
  auto abs = [](QString& p) {
    if (!p.isEmpty()) p = caminho_absoluto(p);
  };
  abs(o.pasta_de);
  abs(o.pasta_para);
  abs(o.lixo);
  abs(o.lixo_info);
  return o;
}

}  // namespace

QString nome_tipo(TipoOperacao tipo) {
  for (const auto& t : kTipos)
    if (t.tipo == tipo) return QString::fromLatin1(t.texto);
  return {};
}

std::optional<TipoOperacao> tipo_de_nome(const QString& nome) {
  for (const auto& t : kTipos)
    if (nome == QLatin1String(t.texto)) return t.tipo;
  return std::nullopt;
}

AssinaturaFicheiro assinatura_ficheiro(const QString& caminho) {
  const ResumoFicheiro r = resumo_ficheiro(caminho);
  // A file that could not be summarised gives an empty signature. `escrever_passo` then leaves the
  // hash out, and the undo sees a step with no bytes recorded.
  if (r.resumo.isEmpty()) return {};
  return {QString::fromLatin1(r.resumo.toHex()), r.tamanho};
}

Diario::Diario(QString caminho, Descritor fd, Lugar lugar)
    : caminho_(std::move(caminho)), fd_(std::move(fd)), lugar_(lugar) {}

Diario::~Diario() = default;

Diario::Aberto Diario::criar(const QString& pasta, const Execucao& execucao) {
  if (Erro erro = criar_pasta_privada(pasta)) return {nullptr, erro};
  // Settled once and used for both the file name and the header, so the two agree even when the
  // caller gave no start.
  const QDateTime inicio = execucao.inicio.isValid() ? execucao.inicio : QDateTime::currentDateTime();
  QString stem = inicio.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss-"));
  if (execucao.desfazer) stem += QStringLiteral("desfazer-");
  stem += origem_segura(execucao);
  QString caminho;
  auto fd = criar_ficheiro_novo(pasta, stem, &caminho);
  if (!fd) return {nullptr, fd.erro()};
  // Locked before the header is written and held through `fd_` while the object lives. An undo
  // that finds the lock taken knows that the run is still going.
  if (Erro erro = trancar(fd->get(), true, true)) return {nullptr, erro};
  std::unique_ptr<Diario> d(new Diario(caminho, std::move(*fd), execucao.lugar));
  Execucao e = execucao;
  e.inicio = inicio;
  if (e.lugar == Lugar::local) {
    if (!e.origem.isEmpty()) e.origem = caminho_absoluto(e.origem);
    if (!e.base.isEmpty()) e.base = caminho_absoluto(e.base);
  }
  if (Erro erro = d->escrever(linha_json(cabecalho(e)))) return {nullptr, erro};
  fsync_pasta_possivel(caminho_nativo(pasta).constData());  // the new name survives a crash too
  return {std::move(d), std::nullopt};
}

// Drops the six characters of ".jsonl": the journal "/d/x-2.jsonl" gets the folder "/d/x-2". As
// journal names are unique within their folder, so are these.
QString Diario::pasta_reserva() const { return caminho_.left(caminho_.size() - 6); }

Erro Diario::escrever(const QByteArray& linha) {
  if (Erro erro = escrever_tudo(fd_.get(), linha)) return erro;
  // Each line is pushed to the disk before the caller goes on. For an announcement this means the
  // record exists before the file is touched, even if the machine stops right after.
  if (::fdatasync(fd_.get()) != 0) return Erro::sistema(errno);
  return std::nullopt;
}

Erro Diario::escrever_passo(int seq, TipoOperacao tipo, const QString& estado, const Operacao& operacao) {
  const bool local = lugar_do_passo(operacao) == Lugar::local;
  const Operacao o = local ? absoluta(operacao) : operacao;
  Json j;
  j["linha"] = "operacao";
  j["seq"] = seq;
  // Written just where the step differs from the run, as for a file a Drive run saved locally.
  // `ler_passo` falls back on the header's place when the field is absent.
  if (local && lugar_ == Lugar::drive) j["lugar"] = "local";
  j["estado"] = utf8(estado);
  j["hora"] = utf8(agora_iso());
  j["tipo"] = utf8(nome_tipo(tipo));
  // For a recorded failure, keeps the kind that was attempted. `falhou` in `tentado` stands for
  // "not known" and is left out; the reader puts the same value back.
  if (tipo == TipoOperacao::falhou && o.tentado != TipoOperacao::falhou)
    j["tentado"] = utf8(nome_tipo(o.tentado));
  auto opcional = [&j](const char* campo, const QString& valor) {
    if (!valor.isEmpty()) por_texto(j, campo, valor);
  };
  opcional("id", o.id);
  opcional("id_origem", o.id_origem);
  opcional("pasta_de", o.pasta_de);
  opcional("nome_de", o.nome_de);
  opcional("pasta_para", o.pasta_para);
  opcional("nome_para", o.nome_para);
  if (o.erro) {
    por_texto(j, "erro", *o.erro);
    if (o.erro.numero() != 0) j["errno"] = o.erro.numero();
    if (o.erro.do_drive()) j["http"] = o.erro.estado_http();
    if (!o.erro.razao().isEmpty()) j["razao"] = utf8(o.erro.razao());
  }
  opcional("lixo", o.lixo);
  opcional("lixo_info", o.lixo_info);
  opcional("md5", o.md5);
  // The signature taken at the announcement is repeated on the closing line. The reader keeps just
  // the last line of each step, so a hash written once at the start would be lost.
  if (auto it = assinaturas_.find(seq); it != assinaturas_.end() && !it->second.sha256.isEmpty()) {
    j["sha256"] = utf8(it->second.sha256);
    j["tamanho"] = it->second.tamanho;
  }
  return escrever(linha_json(j));
}

Anuncio Diario::anunciar(const Operacao& operacao) {
  const int seq = ++seq_;
  const TipoOperacao tipo = operacao.tipo;
  tipos_[seq] = tipo;
  // The bytes are read now because after a move or a trip to the trash the source is no longer at
  // this path. For a restore the file still lies in the trash, so it is read from there.
  if (lugar_do_passo(operacao) == Lugar::local && le_os_bytes(tipo)) {
    const QString lido = tipo == TipoOperacao::restaurado_do_lixo
                             ? operacao.lixo
                             : juntar_caminho(operacao.pasta_de, operacao.nome_de);
    assinaturas_[seq] = assinatura_ficheiro(lido);
  }
  if (Erro erro = escrever_passo(seq, tipo, kAnunciada, operacao)) return {0, erro};
  return {seq, std::nullopt};
}

Lugar Diario::lugar_do_passo(const Operacao& operacao) const {
  // In a local run every step is local. In a Drive run the folders decide: one starting with "/"
  // on either side makes the step local, and its file is then hashed and its paths made absolute.
  if (lugar_ == Lugar::local) return lugar_;
  return caminho_local(operacao.pasta_para) || caminho_local(operacao.pasta_de) ? Lugar::local : Lugar::drive;
}

Erro Diario::feita(int seq, const Operacao& operacao) {
  // The kind given at the announcement wins over the one in `operacao`, so both lines of a step
  // agree even if the caller changed the operation meanwhile.
  const TipoOperacao tipo = tipos_.contains(seq) ? tipos_[seq] : operacao.tipo;
  // A copy from Drive to a local folder had no local bytes to read before: those it wrote.
  if (tipo == TipoOperacao::copiado && lugar_do_passo(operacao) == Lugar::local &&
      assinaturas_[seq].sha256.isEmpty())
    assinaturas_[seq] = assinatura_ficheiro(juntar_caminho(operacao.pasta_para, operacao.nome_para));
  ++feitas_[nome_tipo(tipo)];
  return escrever_passo(seq, tipo, kFeita, operacao);
}

Erro Diario::falhou(int seq, const Operacao& operacao) {
  const TipoOperacao tipo = tipos_.contains(seq) ? tipos_[seq] : operacao.tipo;
  ++falhadas_;
  return escrever_passo(seq, tipo, kFalhou, operacao);
}

// For steps with no separate announcement: a single line tells the outcome. No signature is taken
// here, so the line carries no hash.
Erro Diario::registar(const Operacao& operacao) {
  const int seq = ++seq_;
  const TipoOperacao tipo = operacao.tipo;
  const bool falha = tipo == TipoOperacao::falhou;
  if (falha)
    ++falhadas_;
  else
    ++feitas_[nome_tipo(tipo)];
  return escrever_passo(seq, tipo, falha ? kFalhou : kFeita, operacao);
}

Erro Diario::terminar(bool interrompida) {
  Json contagens = Json::object();
  for (const auto& [tipo, n] : feitas_) contagens[utf8(tipo)] = n;
  Json j;
  // The reader sets `terminado` from this line, so a journal without it belongs to a run that was
  // killed or is still going.
  j["linha"] = "fim";
  j["hora"] = utf8(agora_iso());
  j["interrompida"] = interrompida;
  j["feitas"] = contagens;
  j["falhadas"] = falhadas_;
  return escrever(linha_json(j));
}

// --- reading -----------------------------------------------------------------------------------

namespace {

std::optional<Execucao> ler_cabecalho(const Json& j) {
  if (!j.is_object() || j.value("linha", "") != "execucao") return std::nullopt;
  Execucao e;
  e.desfazer = j.value("tipo", "execucao") == "desfazer";
  e.inicio = QDateTime::fromString(texto(j.value("inicio", "")), Qt::ISODateWithMs);
  e.acao = texto(j.value("acao", ""));
  e.lugar = lugar_de_nome(texto(j.value("lugar", ""))).value_or(Lugar::local);
  e.origem = ler_texto(j, "origem");
  e.base = ler_texto(j, "base");
  e.versao = texto(j.value("versao", ""));
  e.desfaz = ler_texto(j, "desfaz");
  // Without a valid start the journal cannot be ordered by age or compared with a moment in time,
  // so the header is rejected and the file is not taken as a journal.
  if (!e.inicio.isValid()) return std::nullopt;
  return e;
}

PassoDiario ler_passo(const Json& j, Lugar lugar) {
  PassoDiario p;
  p.lugar = j.value("lugar", "") == "local" ? Lugar::local : lugar;
  p.seq = j.value("seq", 0);
  p.tipo = texto(j.value("tipo", ""));
  p.estado = texto(j.value("estado", ""));
  Operacao& o = p.operacao;
  const auto tipo = tipo_de_nome(p.tipo);
  // A kind this program does not know is kept as text in `p.tipo`, with `falhou` as a placeholder
  // in the operation. Code that acts on `o.tipo` must look at `conhecido` first.
  p.conhecido = tipo.has_value();
  o.tipo = tipo.value_or(TipoOperacao::falhou);
  o.tentado = tipo_de_nome(texto(j.value("tentado", ""))).value_or(TipoOperacao::falhou);
  o.id = ler_texto(j, "id");
  o.id_origem = ler_texto(j, "id_origem");
  o.pasta_de = ler_texto(j, "pasta_de");
  o.nome_de = ler_texto(j, "nome_de");
  o.pasta_para = ler_texto(j, "pasta_para");
  o.nome_para = ler_texto(j, "nome_para");
  o.erro = ler_erro(j);
  o.lixo = ler_texto(j, "lixo");
  o.lixo_info = ler_texto(j, "lixo_info");
  o.md5 = ler_texto(j, "md5");
  p.sha256 = texto(j.value("sha256", ""));
  p.tamanho = j.value("tamanho", qint64(-1));
  return p;
}

// One line after the header, into `d`. False when it is not a journal line.
bool juntar_linha(const Json& j, DiarioLido& d, std::map<int, PassoDiario>& passos) {
  if (!j.is_object()) return false;
  const std::string linha = j.value("linha", "");
  if (linha == "operacao") {
    PassoDiario p = ler_passo(j, d.execucao.lugar);
    if (p.seq <= 0) return false;
    // An announcement and its outcome share a number, so the later line replaces the earlier one.
    // A step still "anunciada" at the end was never confirmed.
    passos[p.seq] = std::move(p);  // the last line of a step says how it ended
  } else if (linha == "fim") {
    d.terminado = true;
    d.interrompido = j.value("interrompida", false);
  } else if (linha == "desfeita") {
    // Each mark replaces the one before. A run undone, redone and undone again has two, and the
    // last names the undo to follow.
    d.desfeito = true;
    d.desfeito_por = ler_texto(j, "diario");
    d.desfeito_em = QDateTime::fromString(texto(j.value("hora", "")), Qt::ISODateWithMs);
  } else {
    return false;
  }
  return true;
}

std::optional<Json> analisar_linha(const QByteArray& linha) {
  // With exceptions turned off, a malformed line comes back as a discarded value, which lets the
  // caller treat a cut line as data and not as a failure.
  Json j = Json::parse(linha.constData(), linha.constData() + linha.size(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

}  // namespace

LeituraDiario analisar_diario(const QByteArray& bytes, const QString& caminho) {
  QList<QByteArray> linhas = bytes.split('\n');
  // A file that ends in a line break splits into one empty piece too many: "a\nb\n" gives "a", "b"
  // and "". Dropping it keeps a complete file from looking cut.
  if (!linhas.isEmpty() && linhas.last().isEmpty()) linhas.removeLast();
  if (linhas.isEmpty())
    return {std::nullopt, QStringLiteral("o diário %1 está vazio").arg(caminho_legivel(caminho))};
  const auto primeira = analisar_linha(linhas.first());
  const auto execucao = primeira ? ler_cabecalho(*primeira) : std::nullopt;
  if (!execucao)
    return {std::nullopt, QStringLiteral("%1 não é um diário de execução").arg(caminho_legivel(caminho))};
  DiarioLido d;
  d.caminho = caminho;
  d.execucao = *execucao;
  std::map<int, PassoDiario> passos;
  // Only the run's last line may be cut short (killed while writing it); an undo's mark may follow it.
  for (qsizetype i = 1; i < linhas.size(); ++i) {
    const auto j = analisar_linha(linhas[i]);
    if (j && juntar_linha(*j, d, passos)) continue;
    bool so_marcas = true;
    for (qsizetype k = i + 1; k < linhas.size() && so_marcas; ++k) {
      const auto m = analisar_linha(linhas[k]);
      so_marcas = m && m->is_object() && m->value("linha", "") == "desfeita";
    }
    if (!so_marcas || d.cortado)
      return {
          std::nullopt,
          QStringLiteral("o diário %1 está danificado na linha %2").arg(caminho_legivel(caminho)).arg(i + 1)};
    d.cortado = true;
  }
  // The map is ordered by number, so the steps come out in the order the run took them, which the
  // undo then reverses.
  for (auto& [seq, p] : passos) d.passos.push_back(std::move(p));
  return {std::move(d), std::nullopt};
}

std::map<QString, int> contagem_por_tipo(const DiarioLido& diario) {
  std::map<QString, int> r;
  for (const PassoDiario& p : diario.passos)
    if (!p.conhecido || muda_algo(p.operacao.tipo)) ++r[p.tipo];
  return r;
}

LeituraDiario ler_diario(const QString& caminho) {
  const auto bytes = ler_ficheiro(caminho);
  if (!bytes)
    return {std::nullopt, QStringLiteral("não foi possível ler o diário %1: %2")
                              .arg(caminho_legivel(caminho), bytes.erro().value_or(QString()))};
  return analisar_diario(*bytes, caminho);
}

std::vector<DiarioLido> diarios_da_pasta(const QString& pasta) {
  std::vector<DiarioLido> r;
  // A folder that cannot be listed gives an empty result, and files that do not parse are passed
  // over, so one damaged journal does not hide the others.
  QStringList nomes = listar_pasta(pasta).value_or(QStringList());
  nomes.sort();
  for (const QString& nome : nomes) {
    if (!nome.endsWith(QLatin1String(".jsonl"))) continue;
    LeituraDiario l = ler_diario(juntar_caminho(pasta, nome));  // a folder or the like is no journal
    if (l.diario) r.push_back(std::move(*l.diario));
  }
  std::stable_sort(r.begin(), r.end(), [](const DiarioLido& a, const DiarioLido& b) {
    // Newest first: `diario_por_desfazer` takes the first match and depends on this order. Equal
    // starts are ordered by path so that the result does not vary.
    if (a.execucao.inicio != b.execucao.inicio) return a.execucao.inicio > b.execucao.inicio;
    return a.caminho > b.caminho;
  });
  return r;
}

bool diario_em_uso(const QString& caminho) { return trancado_por_outro(caminho); }

Erro marcar_desfeito(int fd, const QString& diario_desfazer, int desfeitos, int nao_desfeitos) {
  // A cut last line gets its own line end first, so that the mark stays a line of its own.
  QByteArray texto_marca;
  // Moves the write position to the end, since the descriptor comes from a caller that has already
  // read through it; the mark must follow the existing lines and not overwrite them.
  const off_t fim = ::lseek(fd, 0, SEEK_END);
  char ultimo = '\n';
  // Reads the last byte without moving the position. A file ending in half a step gets a '\n'
  // first; glued to that half, the mark could not be parsed and the run would not show as undone.
  if (fim > 0 && ::pread(fd, &ultimo, 1, fim - 1) == 1 && ultimo != '\n') texto_marca += '\n';
  Json j;
  j["linha"] = "desfeita";
  j["hora"] = utf8(agora_iso());
  por_texto(j, "diario", diario_desfazer);
  j["desfeitos"] = desfeitos;
  j["nao_desfeitos"] = nao_desfeitos;
  texto_marca += linha_json(j);
  if (Erro erro = escrever_tudo(fd, texto_marca)) return erro;
  if (::fdatasync(fd) != 0) return Erro::sistema(errno);
  return std::nullopt;
}

}  // namespace corvinel
