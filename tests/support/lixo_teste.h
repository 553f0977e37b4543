// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The desktop's trash of one test: HOME and XDG_DATA_HOME pointed into a temporary folder for the
// guard's lifetime (child processes inherit them), on the same file system as the test's other
// temporary files, so that QFile::moveToTrash uses $XDG_DATA_HOME/Trash and never the user's.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace corvinel::teste {

class LixoTeste {
 public:
  LixoTeste()
      : casa_antes_(qgetenv("HOME")), dados_antes_(qgetenv("XDG_DATA_HOME")),
        havia_dados_(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
    QDir().mkpath(casa());
    QDir().mkpath(dados());
    qputenv("HOME", QFile::encodeName(casa()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dados()));
  }
  ~LixoTeste() {
    qputenv("HOME", casa_antes_);
    if (havia_dados_)
      qputenv("XDG_DATA_HOME", dados_antes_);
    else
      qunsetenv("XDG_DATA_HOME");
  }
  LixoTeste(const LixoTeste&) = delete;
  LixoTeste& operator=(const LixoTeste&) = delete;

  QString casa() const { return pasta_.filePath(QStringLiteral("casa")); }
  QString dados() const { return pasta_.filePath(QStringLiteral("dados")); }
  QString ficheiros() const { return dados() + QStringLiteral("/Trash/files"); }
  QString info() const { return dados() + QStringLiteral("/Trash/info"); }
  // The names in the trash now.
  QStringList nomes() const {
    return QDir(ficheiros()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

 private:
  QTemporaryDir pasta_;
  QByteArray casa_antes_, dados_antes_;
  bool havia_dados_;
};

}  // namespace corvinel::teste
