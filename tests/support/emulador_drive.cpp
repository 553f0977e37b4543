// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/emulador_drive.h"

#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <zlib.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

namespace corvinel::teste {

using json = nlohmann::ordered_json;
using Relogio = std::chrono::system_clock;
using Monotono = std::chrono::steady_clock;

namespace {

// --- Drive's error bodies ------------------------------------------------------------------------

struct ErroApi {
  ErroApi(int s, std::string r, std::string m, std::string d = "global", std::string l = {},
          std::string lt = {})
      : status(s), reason(std::move(r)), message(std::move(m)), domain(std::move(d)), location(std::move(l)),
        location_type(std::move(lt)) {}
  int status;
  std::string reason;
  std::string message;
  std::string domain;
  std::string location;
  std::string location_type;
};

json corpo_erro(const ErroApi& e) {
  json interno = {{"message", e.message}, {"domain", e.domain}, {"reason", e.reason}};
  if (!e.location.empty()) {
    interno["location"] = e.location;
    interno["locationType"] = e.location_type;
  }
  return json{{"error", {{"code", e.status}, {"message", e.message}, {"errors", json::array({interno})}}}};
}

ErroApi nao_encontrado(const std::string& id) {
  return {404, "notFound", "File not found: " + id + ".", "global", "fileId", "parameter"};
}
ErroApi valor_invalido(const std::string& local) {
  return {400, "invalid", "Invalid Value", "global", local, "parameter"};
}
ErroApi erro_por_status(int status) {
  switch (status) {
    case 400: return {400, "badRequest", "Bad Request"};
    case 401: return {401, "authError", "Invalid Credentials", "global", "Authorization", "header"};
    case 403: return {403, "userRateLimitExceeded", "User Rate Limit Exceeded", "usageLimits"};
    case 404: return {404, "notFound", "File not found.", "global"};
    case 429: return {429, "rateLimitExceeded", "Rate Limit Exceeded", "usageLimits"};
    case 500: return {500, "internalError", "Internal Error"};
    default: return {status, "backendError", "Backend Error"};
  }
}

// Shuts down the connections accepted on `porta` in this process. httplib's workers wait out their
// keep-alive timeout (5 s) on an idle connection even after stop(); a client that keeps its
// connection open (Qt does) would make every teardown that long.
void fechar_ligacoes(int porta) {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return;
  while (const dirent* ent = readdir(d)) {
    char* fim = nullptr;
    const long fd = std::strtol(ent->d_name, &fim, 10);
    if (*fim != '\0' || fim == ent->d_name || fd == dirfd(d)) continue;
    sockaddr_in local{}, par{};
    socklen_t n = sizeof local, m = sizeof par;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &n) != 0) continue;
    if (local.sin_family != AF_INET || ntohs(local.sin_port) != porta) continue;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&par), &m) != 0)
      continue;  // the listener
    shutdown(static_cast<int>(fd), SHUT_RDWR);
  }
  closedir(d);
}

// Set by the route wrapper for the handler it calls on the same thread: cut this download half-way.
thread_local bool g_cortar_download = false;

struct Falha : std::runtime_error {
  ErroApi erro;
  explicit Falha(ErroApi e) : std::runtime_error(e.message), erro(std::move(e)) {}
};

// --- text helpers ----------------------------------------------------------------------------------

QString q(const std::string& s) { return QString::fromStdString(s); }

bool igual_sem_caixa(const std::string& a, const std::string& b) {
  return q(a).toCaseFolded() == q(b).toCaseFolded();
}

std::vector<QString> palavras(const std::string& texto) {
  std::vector<QString> r;
  QString atual;
  for (QChar c : q(texto).toCaseFolded()) {
    if (c.isLetterOrNumber()) {
      atual += c;
    } else if (!atual.isEmpty()) {
      r.push_back(atual);
      atual.clear();
    }
  }
  if (!atual.isEmpty()) r.push_back(atual);
  return r;
}

// Drive's `name contains`: every word of the needle must begin some word of the name.
bool nome_contem(const std::string& nome, const std::string& agulha) {
  const auto pn = palavras(nome), pa = palavras(agulha);
  if (pa.empty()) return false;
  return std::all_of(pa.begin(), pa.end(), [&](const QString& a) {
    return std::any_of(pn.begin(), pn.end(), [&](const QString& p) { return p.startsWith(a); });
  });
}

std::string base64url(const QByteArray& b) {
  return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

std::string percent_codificar(const std::string& s) {
  return QByteArray::fromStdString(s).toPercentEncoding().toStdString();
}

// --- compression --------------------------------------------------------------------------------------

// In blocks, with no copy of the input: the emulator lives in the test's process, and the memory
// tests of downloads measure that process.
std::string gzip(const char* dados, size_t tamanho) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados));
  z.avail_in = static_cast<uInt>(tamanho);
  std::string r;
  char bloco[64 * 1024];
  int estado = Z_OK;
  while (estado == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(bloco);
    z.avail_out = sizeof bloco;
    estado = deflate(&z, Z_FINISH);
    r.append(bloco, sizeof bloco - z.avail_out);
  }
  deflateEnd(&z);
  if (estado != Z_STREAM_END) throw std::runtime_error("deflate");
  return r;
}
std::string gzip(const std::string& dados) { return gzip(dados.data(), dados.size()); }

}  // namespace

std::string comprimir_gzip(const std::string& dados) { return gzip(dados); }

std::string descomprimir_gzip(const std::string& dados) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
  z.avail_in = static_cast<uInt>(dados.size());
  std::string r;
  int estado = Z_OK;
  char bloco[64 * 1024];
  while (estado == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(bloco);
    z.avail_out = sizeof bloco;
    estado = inflate(&z, Z_NO_FLUSH);
    r.append(bloco, sizeof bloco - z.avail_out);
    if (estado == Z_OK && z.avail_in == 0 && z.avail_out != 0) estado = Z_BUF_ERROR;  // cut short
  }
  inflateEnd(&z);
  if (estado != Z_STREAM_END || z.avail_in != 0) throw std::runtime_error("not one whole gzip stream");
  return r;
}

namespace {

// Whether an Accept-Encoding header lets the answer come in gzip ("gzip", "x-gzip" or "*", with
// a weight above zero).
bool aceita_gzip(const std::string& cabecalho) {
  for (const QString& parte : q(cabecalho).split(u',')) {
    const QStringList campos = parte.split(u';');
    const QString nome = campos[0].trimmed().toLower();
    if (nome != u"gzip" && nome != u"x-gzip" && nome != u"*") continue;
    double peso = 1;
    for (qsizetype i = 1; i < campos.size(); ++i) {
      const QString c = campos[i].trimmed();
      if (c.startsWith(u"q=")) peso = c.mid(2).toDouble();
    }
    if (peso > 0) return true;
  }
  return false;
}

// --- the query subset --------------------------------------------------------------------------------

using Predicado = std::function<bool(const ItemEmulado&)>;

class ParserQuery {
 public:
  ParserQuery(const std::string& texto, std::function<std::string(const std::string&)> resolver)
      : t_(texto), resolver_(std::move(resolver)) {}

  Predicado analisar() {
    avancar();
    Predicado p = ou();
    if (tipo_ != Fim) falhar();
    return p;
  }

 private:
  enum Tipo { Fim, Palavra, Texto, Igual, Diferente, Abre, Fecha };
  const std::string t_;
  std::function<std::string(const std::string&)> resolver_;
  size_t pos_ = 0;
  Tipo tipo_ = Fim;
  std::string valor_;

  [[noreturn]] void falhar() { throw Falha(valor_invalido("q")); }

  void avancar() {
    while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\n')) ++pos_;
    valor_.clear();
    if (pos_ >= t_.size()) {
      tipo_ = Fim;
      return;
    }
    const char c = t_[pos_];
    if (c == '(' || c == ')') {
      tipo_ = c == '(' ? Abre : Fecha;
      ++pos_;
    } else if (c == '=') {
      tipo_ = Igual;
      ++pos_;
    } else if (c == '!' && pos_ + 1 < t_.size() && t_[pos_ + 1] == '=') {
      tipo_ = Diferente;
      pos_ += 2;
    } else if (c == '\'') {
      tipo_ = Texto;
      ++pos_;
      for (;;) {
        if (pos_ >= t_.size()) falhar();  // unterminated text
        const char d = t_[pos_++];
        if (d == '\'') break;
        if (d == '\\') {
          if (pos_ >= t_.size()) falhar();
          valor_ += t_[pos_++];  // \' gives ', \\ gives \, any other escaped byte stands for itself
        } else {
          valor_ += d;
        }
      }
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      tipo_ = Palavra;
      while (pos_ < t_.size() && std::isalpha(static_cast<unsigned char>(t_[pos_]))) valor_ += t_[pos_++];
    } else {
      falhar();
    }
  }

