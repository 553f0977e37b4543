// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The result of a step that either works or says why it did not.
#include <QString>
#include <optional>
#include <utility>

namespace corvinel {

// Empty: the step worked. Set: it failed, and the text says why (ready to show). A type of its
// own, not an optional text: a name or a path that a function gives back cannot be taken for a
// failure, nor a failure for a name, and a result left unread is a warning.
class [[nodiscard]] Erro {
 public:
  Erro() = default;
  Erro(std::nullopt_t) {}  // NOLINT(google-explicit-constructor): `return std::nullopt;` is success
  Erro(QString texto) : texto_(std::move(texto)) {}  // NOLINT(google-explicit-constructor)
  // An optional text is a name or a path, never a reason.
  Erro(const std::optional<QString>&) = delete;

  explicit operator bool() const { return texto_.has_value(); }
  bool has_value() const { return texto_.has_value(); }
  const QString& operator*() const { return *texto_; }
  const QString* operator->() const { return &*texto_; }
  const QString& value() const { return texto_.value(); }
  QString value_or(const QString& outro) const { return texto_.value_or(outro); }

  friend bool operator==(const Erro& a, const Erro& b) { return a.texto_ == b.texto_; }
  friend bool operator!=(const Erro& a, const Erro& b) { return !(a == b); }
  friend bool operator==(const Erro& a, std::nullopt_t) { return !a; }
  friend bool operator!=(const Erro& a, std::nullopt_t) { return static_cast<bool>(a); }

 private:
  std::optional<QString> texto_;
};

// A value, or the Erro that says why there is none: `if (!r) ... r.erro()`, else `*r`.
template <class T>
class [[nodiscard]] Resultado {
 public:
  Resultado(T valor) : valor_(std::move(valor)) {}  // NOLINT(google-explicit-constructor)
  Resultado(Erro erro) : erro_(std::move(erro)) {}  // NOLINT(google-explicit-constructor)

  explicit operator bool() const { return valor_.has_value(); }
  bool has_value() const { return valor_.has_value(); }
  const T& operator*() const& { return *valor_; }
  T& operator*() & { return *valor_; }
  T&& operator*() && { return *std::move(valor_); }
  const T* operator->() const { return &*valor_; }
  const T& value() const& { return valor_.value(); }
  T value_or(T outro) const { return valor_.value_or(std::move(outro)); }
  // Why there is no value; empty when there is one.
  const Erro& erro() const { return erro_; }

 private:
  std::optional<T> valor_;
  Erro erro_;
};

}  // namespace corvinel
