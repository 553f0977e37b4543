// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Drive's changes feed read for one folder: what arrived in it since a page token. A watcher keeps
// the token between readings (TokensMudancas) and lists the folder in full only when Drive no
// longer accepts the token.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "common/erro.h"
#include "drive/drive_service.h"
#include "drive/operacoes.h"

namespace corvinel {

// The position of the next change in the user's Drive (changes.getStartPageToken): reading from it
// later gives what changed meanwhile.
QString token_inicial_mudancas(DriveService& service);

struct MudancasPasta {
  // Drive refused the token (too old, or not one of its own): nothing was read. The caller takes a
  // new start token first and then lists the folder in full, so that nothing falls in between.
  bool token_recusado = false;
  // The PDFs (by type, or by a name ending in ".pdf") now directly in the folder and outside the
  // bin that changed since the token (arrived, renamed, given new content, taken out of the bin),
  // each once, as Drive has them now, in the feed's order.
  std::vector<ItemDrive> pdfs;
  // Items that changed and are no longer such a PDF of the folder: deleted, put in the bin, moved
  // away (a watcher forgets what it knew of them).
  QStringList saidos;
  // Where the next reading starts (the feed's newStartPageToken); empty when the token was refused.
  QString token_seguinte;
};

// Every page of the changes feed from `token`, kept to `pasta_id`. Asks only for the fields this
// needs, items of shared drives included. Throws ErroDrive for any other failure.
MudancasPasta ler_mudancas_da_pasta(DriveService& service, const QString& token, const QString& pasta_id,
                                    int tamanho_pagina = 1000);

// A PDF as the watcher and the listings take it: Drive's PDF type, or a name ending in ".pdf" (any
// case); never a folder.
bool e_pdf_drive(const QString& nome, const QString& mime);

// Where the changes feed of each watched Drive folder was read up to: one small file per folder in
// `pasta` (in the working folder), written whole and atomically, so that a watcher stopped and
// started again reads on from there and files nothing twice.
class TokensMudancas {
 public:
  explicit TokensMudancas(QString pasta = QStringLiteral("temp/vigia"));

  // The token kept for the folder; absent when there is none or its file cannot be read as one.
  std::optional<QString> token(const QString& pasta_id) const;
  // Keeps `token` for the folder, replacing the one before; the folder is made when missing.
  Erro guardar(const QString& pasta_id, const QString& token) const;
  // The folder's file (named after a hash of the id, which may hold any character).
  QString caminho(const QString& pasta_id) const;

 private:
  QString pasta_;
};

}  // namespace corvinel