  bool palavra(const char* p) const {
    return tipo_ == Palavra && QString::compare(q(valor_), QLatin1String(p), Qt::CaseInsensitive) == 0;
  }

  Predicado ou() {
    Predicado p = e();
    while (palavra("or")) {
      avancar();
      Predicado d = e();
      p = [p, d](const ItemEmulado& i) { return p(i) || d(i); };
    }
    return p;
  }

  Predicado e() {
    Predicado p = unario();
    while (palavra("and")) {
      avancar();
      Predicado d = unario();
      p = [p, d](const ItemEmulado& i) { return p(i) && d(i); };
    }
    return p;
  }

  Predicado unario() {
    if (palavra("not")) {
      avancar();
      Predicado p = unario();
      return [p](const ItemEmulado& i) { return !p(i); };
    }
    if (tipo_ == Abre) {
      avancar();
      Predicado p = ou();
      if (tipo_ != Fecha) falhar();
      avancar();
      return p;
    }
    return termo();
  }

  std::string texto() {
    if (tipo_ != Texto) falhar();
    std::string v = valor_;
    avancar();
    return v;
  }

  Predicado termo() {
    if (tipo_ == Texto) {  // 'id' in parents
      const std::string id = resolver_(valor_);
      avancar();
      if (!palavra("in")) falhar();
      avancar();
      if (!palavra("parents")) falhar();
      avancar();
      return
          [id](const ItemEmulado& i) { return std::find(i.pais.begin(), i.pais.end(), id) != i.pais.end(); };
    }
    if (palavra("name") || palavra("mimeType")) {
      const bool nome = palavra("name");
      avancar();
      if (tipo_ == Igual || tipo_ == Diferente) {
        const bool igual = tipo_ == Igual;
        avancar();
        const std::string v = texto();
        if (nome) return [v, igual](const ItemEmulado& i) { return igual_sem_caixa(i.nome, v) == igual; };
        return [v, igual](const ItemEmulado& i) { return (i.mime == v) == igual; };
      }
      if (palavra("contains")) {
        avancar();
        const std::string v = texto();
        if (nome) return [v](const ItemEmulado& i) { return nome_contem(i.nome, v); };
        return [v](const ItemEmulado& i) { return i.mime.find(v) != std::string::npos; };
      }
      falhar();
    }
    if (palavra("trashed")) {
      avancar();
      if (tipo_ != Igual && tipo_ != Diferente) falhar();
      const bool igual = tipo_ == Igual;
      avancar();
      bool valor;
      if (palavra("true"))
        valor = true;
      else if (palavra("false"))
        valor = false;
      else
        falhar();
      avancar();
      return [valor, igual](const ItemEmulado& i) { return (i.no_lixo == valor) == igual; };
    }
    falhar();
  }
};

// --- `fields` masks ------------------------------------------------------------------------------------

struct Mascara {
  std::map<std::string, Mascara> membros;  // empty: the whole value
};

class ParserMascara {
 public:
  explicit ParserMascara(const std::string& t) : t_(t) {}
  Mascara analisar() {
    Mascara m = lista();
    saltar();
    if (pos_ != t_.size()) falhar();
    return m;
  }

 private:
  const std::string& t_;
  size_t pos_ = 0;
  [[noreturn]] void falhar() {
    throw Falha(
        ErroApi{400, "invalidParameter", "Invalid field selection " + t_, "global", "fields", "parameter"});
  }
  void saltar() {
    while (pos_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[pos_]))) ++pos_;
  }
  std::string nome() {
    saltar();
    std::string n;
    while (pos_ < t_.size() &&
           (std::isalnum(static_cast<unsigned char>(t_[pos_])) || t_[pos_] == '_' || t_[pos_] == '*'))
      n += t_[pos_++];
    if (n.empty()) falhar();
    return n;
  }
  Mascara lista() {
    Mascara m;
    for (;;) {
      std::string n = nome();
      Mascara& sub = m.membros[n];
      saltar();
      if (pos_ < t_.size() && t_[pos_] == '/') {
        ++pos_;
        Mascara resto = lista_um();
        for (auto& [k, v] : resto.membros) sub.membros[k] = v;
      } else if (pos_ < t_.size() && t_[pos_] == '(') {
        ++pos_;
        Mascara dentro = lista();
        saltar();
        if (pos_ >= t_.size() || t_[pos_] != ')') falhar();
        ++pos_;
        for (auto& [k, v] : dentro.membros) sub.membros[k] = v;
      }
      saltar();
      if (pos_ < t_.size() && t_[pos_] == ',') {
        ++pos_;
        continue;
      }
      return m;
    }
  }
  Mascara lista_um() {  // a/b/c: one member per level
    Mascara m;
    std::string n = nome();
    Mascara& sub = m.membros[n];
    saltar();
    if (pos_ < t_.size() && t_[pos_] == '/') {
      ++pos_;
      sub = lista_um();
    }
    return m;
  }
};

const std::set<std::string> kCamposFicheiro = {"kind",
                                               "id",
                                               "name",
                                               "mimeType",
                                               "parents",
                                               "trashed",
                                               "explicitlyTrashed",
                                               "trashedTime",
                                               "size",
                                               "driveId",
                                               "createdTime",
                                               "modifiedTime",
                                               "webViewLink",
                                               "md5Checksum",
                                               "description",
                                               "starred",
                                               "owners",
                                               "capabilities",
                                               "*"};
const std::set<std::string> kCamposLista = {"kind", "nextPageToken", "incompleteSearch", "files", "*"};
const std::set<std::string> kCamposListaMudancas = {"kind", "nextPageToken", "newStartPageToken", "changes",
                                                    "*"};
const std::set<std::string> kCamposMudanca = {"kind",   "changeType", "time",    "removed",
                                              "fileId", "file",       "driveId", "*"};
const std::set<std::string> kCamposTokenInicial = {"kind", "startPageToken", "*"};

void validar_mascara(const Mascara& m, const std::set<std::string>& campos, const std::string& texto) {
  for (const auto& [k, sub] : m.membros) {
    if (!campos.count(k))
      throw Falha(
          ErroApi{400, "invalidParameter", "Invalid field selection " + k, "global", "fields", "parameter"});
    // The members of nested resources: a list's files, a change list's changes and their file.
    if ((&campos == &kCamposLista && k == "files") || (&campos == &kCamposMudanca && k == "file"))
      validar_mascara(sub, kCamposFicheiro, texto);
    if (&campos == &kCamposListaMudancas && k == "changes") validar_mascara(sub, kCamposMudanca, texto);
  }
}

// A request's `fields` mask (`padrao` when it has none), parsed and checked against `campos`.
Mascara mascara_do_pedido(const httplib::Request& req, const std::string& padrao,
                          const std::set<std::string>& campos) {
  const std::string texto = req.has_param("fields") ? req.get_param_value("fields") : padrao;
  Mascara mascara = ParserMascara(texto).analisar();
  validar_mascara(mascara, campos, texto);
  return mascara;
}

// The `fields` mask of a request on one file (Drive's default when absent), checked.
Mascara mascara_de_ficheiro(const httplib::Request& req) {
  const std::string texto = req.has_param("fields") ? req.get_param_value("fields") : "kind,id,name,mimeType";
  Mascara mascara = ParserMascara(texto).analisar();
  validar_mascara(mascara, kCamposFicheiro, texto);
  return mascara;
}

json aplicar_mascara(const json& v, const Mascara& m) {
  if (m.membros.empty()) return v;
  if (v.is_array()) {
    json r = json::array();
    for (const auto& e : v) r.push_back(aplicar_mascara(e, m));
    return r;
  }
  if (!v.is_object()) return v;
  if (m.membros.count("*")) return v;
  json r = json::object();
  for (auto it = v.begin(); it != v.end(); ++it)
    if (auto k = m.membros.find(it.key()); k != m.membros.end())
      r[it.key()] = aplicar_mascara(it.value(), k->second);
  return r;
}

}  // namespace

// --- the log -------------------------------------------------------------------------------------------------

std::optional<std::string> PedidoRegistado::param(const std::string& nome) const {
  auto it = params.find(nome);
  if (it == params.end()) return std::nullopt;
  return it->second;
}

bool PedidoRegistado::e_drive() const {
  return caminho.rfind("/drive/", 0) == 0 || caminho.rfind("/upload/drive/", 0) == 0;
}

// --- state -----------------------------------------------------------------------------------------------------

struct Regra {
  enum Tipo { Falhar, Cortar, Atrasar } tipo;
  std::string metodo, caminho;
  int status = 0;
  std::chrono::milliseconds atraso{0};
  int vezes = 1;
  std::function<bool(const PedidoRegistado&)> criterio;  // set: matches instead of method and path
};

