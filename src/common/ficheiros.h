// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The one file layer: every file and folder the program reads, writes, moves or makes goes
// through here, by plain POSIX calls on the path's own bytes (common/caminhos.h), safe on any
// thread and without dialogs. Each step that can fail gives an Erro holding the system's text, in
// Portuguese for the usual ones. What a file system may refuse (permission bits, times) is
// decided once, in common/metadados.h; a new file is written beside its name and put in place in
// one step (common/temporario.h).
#include <sys/types.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <optional>

#include "common/caminhos.h"
#include "common/descritor.h"
#include "common/erro.h"

namespace corvinel {

// The modes of what only its owner may read or enter: the token, the register, temp and what is
// downloaded into it. Every mode the program sets comes from here.
inline constexpr mode_t MODO_SO_DONO = 0600;
inline constexpr mode_t MODO_PASTA_SO_DONO = 0700;

// Anything read whole (a CSV register being uploaded, for example).
inline constexpr qint64 TAMANHO_MAXIMO_LEITURA = qint64(256) << 20;

// Reads a whole regular file of at most `limite` bytes. A FIFO, device, socket or folder is
// refused at once without blocking, and so is a larger file. Without a value, the system's text
// or why the file was refused, when it cannot be opened or read.
Resultado<QByteArray> ler_ficheiro(const QString& caminho, qint64 limite = TAMANHO_MAXIMO_LEITURA);

// Replaces `caminho` atomically with `dados` (a temporary file beside it). The new file gets
// `modo` when given, else the mode of the file it replaces (a new file gets the usual mode). A
// link is followed: its target is replaced. On failure the old file is untouched.
Erro escrever_atomico(const QString& caminho, const QByteArray& dados, std::optional<mode_t> modo = {});

// Opens `caminho` for writing, emptied, readable by its owner only (also when an earlier file of
// that name was not).
Resultado<Descritor> criar_ficheiro_privado(const QString& caminho);

// A new file at `caminho` (a name already held fails with EEXIST), owner-only, open for appending.
Resultado<Descritor> criar_ficheiro_novo(const QString& caminho);

// Opens the regular file at `caminho` with `flags` (O_RDONLY, O_RDWR, O_CREAT...), never blocking on
// a FIFO or device: anything but a regular file is refused. A file made is its owner's only.
Resultado<Descritor> abrir_ficheiro(const QString& caminho, int flags);

// Reads the whole file open at `fd`, from its start, up to `limite` bytes (a larger one is refused).
Resultado<QByteArray> ler_descritor(int fd, qint64 limite = TAMANHO_MAXIMO_LEITURA);

// Writes all of `dados` at `fd`'s position, as many calls as it takes.
Erro escrever_tudo(int fd, const QByteArray& dados);

// The lock of the file (flock): exclusive or shared, given up with the descriptor. Without
// waiting, a lock another holds fails with EWOULDBLOCK.
Erro trancar(int fd, bool exclusivo, bool esperar);
// True while another process holds an exclusive lock of the file at `caminho`.
bool trancado_por_outro(const QString& caminho);

// A file's digest and size, read through a descriptor that never blocks; `resumo` empty when it is
// no regular file or cannot be read.
struct ResumoFicheiro {
  QByteArray resumo;
  qint64 tamanho = -1;
};
ResumoFicheiro resumo_ficheiro(const QString& caminho,
                               QCryptographicHash::Algorithm algoritmo = QCryptographicHash::Sha256);

// Makes the folder (and its parents) and restricts it to its owner, also when it already existed.
Erro criar_pasta_privada(const QString& caminho);

// Makes the folder and its missing parents; an existing folder is fine.
Erro criar_pastas(const QString& caminho);
// Makes this one folder (its parent must be there); one already there fails with EEXIST.
Erro criar_pasta(const QString& caminho);
// Removes the folder when it is empty (ENOTEMPTY otherwise).
Erro remover_pasta_vazia(const QString& caminho);
// Removes the folder and all it holds; links are removed, never followed. For the program's own
// folders only (downloads), never a user's: those go to the trash.
Erro apagar_arvore(const QString& caminho);

// True when both paths reach one file: equal once absolute, or the same device and inode
// (another spelling, a linked folder, a file system that ignores case).
bool mesmo_ficheiro(const QString& a, const QString& b);

// No error when a regular file (links followed) is at the path, else the reason it is not.
Erro erro_se_nao_ficheiro(const QString& caminho);

// Renames without ever replacing another file: a name already held fails with "O ficheiro já
// existe". Where RENAME_NOREPLACE is refused, a hard link takes the name; where links are refused
// too (FAT and the like), the name is tested and then renamed.
Erro renomear_sem_substituir(const QString& origem, const QString& destino);

// Copies content, permission bits and access/modification times (where the file system keeps
// them) into a temporary file beside `destino`, then puts it in place of `destino`: a failure
// leaves `destino` as it was, and a process killed mid-copy leaves nothing a later run does not
// remove (limpar_temporarios). Copying a file onto itself fails.
Erro copiar_ficheiro(const QString& origem, const QString& destino);

// Moves by rename(2), which replaces `destino` atomically. Across volumes: a copy as above,
// then the source is removed; the source's folder is checked first so that a source that
// could not be removed stops the move before `destino` is touched.
Erro mover_ficheiro(const QString& origem, const QString& destino);

// 0 while the folder at `pasta` can be opened and listed and is still on device `dispositivo`;
// else why not (ENODEV when the path now leads to another file system).
int erro_pasta_inacessivel(const QString& pasta, dev_t dispositivo);

// Removes from `pasta` the temporary copies left by processes that are gone
// (common/temporario.h). How many it removed.
int limpar_temporarios(const QString& pasta);

}  // namespace corvinel
