#pragma once
// Runs a test inside a fresh temporary working directory, restoring the old one afterwards.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace corvinel::teste {

class PastaTrabalho {
 public:
  PastaTrabalho() : anterior_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
  ~PastaTrabalho() { QDir::setCurrent(anterior_); }
  PastaTrabalho(const PastaTrabalho&) = delete;
  PastaTrabalho& operator=(const PastaTrabalho&) = delete;

  QString caminho(const QString& relativo = {}) const {
    return relativo.isEmpty() ? dir_.path() : dir_.filePath(relativo);
  }
  void escrever(const QString& relativo, const QByteArray& dados) const {
    QFile f(caminho(relativo));
    f.open(QIODevice::WriteOnly);
    f.write(dados);
  }
  QByteArray ler(const QString& relativo) const {
    QFile f(caminho(relativo));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
  }

 private:
  QTemporaryDir dir_;
  QString anterior_;
};

}  // namespace corvinel::teste