struct CodigoEmitido {
  std::string client_id, redirect_uri, desafio, metodo_desafio, scope;
};

struct EmuladorDrive::Estado {
  httplib::Server servidor;
  std::thread fio;
  int porta = 0;

  mutable std::mutex m;
  std::condition_variable parar_cv;
  bool a_parar = false;
  std::condition_variable fio_cv;
  bool fio_terminou = false;  // the server thread has left listen_after_bind()
  std::mt19937_64 aleatorio{20260916};
  std::mt19937_64 baralhador{kSementeBaralhar};
  std::map<std::string, ItemEmulado> itens;
  std::vector<std::string> ordem;  // creation order
  std::string raiz_id;
  std::map<std::string, std::string> clientes;  // client_id -> secret
  std::map<std::string, Relogio::time_point> tokens_acesso;
  std::map<std::string, std::string> tokens_renovacao;  // refresh token -> client_id
  std::map<std::string, CodigoEmitido> codigos;
  std::map<std::string, std::vector<std::string>> paginas;  // page token -> remaining ids
  std::map<std::string, std::string> consulta_da_pagina;    // page token -> q it belongs to
  bool concede = true;
  bool codigo_codificado = false;
  std::chrono::seconds duracao_token{3599};
  size_t emitidos = 0;
  int pagina_maxima = 1000;
  bool baralhar = false;
  bool paginas_vazias = false;
  std::chrono::milliseconds atraso_indice{0};
  std::map<std::string, Monotono::time_point> indexado_em;  // items the search index has yet to see
  Compressao compressao = Compressao::Nenhuma;
  std::vector<Regra> regras;
  std::vector<PedidoRegistado> registo;

  // The changes feed: every change to an item gets the next number; a page token is a number, the
  // position from which changes are listed. Drive's tokens are decimal numbers too; the first is
  // arbitrary, as a user's Drive has a history before the program meets it.
  struct Mudanca {
    std::int64_t numero;
    std::string id;
    bool removido;
    std::string drive_partilhada;
    Relogio::time_point quando;
  };
  std::vector<Mudanca> mudancas;
  std::int64_t proxima_mudanca = 4107;
  std::int64_t primeira_valida = 4107;               // positions before this are too old (expired)
  std::map<std::string, std::int64_t> continuacoes;  // nextPageToken of the changes feed -> position

  void mudou(const ItemEmulado& i, bool removido = false) {
    mudancas.push_back({proxima_mudanca++, i.id, removido, i.drive_partilhada, Relogio::now()});
  }
  // The item and everything under it (a folder put in the bin or taken out, moved to another drive).
  void mudou_com_descendentes(const std::string& id) {
    mudou(itens.at(id));
    for (const auto& fid : ordem)
      if (const auto& p = itens.at(fid).pais; std::find(p.begin(), p.end(), id) != p.end())
        mudou_com_descendentes(fid);
  }

  std::string novo_id(const std::string& prefixo = "1") {
    static const char* abc = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
    std::string s = prefixo;
    for (int i = 0; i < 32; ++i) s += abc[aleatorio() % 64];
    return s;
  }

  std::string resolver(const std::string& id) const { return id == "root" ? raiz_id : id; }

  // An item created or moved through the API: the search index sees it only after the lag.
  void alterado_pela_api(const std::string& id) {
    if (atraso_indice.count() > 0) indexado_em[id] = Monotono::now() + atraso_indice;
  }
  bool indexado(const std::string& id) {
    auto it = indexado_em.find(id);
    if (it == indexado_em.end()) return true;
    if (it->second > Monotono::now()) return false;
    indexado_em.erase(it);
    return true;
  }

  ItemEmulado& criar(ItemEmulado item, const std::string& pai) {
    if (item.id.empty()) item.id = novo_id();
    if (itens.count(item.id))
      throw Falha(ErroApi{409, "duplicate", "A file already exists with the provided ID."});
    if (!pai.empty()) {
      const std::string p = resolver(pai);
      auto it = itens.find(p);
      if (it == itens.end()) throw std::invalid_argument("parent missing: " + pai);
      item.pais = {p};
      item.drive_partilhada = it->second.drive_partilhada;
    }
    ordem.push_back(item.id);
    ItemEmulado& criado = itens[item.id] = std::move(item);
    if (!pai.empty()) mudou(criado);  // a shared drive's top folder is the drive, not a file change
    return criado;
  }

  bool visivel(const ItemEmulado& i, bool suporta_partilhadas) const {
    return i.drive_partilhada.empty() || suporta_partilhadas;
  }

  ItemEmulado& obter(const std::string& id_pedido, bool suporta_partilhadas) {
    auto it = itens.find(resolver(id_pedido));
    if (it == itens.end() || !visivel(it->second, suporta_partilhadas))
      throw Falha(nao_encontrado(id_pedido));
    return it->second;
  }

  void definir_drive(const std::string& id, const std::string& drive) {
    itens[id].drive_partilhada = drive;
    for (auto& [fid, f] : itens)
      if (std::find(f.pais.begin(), f.pais.end(), id) != f.pais.end()) definir_drive(fid, drive);
  }

  void apagar(const std::string id) {  // by value: the item holding the text goes away
    std::vector<std::string> descendentes;
    for (auto& [fid, f] : itens)
      if (std::find(f.pais.begin(), f.pais.end(), id) != f.pais.end()) descendentes.push_back(fid);
    for (const auto& d : descendentes) apagar(d);
    if (auto it = itens.find(id); it != itens.end()) mudou(it->second, true);
    itens.erase(id);
    indexado_em.erase(id);
    ordem.erase(std::remove(ordem.begin(), ordem.end(), id), ordem.end());
  }

  // As Drive has it: an item is in the bin when it was put there or when a folder above it was
  // (explicitlyTrashed tells the two apart); taking the folder out brings those back with it.
  bool no_lixo_efetivo(const ItemEmulado& i) const {
    const ItemEmulado* atual = &i;
    for (int nivel = 0; atual && nivel < 1000; ++nivel) {
      if (atual->no_lixo) return true;
      if (atual->pais.empty()) return false;
      auto it = itens.find(atual->pais.front());
      atual = it == itens.end() ? nullptr : &it->second;
    }
    return false;
  }

  // The item as queries see it: its bin state the effective one.
  ItemEmulado vista(const ItemEmulado& i) const {
    ItemEmulado v = i;
    v.no_lixo = no_lixo_efetivo(i);
    return v;
  }

  json recurso(const ItemEmulado& i) const {
    json r = {{"kind", "drive#file"}, {"id", i.id}, {"name", i.nome}, {"mimeType", i.mime}};
    if (!i.pais.empty()) r["parents"] = i.pais;
    r["trashed"] = no_lixo_efetivo(i);
    r["explicitlyTrashed"] = i.no_lixo;
    if (i.no_lixo) r["trashedTime"] = "2026-01-02T00:00:00.000Z";
    if (i.conteudo) {
      r["size"] = std::to_string(i.conteudo->size());
      // As Drive does for binary content: the hex MD5 of the bytes.
      r["md5Checksum"] =
          QCryptographicHash::hash(QByteArray::fromStdString(*i.conteudo), QCryptographicHash::Md5)
              .toHex()
              .toStdString();
    }
    if (!i.drive_partilhada.empty()) r["driveId"] = i.drive_partilhada;
    r["createdTime"] = "2026-01-01T00:00:00.000Z";
    r["modifiedTime"] = "2026-01-01T00:00:00.000Z";
    return r;
  }
};

// --- requests -----------------------------------------------------------------------------------------------------

