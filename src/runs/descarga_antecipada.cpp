#include "descarga_antecipada.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include "common/esperar.h"
#include "common/sanitize.h"
#include "drive/operacoes.h"
#include "runs/pedido_paragem.h"

namespace corvinel {

DescargaAntecipada::DescargaAntecipada(const DriveService& service, std::vector<PdfEntry> ficheiros,
                                       LeituraAntecipada::Leitor leitor, int adiante, int em_paralelo,
                                       const PedidoParagem* paragem)
    : credenciais_(service.credenciais()), raiz_api_(service.raiz_api()), limite_ms_(service.limite_ms()),
      ficheiros_(std::move(ficheiros)), leitor_(std::move(leitor)), adiante_(std::max(0, adiante)),
      paragem_(paragem), pool_(std::make_unique<QThreadPool>()), futuros_(ficheiros_.size()) {
  const int leituras = em_paralelo > 0 ? em_paralelo : std::max(1, QThread::idealThreadCount());
  leituras_ = std::make_unique<QSemaphore>(leituras);
  // One thread may be downloading while the others read.
  pool_->setMaxThreadCount(leituras + 1);
}

DescargaAntecipada::~DescargaAntecipada() {
  pool_->clear();
  pool_->waitForDone();
  // Downloads made ahead that the run never took are removed like any other.
  for (auto& f : futuros_) {
    if (f && f->isValid() && f->isFinished() && f->resultCount() > 0) {
      const Resultado r = f->result();
      if (!r.caminho_local.isEmpty()) QFile::remove(r.caminho_local);
    }
  }
}

DescargaAntecipada::Resultado DescargaAntecipada::trabalhar(int i) const {
  const PdfEntry& e = ficheiros_[static_cast<size_t>(i)];
  Resultado r;
  // A stopped run never takes the files after the one in hand: not worth fetching or reading.
  const auto descartado = [&] { return paragem_ && paragem_->parar() && i > atual_.load(); };
  {
    if (descartado()) {
      r.erro_descarga = QStringLiteral("descartado");
      return r;
    }
    std::lock_guard<std::mutex> vez(descarga_);
    try {
      // Each worker thread talks to Drive through its own handle (network objects belong to
      // one thread); the access token is the action's.
      DriveService servico(credenciais_, raiz_api_);
      servico.definir_limite_ms(limite_ms_);
      if (!QDir().mkpath(QStringLiteral("temp"))) throw ErroDrive(QStringLiteral("Não foi possível criar a pasta temp."));
      // Files read ahead live side by side in temp, so each gets its own name.
      QString nome = sanitize_filename(e.name);
      if (!nome.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) nome += QStringLiteral(".pdf");
      r.caminho_local = QStringLiteral("temp") + QDir::separator() + QStringLiteral("%1_").arg(i + 1) + nome;
      QFile f(r.caminho_local);
      if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw ErroDrive(QStringLiteral("Não foi possível criar %1: %2").arg(r.caminho_local, f.errorString()));
      servico.descarregar(caminho_ficheiro(e.id), {{QStringLiteral("alt"), QStringLiteral("media")}}, f);
      f.close();
      if (f.error() != QFileDevice::NoError)
        throw ErroDrive(QStringLiteral("Falha ao escrever %1: %2").arg(r.caminho_local, f.errorString()));
    } catch (const std::exception& ex) {
      r.erro_descarga = QString::fromUtf8(ex.what());
      if (!r.caminho_local.isEmpty()) QFile::remove(r.caminho_local);  // no half download left behind
      r.caminho_local.clear();
      return r;
    }
  }
  if (descartado()) {
    QFile::remove(r.caminho_local);
    r.caminho_local.clear();
    r.erro_descarga = QStringLiteral("descartado");
    return r;
  }
  leituras_->acquire();
  try {
    r.documentos = leitor_(r.caminho_local);
  } catch (...) {
    r.leitura_falhou = true;
    r.documentos.clear();
  }
  leituras_->release();
  return r;
}

void DescargaAntecipada::iniciar_ate(int fim) {
  fim = std::min<int>(fim, static_cast<int>(futuros_.size()));
  for (int j = 0; j < fim; ++j) {
    auto& f = futuros_[static_cast<size_t>(j)];
    if (!f) f = QtConcurrent::run(pool_.get(), [this, j] { return trabalhar(j); });
  }
}

DescargaAntecipada::Resultado DescargaAntecipada::obter(int i) {
  atual_.store(i);
  iniciar_ate(i + 1 + adiante_);
  QFuture<Resultado> futuro = *futuros_[static_cast<size_t>(i)];
  esperar_future(futuro);
  Resultado r = futuro.result();
  futuros_[static_cast<size_t>(i)] = QFuture<Resultado>();  // handed over: the run deletes the download
  return r;
}

}  // namespace corvinel
