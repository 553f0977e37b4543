// SPDX-License-Identifier: AGPL-3.0-or-later
#include "drive/http.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <memory>

#include "drive/erro_drive.h"

namespace corvinel {

RespostaHttp enviar_http(QNetworkAccessManager& rede, const PedidoHttp& pedido, int limite_ms,
                         QIODevice* destino) {
  QNetworkRequest req(pedido.url);
  for (const auto& [nome, valor] : pedido.cabecalhos) req.setRawHeader(nome, valor);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> resposta(
      rede.sendCustomRequest(req, pedido.metodo, pedido.corpo), [](QNetworkReply* r) {
        r->disconnect();
        r->abort();
        r->deleteLater();
      });

  RespostaHttp r;
  bool expirou = false;
  QString erro_escrita;
  QEventLoop ciclo;
  QTimer relogio;
  relogio.setSingleShot(true);
  QObject::connect(&relogio, &QTimer::timeout, &ciclo, [&] {
    expirou = true;
    resposta->abort();
  });
  auto atividade = [&] { relogio.start(limite_ms); };
  QObject::connect(resposta.get(), &QNetworkReply::uploadProgress, &ciclo, atividade);
  QObject::connect(resposta.get(), &QNetworkReply::readyRead, &ciclo, [&] {
    atividade();
    const int status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray bloco = resposta->readAll();
    if (destino && status >= 200 && status < 300) {
      if (destino->write(bloco) != bloco.size()) {
        erro_escrita = destino->errorString();
        resposta->abort();
      }
    } else {
      r.corpo += bloco;
    }
  });
  QObject::connect(resposta.get(), &QNetworkReply::finished, &ciclo, &QEventLoop::quit);
  atividade();
  if (!resposta->isFinished()) ciclo.exec();
  relogio.stop();

  r.status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  r.content_range = resposta->rawHeader("Content-Range");
  if (!erro_escrita.isEmpty())
    throw ErroDrive(QStringLiteral("Falha ao escrever o ficheiro descarregado: %1").arg(erro_escrita));
  if (expirou)
    throw ErroDrive(
        QStringLiteral("Sem resposta de %1 em %2 s.").arg(pedido.url.host()).arg(limite_ms / 1000.0));
  const QByteArray resto = resposta->readAll();
  if (destino && r.status >= 200 && r.status < 300) {
    if (destino->write(resto) != resto.size())
      throw ErroDrive(
          QStringLiteral("Falha ao escrever o ficheiro descarregado: %1").arg(destino->errorString()));
  } else {
    r.corpo += resto;
  }
  // No status: nothing came back. A 2xx with a network error: the transfer was cut.
  if (r.status == 0 || (resposta->error() != QNetworkReply::NoError && r.status < 300))
    throw ErroDrive(QStringLiteral("Falha de rede: %1").arg(resposta->errorString()), r.status);
  return r;
}

}  // namespace corvinel