namespace {

bool verdadeiro(const httplib::Request& r, const char* nome) {
  return r.has_param(nome) && r.get_param_value(nome) == "true";
}

// `pageSize` as asked (default 100); anything but a positive number is "Invalid Value".
int tamanho_pagina(const httplib::Request& req) {
  if (!req.has_param("pageSize")) return 100;
  int tamanho = 0;
  try {
    tamanho = std::stoi(req.get_param_value("pageSize"));
  } catch (...) {
    throw Falha(valor_invalido("pageSize"));
  }
  if (tamanho < 1) throw Falha(valor_invalido("pageSize"));
  return tamanho;
}

// RFC 3339 in UTC with milliseconds, as Drive writes its times.
std::string texto_rfc3339(Relogio::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

void responder_json(httplib::Response& res, int status, const json& corpo) {
  res.status = status;
  res.set_content(corpo.dump(), "application/json; charset=UTF-8");
}

json ler_corpo_json(const std::string& corpo) {
  if (corpo.empty()) return json::object();
  json j = json::parse(corpo, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw Falha(ErroApi{400, "parseError", "Parse Error"});
  return j;
}

std::string cabecalho_parte(const std::string& cabecalhos, const std::string& nome) {
  std::string baixo = cabecalhos;
  std::transform(baixo.begin(), baixo.end(), baixo.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::string chave = nome + ":";
  auto p = baixo.find(chave);
  if (p == std::string::npos) return {};
  auto fim = cabecalhos.find("\r\n", p);
  std::string v = cabecalhos.substr(p + chave.size(),
                                    fim == std::string::npos ? std::string::npos : fim - p - chave.size());
  while (!v.empty() && v.front() == ' ') v.erase(v.begin());
  return v;
}

struct Multipart {
  json metadados;
  std::string tipo_media;
  std::string media;
};

// multipart/related: metadata part (JSON) first, media part second.
Multipart ler_multipart(const std::string& tipo, const std::string& corpo) {
  auto erro = [] { return Falha({400, "badContent", "Invalid multipart request with 0 mime parts."}); };
  auto p = tipo.find("boundary=");
  if (tipo.rfind("multipart/related", 0) != 0 || p == std::string::npos) throw erro();
  std::string limite = tipo.substr(p + 9);
  if (auto fim = limite.find(';'); fim != std::string::npos) limite.resize(fim);
  if (limite.size() >= 2 && limite.front() == '"') limite = limite.substr(1, limite.size() - 2);
  const std::string sep = "--" + limite;
  std::vector<std::pair<std::string, std::string>> partes;
  size_t pos = corpo.find(sep);
  if (pos == std::string::npos) throw erro();
  for (;;) {
    pos += sep.size();
    if (corpo.compare(pos, 2, "--") == 0) break;
    if (corpo.compare(pos, 2, "\r\n") != 0) throw erro();
    pos += 2;
    const size_t fim_cab = corpo.find("\r\n\r\n", pos);
    if (fim_cab == std::string::npos) throw erro();
    const size_t seguinte = corpo.find("\r\n" + sep, fim_cab + 4);
    if (seguinte == std::string::npos) throw erro();
    partes.emplace_back(corpo.substr(pos, fim_cab - pos + 2),
                        corpo.substr(fim_cab + 4, seguinte - fim_cab - 4));
    pos = seguinte + 2;
  }
  if (partes.size() != 2) throw erro();
  if (cabecalho_parte(partes[0].first, "content-type").rfind("application/json", 0) != 0) throw erro();
  Multipart m;
  m.metadados = ler_corpo_json(partes[0].second);
  m.tipo_media = cabecalho_parte(partes[1].first, "content-type");
  m.media = partes[1].second;
  return m;
}

}  // namespace

EmuladorDrive::EmuladorDrive() : e_(std::make_unique<Estado>()) {
  Estado& e = *e_;
  {
    ItemEmulado raiz;
    raiz.id = e.novo_id("0A");
    raiz.nome = "My Drive";
    raiz.mime = kMimePasta;
    e.raiz_id = raiz.id;
    e.itens[raiz.id] = raiz;
  }

  // Every route goes through here: log, faults, the bearer check, Drive's error bodies.
  using Manipulador = std::function<void(const httplib::Request&, httplib::Response&)>;
  auto rota = [this](bool exige_token, Manipulador f) {
    return [this, exige_token, f](const httplib::Request& req, httplib::Response& res) {
      Estado& e = *e_;
      size_t indice;
      std::optional<Regra> regra;
      bool comprimir = false;
      {
        std::lock_guard l(e.m);
        comprimir =
            e.compressao != Compressao::Nenhuma && aceita_gzip(req.get_header_value("Accept-Encoding"));
        PedidoRegistado p;
        p.metodo = req.method;
        p.caminho = req.path;
        for (const auto& [k, v] : req.params) p.params.emplace(k, v);
        p.autorizacao = req.get_header_value("Authorization");
        p.tipo_conteudo = req.get_header_value("Content-Type");
        p.corpo = req.body.substr(0, 65536);
        p.aceita_codificacao = req.get_header_value("Accept-Encoding");
        p.intervalo = req.get_header_value("Range");
        e.registo.push_back(std::move(p));
        indice = e.registo.size() - 1;
        const bool media = req.get_param_value("alt") == "media";
        for (auto it = e.regras.begin(); it != e.regras.end(); ++it) {
          if (it->criterio) {
            if (!it->criterio(e.registo.back())) continue;
          } else {
            if (!it->metodo.empty() && it->metodo != req.method) continue;
            if (req.path.find(it->caminho) == std::string::npos) continue;
            if (it->tipo == Regra::Cortar && !media) continue;
          }
          regra = *it;
          if (--it->vezes == 0) e.regras.erase(it);
          break;
        }
      }
      auto registar_status = [&] {
        std::lock_guard l(e.m);
        e.registo[indice].status = res.status;
      };
      if (regra && regra->tipo == Regra::Atrasar) {
        std::unique_lock l(e.m);
        e.parar_cv.wait_for(l, regra->atraso, [&] { return e.a_parar; });
      }
      bool cortar = false;
      try {
        if (regra && regra->tipo == Regra::Falhar) throw Falha(erro_por_status(regra->status));
        if (exige_token) {
          const std::string cab = req.get_header_value("Authorization");
          std::lock_guard l(e.m);
          auto it =
              cab.rfind("Bearer ", 0) == 0 ? e.tokens_acesso.find(cab.substr(7)) : e.tokens_acesso.end();
          if (it == e.tokens_acesso.end() || it->second <= Relogio::now()) throw Falha(erro_por_status(401));
        }
        g_cortar_download = regra && regra->tipo == Regra::Cortar;
        f(req, res);
        cortar = regra && regra->tipo == Regra::Cortar && regra->criterio;
      } catch (const Falha& f) {
        responder_json(res, f.erro.status, corpo_erro(f.erro));
      }
      // Media answers compress themselves (their ranges depend on it); the rest is compressed here.
      if (comprimir && !res.body.empty() && !res.has_header("Content-Encoding")) {
        res.body = gzip(res.body);
        res.set_header("Content-Encoding", "gzip");
      }
      if (comprimir) res.set_header("Vary", "Accept-Encoding");
      if (cortar && !res.body.empty()) {
        // Carried out; the answer announces every byte, sends half and drops the connection.
        auto corpo = std::make_shared<const std::string>(std::move(res.body));
        const std::string tipo = res.get_header_value("Content-Type");
        res.body.clear();
        res.set_content_provider(corpo->size(), tipo.c_str(),
                                 [corpo](size_t offset, size_t, httplib::DataSink& sink) {
                                   if (offset >= corpo->size() / 2) return false;
                                   return sink.write(corpo->data(), corpo->size() / 2);
                                 });
      }
      registar_status();
    };
  };

  auto& s = e.servidor;

  // files.list
  s.Get("/drive/v3/files", rota(true, [this](const httplib::Request& req, httplib::Response& res) {
          Estado& e = *e_;
          const bool suporta =
              verdadeiro(req, "supportsAllDrives") && verdadeiro(req, "includeItemsFromAllDrives");
          const std::string texto_q = req.get_param_value("q");
          const std::string mascara_txt =
              req.has_param("fields") ? req.get_param_value("fields")
                                      : "kind,incompleteSearch,nextPageToken,files(kind,id,name,mimeType)";
          Mascara mascara = ParserMascara(mascara_txt).analisar();
          validar_mascara(mascara, kCamposLista, mascara_txt);
          int tamanho = tamanho_pagina(req);
          std::lock_guard l(e.m);
          tamanho = std::min({tamanho, 1000, e.pagina_maxima});
          std::vector<std::string> ids;
          bool primeira = false;
          if (req.has_param("pageToken")) {
            const std::string t = req.get_param_value("pageToken");
            auto it = e.paginas.find(t);
            if (it == e.paginas.end() || e.consulta_da_pagina[t] != texto_q)
              throw Falha(valor_invalido("pageToken"));
            ids = it->second;
          } else {
            Predicado pred = [](const ItemEmulado&) { return true; };
            if (!texto_q.empty())
              pred = ParserQuery(texto_q, [&e](const std::string& id) { return e.resolver(id); }).analisar();
            for (const auto& id : e.ordem) {
              const ItemEmulado& i = e.itens.at(id);
              if (i.pais.empty() || !e.visivel(i, suporta) || !e.indexado(id)) continue;
              if (pred(e.vista(i))) ids.push_back(id);
            }
            if (e.baralhar && !req.has_param("orderBy")) std::shuffle(ids.begin(), ids.end(), e.baralhador);
            primeira = true;
          }
          if (primeira && e.paginas_vazias) tamanho = 0;
          json ficheiros = json::array();
          size_t n = 0;
          for (; n < ids.size() && static_cast<int>(n) < tamanho; ++n)
            if (auto it = e.itens.find(ids[n]); it != e.itens.end())
              ficheiros.push_back(e.recurso(it->second));
          json lista = {{"kind", "drive#fileList"}};
          if (n < ids.size() || tamanho == 0) {
            const std::string t = e.novo_id("~!!~");
            e.paginas[t] = std::vector<std::string>(ids.begin() + n, ids.end());
            e.consulta_da_pagina[t] = texto_q;
            lista["nextPageToken"] = t;
          }
          lista["incompleteSearch"] = false;
          lista["files"] = ficheiros;
          responder_json(res, 200, aplicar_mascara(lista, mascara));
        }));

  // files.get, metadata or content
  s.Get(R"(/drive/v3/files/([^/]+))", rota(true, [this](const httplib::Request& req, httplib::Response& res) {
          Estado& e = *e_;
          const bool media = req.get_param_value("alt") == "media";
          Mascara mascara;
          if (!media) mascara = mascara_de_ficheiro(req);
          std::shared_ptr<const std::string> conteudo;
          std::string mime;
          Compressao compressao;
          {
            std::lock_guard l(e.m);
            ItemEmulado& i = e.obter(req.matches[1], verdadeiro(req, "supportsAllDrives"));
            if (!media) return responder_json(res, 200, aplicar_mascara(e.recurso(i), mascara));
            if (!i.conteudo)
              throw Falha(ErroApi{
                  403, "fileNotDownloadable",
                  "Only files with binary content can be downloaded. Use Export with Docs Editors files.",
                  "global", "alt", "parameter"});
            conteudo = i.conteudo;
            mime = i.mime;
            compressao =
                aceita_gzip(req.get_header_value("Accept-Encoding")) ? e.compressao : Compressao::Nenhuma;
          }
          // What is served: the document, or the gzip of the whole of it when ranges count bytes of
          // the compressed representation.
          std::shared_ptr<const std::string> dados = conteudo;
          if (compressao == Compressao::Representacao)
            dados = std::make_shared<const std::string>(gzip(*conteudo));
          // One range "bytes=A-B" / "bytes=A-" / "bytes=-N" is served as HTTP says (206, the end
          // clamped to the content, 416 when nothing is left); httplib's own range handling is
          // switched off for this answer.
          const size_t total = dados->size();
          size_t inicio = 0, fim = total;  // [inicio, fim)
          const std::string range = req.get_header_value("Range");
          const_cast<httplib::Request&>(req).ranges.clear();
          res.status = 200;
          if (range.rfind("bytes=", 0) == 0 && range.find(',') == std::string::npos) {
            const std::string espec = range.substr(6);
            const size_t traco = espec.find('-');
            try {
              if (traco == 0) {
                const size_t n = std::stoull(espec.substr(1));
                inicio = total - std::min(n, total);
              } else if (traco != std::string::npos) {
                inicio = std::stoull(espec.substr(0, traco));
                if (traco + 1 < espec.size())
                  fim = std::min<size_t>(total, std::stoull(espec.substr(traco + 1)) + 1);
              }
            } catch (...) {
              inicio = 0;
              fim = total;
            }
            if (inicio >= total || inicio >= fim) {
              res.status = 416;
              res.set_header("Content-Range", "bytes */" + std::to_string(total));
              return;
            }
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(inicio) + "-" +
                                                std::to_string(fim - 1) + "/" + std::to_string(total));
          }
          if (compressao == Compressao::PorResposta) {
            dados = std::make_shared<const std::string>(gzip(dados->data() + inicio, fim - inicio));
            inicio = 0;
            fim = dados->size();
          }
          if (compressao != Compressao::Nenhuma) res.set_header("Content-Encoding", "gzip");
          // A cut download announces every byte, sends half and drops the connection.
          const size_t tamanho = fim - inicio;
          const size_t limite = g_cortar_download ? tamanho / 2 : tamanho;
          res.set_content_provider(
              tamanho, mime.c_str(),
              [dados, inicio, tamanho, limite](size_t offset, size_t resta, httplib::DataSink& sink) {
                if (offset >= limite && limite < tamanho) return false;
                const size_t n = std::min<size_t>({256 * 1024, resta, limite - offset});
                return sink.write(dados->data() + inicio + offset, n);
              });
        }));

  // Creation from metadata (folders) and multipart upload share this.
  auto criar = [this](const httplib::Request& req, httplib::Response& res, const json& meta,
                      std::shared_ptr<const std::string> conteudo, const std::string& tipo_media) {
    Estado& e = *e_;
    Mascara mascara = mascara_de_ficheiro(req);
    const bool suporta = verdadeiro(req, "supportsAllDrives");
    std::lock_guard l(e.m);
    ItemEmulado novo;
    novo.nome = meta.value("name", std::string("Untitled"));
    novo.mime =
        meta.value("mimeType", tipo_media.empty() ? std::string("application/octet-stream") : tipo_media);
    novo.id = meta.value("id", std::string());
    std::string pai = "root";
    if (meta.contains("parents")) {
      if (!meta["parents"].is_array() || meta["parents"].size() > 1)
        throw Falha(ErroApi{403, "cannotAddParent", "Increasing the number of parents is not allowed"});
      if (meta["parents"].size() == 1) pai = meta["parents"][0].get<std::string>();
    }
    ItemEmulado& p = e.obter(pai, suporta);
    if (p.mime != kMimePasta) throw Falha(nao_encontrado(pai));
    if (novo.mime != kMimePasta) novo.conteudo = conteudo ? conteudo : std::make_shared<const std::string>();
    ItemEmulado& criado = e.criar(std::move(novo), pai);
    e.alterado_pela_api(criado.id);
    responder_json(res, 200, aplicar_mascara(e.recurso(criado), mascara));
  };

  s.Post("/drive/v3/files", rota(true, [criar](const httplib::Request& req, httplib::Response& res) {
           criar(req, res, ler_corpo_json(req.body), nullptr, {});
         }));

  s.Post("/upload/drive/v3/files", rota(true, [criar](const httplib::Request& req, httplib::Response& res) {
           if (req.get_param_value("uploadType") != "multipart") throw Falha(valor_invalido("uploadType"));
           Multipart m = ler_multipart(req.get_header_value("Content-Type"), req.body);
           criar(req, res, m.metadados, std::make_shared<const std::string>(std::move(m.media)),
                 m.tipo_media);
         }));

  // files.update: name, bin, and parents through addParents/removeParents only.
  s.Patch(R"(/drive/v3/files/([^/]+))",
          rota(true, [this](const httplib::Request& req, httplib::Response& res) {
            Estado& e = *e_;
            Mascara mascara = mascara_de_ficheiro(req);
            const json meta = ler_corpo_json(req.body);
            const bool suporta = verdadeiro(req, "supportsAllDrives");
            std::lock_guard l(e.m);
            ItemEmulado& i = e.obter(req.matches[1], suporta);
            for (auto it = meta.begin(); it != meta.end(); ++it)
              if (it.key() != "name" && it.key() != "trashed" && it.key() != "description")
                throw Falha(ErroApi{403, "fieldNotWritable",
                                    "The resource body includes fields which are not directly writable."});
            auto lista = [](const std::string& t) {
              std::vector<std::string> r;
              size_t a = 0;
              while (a <= t.size()) {
                size_t b = t.find(',', a);
                if (b == std::string::npos) b = t.size();
                if (b > a) r.push_back(t.substr(a, b - a));
                a = b + 1;
              }
              return r;
            };
            std::vector<std::string> pais = i.pais;
            for (const auto& r : lista(req.get_param_value("removeParents")))
              pais.erase(std::remove(pais.begin(), pais.end(), e.resolver(r)), pais.end());
            std::string nova_drive = i.drive_partilhada;
            for (const auto& a : lista(req.get_param_value("addParents"))) {
              ItemEmulado& p = e.obter(a, suporta);
              if (p.mime != kMimePasta) throw Falha(nao_encontrado(a));
              if (std::find(pais.begin(), pais.end(), p.id) == pais.end()) pais.push_back(p.id);
              nova_drive = p.drive_partilhada;
            }
            if (pais.size() > 1)
              throw Falha(ErroApi{403, "cannotAddParent", "Increasing the number of parents is not allowed"});
            if (meta.contains("name")) i.nome = meta["name"].get<std::string>();
            const bool lixo_antes = i.no_lixo;
            if (meta.contains("trashed")) {
              if (!meta["trashed"].is_boolean()) throw Falha(valor_invalido("trashed"));
              i.no_lixo = meta["trashed"].get<bool>();
            }
            if (pais != i.pais) e.alterado_pela_api(i.id);
            i.pais = pais;
            const bool outra_drive = nova_drive != i.drive_partilhada;
            if (outra_drive) e.definir_drive(i.id, nova_drive);
            // What is under a folder changes with it when it enters or leaves the bin or a drive.
            if (outra_drive || i.no_lixo != lixo_antes)
              e.mudou_com_descendentes(i.id);
            else
              e.mudou(i);
            responder_json(res, 200, aplicar_mascara(e.recurso(e.itens.at(i.id)), mascara));
          }));

  s.Post(
      R"(/drive/v3/files/([^/]+)/copy)",
      rota(true, [this](const httplib::Request& req, httplib::Response& res) {
        Estado& e = *e_;
        Mascara mascara = mascara_de_ficheiro(req);
        const json meta = ler_corpo_json(req.body);
        const bool suporta = verdadeiro(req, "supportsAllDrives");
        std::lock_guard l(e.m);
        const ItemEmulado origem = e.obter(req.matches[1], suporta);
        if (origem.mime == kMimePasta)
          throw Falha(ErroApi{403, "cannotCopyFile", "This file cannot be copied by the user."});
        std::string pai = origem.pais.empty() ? "root" : origem.pais[0];
        if (meta.contains("parents")) {
          if (!meta["parents"].is_array() || meta["parents"].size() != 1)
            throw Falha(ErroApi{403, "cannotAddParent", "Increasing the number of parents is not allowed"});
          pai = meta["parents"][0].get<std::string>();
        }
        ItemEmulado& p = e.obter(pai, suporta);
        if (p.mime != kMimePasta) throw Falha(nao_encontrado(pai));
        ItemEmulado copia = origem;
        copia.id.clear();
        copia.no_lixo = false;
        copia.nome = meta.value("name", "Copy of " + origem.nome);
        ItemEmulado& criado = e.criar(std::move(copia), pai);
        e.alterado_pela_api(criado.id);
        responder_json(res, 200, aplicar_mascara(e.recurso(criado), mascara));
      }));

  // files.delete: for good, with everything inside.
  s.Delete(R"(/drive/v3/files/([^/]+))",
           rota(true, [this](const httplib::Request& req, httplib::Response& res) {
             Estado& e = *e_;
             std::lock_guard l(e.m);
             ItemEmulado& i = e.obter(req.matches[1], verdadeiro(req, "supportsAllDrives"));
             if (i.pais.empty())
               throw Falha(ErroApi{403, "insufficientFilePermissions",
                                   "The user does not have sufficient permissions for file " + i.id + "."});
             e.apagar(i.id);
             res.status = 204;
           }));

  // files.update with new content: the same file (same id), its bytes replaced; the metadata part
  // of a multipart upload may rename it.
  s.Patch(R"(/upload/drive/v3/files/([^/]+))",
          rota(true, [this](const httplib::Request& req, httplib::Response& res) {
            Estado& e = *e_;
            json meta = json::object();
            std::string media;
            const std::string tipo = req.get_param_value("uploadType");
            if (tipo == "media") {
              media = req.body;
            } else if (tipo == "multipart") {
              Multipart m = ler_multipart(req.get_header_value("Content-Type"), req.body);
              meta = std::move(m.metadados);
              media = std::move(m.media);
            } else {
              throw Falha(valor_invalido("uploadType"));
            }
            Mascara mascara = mascara_de_ficheiro(req);
            std::lock_guard l(e.m);
            ItemEmulado& i = e.obter(req.matches[1], verdadeiro(req, "supportsAllDrives"));
            for (auto it = meta.begin(); it != meta.end(); ++it)
              if (it.key() != "name" && it.key() != "description" && it.key() != "mimeType")
                throw Falha(ErroApi{403, "fieldNotWritable",
                                    "The resource body includes fields which are not directly writable."});
            if (i.mime == kMimePasta || !i.conteudo) throw Falha(erro_por_status(400));
            if (meta.contains("name")) i.nome = meta["name"].get<std::string>();
            if (meta.contains("mimeType")) i.mime = meta["mimeType"].get<std::string>();
            i.conteudo = std::make_shared<const std::string>(std::move(media));
            e.mudou(i);
            responder_json(res, 200, aplicar_mascara(e.recurso(i), mascara));
          }));

  // changes.getStartPageToken: the position of the next change.
  s.Get("/drive/v3/changes/startPageToken",
        rota(true, [this](const httplib::Request& req, httplib::Response& res) {
          Estado& e = *e_;
          const Mascara mascara = mascara_do_pedido(req, "kind,startPageToken", kCamposTokenInicial);
          std::lock_guard l(e.m);
          responder_json(res, 200,
                         aplicar_mascara({{"kind", "drive#startPageToken"},
                                          {"startPageToken", std::to_string(e.proxima_mudanca)}},
                                         mascara));
        }));

  // changes.list: from the token's position, each item once, at its latest change there, as it is
  // now (a removal has no file); pages end with nextPageToken, the last one with newStartPageToken.
  s.Get("/drive/v3/changes", rota(true, [this](const httplib::Request& req, httplib::Response& res) {
          Estado& e = *e_;
          const Mascara mascara =
              mascara_do_pedido(req,
                                "kind,nextPageToken,newStartPageToken,changes(kind,changeType,time,removed,"
                                "fileId,file(kind,id,name,mimeType))",
                                kCamposListaMudancas);
          if (!req.has_param("pageToken"))
            throw Falha(ErroApi{400, "required", "Required parameter: pageToken", "global", "pageToken",
                                "parameter"});
          const int pedido = tamanho_pagina(req);
          const bool removidas = !req.has_param("includeRemoved") || verdadeiro(req, "includeRemoved");
          const bool so_o_meu = verdadeiro(req, "restrictToMyDrive");
          const bool partilhadas =
              verdadeiro(req, "supportsAllDrives") && verdadeiro(req, "includeItemsFromAllDrives");
          bool espaco_drive = true;
          if (req.has_param("spaces")) {
            espaco_drive = false;
            for (const QString& n : q(req.get_param_value("spaces")).split(u',')) {
              const QString nome = n.trimmed();
              if (nome == u"drive")
                espaco_drive = true;
              else if (nome != u"appDataFolder" && nome != u"photos")
                throw Falha(valor_invalido("spaces"));
            }
          }
          std::lock_guard l(e.m);
          const std::string token = req.get_param_value("pageToken");
          std::int64_t posicao = -1;
          bool primeira = false;  // a start token (getStartPageToken's or newStartPageToken), not a next page
          if (auto it = e.continuacoes.find(token); it != e.continuacoes.end()) {
            posicao = it->second;
          } else if (!token.empty() && token.size() <= 18 &&
                     std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            posicao = std::stoll(token);
            primeira = true;
          }
          // Unknown, from the future, or older than the history Drive keeps: "Invalid Value".
          if (posicao < e.primeira_valida || posicao > e.proxima_mudanca)
            throw Falha(valor_invalido("pageToken"));
          const int tamanho = primeira && e.paginas_vazias ? 0 : std::min({pedido, 1000, e.pagina_maxima});
          // Each item's latest change from the position on, in the order of those changes.
          std::map<std::string, const Estado::Mudanca*> ultima;
          for (const auto& m : e.mudancas)
            if (m.numero >= posicao) ultima[m.id] = &m;
          std::vector<const Estado::Mudanca*> ordem;
          for (const auto& [id, m] : ultima) ordem.push_back(m);
          std::sort(ordem.begin(), ordem.end(), [](auto* a, auto* b) { return a->numero < b->numero; });
          json lista = json::array();
          std::int64_t seguinte = posicao;
          size_t n = 0;
          for (; n < ordem.size() && static_cast<int>(lista.size()) < tamanho; ++n) {
            const Estado::Mudanca& m = *ordem[n];
            seguinte = m.numero + 1;
            if (!espaco_drive || (m.removido && !removidas)) continue;
            if (!m.drive_partilhada.empty() && (!partilhadas || so_o_meu)) continue;
            json c = {{"kind", "drive#change"},
                      {"changeType", "file"},
                      {"time", texto_rfc3339(m.quando)},
                      {"removed", m.removido},
                      {"fileId", m.id}};
            if (!m.removido) c["file"] = e.recurso(e.itens.at(m.id));
            if (!m.drive_partilhada.empty()) c["driveId"] = m.drive_partilhada;
            lista.push_back(std::move(c));
          }
          json pagina = {{"kind", "drive#changeList"}};
          if (n < ordem.size() || tamanho == 0) {
            const std::string t = e.novo_id("~!!~");
            e.continuacoes[t] = seguinte;
            pagina["nextPageToken"] = t;
          } else {
            pagina["newStartPageToken"] = std::to_string(e.proxima_mudanca);
          }
          pagina["changes"] = std::move(lista);
          responder_json(res, 200, aplicar_mascara(pagina, mascara));
        }));

  // OAuth: the consent page grants or refuses at once and sends the browser back to the loopback address.
  auto autorizar = rota(false, [this](const httplib::Request& req, httplib::Response& res) {
    Estado& e = *e_;
    auto recusar_pedido = [&](const std::string& porque) {
      res.status = 400;
      res.set_content("<html><body>Error 400: " + porque + "</body></html>", "text/html; charset=utf-8");
    };
    const std::string client_id = req.get_param_value("client_id");
    const std::string redirect = req.get_param_value("redirect_uri");
    std::lock_guard l(e.m);
    if (!e.clientes.count(client_id)) return recusar_pedido("invalid_client");
    const bool loopback = redirect.rfind("http://127.0.0.1", 0) == 0 ||
                          redirect.rfind("http://localhost", 0) == 0 ||
                          redirect.rfind("http://[::1]", 0) == 0;
    if (!loopback) return recusar_pedido("redirect_uri_mismatch");
    if (req.get_param_value("response_type") != "code") return recusar_pedido("unsupported_response_type");
    if (req.get_param_value("scope").empty()) return recusar_pedido("invalid_scope");
    const std::string metodo =
        req.has_param("code_challenge_method") ? req.get_param_value("code_challenge_method") : "plain";
    if (metodo != "S256" && metodo != "plain") return recusar_pedido("invalid_request");
    // "http://host:port" without a path gets "/" before the query.
    std::string destino = redirect;
    if (destino.find('/', destino.find("//") + 2) == std::string::npos) destino += '/';
    destino += destino.find('?') == std::string::npos ? '?' : '&';
    const std::string state = req.get_param_value("state");
    if (!e.concede) {
      destino += "error=access_denied";
      if (req.has_param("state")) destino += "&state=" + percent_codificar(state);
    } else {
      const std::string codigo = "4/0A" + e.novo_id("c");
      e.codigos[codigo] = {client_id, redirect, req.get_param_value("code_challenge"), metodo,
                           req.get_param_value("scope")};
      if (req.has_param("state")) destino += "state=" + percent_codificar(state) + "&";
      destino += "code=" + (e.codigo_codificado ? percent_codificar(codigo) : codigo);
      destino += "&scope=" + percent_codificar(req.get_param_value("scope"));
    }
    res.status = 302;
    res.set_header("Location", destino);
  });
  s.Get("/o/oauth2/auth", autorizar);
  s.Get("/o/oauth2/v2/auth", autorizar);

  s.Post("/token", rota(false, [this](const httplib::Request& req, httplib::Response& res) {
           Estado& e = *e_;
           auto erro = [&](int status, const std::string& codigo, const std::string& descricao) {
             responder_json(res, status, json{{"error", codigo}, {"error_description", descricao}});
           };
           // Form fields arrive in the body.
           httplib::Params form;
           httplib::detail::parse_query_text(req.body, form);
           auto campo = [&](const char* n) -> std::string {
             auto it = form.find(n);
             return it == form.end() ? std::string() : it->second;
           };
           std::lock_guard l(e.m);
           const std::string client_id = campo("client_id");
           auto cli = e.clientes.find(client_id);
           if (cli == e.clientes.end()) return erro(401, "invalid_client", "The OAuth client was not found.");
           if (!form.count("client_secret")) return erro(400, "invalid_request", "client_secret is missing.");
           if (campo("client_secret") != cli->second) return erro(401, "invalid_client", "Unauthorized");
           const std::string tipo = campo("grant_type");
           json resposta;
           if (tipo == "authorization_code") {
             auto it = e.codigos.find(campo("code"));
             if (it == e.codigos.end()) return erro(400, "invalid_grant", "Malformed auth code.");
             const CodigoEmitido c = it->second;
             if (c.client_id != client_id) return erro(400, "invalid_grant", "Malformed auth code.");
             if (campo("redirect_uri") != c.redirect_uri)
               return erro(400, "redirect_uri_mismatch", "Bad Request");
             if (!c.desafio.empty()) {
               if (!form.count("code_verifier")) return erro(400, "invalid_grant", "Missing code verifier.");
               const QByteArray v = QByteArray::fromStdString(campo("code_verifier"));
               const std::string calculado =
                   c.metodo_desafio == "S256"
                       ? base64url(QCryptographicHash::hash(v, QCryptographicHash::Sha256))
                       : v.toStdString();
               if (calculado != c.desafio) return erro(400, "invalid_grant", "Invalid code verifier.");
             }
             e.codigos.erase(it);  // a code works once
             const std::string renovacao = "1//" + e.novo_id("r");
             e.tokens_renovacao[renovacao] = client_id;
             resposta["refresh_token"] = renovacao;
             resposta["scope"] = c.scope;
           } else if (tipo == "refresh_token") {
             auto it = e.tokens_renovacao.find(campo("refresh_token"));
             if (it == e.tokens_renovacao.end() || it->second != client_id)
               return erro(400, "invalid_grant", "Token has been expired or revoked.");
             resposta["scope"] = "https://www.googleapis.com/auth/drive";
           } else {
             return erro(400, "unsupported_grant_type", "Invalid grant_type: " + tipo);
           }
           const std::string acesso = "ya29." + e.novo_id("a");
           e.tokens_acesso[acesso] = Relogio::now() + e.duracao_token;
           ++e.emitidos;
           json r = {
               {"access_token", acesso}, {"expires_in", e.duracao_token.count()}, {"token_type", "Bearer"}};
           r.update(resposta);
           responder_json(res, 200, r);
         }));

  e.servidor.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty() && res.status >= 400)
      res.set_content(corpo_erro(erro_por_status(res.status)).dump(), "application/json; charset=UTF-8");
  });

  // Before the server starts: an unknown name throws while nothing runs yet.
  if (const char* h = std::getenv("CORVINEL_EMULADOR_HOSTIL")) definir_hostil_por_nomes(h);

  e.porta = e.servidor.bind_to_any_port("127.0.0.1");
  if (e.porta <= 0) throw std::runtime_error("the Drive emulator could not bind to 127.0.0.1");
  e.fio = std::thread([this] {
    e_->servidor.listen_after_bind();
    std::lock_guard l(e_->m);
    e_->fio_terminou = true;
    e_->fio_cv.notify_all();
  });
  // httplib ignores a stop() that comes before its accept loop runs, and the loop would then
  // block for good: hand the emulator out only once the loop runs, so that stop() always counts.
  const auto limite = Monotono::now() + std::chrono::seconds(20);
  for (;;) {
    if (e.servidor.is_running()) break;
    std::unique_lock l(e.m);
    if (e.fio_terminou || Monotono::now() > limite) {
      const bool terminou = e.fio_terminou;
      l.unlock();
      if (terminou) {
        e.fio.join();
      } else {
        e.fio.detach();
        (void)e_.release();  // the thread may still use it; leaking beats hanging
      }
      throw std::runtime_error("the Drive emulator did not start listening");
    }
    e.fio_cv.wait_for(l, std::chrono::milliseconds(1));
  }
}

