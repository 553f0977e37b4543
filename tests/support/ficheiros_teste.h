// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// File helpers for tests, readable QString values in failure messages, and system messages in
// the C locale so that error texts read the same on every machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <clocale>
#include <ostream>

#include "common/erro.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace corvinel {
inline void PrintTo(const Erro& e, std::ostream* os) {
  if (e)
    ::PrintTo(*e, os);
  else
    *os << "(sem erro)";
}
}  // namespace corvinel

namespace corvinel::teste {

// What ler() gives for a file that cannot be read, so that a missing file never compares equal
// to an empty one.
inline const QByteArray kSemFicheiro = QByteArrayLiteral("<sem ficheiro>");

// Writes the file whole (replacing it); the test fails when it cannot. `executavel` also sets the
// owner's execute bit.
inline void escrever(const QString& caminho, const QByteArray& dados, bool executavel = false) {
  QFile f(caminho);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << caminho.toStdString();
  ASSERT_EQ(f.write(dados), dados.size()) << caminho.toStdString();
  f.close();
  if (executavel) {
    ASSERT_TRUE(f.setPermissions(f.permissions() | QFileDevice::ExeOwner)) << caminho.toStdString();
  }
}

// The file's bytes, or kSemFicheiro when it cannot be read.
inline QByteArray ler(const QString& caminho) {
  QFile f(caminho);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : kSemFicheiro;
}

// The same two by the bytes of the path: QFile cannot open a name that is not UTF-8.
inline void escrever_nativo(const QByteArray& caminho, const QByteArray& dados) {
  const int fd = ::open(caminho.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << caminho.toStdString();
  QFile f;
  ASSERT_TRUE(f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) << caminho.toStdString();
  ASSERT_EQ(f.write(dados), dados.size()) << caminho.toStdString();
}

inline QByteArray ler_nativo(const QByteArray& caminho) {
  QFile f;
  const int fd = ::open(caminho.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kSemFicheiro;
  if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return kSemFicheiro;
  }
  return f.readAll();
}

// strerror in the C locale: "No such file or directory" whatever the machine's language.
class LocaleC : public ::testing::Environment {
 public:
  void SetUp() override { std::setlocale(LC_MESSAGES, "C"); }
};

}  // namespace corvinel::teste
