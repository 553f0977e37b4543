// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The Drive run's pipeline: each ticked file is downloaded into `temp` and read, ahead of the
// run, on worker threads (one download at a time, up to one read per core), so that network
// waits, reading and the Drive requests of the current file overlap. The run takes each file's
// outcome in its own turn, exactly as if it had downloaded and read the file itself then.
// Every download lands in a folder of its own inside one owner-only folder of the run in `temp`
// (removed with everything left in it when the run is done), so downloads never meet and each
// keeps the very name a download made on its own would have.
#include <QFuture>
#include <QSemaphore>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/pdf_entry.h"
#include "drive/drive_service.h"
#include "runs/leitura_antecipada.h"

namespace corvinel {

class CacheLeituras;
class PedidoParagem;

class DescargaAntecipada {
 public:
  struct Resultado {
    Erro erro_descarga;                    // set: the download failed (the file is not read), and why
    QString caminho_local;                 // the download in temp (none when the cache knew the file)
    std::vector<FiscalFields> documentos;  // none also when reading failed: a file without records
    Erro ilegivel;                         // ... and then why it could not be read
    QByteArray resumo;                     // SHA-256 of the download's bytes
  };

  // `adiante`: how many files after the current one may be under way (0: one at a time, as
  // a plain run). `em_paralelo`: reads at once (0: one per core). `paragem`, when set: once a
  // stop is requested, files after the one in hand are neither downloaded nor read (a download
  // or read under way runs to its end, and is then removed with the rest).
  // `cache`, when set: a file whose listed md5Checksum and size were read before is not
  // downloaded, its stored records are the result; one downloaded and read is stored.
  DescargaAntecipada(const DriveService& service, std::vector<PdfEntry> ficheiros,
                     LeituraAntecipada::Leitor leitor, int adiante, int em_paralelo = 0,
                     const PedidoParagem* paragem = nullptr, const CacheLeituras* cache = nullptr);
  ~DescargaAntecipada();
  DescargaAntecipada(const DescargaAntecipada&) = delete;
  DescargaAntecipada& operator=(const DescargaAntecipada&) = delete;

  // Downloads and reads file `i` (0-based) unless already done, waiting with a local event
  // loop; starts the files after it.
  Resultado obter(int i);

  // A new empty folder of its own inside the run's folder, for one more download (the run's
  // own, on the calling thread). Throws ErroDrive when it cannot be made.
  QString nova_pasta() const;

 private:
  Resultado trabalhar(int i) const;
  void iniciar_ate(int fim);

  CredenciaisOAuth credenciais_;
  QUrl raiz_api_;
  int limite_ms_;
  std::vector<PdfEntry> ficheiros_;
  LeituraAntecipada::Leitor leitor_;
  int adiante_;
  const PedidoParagem* paragem_;
  const CacheLeituras* cache_;
  std::atomic<int> atual_{0};  // the file in hand
  std::unique_ptr<QThreadPool> pool_;
  mutable std::mutex descarga_;  // one download at a time
  mutable std::unique_ptr<QSemaphore> leituras_;
  std::vector<std::optional<QFuture<Resultado>>> futuros_;
  QString pasta_;  // temp/descargas-<machine>-<pid>-XXXXXX, empty when it could not be made
  QString erro_pasta_;
  mutable std::atomic<int> pastas_feitas_{0};
};

}  // namespace corvinel
