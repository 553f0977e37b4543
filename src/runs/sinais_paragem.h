// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Ctrl-C and SIGTERM as stop requests, for the command-line program.
//
//   PedidoParagem paragem;
//   SinaisParagem sinais(paragem);             // installs the handlers; removed on destruction
//   QObject::connect(&sinais, &SinaisParagem::pedido_recebido, [](int n, int sinal) { ... tell the user ... });
//   ContextoLocal ctx{...};  ctx.paragem = &paragem;   // or ContextoDrive
//
// The first SIGINT or SIGTERM asks the run to stop after the file in hand, the second to
// abandon that file too (see PedidoParagem). After the second the signals get their default
// action back, so that a third one ends the program at once, as a last resort.
//
// The handler only adds to the request's atomic counter and writes one byte to a pipe (both
// async-signal-safe); the pipe wakes the event loop, which then emits `pedido_recebido` on the
// thread that built this object. One object at a time per process.
#include <QObject>
#include <csignal>

#include "runs/pedido_paragem.h"

class QSocketNotifier;

namespace corvinel {

class SinaisParagem : public QObject {
  Q_OBJECT
 public:
  explicit SinaisParagem(PedidoParagem& paragem, QObject* pai = nullptr);
  ~SinaisParagem() override;
  SinaisParagem(const SinaisParagem&) = delete;
  SinaisParagem& operator=(const SinaisParagem&) = delete;

 signals:
  // A signal arrived; `pedidos` is how many requests there are now (1: stop after the file in
  // hand, 2 or more: abandon it); `sinal` is the last one that arrived (SIGINT or SIGTERM).
  void pedido_recebido(int pedidos, int sinal);

 private:
  PedidoParagem& paragem_;
  int tubo_[2] = {-1, -1};
  QSocketNotifier* notificador_ = nullptr;
  struct sigaction antigo_int_ {};
  struct sigaction antigo_term_ {};
};

}  // namespace corvinel
