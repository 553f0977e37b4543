// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A small deterministic generator (xorshift32): fixtures drawn from a seed are the same on every
// run and every machine.
#include <cmath>
#include <cstdint>

namespace corvinel::teste {

struct Aleatorio {
  std::uint32_t estado;  // never 0
  std::uint32_t proximo() {
    estado ^= estado << 13;
    estado ^= estado >> 17;
    estado ^= estado << 5;
    return estado;
  }
  double uniforme(double a, double b) { return a + (b - a) * (proximo() % 1000000) / 1000000.0; }
  double normal() {  // Box-Muller
    constexpr double dois_pi = 6.28318530717958647692;
    const double u = uniforme(1e-6, 1), v = uniforme(0, 1);
    return std::sqrt(-2 * std::log(u)) * std::cos(dois_pi * v);
  }
};

}  // namespace corvinel::teste
