// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The dialogs seam on Qt: message boxes, the folder chooser and the text prompt, each modal over
// the open modal dialog if there is one, otherwise over the given main window.
#include "common/dialogos.h"

class QWidget;

namespace corvinel {

class DialogosQt : public Dialogos {
 public:
  explicit DialogosQt(QWidget* janela = nullptr) : janela_(janela) {}
  void definir_janela(QWidget* janela) { janela_ = janela; }

  void info(const QString& titulo, const QString& texto) override;
  void aviso(const QString& titulo, const QString& texto) override;
  void erro(const QString& titulo, const QString& texto) override;
  bool pergunta(const QString& titulo, const QString& texto) override;
  std::optional<QString> escolher_pasta(const QString& titulo, const QString& inicio = {}) override;
  std::optional<QString> pedir_texto(const QString& titulo, const QString& texto) override;

 private:
  QWidget* pai() const;
  QWidget* janela_;
};

}  // namespace corvinel
