// SPDX-License-Identifier: AGPL-3.0-or-later
#include "leitura_antecipada.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <stdexcept>

#include "common/esperar.h"
#include "common/ficheiros.h"
#include "qr/legibilidade.h"
#include "runs/pedido_paragem.h"

namespace corvinel {

LeituraAntecipada::Identidade LeituraAntecipada::identidade(const QString& caminho) {
  struct stat st {};
  Identidade id;
  if (::stat(caminho_nativo(caminho).constData(), &st) != 0) return id;
  id.existe = true;
  id.dispositivo = static_cast<quint64>(st.st_dev);
  id.inode = static_cast<quint64>(st.st_ino);
  id.tamanho = static_cast<qint64>(st.st_size);
  id.modificado_ns = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return id;
}

std::vector<FiscalFields> LeituraAntecipada::ler_ficheiro(const Leitor& leitor, const QString& caminho) {
  if (!tem_bytes_soltos(caminho)) return leitor(caminho);
  // A name that is not valid UTF-8 reaches the reader as the descriptor's own path, which
  // holds only ASCII and opens the same file.
  const auto fd = abrir_ficheiro(caminho, O_RDONLY);
  if (!fd) throw ErroLancado(fd.erro());
  return leitor(QStringLiteral("/proc/self/fd/%1").arg(fd->get()));
}

// A file the reader could not read, or that gave no records because it does not open as a PDF,
// is one without records for the run; why it is so goes with it.
LeituraAntecipada::Lida LeituraAntecipada::leitura(const Leitor& leitor, const QString& caminho) {
  Lida r;
  try {
    r.documentos = ler_ficheiro(leitor, caminho);
  } catch (const std::exception& e) {
    r.ilegivel = motivo_falha_leitura(e.what());
    return r;
  }
  if (r.documentos.empty()) r.ilegivel = motivo_pdf_ilegivel(caminho);
  return r;
}

LeituraAntecipada::LeituraAntecipada(QStringList caminhos, Leitor leitor, int em_paralelo,
                                     const PedidoParagem* paragem)
    : caminhos_(std::move(caminhos)), leitor_(std::move(leitor)),
      em_paralelo_(em_paralelo > 0 ? em_paralelo : std::max(1, QThread::idealThreadCount())),
      paragem_(paragem), pool_(std::make_unique<QThreadPool>()),
      futuros_(static_cast<size_t>(caminhos_.size())) {
  pool_->setMaxThreadCount(em_paralelo_);
}

LeituraAntecipada::~LeituraAntecipada() {
  pool_->clear();        // reads not yet started are dropped
  pool_->waitForDone();  // reads under way finish before the reader goes away
}

QFuture<LeituraAntecipada::Resultado> LeituraAntecipada::ler(int i) {
  const QString caminho = caminhos_.at(i);
  return QtConcurrent::run(pool_.get(), [caminho, leitor = leitor_, i, paragem = paragem_, atual = atual_]() {
    Resultado r;
    // A stopped run never takes the files after the one in hand: not worth reading.
    if (paragem && paragem->parar() && i > atual->load()) return r;
    r.antes = identidade(caminho);
    r.lida = leitura(leitor, caminho);
    return r;
  });
}

void LeituraAntecipada::iniciar_ate(int fim) {
  fim = std::min<int>(fim, static_cast<int>(futuros_.size()));
  for (int j = 0; j < fim; ++j)
    if (!futuros_[static_cast<size_t>(j)]) futuros_[static_cast<size_t>(j)] = ler(j);
}

LeituraAntecipada::Lida LeituraAntecipada::documentos(int i) {
  // Start this file and the next ones, one per core at most in flight.
  atual_->store(i);
  iniciar_ate(i + em_paralelo_);
  QFuture<Resultado> futuro = *futuros_[static_cast<size_t>(i)];
  esperar_future(futuro);
  Resultado r = futuro.result();
  futuros_[static_cast<size_t>(i)] = QFuture<Resultado>();  // release the records held

  if (!(r.antes == identidade(caminhos_.at(i)))) {
    // Changed since it was read (an earlier file moved onto it, say): read it again now.
    QFuture<Resultado> de_novo = ler(i);
    esperar_future(de_novo);
    r = de_novo.result();
  }
  return r.lida;
}

}  // namespace corvinel
