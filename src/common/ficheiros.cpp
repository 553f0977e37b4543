#include "ficheiros.h"

#include "common/metadados.h"
#include "common/temporario.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvinel {

// The failures a user meets with files and folders, in the program's language; the C library
// speaks the system's, which is rarely Portuguese.
QString texto_erro_sistema(int numero) {
  static const std::unordered_map<int, const char*> textos = {
      {EPERM, "Operação não permitida"},
      {ENOENT, "Ficheiro ou pasta inexistente"},
      {EIO, "Erro de entrada/saída"},
      {EACCES, "Permissão negada"},
      {EBUSY, "Dispositivo ou recurso ocupado"},
      {EEXIST, "O ficheiro já existe"},
      {EXDEV, "Ligação entre dispositivos diferentes"},
      {ENOTDIR, "Não é uma pasta"},
      {EISDIR, "É uma pasta"},
      {EINVAL, "Argumento inválido"},
      {EMFILE, "Demasiados ficheiros abertos"},
      {EFBIG, "Ficheiro demasiado grande"},
      {ENOSPC, "Não há espaço livre no dispositivo"},
      {EROFS, "Sistema de ficheiros só de leitura"},
      {EPIPE, "Canal fechado pelo leitor"},
      {ENAMETOOLONG, "Nome de ficheiro demasiado longo"},
      {ENOTEMPTY, "A pasta não está vazia"},
      {ELOOP, "Demasiados níveis de ligações simbólicas"},
      {EDQUOT, "Quota de disco excedida"},
      {ETXTBSY, "Ficheiro de texto ocupado"},
  };
  const auto it = textos.find(numero);
  if (it != textos.end()) return QString::fromUtf8(it->second);
  return QString::fromLocal8Bit(std::generic_category().message(numero));
}

namespace {

// Closes a descriptor on every way out.
class Descritor {
 public:
  explicit Descritor(int fd) : fd_(fd) {}
  ~Descritor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descritor(const Descritor&) = delete;
  Descritor& operator=(const Descritor&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Qt's permission flags as mode bits (Qt keeps a separate "user" set; the owner's is the one).
mode_t modo_de(QFileDevice::Permissions p) {
  const auto bits = static_cast<unsigned>(p.toInt());
  return static_cast<mode_t>((((bits >> 12) & 7U) << 6) | (((bits >> 4) & 7U) << 3) | (bits & 7U));
}

// Why a path that exists is not read: said in the user's words, as the system's texts are.
QString tipo_recusado(mode_t modo) {
  if (S_ISDIR(modo)) return QStringLiteral("é uma pasta, não um ficheiro");
  if (S_ISFIFO(modo)) return QStringLiteral("é um canal (FIFO), não um ficheiro");
  if (S_ISCHR(modo) || S_ISBLK(modo)) return QStringLiteral("é um dispositivo, não um ficheiro");
  if (S_ISSOCK(modo)) return QStringLiteral("é um socket, não um ficheiro");
  return QStringLiteral("não é um ficheiro normal");
}

QString texto_tamanho(qint64 limite) {
  return limite >= (1 << 20) ? QStringLiteral("%1 MiB").arg(limite >> 20)
                             : QStringLiteral("%1 bytes").arg(limite);
}

// Builds JSON values from the parser's events, refusing to go deeper than a limit before the
// deep value exists (nlohmann's parser is iterative; copying or printing a value is not).
// With `membro` set, the top level must be an object whose members are handed over one by one.
template <class Json>
class Construtor {
 public:
  using Membro = std::function<void(std::string, Json)>;
  Construtor(int profundidade, const Membro* membro) : limite_(profundidade), membro_(membro) {}

  bool null() { return valor(Json(nullptr)); }
  bool boolean(bool v) { return valor(Json(v)); }
  bool number_integer(typename Json::number_integer_t v) { return valor(Json(v)); }
  bool number_unsigned(typename Json::number_unsigned_t v) { return valor(Json(v)); }
  bool number_float(typename Json::number_float_t v, const typename Json::string_t&) {
    return valor(Json(v));
  }
  bool string(typename Json::string_t& v) { return valor(Json(std::move(v))); }
  bool binary(typename Json::binary_t&) { return false; }  // never in JSON text

