// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// An open file descriptor and its one owner.
#include <unistd.h>

#include <utility>

namespace corvinel {

// Closes the descriptor on every way out. -1 holds nothing.
class Descritor {
 public:
  explicit Descritor(int fd = -1) : fd_(fd) {}
  ~Descritor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descritor(const Descritor&) = delete;
  Descritor& operator=(const Descritor&) = delete;
  Descritor(Descritor&& outro) noexcept : fd_(std::exchange(outro.fd_, -1)) {}
  Descritor& operator=(Descritor&& outro) noexcept {
    if (this != &outro) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(outro.fd_, -1);
    }
    return *this;
  }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now, so that a late write error (NFS, full disk) is seen: 0, or -1 with errno set.
  int fechar() { return ::close(std::exchange(fd_, -1)); }
  // Hands the descriptor over to another owner (a QFile, say).
  int soltar() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace corvinel
