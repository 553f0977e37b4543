// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The authorised handle to the Drive API v3: it carries the access token as a bearer token on
// every request and, when the token runs out during an action, renews it once with the refresh
// token (in memory only: the stored authorisation file is not rewritten).
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>

#include "drive/enderecos.h"
#include "drive/erro_drive.h"

class QFileDevice;
class QNetworkAccessManager;

namespace corvinel {

struct PedidoHttp;
struct RespostaHttp;

// Query or form parameters, in order; encoded by the request layer.
using Parametros = QList<QPair<QString, QString>>;

struct CredenciaisOAuth {
  QString token;  // the access token
  QString refresh_token;
  QString token_uri;
  QString client_id;
  QString client_secret;
  QStringList scopes;
  QDateTime expiry;  // UTC; invalid when unknown
};

// Default time limit of one request: this long without any byte moving fails it.
inline constexpr int kLimitePedidoMs = 60'000;

// Qt 6 buffers a whole answer if the receiver falls behind (it has no read-side flow control
// over HTTP), so a large download is asked for in ranges of this size: that bounds the memory.
inline constexpr qint64 kBlocoDescarga = 4 << 20;

class DriveService {
 public:
  explicit DriveService(CredenciaisOAuth credenciais, QUrl raiz_api = raiz_api_drive());
  ~DriveService();
  DriveService(DriveService&&) noexcept;
  DriveService& operator=(DriveService&&) noexcept;

  const CredenciaisOAuth& credenciais() const;
  const QUrl& raiz_api() const;
  int limite_ms() const;
  void definir_limite_ms(int limite_ms);
  int renovacoes() const;  // how often the access token was renewed

  // One Drive request (`caminho` already percent-encoded, e.g. "/drive/v3/files/ID"); the answer's
  // JSON object (empty for an empty answer). Throws ErroDrive with the service's message.
  QJsonObject pedir(const QByteArray& metodo, const QString& caminho, const Parametros& query,
                    const QByteArray& corpo = {}, const QByteArray& tipo_conteudo = {});
  // Downloads content into `destino`, chunk by chunk: ranges of kBlocoDescarga bytes, each
  // written to the file as it arrives, until the whole content is there. Asks for the content
  // uncompressed.
  void descarregar(const QString& caminho, const Parametros& query, QFileDevice& destino);

  QNetworkAccessManager& rede();

 private:
  // `destino` receives a 2xx body from `posicao` on (the file is cut back there first).
  RespostaHttp enviar(const PedidoHttp& pedido, QFileDevice* destino, qint64 posicao = 0);
  void renovar();
  struct Dados;
  std::unique_ptr<Dados> d_;
};

// Percent-encodes every byte but the unreserved ones (so '+', '&', '#' and '/' survive).
QByteArray codificar_parametros(const Parametros& parametros);
// The path of one file: "/drive/v3/files/" followed by the percent-encoded id.
QString caminho_ficheiro(const QString& ficheiro_id);
// The service's error text of an error answer, with its status; Drive's reason for it ("notFound"),
// or OAuth's error code; the exception that says both.
QString mensagem_erro(int status, const QByteArray& corpo);
QString razao_erro(const QByteArray& corpo);
// The ErroDrive of a Drive error answer: its text, status, reason and location.
ErroDrive erro_da_resposta(int status, const QByteArray& corpo);
// A token-endpoint request (form-encoded POST); the JSON answer, or ErroDrive with the
// endpoint's `error` and `error_description`.
QJsonObject pedir_token(QNetworkAccessManager& rede, const QString& token_uri, const Parametros& form,
                        int limite_ms);

}  // namespace corvinel
