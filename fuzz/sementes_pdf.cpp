// SPDX-License-Identifier: AGPL-3.0-or-later
// Writes the seed corpus of fuzz_pdf (tests/support/sementes_pdf.h) into the folder given.
#include <QString>
#include <cstdio>
#include <exception>

#include "support/sementes_pdf.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: %s PASTA\n", argv[0]);
    return 2;
  }
  try {
    corvinel::teste::escrever_sementes_pdf(QString::fromLocal8Bit(argv[1]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