EmuladorDrive::~EmuladorDrive() {
  {
    std::lock_guard l(e_->m);
    e_->a_parar = true;
  }
  e_->parar_cv.notify_all();
  e_->servidor.stop();
  fechar_ligacoes(e_->porta);
  // The accept loop ends at once; its worker threads finish the answers in flight and leave the
  // connections just shut down. Anything longer is a fault: end the process loudly instead of
  // leaving the suite hanging.
  std::unique_lock l(e_->m);
  if (!e_->fio_cv.wait_for(l, std::chrono::seconds(60), [this] { return e_->fio_terminou; })) {
    std::fprintf(stderr, "corvinel::teste::EmuladorDrive: the server did not stop within 60 s\n");
    std::abort();
  }
  l.unlock();
  e_->fio.join();
}

int EmuladorDrive::porta() const { return e_->porta; }
std::string EmuladorDrive::raiz() const { return "http://127.0.0.1:" + std::to_string(e_->porta); }
std::string EmuladorDrive::id_raiz() const { return e_->raiz_id; }

std::string EmuladorDrive::adicionar_pasta(const std::string& nome, const std::string& pai,
                                           const std::string& id) {
  std::lock_guard l(e_->m);
  ItemEmulado i;
  i.id = id;
  i.nome = nome;
  i.mime = kMimePasta;
  return e_->criar(std::move(i), pai).id;
}

