// SPDX-License-Identifier: AGPL-3.0-or-later
// The fiscal QR text parser on any bytes, decoded as the scanner decodes a symbol's data, and the
// checks on the record it gives.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "common/texto.h"
#include "qr/parser.h"
#include "verificacao/verificacao.h"

using namespace corvinel;

namespace {

bool data_valida(const QString& d) {
  if (d.isEmpty()) return true;
  if (d.size() != 10 || d.at(4) != u'-' || d.at(7) != u'-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (d.at(i) < u'0' || d.at(i) > u'9') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const QByteArray bytes(reinterpret_cast<const char*>(dados), static_cast<qsizetype>(tamanho));
  const QString texto = aparar(utf8_descartando_invalidos(bytes));
  const auto campos = parse_qr_text(texto);
  for (auto it = campos.begin(); it != campos.end(); ++it)
    if (it.key().isEmpty() || it.value() != aparar(it.value())) std::abort();
  const FiscalFields f = extract_fields_from_qr(texto);
  if (!data_valida(f.data)) std::abort();
  RegrasVerificacao regras;
  regras.hoje = QDate(2024, 6, 15);
  regras.nif_cliente = QStringLiteral("501234560");
  for (const Constatacao& c : verificar_documento(f, regras))
    if (c.codigo.isEmpty() || c.texto.isEmpty()) std::abort();
  return 0;
}
