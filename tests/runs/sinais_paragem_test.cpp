// SPDX-License-Identifier: AGPL-3.0-or-later
// Ctrl-C and SIGTERM as stop requests: the handler counts them, the event loop hears of them,
// the second one gives the signal its default action back, and the old handlers come back.
#include "runs/sinais_paragem.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <csignal>

using namespace corvinel;

namespace {

void (*disposicao(int sinal))(int) {
  struct sigaction sa {};
  ::sigaction(sinal, nullptr, &sa);
  return sa.sa_handler;
}

}  // namespace

TEST(SinaisParagem, PrimeiroAcabaOFicheiroSegundoAbandonaTerceiroTerminaOPrograma) {
  const auto antes_int = disposicao(SIGINT);
  const auto antes_term = disposicao(SIGTERM);
  PedidoParagem paragem;
  {
    SinaisParagem sinais(paragem);
    QSignalSpy ouvidos(&sinais, &SinaisParagem::pedido_recebido);

    std::raise(SIGINT);
    EXPECT_EQ(paragem.pedidos(), 1);
    EXPECT_TRUE(paragem.parar());
    EXPECT_FALSE(paragem.abandonar());
    ASSERT_TRUE(ouvidos.wait(10'000));
    EXPECT_EQ(ouvidos.takeFirst().at(0).toInt(), 1);
    EXPECT_NE(disposicao(SIGINT), SIG_DFL);

    std::raise(SIGTERM);
    EXPECT_TRUE(paragem.abandonar());
    ASSERT_TRUE(ouvidos.count() > 0 || ouvidos.wait(10'000));
    EXPECT_EQ(ouvidos.takeFirst().at(0).toInt(), 2);
    // A third SIGTERM would now end the program the default way.
    EXPECT_EQ(disposicao(SIGTERM), SIG_DFL);
    EXPECT_NE(disposicao(SIGINT), SIG_DFL);
  }
  EXPECT_EQ(disposicao(SIGINT), antes_int);
  EXPECT_EQ(disposicao(SIGTERM), antes_term);
}
