// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Every message box, question, folder chooser and text prompt goes through this interface:
// the program uses the Qt implementation, tests a scripted one that records each call.
#include <QString>
#include <optional>

namespace corvinel {

class Dialogos {
 public:
  virtual ~Dialogos() = default;
  virtual void info(const QString& titulo, const QString& texto) = 0;
  virtual void aviso(const QString& titulo, const QString& texto) = 0;
  virtual void erro(const QString& titulo, const QString& texto) = 0;
  // True for yes.
  virtual bool pergunta(const QString& titulo, const QString& texto) = 0;
  // The chosen folder, or absent when the user cancelled. `inicio` empty: the chooser's default place.
  virtual std::optional<QString> escolher_pasta(const QString& titulo, const QString& inicio = {}) = 0;
  // The text typed, or absent when the user cancelled.
  virtual std::optional<QString> pedir_texto(const QString& titulo, const QString& texto) = 0;
};

}  // namespace corvinel
