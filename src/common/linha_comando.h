// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What every program answers on its command line the same way: the version, and the help or
// version of the window programs, given on the console before any window exists.
#include <QString>

#include "common/erro.h"

namespace corvinel {

// The version of this build ("5.0"), the project's own.
QString versao_corvinel();

// "NOME VERSÃO", the first line of every --version.
QString linha_versao(const QString& programa);

// For a window program: with --help (-h, --ajuda) or --version (--versao) among the arguments,
// prints `ajuda` or the version on standard output and gives the exit status (0, or 1 when it
// could not be written); absent otherwise, and the program goes on to make its window.
std::optional<int> responder_sem_janela(int argc, char** argv, const QString& programa, const QString& ajuda);

// Writes `texto` on standard output and closes it, so that a full disk or a closed pipe is
// seen: empty, or why the output was lost.
Erro escrever_e_fechar_saida(const QString& texto);

// Flushes and closes standard output: empty, or why some of what was written on it was lost.
Erro fechar_saida();

}  // namespace corvinel
