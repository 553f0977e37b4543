// SPDX-License-Identifier: AGPL-3.0-or-later
// trinco_auxiliar <origem> holds the run lock of <origem>, as a run in another process does,
// prints "preso" once it holds it, and lets it go when its standard input closes (or when it
// is killed, leaving the lock file behind as a crash would).
#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

#include "runs/trinco_origem.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: trinco_auxiliar <origem>\n");
    return 2;
  }
  try {
    corvinel::TrincoOrigem trinco(QString::fromLocal8Bit(argv[1]));
    std::printf("preso\n");
    std::fflush(stdout);
    std::string linha;
    while (std::getline(std::cin, linha)) {
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
