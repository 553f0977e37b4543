// SPDX-License-Identifier: AGPL-3.0-or-later
#include "common/metadados.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/descritor.h"

namespace corvinel {

bool metadado_recusado(int numero) {
  // ENOTSUP equals EOPNOTSUPP on Linux, but not everywhere.
  return numero == ENOSYS || numero == EPERM || numero == EOPNOTSUPP || numero == ENOTSUP || numero == EINVAL;
}

namespace {

int conforme(int resultado) {
  if (resultado == 0) return 0;
  const int numero = errno;
  return metadado_recusado(numero) ? 0 : numero;
}

}  // namespace

int fchmod_possivel(int fd, mode_t modo) { return conforme(::fchmod(fd, modo)); }

int chmod_possivel(const char* caminho, mode_t modo) { return conforme(::chmod(caminho, modo)); }

int futimens_possivel(int fd, const struct timespec tempos[2]) { return conforme(::futimens(fd, tempos)); }

int fsync_pasta_possivel(const char* pasta) {
  const Descritor fd(::open(pasta, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return conforme(-1);
  return conforme(::fsync(fd.get()));
}

}  // namespace corvinel
