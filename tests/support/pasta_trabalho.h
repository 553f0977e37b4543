// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The working folder of one test: made current for the guard's lifetime (the programs name their
// files relative to it), and the old one restored afterwards. Either a fresh temporary folder of
// its own or a folder the test already has.
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <optional>

namespace corvinel::teste {

class PastaTrabalho {
 public:
  PastaTrabalho() : temporaria_(std::in_place), pasta_(temporaria_->path()) { QDir::setCurrent(pasta_); }
  explicit PastaTrabalho(const QString& pasta) : pasta_(pasta) { QDir::setCurrent(pasta_); }
  ~PastaTrabalho() { QDir::setCurrent(anterior_); }
  PastaTrabalho(const PastaTrabalho&) = delete;
  PastaTrabalho& operator=(const PastaTrabalho&) = delete;

  // The folder itself, or a path inside it.
  QString caminho(const QString& relativo = {}) const {
    return relativo.isEmpty() ? pasta_ : QDir(pasta_).filePath(relativo);
  }

 private:
  QString anterior_ = QDir::currentPath();
  std::optional<QTemporaryDir> temporaria_;
  QString pasta_;
};

}  // namespace corvinel::teste
