// SPDX-License-Identifier: AGPL-3.0-or-later
// The PDF scanner on mutated documents. The scanner reads a path, so each input goes to a file
// first. A document that opens but cannot be read ends in ErroLeituraPdf, which callers expect;
// anything else escaping is a finding, and so is a reading that takes the process past the memory
// budget of corvinel-qr (1.5 GB for two readers side by side; this runs one).
#include <sys/resource.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "qr/scanner.h"

using namespace corvinel;

namespace {

QString caminho_entrada() {
  const char* pasta = std::getenv("TMPDIR");
  return QString::fromLocal8Bit(pasta && *pasta ? pasta : "/tmp") + QStringLiteral("/corvinel-fuzz-pdf-") +
         QString::number(::getpid()) + QStringLiteral(".pdf");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  static const QString caminho = caminho_entrada();
  {
    std::FILE* f = std::fopen(QFile::encodeName(caminho).constData(), "wb");
    if (!f) std::abort();
    if (tamanho && std::fwrite(dados, 1, tamanho, f) != tamanho) std::abort();
    std::fclose(f);
  }
  try {
    const auto registos = decode_qr_fiscais(caminho, 1);
    for (const auto& r : registos)
      if (r.nif_emissor.isEmpty() || r.tipo_num.isEmpty() || r.data.isEmpty() || r.valor_total.isEmpty())
        std::abort();
  } catch (const ErroLeituraPdf&) {
  }
  rusage uso{};
  if (getrusage(RUSAGE_SELF, &uso) == 0 && uso.ru_maxrss > 1536L * 1024) {
    std::fprintf(stderr, "fuzz_pdf: peak memory %ld MB, past the reader's budget\n", uso.ru_maxrss / 1024);
    std::abort();
  }
  return 0;
}
