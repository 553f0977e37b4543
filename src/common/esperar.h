// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Long work (reading a PDF, copying a large file) runs on a worker thread while a local event
// loop keeps the window painting; the caller gets the result, or the exception, as if it had
// run inline.
#include <QEventLoop>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvinel {

// Waits for a future with a local event loop (repaints go on; input is whatever the caller allows).
template <typename T>
void esperar_future(const QFuture<T>& futuro) {
  if (futuro.isFinished()) return;
  QFutureWatcher<T> observador;
  QEventLoop ciclo;
  QObject::connect(&observador, &QFutureWatcherBase::finished, &ciclo, &QEventLoop::quit);
  observador.setFuture(futuro);
  if (!futuro.isFinished()) ciclo.exec();
}

// Runs `f` on the global thread pool and waits for it with a local event loop.
template <typename F>
auto em_fundo(F f) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<R>) {
    QFuture<std::exception_ptr> futuro = QtConcurrent::run([f = std::move(f)]() mutable {
      try {
        f();
        return std::exception_ptr{};
      } catch (...) {
        return std::current_exception();
      }
    });
    esperar_future(futuro);
    if (auto e = futuro.result()) std::rethrow_exception(e);
  } else {
    using Par = std::pair<std::optional<R>, std::exception_ptr>;
    QFuture<Par> futuro = QtConcurrent::run([f = std::move(f)]() mutable -> Par {
      try {
        return Par{f(), nullptr};
      } catch (...) {
        return Par{std::nullopt, std::current_exception()};
      }
    });
    esperar_future(futuro);
    Par par = futuro.result();
    if (par.second) std::rethrow_exception(par.second);
    return std::move(*par.first);
  }
}

}  // namespace corvinel
