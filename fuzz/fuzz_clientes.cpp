// SPDX-License-Identifier: AGPL-3.0-or-later
// The client registry reader on any file contents; a registry read must be written and read back
// unchanged (Pelvaro rewrites the whole file on every save). Deep JSON among the seeds (see
// scripts/fuzz.sh): nothing nested past the reader's limit may come out, or the writer would throw.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "clients/clientes.h"

using namespace corvinel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const QByteArray bytes(reinterpret_cast<const char*>(dados), static_cast<qsizetype>(tamanho));
  const ClientRegistry clientes = clientes_de_bytes(bytes);
  for (const auto& [nome, entrada] : clientes.itens()) {
    (void)entrada.base();
    (void)entrada.origem();
  }
  (void)lista_clientes_ordenada(clientes);
  if (!(clientes_de_bytes(texto_clientes(clientes)) == clientes)) std::abort();
  return 0;
}
