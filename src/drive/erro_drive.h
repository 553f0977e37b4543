// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
#include <QString>
#include <stdexcept>
#include <utility>

#include "common/erro.h"

namespace corvinel {

// A failed Drive or OAuth request (error answer, network failure, time limit) or a failed
// authorisation. The message is ready to show: the service's own message and the HTTP status.
class ErroDrive : public std::runtime_error {
 public:
  explicit ErroDrive(const QString& mensagem, int status = 0, QString razao = {}, QString local = {})
      : std::runtime_error(mensagem.toStdString()), status_(status), razao_(std::move(razao)),
        local_(std::move(local)) {}
  QString mensagem() const { return QString::fromStdString(what()); }
  // HTTP status of the answer; 0 when none came (network failure, time limit).
  int status() const { return status_; }
  // Drive's reason for an error answer (`errors[0].reason`: "notFound", "rateLimitExceeded", ...) and
  // what it concerns (`errors[0].location`: "pageToken", "fileId", ...); empty when the answer gave
  // none. A 400 or 403 means several things, told apart by these, never by the message's wording.
  const QString& razao() const { return razao_; }
  const QString& local() const { return local_; }
  // The failure as data, for whoever reports it.
  Erro erro() const { return Erro::drive(mensagem(), status_, razao_); }
  // True when Drive could not be reached, or could not answer: no answer came (network down, time
  // limit), Drive's servers failed (5xx), or it asked to be left alone for a while (429).
  bool inalcancavel() const { return status_ == 0 || status_ == 429 || status_ >= 500; }

 private:
  int status_;
  QString razao_;
  QString local_;
};

// Any failure caught as an exception, as data: a Drive one keeps its status and reason.
inline Erro erro_de(const std::exception& e) {
  if (const auto* drive = dynamic_cast<const ErroDrive*>(&e)) return drive->erro();
  if (const auto* lancado = dynamic_cast<const ErroLancado*>(&e)) return lancado->erro();
  return Erro(QString::fromUtf8(e.what()));
}

}  // namespace corvinel
