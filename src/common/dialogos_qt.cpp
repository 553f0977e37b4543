// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dialogos_qt.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QMessageBox>
#include <QTableWidget>
#include <QVBoxLayout>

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

void DialogosQt::lista(const QString& titulo, const QStringList& colunas, const QList<QStringList>& linhas) {
  QDialog caixa(pai());
  caixa.setObjectName(QStringLiteral("lista_dialogos"));
  caixa.setWindowTitle(titulo);
  auto* tabela = new QTableWidget(static_cast<int>(linhas.size()), static_cast<int>(colunas.size()), &caixa);
  tabela->setHorizontalHeaderLabels(colunas);
  tabela->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tabela->setSelectionBehavior(QAbstractItemView::SelectRows);
  tabela->verticalHeader()->hide();
  tabela->horizontalHeader()->setStretchLastSection(true);
  for (int i = 0; i < linhas.size(); ++i)
    for (int j = 0; j < linhas.at(i).size() && j < colunas.size(); ++j)
      tabela->setItem(i, j, new QTableWidgetItem(linhas.at(i).at(j)));
  tabela->resizeColumnsToContents();
  auto* botoes = new QDialogButtonBox(QDialogButtonBox::Ok, &caixa);
  QObject::connect(botoes, &QDialogButtonBox::accepted, &caixa, &QDialog::accept);
  auto* pilha = new QVBoxLayout(&caixa);
  pilha->addWidget(tabela);
  pilha->addWidget(botoes);
  caixa.resize(760, 420);
  caixa.exec();
}

}  // namespace corvinel
