// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The result of a step that either works or says why it did not: the Portuguese text for people,
// and beside it the cause as data (the system's errno, or Drive's HTTP status and reason), for
// code that must decide by the cause. No code reads a text back.
#include <QString>
#include <optional>
#include <stdexcept>
#include <utility>

namespace corvinel {

// The text for an errno value, in Portuguese for the usual ones ("Ficheiro ou pasta inexistente").
QString texto_erro_sistema(int numero);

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

  // A system call's failure: its errno, said in Portuguese (or in `texto`, when given).
  static Erro sistema(int numero, const QString& texto = {});
  // A Drive or OAuth request's failure: the answer's HTTP status (0: no answer came at all) and
  // Drive's reason ("notFound", "rateLimitExceeded", ...; empty when it gave none).
  static Erro drive(const QString& texto, int estado_http, const QString& razao = {});

  explicit operator bool() const { return texto_.has_value(); }
  bool has_value() const { return texto_.has_value(); }
  const QString& operator*() const { return *texto_; }
  const QString* operator->() const { return &*texto_; }
  const QString& value() const { return texto_.value(); }
  QString value_or(const QString& outro) const { return texto_.value_or(outro); }

  // The cause: errno (0 when the failure is not the system's), Drive's status and reason.
  int numero() const { return numero_; }
  int estado_http() const { return estado_http_; }
  const QString& razao() const { return razao_; }
  bool do_drive() const { return drive_; }

  // The same failure with its text put in context (`antes` + text); the cause stays. Success stays success.
  Erro com_contexto(const QString& antes) const;

  friend bool operator==(const Erro& a, const Erro& b) {
    return a.texto_ == b.texto_ && a.numero_ == b.numero_ && a.estado_http_ == b.estado_http_ &&
           a.razao_ == b.razao_ && a.drive_ == b.drive_;
  }
  friend bool operator!=(const Erro& a, const Erro& b) { return !(a == b); }
  friend bool operator==(const Erro& a, std::nullopt_t) { return !a; }
  friend bool operator!=(const Erro& a, std::nullopt_t) { return static_cast<bool>(a); }

 private:
  std::optional<QString> texto_;
  int numero_ = 0;
  int estado_http_ = 0;
  QString razao_;
  bool drive_ = false;
};

// A failure thrown across code that cannot return it (a callback, a chain of requests), its cause kept.
class ErroLancado : public std::runtime_error {
 public:
  explicit ErroLancado(Erro erro)
      : std::runtime_error(erro.value_or(QString()).toStdString()), erro_(std::move(erro)) {}
  const Erro& erro() const { return erro_; }

 private:
  Erro erro_;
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