std::string EmuladorDrive::adicionar_ficheiro(const std::string& nome, const std::string& pai,
                                              std::string conteudo, const std::string& mime,
                                              const std::string& id) {
  std::lock_guard l(e_->m);
  ItemEmulado i;
  i.id = id;
  i.nome = nome;
  i.mime = mime;
  i.conteudo = std::make_shared<const std::string>(std::move(conteudo));
  return e_->criar(std::move(i), pai).id;
}

std::string EmuladorDrive::adicionar_documento_google(const std::string& nome, const std::string& pai) {
  std::lock_guard l(e_->m);
  ItemEmulado i;
  i.nome = nome;
  i.mime = kMimeDocumentoGoogle;
  return e_->criar(std::move(i), pai).id;
}

std::string EmuladorDrive::adicionar_drive_partilhada(const std::string& nome) {
  std::lock_guard l(e_->m);
  ItemEmulado i;
  i.id = e_->novo_id("0A");
  i.nome = nome;
  i.mime = kMimePasta;
  i.drive_partilhada = i.id;
  return e_->criar(std::move(i), {}).id;
}

void EmuladorDrive::por_no_lixo(const std::string& id, bool no_lixo) {
  std::lock_guard l(e_->m);
  const std::string r = e_->resolver(id);
  e_->itens.at(r).no_lixo = no_lixo;
  e_->mudou_com_descendentes(r);
}

