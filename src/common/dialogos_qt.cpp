// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dialogos_qt.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace corvinel {

QWidget* DialogosQt::pai() const {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return janela_;
}

void DialogosQt::info(const QString& titulo, const QString& texto) {
  QMessageBox::information(pai(), titulo, texto);
}

void DialogosQt::aviso(const QString& titulo, const QString& texto) {
  QMessageBox::warning(pai(), titulo, texto);
}

void DialogosQt::erro(const QString& titulo, const QString& texto) {
  QMessageBox::critical(pai(), titulo, texto);
}

bool DialogosQt::pergunta(const QString& titulo, const QString& texto) {
  return QMessageBox::question(pai(), titulo, texto, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> DialogosQt::escolher_pasta(const QString& titulo, const QString& inicio) {
  const QString pasta = QFileDialog::getExistingDirectory(pai(), titulo, inicio);
  if (pasta.isEmpty()) return std::nullopt;
  return pasta;
}

std::optional<QString> DialogosQt::pedir_texto(const QString& titulo, const QString& texto) {
  bool ok = false;
  const QString r = QInputDialog::getText(pai(), titulo, texto, QLineEdit::Normal, QString(), &ok);
  if (!ok) return std::nullopt;
  return r;
}

}  // namespace corvinel
