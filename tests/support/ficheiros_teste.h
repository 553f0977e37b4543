#pragma once
// Small file helpers for tests, and readable QString values in failure messages.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <ostream>

#include "common/ficheiros.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace corvinel::teste {

inline void escrever(const QString& caminho, const QByteArray& dados) {
  QFile f(caminho);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(dados);
}

// The file's bytes, or a marker when it does not exist.
inline QByteArray ler(const QString& caminho) { return ler_ficheiro(caminho).value_or("<sem ficheiro>"); }

}  // namespace corvinel::teste
