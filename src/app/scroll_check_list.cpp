// SPDX-License-Identifier: AGPL-3.0-or-later
#include "scroll_check_list.h"

#include <QHBoxLayout>
#include <QListView>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace corvinel {

namespace {

// A row is a tick box with its text: a left click anywhere on the row ticks or unticks it, as
// on the square alone. The standard delegate only reacts to the square.
class DelegadoLinha : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  bool editorEvent(QEvent* evento, QAbstractItemModel* modelo, const QStyleOptionViewItem& opcao,
                   const QModelIndex& indice) override {
    const auto tipo = evento->type();
    if (tipo != QEvent::MouseButtonPress && tipo != QEvent::MouseButtonRelease &&
        tipo != QEvent::MouseButtonDblClick)
      return QStyledItemDelegate::editorEvent(evento, modelo, opcao, indice);  // Space, Select
    const auto* rato = static_cast<QMouseEvent*>(evento);
    if (rato->button() != Qt::LeftButton || !opcao.rect.contains(rato->position().toPoint())) return false;
    if (!(modelo->flags(indice) & Qt::ItemIsUserCheckable) || !(modelo->flags(indice) & Qt::ItemIsEnabled))
      return false;
    // The press and the double click are taken so that the view does nothing else with them;
    // each release toggles, like a tick box clicked twice.
    if (tipo != QEvent::MouseButtonRelease) return true;
    const bool marcado = indice.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return modelo->setData(indice, marcado ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  }
};

}  // namespace

int ModeloChecklist::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(linhas_.size());
}

QString ModeloChecklist::texto_linha(const PdfEntry& e) {
  return e.name + QStringLiteral("  (") + QString::number(e.kb()) + QStringLiteral(" KB)");
}

QVariant ModeloChecklist::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto& linha = linhas_[static_cast<size_t>(index.row())];
  if (role == Qt::DisplayRole) return texto_linha(linha.second);
  if (role == Qt::CheckStateRole) return linha.first ? Qt::Checked : Qt::Unchecked;
  return {};
}

bool ModeloChecklist::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole) return false;
  linhas_[static_cast<size_t>(index.row())].first = value.toInt() == Qt::Checked;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

Qt::ItemFlags ModeloChecklist::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
}

void ModeloChecklist::substituir(const std::vector<PdfEntry>& entradas) {
  beginResetModel();
  linhas_.clear();
  linhas_.reserve(entradas.size());
  for (const auto& e : entradas) linhas_.emplace_back(false, e);
  endResetModel();
}

void ModeloChecklist::marcar_todos(bool valor) {
  if (linhas_.empty()) return;
  for (auto& l : linhas_) l.first = valor;
  emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
}

ScrollCheckList::ScrollCheckList(QWidget* parent, int height)
    : QFrame(parent), modelo_(new ModeloChecklist(this)), canvas_(new QListView(this)),
      menu_(new QMenu(this)) {
  canvas_->setObjectName(QStringLiteral("checklist_canvas"));
  canvas_->setModel(modelo_);
  canvas_->setItemDelegate(new DelegadoLinha(canvas_));
  canvas_->setMinimumHeight(height);
  canvas_->setUniformItemSizes(true);  // constant-time layout for thousands of rows
  canvas_->setSelectionMode(QAbstractItemView::NoSelection);
  canvas_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  canvas_->setContextMenuPolicy(Qt::CustomContextMenu);
  canvas_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(canvas_);

  menu_->setTearOffEnabled(false);
  menu_->addAction(QStringLiteral("Abrir PDF"), this, &ScrollCheckList::abrir_pdf_selecionado);

  connect(canvas_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    const QModelIndex idx = canvas_->indexAt(pos);
    if (!idx.isValid()) return;  // outside the rows: nothing
    mostrar_menu_contexto(canvas_->viewport()->mapToGlobal(pos),
                          modelo_->linhas()[static_cast<size_t>(idx.row())].second);
  });
}

void ScrollCheckList::load_items(const std::vector<PdfEntry>& files) {
  modelo_->substituir(files);
  canvas_->scrollToTop();
}

void ScrollCheckList::select_all(bool value) { modelo_->marcar_todos(value); }

std::vector<PdfEntry> ScrollCheckList::selected_files() const {
  std::vector<PdfEntry> r;
  for (const auto& [marcado, entrada] : modelo_->linhas())
    if (marcado) r.push_back(entrada);
  return r;
}

void ScrollCheckList::mostrar_menu_contexto(const QPoint& posicao_global, const PdfEntry& file) {
  right_click_file_ = file;
  menu_->popup(posicao_global);
}

void ScrollCheckList::abrir_pdf_selecionado() {
  if (!right_click_file_) return;
  emit abrir_pdf_pedido(*right_click_file_);
}

}  // namespace corvinel
