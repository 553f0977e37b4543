#pragma once
// File-system steps under the local operations: plain POSIX calls, no dialogs, safe on any
// thread. Each that can fail gives an Erro holding the system's own text.
#include <sys/types.h>

#include <QString>

#include "common/erro.h"
#include "common/ficheiros.h"  // texto_erro_sistema
#include "common/temporario.h"

namespace corvinel {

// File names are bytes, not text. A path that is not valid UTF-8 keeps each stray byte b as the
// lone surrogate U+DC00 + b, so that it survives the trip into a QString and back to the same
// bytes (QFile's own conversion would turn it into U+FFFD and lose the file). Valid UTF-8 reads
// as usual. Every system call of the runs takes its path through caminho_nativo.
QString caminho_de_bytes(const QByteArray& bytes);
QByteArray caminho_nativo(const QString& caminho);
// The path for people to read: each stray byte shown as U+FFFD.
QString caminho_legivel(const QString& caminho);
// True when the path holds stray bytes that only caminho_nativo gives back.
bool tem_bytes_soltos(const QString& caminho);

// The path made absolute and cleaned of "." and ".." (symbolic links are not followed).
QString caminho_absoluto(const QString& caminho);

// `pasta` and `nome` joined with one separator; `pasta` empty gives `nome`.
QString juntar_caminho(const QString& pasta, const QString& nome);

// True when both paths reach one file: equal once absolute, or the same device and inode
// (another spelling, a linked folder, a file system that ignores case).
bool mesmo_ficheiro(const QString& a, const QString& b);

// No error when a regular file (links followed) is at the path, else the reason it is not.
Erro erro_se_nao_ficheiro(const QString& caminho);

// Makes the folder and its missing parents; an existing folder is fine.
Erro criar_pastas(const QString& caminho);

// Renames without ever replacing another file: a name already held fails with "File exists".
Erro renomear_sem_substituir(const QString& origem, const QString& destino);

// Copies content, permission bits and access/modification times (where the file system keeps
// them) into a temporary file beside `destino`, then puts it in place of `destino`: a failure
// leaves `destino` as it was, and a process killed mid-copy leaves nothing a later run does not
// remove (common/temporario.h). Copying a file onto itself fails.
Erro copiar_ficheiro(const QString& origem, const QString& destino);

// 0 while the folder at `pasta` can be opened and listed and is still on device `dispositivo`;
// else why not (ENODEV when the path now leads to another file system).
int erro_pasta_inacessivel(const QString& pasta, dev_t dispositivo);

// limpar_temporarios of common/temporario.h for a folder of the runs.
int limpar_temporarios(const QString& pasta);

// Moves by rename(2), which replaces `destino` atomically. Across volumes: a copy as above,
// then the source is removed; the source's folder is checked first so that a source that
// could not be removed stops the move before `destino` is touched.
Erro mover_ficheiro(const QString& origem, const QString& destino);

}  // namespace corvinel
