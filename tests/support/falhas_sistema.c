// SPDX-License-Identifier: AGPL-3.0-or-later
// Loaded with LD_PRELOAD: makes chosen system calls fail with a chosen errno, so that what the
// program does on a file system without permission bits, hard links, RENAME_NOREPLACE or
// O_TMPFILE is exercised on any machine. CORVINEL_FALHAS="fchmod=EPERM,o_tmpfile=EOPNOTSUPP"
// names the calls (chmod, fchmod, futimens, link, linkat, renameat2 with flags, o_tmpfile,
// write) and the errno each gives; it is read at every call, so a test can change it between
// steps.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static const struct {
  const char* nome;
  int numero;
} numeros[] = {{"ENOSYS", ENOSYS},   {"EPERM", EPERM},       {"EOPNOTSUPP", EOPNOTSUPP},
               {"ENOTSUP", ENOTSUP}, {"EINVAL", EINVAL},     {"ENOSPC", ENOSPC},
               {"EIO", EIO},         {"ENOTCONN", ENOTCONN}, {"EXDEV", EXDEV},
               {"EMLINK", EMLINK},   {"ENODEV", ENODEV},     {"ESTALE", ESTALE}};

// The errno chosen for `chamada`, or 0 when it runs as usual.
static int falha(const char* chamada) {
  const char* lista = getenv("CORVINEL_FALHAS");
  if (lista == NULL) return 0;
  const size_t n = strlen(chamada);
  for (const char* p = lista; *p != '\0';) {
    if (strncmp(p, chamada, n) == 0 && p[n] == '=') {
      const char* valor = p + n + 1;
      const size_t tamanho = strcspn(valor, ",");
      for (size_t i = 0; i < sizeof numeros / sizeof numeros[0]; ++i)
        if (strlen(numeros[i].nome) == tamanho && strncmp(valor, numeros[i].nome, tamanho) == 0)
          return numeros[i].numero;
    }
    p += strcspn(p, ",");
    if (*p == ',') ++p;
  }
  return 0;
}

#define SEGUINTE(tipo, nome) ((tipo)dlsym(RTLD_NEXT, nome))
#define FALHAR_SE(chamada)        \
  do {                            \
    const int e = falha(chamada); \
    if (e != 0) {                 \
      errno = e;                  \
      return -1;                  \
    }                             \
  } while (0)

int chmod(const char* caminho, mode_t modo) {
  FALHAR_SE("chmod");
  return SEGUINTE(int (*)(const char*, mode_t), "chmod")(caminho, modo);
}

int fchmod(int fd, mode_t modo) {
  FALHAR_SE("fchmod");
  return SEGUINTE(int (*)(int, mode_t), "fchmod")(fd, modo);
}

int futimens(int fd, const struct timespec tempos[2]) {
  FALHAR_SE("futimens");
  return SEGUINTE(int (*)(int, const struct timespec*), "futimens")(fd, tempos);
}

int link(const char* de, const char* para) {
  FALHAR_SE("link");
  return SEGUINTE(int (*)(const char*, const char*), "link")(de, para);
}

int linkat(int pasta_de, const char* de, int pasta_para, const char* para, int flags) {
  FALHAR_SE("linkat");
  return SEGUINTE(int (*)(int, const char*, int, const char*, int), "linkat")(pasta_de, de, pasta_para, para,
                                                                              flags);
}

int renameat2(int pasta_de, const char* de, int pasta_para, const char* para, unsigned int flags) {
  if (flags != 0) FALHAR_SE("renameat2");
  return SEGUINTE(int (*)(int, const char*, int, const char*, unsigned int), "renameat2")(
      pasta_de, de, pasta_para, para, flags);
}

// Only writes to regular files fail: the test's own output goes on.
ssize_t write(int fd, const void* dados, size_t n) {
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) FALHAR_SE("write");
  return SEGUINTE(ssize_t(*)(int, const void*, size_t), "write")(fd, dados, n);
}

// open and its siblings: only O_TMPFILE is refused.
static mode_t modo_de(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

#define ABRIR(nome, ...)                    \
  va_list args;                             \
  va_start(args, flags);                    \
  const mode_t modo = modo_de(flags, args); \
  va_end(args);                             \
  if ((flags & O_TMPFILE) == O_TMPFILE) FALHAR_SE("o_tmpfile");

int open(const char* caminho, int flags, ...) {
  ABRIR("open")
  return SEGUINTE(int (*)(const char*, int, ...), "open")(caminho, flags, modo);
}

int open64(const char* caminho, int flags, ...) {
  ABRIR("open64")
  return SEGUINTE(int (*)(const char*, int, ...), "open64")(caminho, flags, modo);
}

int openat(int pasta, const char* caminho, int flags, ...) {
  ABRIR("openat")
  return SEGUINTE(int (*)(int, const char*, int, ...), "openat")(pasta, caminho, flags, modo);
}

int openat64(int pasta, const char* caminho, int flags, ...) {
  ABRIR("openat64")
  return SEGUINTE(int (*)(int, const char*, int, ...), "openat64")(pasta, caminho, flags, modo);
}
