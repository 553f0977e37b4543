// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A folder marked immutable (what `chattr +i` does): nothing can be created, renamed or deleted
// in it, even by root, whom permission bits do not stop. Cleared again at the end so that the
// temporary folder can go.
#include <QFile>
#include <QString>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace corvinel::teste {

class Imutavel {
 public:
  explicit Imutavel(const QString& pasta) : pasta_(QFile::encodeName(pasta)) { ok_ = mudar(true); }
  ~Imutavel() {
    if (ok_) mudar(false);
  }
  Imutavel(const Imutavel&) = delete;
  Imutavel& operator=(const Imutavel&) = delete;
  // False where the file system does not support the attribute.
  bool ok() const { return ok_; }

 private:
  bool mudar(bool ligar) {
    const int fd = ::open(pasta_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = ligar ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }
  QByteArray pasta_;
  bool ok_ = false;
};

}  // namespace corvinel::teste
