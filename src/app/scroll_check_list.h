// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The checklist of listed PDFs: one checkable row per entry, "{name}  ({kb} KB)".
// Built on model/view so that folders of thousands of PDFs load and scroll at once.
#include <QAbstractListModel>
#include <QFrame>
#include <QMenu>
#include <optional>
#include <utility>
#include <vector>

#include "common/pdf_entry.h"

class QListView;

namespace corvinel {

class ModeloChecklist : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  void substituir(const std::vector<PdfEntry>& entradas);
  void marcar_todos(bool valor);
  const std::vector<std::pair<bool, PdfEntry>>& linhas() const { return linhas_; }

  static QString texto_linha(const PdfEntry& e);

 private:
  std::vector<std::pair<bool, PdfEntry>> linhas_;
};

class ScrollCheckList : public QFrame {
  Q_OBJECT
 public:
  explicit ScrollCheckList(QWidget* parent = nullptr, int height = 260);

  void load_items(const std::vector<PdfEntry>& files);
  void select_all(bool value = true);
  std::vector<PdfEntry> selected_files() const;

  // The rows in display order: tick state and entry.
  const std::vector<std::pair<bool, PdfEntry>>& vars() const { return modelo_->linhas(); }
  bool vazia() const { return modelo_->linhas().empty(); }

  QListView* canvas() const { return canvas_; }
  QMenu* menu() const { return menu_; }
  const std::optional<PdfEntry>& right_click_file() const { return right_click_file_; }

  // Stores the row's entry and pops the menu up at `posicao_global`.
  void mostrar_menu_contexto(const QPoint& posicao_global, const PdfEntry& file);

 signals:
  // "Abrir PDF" chosen for the last right-clicked entry.
  void abrir_pdf_pedido(const PdfEntry& file);

 private:
  void abrir_pdf_selecionado();

  ModeloChecklist* modelo_;
  QListView* canvas_;
  QMenu* menu_;
  std::optional<PdfEntry> right_click_file_;
};

}  // namespace corvinel
