// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A whole PDF of a chosen size for the watcher's tests: one page, and a stream of seeded noise that
// gives it its bulk (so that a copy of it takes many writes).
#include <QByteArray>

#include "support/aleatorio.h"
#include "support/pdf_a_mao.h"

namespace corvinel::teste {

inline QByteArray pdf_de_tamanho(int kib, std::uint32_t semente = 1) {
  Aleatorio aleatorio{semente};
  QByteArray ruido(kib * 1024, '\0');
  for (char& c : ruido) c = static_cast<char>(aleatorio.proximo() & 0xff);
  return pdf_a_mao(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
       "<< /Length 15 >>\nstream\n0 0 m 99 99 l S\nendstream",
       "<< /Length " + QByteArray::number(ruido.size()) + " >>\nstream\n" + ruido + "\nendstream"});
}

}  // namespace corvinel::teste
