// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A request to stop a run, made from the window's "Cancelar" button, from Esc, or from a
// signal handler (Ctrl-C, SIGTERM) of the command-line program, and read by the run between
// its steps.
//
// What the requests mean:
// - The first asks the run to stop after the file in hand. That file is filed to the end (a
//   rename, move, copy or upload is never cut short); the run then discards what it had
//   fetched and read ahead (downloads removed from `temp`), writes (and, on Drive, uploads) the
//   register of the files done, and shows the summary with the line "Interrompido após {i} de
//   {n} ficheiros.". Every later file is left untouched.
// - The second abandons the file in hand as well, at the one point where that is safe and
//   leaves nothing half-done: between fetching and reading it and filing it. A file whose
//   filing had not started when the request came is left untouched, uncounted and out of the
//   register (a download or read under way runs to its end first: neither can be cut short
//   cleanly, and neither changes the file). A file whose filing had already started is filed
//   to the end, as after the first request: its steps (renames, folder look-ups, moves,
//   copies) are never cut between, so it never stays renamed but not moved, say. The run then
//   ends as after the first request: the register of the files done and the summary.
// Saving PDFs to disk stops after the file being copied, and keeps what was saved.
#include <atomic>

namespace corvinel {

class PedidoParagem {
 public:
  // Another request. Safe from any thread and from a signal handler (one lock-free atomic add).
  void pedir() noexcept { pedidos_.fetch_add(1, std::memory_order_relaxed); }
  int pedidos() const noexcept { return pedidos_.load(std::memory_order_relaxed); }
  // Stop after the file in hand.
  bool parar() const noexcept { return pedidos() >= 1; }
  // Leave even the file in hand, where that is safe.
  bool abandonar() const noexcept { return pedidos() >= 2; }
  // A new run starts with no request.
  void limpar() noexcept { pedidos_.store(0, std::memory_order_relaxed); }

 private:
  static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");
  std::atomic<int> pedidos_{0};
};

}  // namespace corvinel