void EmuladorDrive::substituir_conteudo(const std::string& id, std::string conteudo) {
  std::lock_guard l(e_->m);
  ItemEmulado& i = e_->itens.at(e_->resolver(id));
  i.conteudo = std::make_shared<const std::string>(std::move(conteudo));
  e_->mudou(i);
}

void EmuladorDrive::expirar_tokens_mudancas() {
  std::lock_guard l(e_->m);
  // A gap in the numbering: every position handed out so far, the current one included, is too old.
  e_->primeira_valida = ++e_->proxima_mudanca;
  e_->mudancas.clear();
  e_->continuacoes.clear();
}

size_t EmuladorDrive::numero_mudancas() const {
  std::lock_guard l(e_->m);
  return e_->mudancas.size();
}

bool EmuladorDrive::esta_no_lixo(const std::string& id) const {
  std::lock_guard l(e_->m);
  return e_->no_lixo_efetivo(e_->itens.at(e_->resolver(id)));
}

std::optional<ItemEmulado> EmuladorDrive::item(const std::string& id) const {
  std::lock_guard l(e_->m);
  auto it = e_->itens.find(e_->resolver(id));
  if (it == e_->itens.end()) return std::nullopt;
  return it->second;
}

std::vector<ItemEmulado> EmuladorDrive::filhos(const std::string& pai, bool incluir_lixo) const {
  std::lock_guard l(e_->m);
  const std::string p = e_->resolver(pai);
  std::vector<ItemEmulado> r;
  for (const auto& id : e_->ordem) {
    const ItemEmulado& i = e_->itens.at(id);
    if (std::find(i.pais.begin(), i.pais.end(), p) != i.pais.end() &&
        (incluir_lixo || !e_->no_lixo_efetivo(i)))
      r.push_back(i);
  }
  return r;
}

