// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What a folder tree holds, to compare before and after a step: the same names in the same
// folders with the same bytes. Names are taken as the system gives them (bytes, not text), links
// are never followed and only regular files are opened, so a FIFO or a link to /dev/zero cannot
// block the snapshot.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>

namespace corvinel::teste {

// Each entry below the folder, by its path relative to it ("a/b.pdf"; a folder's path ends in
// '/'), mapped to a regular file's bytes. Anything else maps to what it is: "" for a folder,
// "<link to TARGET>", "<special file>", "<unreadable>".
using Instantaneo = std::map<QByteArray, QByteArray>;

// Every entry below `pasta`, at any depth, hidden ones included; the entries directly in `pasta`
// named in `fora` are left out with all they hold. A folder that cannot be listed gives nothing.
Instantaneo instantaneo(const QString& pasta, const QStringList& fora = {});

// How `depois` differs from `antes`, one line per path ("only before: …", "only after: …",
// "changed: …"), names that are not UTF-8 with their bytes as \xNN; empty when they are the same.
QString diferencas(const Instantaneo& antes, const Instantaneo& depois);

// For EXPECT_TRUE / ASSERT_TRUE: success when both hold the same, else the differences.
::testing::AssertionResult mesmo_conteudo(const Instantaneo& antes, const Instantaneo& depois);

}  // namespace corvinel::teste
