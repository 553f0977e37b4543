// SPDX-License-Identifier: AGPL-3.0-or-later
#include "runs/sinais_paragem.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace corvinel {

namespace {

// What the handler may touch: lock-free atomics, set before it is installed.
std::atomic<PedidoParagem*> g_paragem{nullptr};
std::atomic<int> g_escrita{-1};
static_assert(std::atomic<PedidoParagem*>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void ao_sinal(int sinal) {
  const int erro_salvo = errno;
  if (PedidoParagem* p = g_paragem.load()) {
    p->pedir();
    // From the second request on, the next signal ends the program the default way.
    if (p->abandonar()) std::signal(sinal, SIG_DFL);
  }
  if (const int fd = g_escrita.load(); fd >= 0) {
    const auto byte = static_cast<char>(sinal);                      // which signal, for the notice
    [[maybe_unused]] const ssize_t escrito = ::write(fd, &byte, 1);  // full pipe: already woken
  }
  errno = erro_salvo;
}

}  // namespace

SinaisParagem::SinaisParagem(PedidoParagem& paragem, QObject* pai) : QObject(pai), paragem_(paragem) {
  if (::pipe2(tubo_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 falhou");
  g_paragem.store(&paragem_);
  g_escrita.store(tubo_[1]);
  notificador_ = new QSocketNotifier(tubo_[0], QSocketNotifier::Read, this);
  connect(notificador_, &QSocketNotifier::activated, this, [this] {
    char lidos[64];
    int sinal = 0;
    for (ssize_t n; (n = ::read(tubo_[0], lidos, sizeof lidos)) > 0;)
      sinal = static_cast<unsigned char>(lidos[n - 1]);
    emit pedido_recebido(paragem_.pedidos(), sinal);
  });
  struct sigaction sa {};
  sa.sa_handler = ao_sinal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // system calls under way are resumed, never cut short
  ::sigaction(SIGINT, &sa, &antigo_int_);
  ::sigaction(SIGTERM, &sa, &antigo_term_);
}

SinaisParagem::~SinaisParagem() {
  ::sigaction(SIGINT, &antigo_int_, nullptr);
  ::sigaction(SIGTERM, &antigo_term_, nullptr);
  g_paragem.store(nullptr);
  g_escrita.store(-1);
  delete notificador_;
  ::close(tubo_[0]);
  ::close(tubo_[1]);
}

}  // namespace corvinel
