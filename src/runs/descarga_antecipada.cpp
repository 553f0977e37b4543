// SPDX-License-Identifier: AGPL-3.0-or-later
#include "descarga_antecipada.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include "common/esperar.h"
#include "common/ficheiros.h"
#include "common/pasta_temp.h"
#include "drive/operacoes.h"
#include "qr/cache_leituras.h"
#include "runs/mesmo_nome.h"
#include "runs/pedido_paragem.h"

namespace corvinel {

DescargaAntecipada::DescargaAntecipada(const DriveService& service, std::vector<PdfEntry> ficheiros,
                                       LeituraAntecipada::Leitor leitor, int adiante, int em_paralelo,
                                       const PedidoParagem* paragem, const CacheLeituras* cache)
    : credenciais_(service.credenciais()), raiz_api_(service.raiz_api()), limite_ms_(service.limite_ms()),
      ficheiros_(std::move(ficheiros)), leitor_(std::move(leitor)), adiante_(std::max(0, adiante)),
      paragem_(paragem), cache_(cache), pool_(std::make_unique<QThreadPool>()), futuros_(ficheiros_.size()) {
  const int leituras = em_paralelo > 0 ? em_paralelo : std::max(1, QThread::idealThreadCount());
  leituras_ = std::make_unique<QSemaphore>(leituras);
  // One thread may be downloading while the others read.
  pool_->setMaxThreadCount(leituras + 1);
  // The run's folder (owner-only) inside temp, named after this process: one left by a run killed
  // is removed by a later one.
  if (const auto pasta = nova_pasta_descargas())
    pasta_ = *pasta;
  else
    erro_pasta_ = QStringLiteral("Não foi possível criar a pasta temp: ") + *pasta.erro();
}

QString DescargaAntecipada::nova_pasta() const {
  if (pasta_.isEmpty()) throw ErroDrive(erro_pasta_);
  QString pasta = pasta_ + QLatin1Char('/') + QString::number(++pastas_feitas_);
  if (auto erro = criar_pasta_privada(pasta))
    throw ErroDrive(QStringLiteral("Não foi possível criar %1: %2").arg(pasta, *erro));
  return pasta;
}

DescargaAntecipada::~DescargaAntecipada() {
  pool_->clear();
  pool_->waitForDone();
  // Downloads made ahead that the run never took are removed like any other.
  for (auto& f : futuros_) {
    if (f && f->isValid() && f->isFinished() && f->resultCount() > 0) {
      const Resultado r = f->result();
      if (!r.caminho_local.isEmpty()) (void)apagar_arvore(r.caminho_local);
    }
  }
  if (!pasta_.isEmpty()) (void)apagar_arvore(pasta_);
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
    // Read in an earlier run: the listing's checksum and size name these very bytes.
    const QByteArray chave = CacheLeituras::chave_drive(e.md5, e.size);
    if (cache_ && !e.md5.isEmpty() && !e.size.isEmpty())
      if (auto guardados = cache_->procurar(chave)) {
        r.documentos = std::move(*guardados);
        return r;
      }
    std::lock_guard<std::mutex> vez(descarga_);
    QString pasta;
    try {
      // Each worker thread talks to Drive through its own handle (network objects belong to
      // one thread); the access token is the action's.
      DriveService servico(credenciais_, raiz_api_);
      servico.definir_limite_ms(limite_ms_);
      // A folder of its own: the download keeps the name it has when made on its own, however
      // long, and never meets another.
      pasta = nova_pasta();
      r.caminho_local = download_pdf_temporario(servico, e.id, e.name, pasta);
      r.resumo = resumo_ficheiro(r.caminho_local).resumo;
    } catch (const std::exception& ex) {
      r.erro_descarga = erro_de(ex).com_contexto(QStringLiteral("não foi possível descarregar o ficheiro: "));
      if (!pasta.isEmpty()) (void)apagar_arvore(pasta);  // no half download left behind
      r.caminho_local.clear();
      return r;
    }
  }
  if (descartado()) {
    (void)apagar_arvore(r.caminho_local);
    r.caminho_local.clear();
    r.erro_descarga = QStringLiteral("descartado");
    return r;
  }
  leituras_->acquire();
  LeituraAntecipada::Lida lida = LeituraAntecipada::leitura(leitor_, r.caminho_local);
  leituras_->release();
  r.documentos = std::move(lida.documentos);
  r.ilegivel = lida.ilegivel;
  // Stored under the listed checksum only when the download is those bytes (the file may have
  // changed on Drive since it was listed); a failed reading, or a file that does not open, never.
  if (r.ilegivel || !cache_ || e.md5.isEmpty()) return r;
  const ResumoFicheiro md5 = resumo_ficheiro(r.caminho_local, QCryptographicHash::Md5);
  if (md5.tamanho == e.size.toLongLong() && QString::fromLatin1(md5.resumo.toHex()) == e.md5.toLower())
    cache_->guardar(CacheLeituras::chave_drive(e.md5, e.size), r.documentos);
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
