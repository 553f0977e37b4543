// SPDX-License-Identifier: AGPL-3.0-or-later
#include "vigia/completude.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <cstdlib>
#include <cstring>

#include "common/caminhos.h"
#include "common/descritor.h"
#include "common/ficheiros.h"
#include "qr/legibilidade.h"

namespace corvinel {

namespace {

// Where readers look for the end marker.
constexpr qint64 kProcuraFim = 1024;

// The open flags of descriptor `fd` of a process, from its fdinfo ("flags:\t0100001"); -1 when
// they cannot be read.
long flags_do_descritor(int pasta_fdinfo, const char* fd) {
  const Descritor info(::openat(pasta_fdinfo, fd, O_RDONLY | O_CLOEXEC));
  if (info.get() < 0) return -1;
  char texto[256];
  const ssize_t n = ::read(info.get(), texto, sizeof texto - 1);
  if (n <= 0) return -1;
  texto[n] = '\0';
  const char* flags = std::strstr(texto, "flags:");
  if (!flags) return -1;
  return std::strtol(flags + 6, nullptr, 8);
}

// The descriptors of one process (`pid`, a /proc entry) that hold one of `ficheiros` for writing.
void escritores_do_processo(int proc, const char* pid, const std::set<IdentidadeFicheiro>& ficheiros,
                            std::set<IdentidadeFicheiro>& abertos) {
  const QByteArray fd_caminho = QByteArray(pid) + "/fd";
  const QByteArray fdinfo_caminho = QByteArray(pid) + "/fdinfo";
  const int pasta_fd = ::openat(proc, fd_caminho.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (pasta_fd < 0) return;  // another user's process, or gone
  DIR* fds = ::fdopendir(pasta_fd);
  if (!fds) {
    ::close(pasta_fd);
    return;
  }
  const Descritor fdinfo(::openat(proc, fdinfo_caminho.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  while (const dirent* e = ::readdir(fds)) {
    if (e->d_name[0] == '.') continue;
    struct stat st {};
    // The link is followed to the open file itself, whatever its name is now.
    if (::fstatat(pasta_fd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    const IdentidadeFicheiro id{st.st_dev, st.st_ino};
    if (!ficheiros.contains(id) || abertos.contains(id)) continue;
    const long flags = fdinfo.get() < 0 ? -1 : flags_do_descritor(fdinfo.get(), e->d_name);
    // Unknown flags count as writing: better to wait a round than to read a file half-written.
    if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR) abertos.insert(id);
  }
  ::closedir(fds);
}

}  // namespace

bool nome_vigiado(const QString& nome) {
  // The temporary names of browsers and copying tools (".part", ".crdownload", ".tmp") and office
  // lock files (".~lock.x#") never end in ".pdf"; hidden names and Office's owner files ("~$x") may.
  return nome.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) && !nome.startsWith(QLatin1Char('.')) &&
         !nome.startsWith(QLatin1String("~$"));
}

std::set<IdentidadeFicheiro> abertos_para_escrita(const std::set<IdentidadeFicheiro>& ficheiros) {
  std::set<IdentidadeFicheiro> abertos;
  if (ficheiros.empty()) return abertos;
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return abertos;
  DIR* processos = ::fdopendir(proc);
  if (!processos) {
    ::close(proc);
    return abertos;
  }
  while (const dirent* e = ::readdir(processos)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    escritores_do_processo(proc, e->d_name, ficheiros, abertos);
    if (abertos.size() == ficheiros.size()) break;
  }
  ::closedir(processos);
  return abertos;
}

Erro motivo_pdf_incompleto(const QString& caminho) {
  if (auto motivo = motivo_pdf_ilegivel(caminho)) return motivo;
  const Descritor fd(::open(caminho_nativo(caminho).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return texto_erro_sistema(errno);
  const qint64 inicio = std::max<qint64>(0, st.st_size - kProcuraFim);
  QByteArray fim(static_cast<qsizetype>(st.st_size - inicio), '\0');
  const ssize_t lidos = ::pread(fd.get(), fim.data(), static_cast<size_t>(fim.size()), inicio);
  if (lidos < 0) return texto_erro_sistema(errno);
  fim.truncate(lidos);
  if (!fim.contains("%%EOF")) return QStringLiteral("o PDF está incompleto: falta-lhe o fim (%%EOF)");
  return std::nullopt;
}

}  // namespace corvinel
