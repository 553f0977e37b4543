// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Reads the QR codes of the next files of a run in the background, up to one file per core,
// so that a run of many one-page invoices is not bound by reading them one after another.
// Each result is handed out when the run reaches its file; a file that changed on disk after
// it was read (identity, size or modification time) is read again.
#include <QFuture>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/erro.h"
#include "qr/fiscal_fields.h"

namespace corvinel {

class PedidoParagem;

class LeituraAntecipada {
 public:
  // Reads one file; throws when the file cannot be read.
  using Leitor = std::function<std::vector<FiscalFields>(const QString& caminho)>;

  // `paragem`, when set: once a stop is requested, files after the one in hand are no longer
  // read (a read under way runs to its end).
  LeituraAntecipada(QStringList caminhos, Leitor leitor, int em_paralelo = 0,
                    const PedidoParagem* paragem = nullptr);
  ~LeituraAntecipada();
  LeituraAntecipada(const LeituraAntecipada&) = delete;
  LeituraAntecipada& operator=(const LeituraAntecipada&) = delete;

  // What reading a file gave: its records, none when it is not a readable PDF (`ilegivel` then
  // says why, in the user's words).
  struct Lida {
    std::vector<FiscalFields> documentos;
    Erro ilegivel;
  };
  // Reads a file through `leitor`, on the calling thread.
  static Lida leitura(const Leitor& leitor, const QString& caminho);

  // File `i` (0-based), waiting with a local event loop while it is read. Also starts reading the
  // files after it.
  Lida documentos(int i);

  // `leitor` on the file at `caminho`, whatever bytes its name holds (see caminho_de_bytes).
  static std::vector<FiscalFields> ler_ficheiro(const Leitor& leitor, const QString& caminho);

  struct Identidade {
    bool existe = false;
    quint64 dispositivo = 0, inode = 0;
    qint64 tamanho = 0, modificado_ns = 0;
    bool operator==(const Identidade&) const = default;
  };
  static Identidade identidade(const QString& caminho);

 private:
  struct Resultado {
    Identidade antes;
    Lida lida;
  };
  void iniciar_ate(int fim);
  QFuture<Resultado> ler(int i);

  QStringList caminhos_;
  Leitor leitor_;
  int em_paralelo_;
  const PedidoParagem* paragem_;
  std::shared_ptr<std::atomic<int>> atual_ = std::make_shared<std::atomic<int>>(0);  // the file in hand
  std::unique_ptr<QThreadPool> pool_;
  std::vector<std::optional<QFuture<Resultado>>> futuros_;
};

}  // namespace corvinel
