// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A scripted stand-in for the dialogs: records every call (kind, title, text) and answers
// from queues the test filled beforehand. An unanswered question fails the test.
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

#include "common/dialogos.h"

namespace corvinel::teste {

struct ChamadaDialogo {
  QString tipo;  // "info", "aviso", "erro", "pergunta", "pasta", "texto"
  QString titulo;
  QString texto;
  bool operator==(const ChamadaDialogo&) const = default;
};

class DialogosRoteiro : public Dialogos {
 public:
  void info(const QString& titulo, const QString& texto) override;
  void aviso(const QString& titulo, const QString& texto) override;
  void erro(const QString& titulo, const QString& texto) override;
  bool pergunta(const QString& titulo, const QString& texto) override;
  std::optional<QString> escolher_pasta(const QString& titulo, const QString& inicio) override;
  std::optional<QString> pedir_texto(const QString& titulo, const QString& texto) override;

  // Answers, used in order. std::nullopt means "cancel".
  std::deque<bool> respostas_pergunta;
  std::deque<std::optional<QString>> respostas_pasta;
  std::deque<std::optional<QString>> respostas_texto;

  // Each info box's text, without the line naming the run's journal (see `diarios`).
  std::vector<ChamadaDialogo> chamadas;
  // The journals the closing boxes named, in order.
  std::vector<QString> diarios;
  std::vector<QString> inicios_pasta;  // the starting folder given to each folder chooser

  // Calls of one kind only, in order.
  std::vector<ChamadaDialogo> do_tipo(const QString& tipo) const;
  // True when every queued answer was used.
  bool respostas_esgotadas() const;
};

}  // namespace corvinel::teste
