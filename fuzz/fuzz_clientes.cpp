// The client registry reader on any file contents; a registry read must be written and read back
// unchanged (Pelvaro rewrites the whole file on every save).
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "clients/clientes.h"

using namespace corvinel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const QByteArray bytes(reinterpret_cast<const char*>(dados), static_cast<qsizetype>(tamanho));
  const ClientRegistry registo = clientes_de_bytes(bytes);
  for (const auto& [nome, entrada] : registo.itens()) {
    (void)entrada.base();
    (void)entrada.origem();
  }
  (void)lista_clientes_ordenada(registo);
  if (!(clientes_de_bytes(texto_clientes(registo)) == registo)) std::abort();
  return 0;
}