  bool start_object(std::size_t) { return abrir(Json::object()); }
  bool start_array(std::size_t) { return abrir(Json::array()); }
  bool end_object() { return fechar(); }
  bool end_array() { return fechar(); }
  bool key(typename Json::string_t& v) {
    if (no_topo_dos_membros())
      nome_membro_ = std::move(v);
    else
      chave_ = std::move(v);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool fundo_demais = false;
  bool topo_nao_objeto = false;
  Json raiz;

 private:
  struct Aberto {
    Json* valor;  // nullptr: the top-level object whose members are handed over
    std::unordered_map<std::string, std::size_t> indice;  // built once an object grows large
  };

  bool no_topo_dos_membros() const { return pilha_.size() == 1 && pilha_.back().valor == nullptr; }

  bool abrir(Json contentor) {
    if (static_cast<int>(pilha_.size()) >= limite_) {
      fundo_demais = true;
      return false;
    }
    if (membro_ && pilha_.empty()) {
      if (!contentor.is_object()) {
        topo_nao_objeto = true;
        return false;
      }
      pilha_.push_back({nullptr, {}});
      return true;
    }
    Json* novo = inserir(std::move(contentor));
    if (!novo) return false;
    pilha_.push_back({novo, {}});
    return true;
  }

  bool fechar() {
    pilha_.pop_back();
    if (membro_ && no_topo_dos_membros()) entregar(std::move(membro_atual_));
    return true;
  }

  bool valor(Json v) {
    if (membro_ && pilha_.empty()) {
      topo_nao_objeto = true;
      return false;
    }
    if (membro_ && no_topo_dos_membros()) {
      entregar(std::move(v));
      return true;
    }
    return inserir(std::move(v)) != nullptr;
  }

  void entregar(Json v) { (*membro_)(std::move(nome_membro_), std::move(v)); }

  // Places a value in the innermost open container (or as the root) and gives its address.
  Json* inserir(Json v) {
    if (pilha_.empty()) {
      raiz = std::move(v);
      return &raiz;
    }
    if (no_topo_dos_membros()) {
      membro_atual_ = std::move(v);
      return &membro_atual_;
    }
    Aberto& topo = pilha_.back();
    Json& pai = *topo.valor;
    if (pai.is_array()) {
      pai.push_back(std::move(v));
      return &pai.back();
    }
    return membro_de(topo, std::move(v));
  }

  // A repeated name replaces the earlier value in its place, as nlohmann's own parser does; the
  // lookup stays cheap however many members one object has.
  Json* membro_de(Aberto& topo, Json v) {
    auto& objeto = topo.valor->template get_ref<typename Json::object_t&>();
    if constexpr (std::is_same_v<Json, nlohmann::ordered_json>) {
      // The ordered map is a vector underneath; its own operator[] looks names up one by one.
      auto& membros = static_cast<typename Json::object_t::Container&>(objeto);
      constexpr std::size_t kIndexarDesde = 16;
      std::size_t i = membros.size();
      if (membros.size() < kIndexarDesde) {
        for (std::size_t j = 0; j < membros.size(); ++j)
          if (membros[j].first == chave_) i = j;
      } else {
        if (topo.indice.empty())
          for (std::size_t j = 0; j < membros.size(); ++j) topo.indice.emplace(membros[j].first, j);
        if (auto it = topo.indice.find(chave_); it != topo.indice.end()) i = it->second;
      }
      if (i < membros.size()) {
        membros[i].second = std::move(v);
        return &membros[i].second;
      }
      if (!topo.indice.empty()) topo.indice.emplace(chave_, membros.size());
      membros.emplace_back(std::move(chave_), std::move(v));
      return &membros.back().second;
    } else {
      Json& destino = objeto[chave_];
      destino = std::move(v);
      return &destino;
    }
  }

  int limite_;
  const Membro* membro_;
  std::vector<Aberto> pilha_;
  std::string chave_;
  std::string nome_membro_;
  Json membro_atual_;
};

template <class Json>
std::optional<Json> analisar(const QByteArray& texto, int profundidade, FalhaJson* falha) {
  Construtor<Json> c(profundidade, nullptr);
  if (Json::sax_parse(texto.begin(), texto.end(), &c)) return std::move(c.raiz);
  if (falha) {
    falha->fundo_demais = c.fundo_demais;
    falha->texto = c.fundo_demais
                       ? QStringLiteral("o JSON tem mais de %1 níveis encaixados").arg(profundidade)
                       : QStringLiteral("o texto não é JSON válido");
  }
  return std::nullopt;
}

// The deepest nesting of a value, without recursion.
bool mais_fundo_que(const nlohmann::ordered_json& valor, int limite) {
  std::vector<std::pair<const nlohmann::ordered_json*, int>> por_ver{{&valor, 1}};
  while (!por_ver.empty()) {
    const auto [v, nivel] = por_ver.back();
    por_ver.pop_back();
    if (!v->is_structured()) continue;
    if (nivel > limite) return true;
    for (const auto& filho : *v) por_ver.emplace_back(&filho, nivel + 1);
  }
  return false;
}

}  // namespace

std::string json_ascii(const nlohmann::ordered_json& valor) {
  // The readers accept at most this depth for any file, so anything deeper was built wrongly.
  constexpr int kProfundidadeEscrita = 256;
  if (mais_fundo_que(valor, kProfundidadeEscrita))
    throw std::invalid_argument("JSON value nested too deep to be written");
  return valor.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

Erro escrever_atomico(const QString& caminho, const QByteArray& dados,
                      std::optional<QFileDevice::Permissions> permissoes) {
  // A link is followed: its target is the file replaced.
  const QFileInfo info(caminho);
  const QByteArray destino = QFile::encodeName(
      info.isSymLink() && !info.canonicalFilePath().isEmpty() ? info.canonicalFilePath() : caminho);
  // The mode of the file being replaced (group sharing, read-only), read before anything changes.
  std::optional<mode_t> modo_antigo;
  struct stat antigo {};
  if (::stat(destino.constData(), &antigo) == 0 && S_ISREG(antigo.st_mode)) {
    if (::access(destino.constData(), W_OK) != 0) return texto_erro_sistema(errno);
    if (!permissoes) modo_antigo = antigo.st_mode & 07777;
  }
  const std::optional<mode_t> modo = permissoes ? std::optional<mode_t>(modo_de(*permissoes)) : modo_antigo;
  const QByteArray pasta = QFile::encodeName(QFileInfo(QFile::decodeName(destino)).path());

  auto escrever = [&](bool sem_nome, bool* repetir) -> Erro {
    Temporario t;
    // Owner-only from the start when a mode is set afterwards, so that a secret is never readable
    // by others even for a moment; otherwise the usual mode of a new file.
    if (const int e = t.abrir(pasta, modo ? 0600 : 0666, sem_nome)) return texto_erro_sistema(e);
    if (modo) {
      if (const int e = fchmod_possivel(t.fd(), *modo)) return texto_erro_sistema(e);
    }
    for (qsizetype feito = 0; feito < dados.size();) {
      const ssize_t n = ::write(t.fd(), dados.constData() + feito, static_cast<size_t>(dados.size() - feito));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return texto_erro_sistema(errno);
      feito += n;
    }
    if (const int e = t.colocar(destino, repetir)) return texto_erro_sistema(e);
    return std::nullopt;
  };
  bool repetir = false;
  Erro erro = escrever(true, &repetir);
  if (repetir) erro = escrever(false, &repetir);
  return erro;
}

std::optional<QByteArray> ler_ficheiro(const QString& caminho, QString* erro, qint64 limite) {
  const auto falhar = [erro](const QString& texto) -> std::optional<QByteArray> {
    if (erro) *erro = texto;
    return std::nullopt;
  };
  // Non-blocking: opening a FIFO without a writer, or a device, must not wait.
  Descritor d(::open(QFile::encodeName(caminho).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (d.fd() < 0) return falhar(texto_erro_sistema(errno));
  struct stat info {};
  if (::fstat(d.fd(), &info) != 0) return falhar(texto_erro_sistema(errno));
  if (!S_ISREG(info.st_mode)) return falhar(tipo_recusado(info.st_mode));
  if (info.st_size > limite)
    return falhar(QStringLiteral("o ficheiro tem mais de %1").arg(texto_tamanho(limite)));

  // One byte beyond the limit tells a file that grew while being read.
  QByteArray dados(static_cast<qsizetype>(info.st_size) + 1, Qt::Uninitialized);
  qint64 lidos = 0;
  for (;;) {
    if (lidos == dados.size()) {
      if (lidos > limite)
        return falhar(QStringLiteral("o ficheiro tem mais de %1").arg(texto_tamanho(limite)));
      dados.resize(std::min<qint64>(dados.size() * 2, limite + 1));
    }
    const ssize_t n = ::read(d.fd(), dados.data() + lidos, static_cast<size_t>(dados.size() - lidos));
    if (n < 0) {
      if (errno == EINTR) continue;
      return falhar(texto_erro_sistema(errno));
    }
    if (n == 0) break;
    lidos += n;
  }
  if (lidos > limite) return falhar(QStringLiteral("o ficheiro tem mais de %1").arg(texto_tamanho(limite)));
  dados.truncate(static_cast<qsizetype>(lidos));
  return dados;
}

std::optional<nlohmann::ordered_json> analisar_json(const QByteArray& texto, int profundidade,
                                                    FalhaJson* falha) {
  return analisar<nlohmann::ordered_json>(texto, profundidade, falha);
}

std::optional<nlohmann::json> analisar_json_simples(const QByteArray& texto, int profundidade,
                                                    FalhaJson* falha) {
  return analisar<nlohmann::json>(texto, profundidade, falha);
}

bool percorrer_objeto_json(
    const QByteArray& texto, int profundidade,
    const std::function<void(std::string nome, nlohmann::ordered_json valor)>& membro) {
  Construtor<nlohmann::ordered_json> c(profundidade, &membro);
  return nlohmann::ordered_json::sax_parse(texto.begin(), texto.end(), &c) && !c.topo_nao_objeto;
}

Erro criar_pasta_privada(const QString& caminho) {
  const QByteArray nome = QFile::encodeName(caminho);
  int r = ::mkdir(nome.constData(), 0700);
  // Missing parents are made as usual; only this folder is made owner-only.
  if (r != 0 && errno == ENOENT && QDir().mkpath(QFileInfo(caminho).absolutePath()))
    r = ::mkdir(nome.constData(), 0700);
  if (r != 0 && errno != EEXIST) return texto_erro_sistema(errno);
  struct stat info {};
  if (::stat(nome.constData(), &info) != 0) return texto_erro_sistema(errno);
  if (!S_ISDIR(info.st_mode)) return texto_erro_sistema(ENOTDIR);
  // An older version made it readable by everyone, and the office's invoices pass through it.
  if ((info.st_mode & 07777) != 0700) {
    if (const int e = chmod_possivel(nome.constData(), 0700)) return texto_erro_sistema(e);
  }
  return std::nullopt;
}

}  // namespace corvinel