size_t EmuladorDrive::numero_itens() const {
  std::lock_guard l(e_->m);
  return e_->itens.size();
}

void EmuladorDrive::registar_cliente(const std::string& client_id, const std::string& client_secret) {
  std::lock_guard l(e_->m);
  e_->clientes[client_id] = client_secret;
}

std::string EmuladorDrive::emitir_token_acesso(std::chrono::seconds validade) {
  std::lock_guard l(e_->m);
  const std::string t = "ya29." + e_->novo_id("t");
  e_->tokens_acesso[t] = Relogio::now() + validade;
  return t;
}

void EmuladorDrive::aceitar_token_acesso(const std::string& token, std::chrono::seconds validade) {
  std::lock_guard l(e_->m);
  e_->tokens_acesso[token] = Relogio::now() + validade;
}

void EmuladorDrive::revogar_token_acesso(const std::string& token) {
  std::lock_guard l(e_->m);
  e_->tokens_acesso.erase(token);
}

std::string EmuladorDrive::emitir_token_renovacao(const std::string& client_id) {
  std::lock_guard l(e_->m);
  const std::string t = "1//" + e_->novo_id("r");
  e_->tokens_renovacao[t] = client_id;
  return t;
}

void EmuladorDrive::definir_consentimento(bool concede) {
  std::lock_guard l(e_->m);
  e_->concede = concede;
}
void EmuladorDrive::definir_codigo_codificado(bool codificado) {
  std::lock_guard l(e_->m);
  e_->codigo_codificado = codificado;
}
void EmuladorDrive::definir_duracao_token(std::chrono::seconds duracao) {
  std::lock_guard l(e_->m);
  e_->duracao_token = duracao;
}
size_t EmuladorDrive::tokens_emitidos() const {
  std::lock_guard l(e_->m);
  return e_->emitidos;
}
void EmuladorDrive::definir_pagina_maxima(int maximo) {
  std::lock_guard l(e_->m);
  e_->pagina_maxima = maximo;
}
void EmuladorDrive::definir_baralhar(bool baralhar, std::uint64_t semente) {
  std::lock_guard l(e_->m);
  e_->baralhar = baralhar;
  e_->baralhador.seed(semente);
}
void EmuladorDrive::definir_atraso_indice(std::chrono::milliseconds atraso) {
  std::lock_guard l(e_->m);
  e_->atraso_indice = atraso;
  if (atraso.count() <= 0) e_->indexado_em.clear();  // no lag: the index has caught up
}
void EmuladorDrive::definir_paginas_vazias(bool vazias) {
  std::lock_guard l(e_->m);
  e_->paginas_vazias = vazias;
}
void EmuladorDrive::definir_compressao(Compressao modo) {
  std::lock_guard l(e_->m);
  e_->compressao = modo;
}
void EmuladorDrive::definir_hostil_por_nomes(const std::string& nomes) {
  for (const QString& n : q(nomes).split(u',', Qt::SkipEmptyParts)) {
    const QString nome = n.trimmed();
    if (nome == u"1" || nome == u"tudo") {
      definir_hostil(true);
    } else if (nome == u"0") {
      definir_hostil(false);
    } else if (nome == u"atraso") {
      definir_atraso_indice(kLagHostil);
    } else if (nome == u"paginas") {
      definir_pagina_maxima(kPaginaHostil);
      definir_paginas_vazias(true);
    } else if (nome == u"baralhar") {
      definir_baralhar(true);
    } else if (nome == u"gzip") {
      definir_compressao(Compressao::PorResposta);
    } else if (nome == u"gzip-representacao") {
      definir_compressao(Compressao::Representacao);
    } else {
      throw std::invalid_argument("unknown unkind mode " + nome.toStdString());
    }
  }
}

void EmuladorDrive::definir_hostil(bool hostil) {
  definir_atraso_indice(hostil ? kLagHostil : std::chrono::milliseconds(0));
  definir_pagina_maxima(hostil ? kPaginaHostil : 1000);
  definir_paginas_vazias(hostil);
  definir_baralhar(hostil);
  definir_compressao(hostil ? Compressao::Representacao : Compressao::Nenhuma);
}

void EmuladorDrive::falhar(const std::string& metodo, const std::string& caminho, int status, int vezes) {
  std::lock_guard l(e_->m);
  e_->regras.push_back({Regra::Falhar, metodo, caminho, status, {}, vezes, {}});
}
void EmuladorDrive::falhar_se(std::function<bool(const PedidoRegistado&)> criterio, int status, int vezes) {
  std::lock_guard l(e_->m);
  e_->regras.push_back(
      {status == 0 ? Regra::Cortar : Regra::Falhar, "", "", status, {}, vezes, std::move(criterio)});
}
void EmuladorDrive::cortar_download(const std::string& caminho, int vezes) {
  std::lock_guard l(e_->m);
  e_->regras.push_back({Regra::Cortar, "GET", caminho, 0, {}, vezes, {}});
}
void EmuladorDrive::atrasar(const std::string& metodo, const std::string& caminho,
                            std::chrono::milliseconds atraso, int vezes) {
  std::lock_guard l(e_->m);
  e_->regras.push_back({Regra::Atrasar, metodo, caminho, 0, atraso, vezes, {}});
}

std::vector<PedidoRegistado> EmuladorDrive::pedidos() const {
  std::lock_guard l(e_->m);
  return e_->registo;
}
std::vector<PedidoRegistado> EmuladorDrive::pedidos_drive() const {
  std::lock_guard l(e_->m);
  std::vector<PedidoRegistado> r;
  for (const auto& p : e_->registo)
    if (p.e_drive()) r.push_back(p);
  return r;
}
void EmuladorDrive::limpar_pedidos() {
  std::lock_guard l(e_->m);
  e_->registo.clear();
}

}  // namespace corvinel::teste
