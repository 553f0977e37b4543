// SPDX-License-Identifier: AGPL-3.0-or-later
// The settings reader on any file contents; what it reads as the JSON form must survive a write
// and a read back. Deep JSON among the seeds (see scripts/fuzz.sh) must be refused without a crash.
#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/configuracao.h"
#include "common/texto.h"

using namespace corvinel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const QByteArray bytes(reinterpret_cast<const char*>(dados), static_cast<qsizetype>(tamanho));
  const LeituraConfiguracao r = interpretar_configuracao(bytes);
  if (r.forma == LeituraConfiguracao::Forma::Ausente) std::abort();
  if (r.forma == LeituraConfiguracao::Forma::Ilegivel) return 0;
  const LeituraConfiguracao de_novo = interpretar_configuracao(serializar_configuracao(r.valores));
  if (de_novo.forma != LeituraConfiguracao::Forma::Json) std::abort();
  if (de_novo.valores.pasta_base != aparar(r.valores.pasta_base) ||
      de_novo.valores.pasta_origem != aparar(r.valores.pasta_origem) ||
      de_novo.valores.ultimo_cliente != aparar(r.valores.ultimo_cliente)) {
    std::fprintf(stderr, "read as %d: [%s] [%s] [%s]\nread back: [%s] [%s] [%s]\n", static_cast<int>(r.forma),
                 qUtf8Printable(r.valores.pasta_base), qUtf8Printable(r.valores.pasta_origem),
                 qUtf8Printable(r.valores.ultimo_cliente), qUtf8Printable(de_novo.valores.pasta_base),
                 qUtf8Printable(de_novo.valores.pasta_origem),
                 qUtf8Printable(de_novo.valores.ultimo_cliente));
    std::abort();
  }
  return 0;
}
