#pragma once
// Small helpers for the runs tests: files in temporary folders, a working directory that is
// put back, and system messages in the C locale so that error texts read the same everywhere.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <clocale>

namespace corvinel::teste {

inline void escrever(const QString& caminho, const QByteArray& dados) {
  QFile f(caminho);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << caminho.toStdString();
  ASSERT_EQ(f.write(dados), dados.size());
}

inline QByteArray ler(const QString& caminho) {
  QFile f(caminho);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray("<ausente>");
  return f.readAll();
}

// Runs a test inside a folder and goes back to the old working directory afterwards.
class PastaDeTrabalho {
 public:
  explicit PastaDeTrabalho(const QString& pasta) : antiga_(QDir::currentPath()) { QDir::setCurrent(pasta); }
  ~PastaDeTrabalho() { QDir::setCurrent(antiga_); }

 private:
  QString antiga_;
};

// strerror in the C locale: "No such file or directory" whatever the machine's language.
class LocaleC : public ::testing::Environment {
 public:
  void SetUp() override { std::setlocale(LC_MESSAGES, "C"); }
};

}  // namespace corvinel::teste
