// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
#include <QString>
#include <stdexcept>

namespace corvinel {

// A failed Drive or OAuth request (error answer, network failure, time limit) or a failed
// authorisation. The message is ready to show: the service's own message and the HTTP status.
class ErroDrive : public std::runtime_error {
 public:
  explicit ErroDrive(const QString& mensagem, int status = 0)
      : std::runtime_error(mensagem.toStdString()), status_(status) {}
  QString mensagem() const { return QString::fromStdString(what()); }
  // HTTP status of the answer; 0 when none came (network failure, time limit).
  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace corvinel
