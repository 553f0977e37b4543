// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Metadata that some file systems cannot hold: permission bits (FAT, exFAT, shares mounted
// through FUSE), times, and the fsync of a folder. Setting them is best effort, for documents
// and for the program's own files alike: a refusal that only says "this file system does not do
// that" is ignored, while an error about the content or the disk itself still fails the step.
#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>

namespace corvinel {

// True for the answers a file system gives for metadata it cannot keep (ENOSYS, EPERM,
// EOPNOTSUPP, ENOTSUP, EINVAL). ENOSPC, EIO, ENOTCONN and the like are not among them.
bool metadado_recusado(int numero);

// Each gives 0 when the metadata was set or the file system cannot hold it, else the errno.
int fchmod_possivel(int fd, mode_t modo);
int chmod_possivel(const char* caminho, mode_t modo);
int futimens_possivel(int fd, const struct timespec tempos[2]);
// Makes a folder's entries (a rename, a new name) durable.
int fsync_pasta_possivel(const char* pasta);

}  // namespace corvinel
