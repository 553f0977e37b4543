// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// corvinel-arquivar as a real process for the tests, and snapshots of what a run leaves behind: a
// local folder tree with every file's bytes, and the Drive emulator's tree.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/apoio_drive.h"
#include "support/emulador_drive.h"

namespace corvinel::teste {

struct SaidaProcesso {
  int estado = -1;
  QByteArray saida;
  QByteArray erros;
  // Standard output's lines read as JSON (the lines that are not JSON are left out).
  std::vector<nlohmann::json> linhas_json() const;
};

// Runs corvinel-arquivar in `pasta` with `argumentos`; `raiz_drive` non-empty: the Drive API root
// (the emulator). Standard input is empty. Fails the test when it does not end within a minute.
SaidaProcesso correr_arquivar(const QStringList& argumentos, const QString& pasta,
                              const std::string& raiz_drive = {}, const QByteArray& entrada = {});

// The same with standard error on a pseudo-terminal `colunas` wide and TERM=`termo`: `erros`
// holds every byte the terminal received. Standard output stays a pipe.
SaidaProcesso correr_arquivar_terminal(const QStringList& argumentos, const QString& pasta,
                                       const std::string& raiz_drive, int colunas, const QString& termo);

// Empties `pasta`, keeping the folder itself.
void esvaziar(const QString& pasta);

// token_V5.json of `pasta` holding a fresh authorisation from the emulator, valid for `validade`
// seconds (negative: already expired).
void escrever_token(EmuladorDrive& e, const QString& pasta, int validade = 3600);

// The path of the corvinel-arquivar built with the tests.
QString programa_arquivar();

// The OAuth client file of `pasta` for the emulator.
void escrever_credenciais(const EmuladorDrive& e, const QString& pasta);

}  // namespace corvinel::teste
