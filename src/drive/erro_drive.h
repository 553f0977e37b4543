// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
#include <QString>
#include <stdexcept>
#include <utility>

namespace corvinel {

// A failed Drive or OAuth request (error answer, network failure, time limit) or a failed
// authorisation. The message is ready to show: the service's own message and the HTTP status.
class ErroDrive : public std::runtime_error {
 public:
  explicit ErroDrive(const QString& mensagem, int status = 0, QString motivo = {}, QString local = {})
      : std::runtime_error(mensagem.toStdString()), status_(status), motivo_(std::move(motivo)),
        local_(std::move(local)) {}
  QString mensagem() const { return QString::fromStdString(what()); }
  // HTTP status of the answer; 0 when none came (network failure, time limit).
  int status() const { return status_; }
  // Drive's reason for an error answer (`errors[0].reason`: "notFound", "invalid", ...) and what it
  // concerns (`errors[0].location`: "pageToken", "fileId", ...); empty when the answer gave none.
  // A 400 or 403 means several things, told apart by these, never by the message's wording.
  const QString& motivo() const { return motivo_; }
  const QString& local() const { return local_; }

 private:
  int status_;
  QString motivo_;
  QString local_;
};

}  // namespace corvinel
