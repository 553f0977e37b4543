// SPDX-License-Identifier: AGPL-3.0-or-later
#include "runs/mesmo_nome.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/ficheiros.h"

namespace corvinel {

namespace {

// More than any folder will hold of one document number; a bound so a loop cannot run away.
constexpr int kUltimoNumero = 9999;

// A regular file opened for reading.
class Leitura {
 public:
  explicit Leitura(const QString& caminho)
      : fd_(::open(caminho_nativo(caminho).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    struct stat st {};
    // Only regular files: a FIFO or a device would block or never end.
    if (fd_ && (::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode))) fd_ = Descritor();
    if (fd_) tamanho_ = st.st_size;
  }

  bool aberta() const { return static_cast<bool>(fd_); }
  qint64 tamanho() const { return tamanho_; }
  // Fills `buffer` as far as the file allows: the bytes read (0 at the end), -1 on failure.
  ssize_t ler(QByteArray& buffer) {
    ssize_t total = 0;
    while (total < buffer.size()) {
      const ssize_t n = ::read(fd_.get(), buffer.data() + total, static_cast<size_t>(buffer.size() - total));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      total += n;
    }
    return total;
  }

 private:
  Descritor fd_;
  qint64 tamanho_ = 0;
};

}  // namespace

bool mesmo_documento(const FiscalFields& primeiro, bool bytes_iguais,
                     const std::vector<FiscalFields>& registos_do_ocupante) {
  if (bytes_iguais) return true;
  return std::ranges::any_of(registos_do_ocupante, [&](const FiscalFields& r) {
    return r.nif_emissor == primeiro.nif_emissor && r.tipo_num == primeiro.tipo_num;
  });
}

QString nome_numerado(const QString& nome, int k) {
  if (k <= 1) return nome;
  const QString sufixo = QStringLiteral(" (%1)").arg(k);
  if (!nome.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) return nome + sufixo;
  return nome.left(nome.size() - 4) + sufixo + nome.right(4);
}

NomeEscolhido escolher_nome(const QString& nome,
                            const std::function<std::optional<QString>(const QString&)>& ocupante,
                            const std::function<bool(const QString&)>& mesmo) {
  for (int k = 1; k <= kUltimoNumero; ++k) {
    const QString candidato = nome_numerado(nome, k);
    const std::optional<QString> quem = ocupante(candidato);
    if (!quem) return {candidato, std::nullopt};
    if (mesmo(*quem)) return {candidato, quem};
  }
  throw std::runtime_error("No free name left for " + nome.toStdString());
}

bool mesmos_bytes(const QString& a, const QString& b) {
  Leitura fa(a), fb(b);
  if (!fa.aberta() || !fb.aberta() || fa.tamanho() != fb.tamanho()) return false;
  QByteArray ba(1 << 16, Qt::Uninitialized), bb(1 << 16, Qt::Uninitialized);
  for (;;) {
    const ssize_t na = fa.ler(ba);
    const ssize_t nb = fb.ler(bb);
    if (na < 0 || na != nb) return false;
    if (na == 0) return true;
    if (std::memcmp(ba.constData(), bb.constData(), static_cast<size_t>(na)) != 0) return false;
  }
}

QByteArray resumo_sha256(const QString& caminho) {
  Leitura f(caminho);
  if (!f.aberta()) return {};
  QCryptographicHash h(QCryptographicHash::Sha256);
  QByteArray buffer(1 << 16, Qt::Uninitialized);
  for (;;) {
    const ssize_t n = f.ler(buffer);
    if (n < 0) return {};
    if (n == 0) break;
    h.addData(QByteArrayView(buffer.constData(), n));
  }
  return h.result();
}

bool pode_ser_documento(const QString& mime) {
  return !mime.startsWith(QLatin1String("application/vnd.google-apps."));
}

}  // namespace corvinel
