// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// One HTTP exchange, sent asynchronously and awaited by a local event loop so that the window
// keeps painting. Every exchange has a time limit; nothing is retried here.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

class QIODevice;
class QNetworkAccessManager;

namespace corvinel {

struct PedidoHttp {
  QByteArray metodo = "GET";
  QUrl url;
  QList<QPair<QByteArray, QByteArray>> cabecalhos;
  QByteArray corpo;
};

struct RespostaHttp {
  int status = 0;
  QByteArray corpo;          // empty when a 2xx body went to `destino`
  QByteArray content_range;  // the Content-Range header of a partial answer
};

// Sends `pedido` and waits for the whole answer. A 2xx body is written to `destino` chunk by chunk
// as it arrives when `destino` is given (the body is then never held in memory); any other body is
// returned. `limite_ms`: the exchange fails when that long passes without any byte moving.
// Throws ErroDrive when no complete answer came (network failure, cut transfer, time limit, a
// write error on `destino`); an HTTP error status is returned, not thrown.
RespostaHttp enviar_http(QNetworkAccessManager& rede, const PedidoHttp& pedido, int limite_ms,
                         QIODevice* destino = nullptr);

}  // namespace corvinel
