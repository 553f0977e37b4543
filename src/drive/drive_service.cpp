// SPDX-License-Identifier: AGPL-3.0-or-later
#include "drive/drive_service.h"

#include <QFileDevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>

#include "drive/http.h"

namespace corvinel {

struct DriveService::Dados {
  CredenciaisOAuth cred;
  QUrl raiz;
  int limite_ms = kLimitePedidoMs;
  int renovacoes = 0;
  QNetworkAccessManager rede;
};

DriveService::DriveService(CredenciaisOAuth credenciais, QUrl raiz_api) : d_(std::make_unique<Dados>()) {
  d_->cred = std::move(credenciais);
  d_->raiz = std::move(raiz_api);
}
DriveService::~DriveService() = default;
DriveService::DriveService(DriveService&&) noexcept = default;
DriveService& DriveService::operator=(DriveService&&) noexcept = default;

const CredenciaisOAuth& DriveService::credenciais() const { return d_->cred; }
const QUrl& DriveService::raiz_api() const { return d_->raiz; }
int DriveService::limite_ms() const { return d_->limite_ms; }
void DriveService::definir_limite_ms(int limite_ms) { d_->limite_ms = limite_ms; }
int DriveService::renovacoes() const { return d_->renovacoes; }
QNetworkAccessManager& DriveService::rede() { return d_->rede; }

QByteArray codificar_parametros(const Parametros& parametros) {
  QByteArray r;
  for (const auto& [k, v] : parametros) {
    if (!r.isEmpty()) r += '&';
    r += QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v);
  }
  return r;
}

QString caminho_ficheiro(const QString& ficheiro_id) {
  return QStringLiteral("/drive/v3/files/") + QString::fromLatin1(QUrl::toPercentEncoding(ficheiro_id));
}

QString mensagem_erro(int status, const QByteArray& corpo) {
  const QJsonObject o = QJsonDocument::fromJson(corpo).object();
  QString texto;
  if (o.value(QLatin1String("error")).isObject()) {  // Drive's envelope
    texto = o.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
  } else if (o.value(QLatin1String("error")).isString()) {  // OAuth's
    texto = o.value(QLatin1String("error")).toString();
    const QString descricao = o.value(QLatin1String("error_description")).toString();
    if (!descricao.isEmpty()) texto += QStringLiteral(": ") + descricao;
  }
  if (texto.isEmpty()) return QStringLiteral("Erro HTTP %1").arg(status);
  return QStringLiteral("%1 (HTTP %2)").arg(texto).arg(status);
}

QString razao_erro(const QByteArray& corpo) {
  const QJsonValue erro = QJsonDocument::fromJson(corpo).object().value(QLatin1String("error"));
  if (erro.isString()) return erro.toString();  // OAuth's: "invalid_grant", ...
  const QJsonArray erros = erro.toObject().value(QLatin1String("errors")).toArray();
  return erros.isEmpty() ? QString() : erros.first().toObject().value(QLatin1String("reason")).toString();
}

ErroDrive erro_da_resposta(int status, const QByteArray& corpo) {
  const QJsonObject erro = QJsonDocument::fromJson(corpo).object().value(QLatin1String("error")).toObject();
  const QJsonObject primeiro = erro.value(QLatin1String("errors")).toArray().at(0).toObject();
  return ErroDrive(mensagem_erro(status, corpo), status, razao_erro(corpo),
                   primeiro.value(QLatin1String("location")).toString());
}

namespace {

QJsonObject ler_json(const RespostaHttp& r) {
  if (r.corpo.trimmed().isEmpty()) return {};
  QJsonParseError erro;
  const QJsonDocument doc = QJsonDocument::fromJson(r.corpo, &erro);
  if (erro.error != QJsonParseError::NoError || !doc.isObject())
    throw ErroDrive(
        QStringLiteral("Resposta inválida do serviço (HTTP %1): %2").arg(r.status).arg(erro.errorString()),
        r.status);
  return doc.object();
}

bool sucesso(int status) { return status >= 200 && status < 300; }

}  // namespace

QJsonObject pedir_token(QNetworkAccessManager& rede, const QString& token_uri, const Parametros& form,
                        int limite_ms) {
  PedidoHttp p;
  p.metodo = "POST";
  p.url = QUrl(token_uri);
  p.cabecalhos = {{"Content-Type", "application/x-www-form-urlencoded"}};
  p.corpo = codificar_parametros(form);
  const RespostaHttp r = enviar_http(rede, p, limite_ms);
  if (!sucesso(r.status)) throw erro_da_resposta(r.status, r.corpo);
  QJsonObject o = ler_json(r);
  if (o.value(QLatin1String("access_token")).toString().isEmpty())
    throw ErroDrive(QStringLiteral("Resposta sem access_token do servidor de autorização."), r.status);
  return o;
}

void DriveService::renovar() {
  const CredenciaisOAuth& c = d_->cred;
  try {
    const QJsonObject o = pedir_token(d_->rede, c.token_uri,
                                      {{QStringLiteral("client_id"), c.client_id},
                                       {QStringLiteral("client_secret"), c.client_secret},
                                       {QStringLiteral("refresh_token"), c.refresh_token},
                                       {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}},
                                      d_->limite_ms);
    d_->cred.token = o.value(QLatin1String("access_token")).toString();
    const int validade = o.value(QLatin1String("expires_in")).toInt(0);
    d_->cred.expiry = validade > 0 ? QDateTime::currentDateTimeUtc().addSecs(validade) : QDateTime();
    ++d_->renovacoes;
  } catch (const ErroDrive& e) {
    throw ErroDrive(QStringLiteral("Falha ao renovar a autorização do Google Drive: %1").arg(e.mensagem()),
                    e.status(), e.razao());
  }
}

RespostaHttp DriveService::enviar(const PedidoHttp& pedido, QFileDevice* destino, qint64 posicao) {
  const CredenciaisOAuth& c = d_->cred;
  const bool pode_renovar = !c.refresh_token.isEmpty() && !c.token_uri.isEmpty() && !c.client_id.isEmpty();
  bool renovado = false;
  // A token known to have run out is renewed before the request rather than after a refusal.
  if (pode_renovar && c.expiry.isValid() && QDateTime::currentDateTimeUtc() >= c.expiry) {
    renovar();
    renovado = true;
  }
  for (;;) {
    PedidoHttp p = pedido;
    p.cabecalhos.append({"Authorization", "Bearer " + d_->cred.token.toUtf8()});
    if (destino && (!destino->resize(posicao) || !destino->seek(posicao)))
      throw ErroDrive(
          QStringLiteral("Falha ao escrever o ficheiro descarregado: %1").arg(destino->errorString()));
    RespostaHttp r = enviar_http(d_->rede, p, d_->limite_ms, destino);
    // The only second attempt: the same request once more with a renewed token.
    if (r.status == 401 && pode_renovar && !renovado) {
      renovar();
      renovado = true;
      continue;
    }
    return r;
  }
}

namespace {
PedidoHttp pedido_drive(const QUrl& raiz, const QByteArray& metodo, const QString& caminho,
                        const Parametros& query) {
  QByteArray base = raiz.toEncoded(QUrl::StripTrailingSlash);
  QByteArray url = base + caminho.toUtf8();
  if (!query.isEmpty()) url += '?' + codificar_parametros(query);
  PedidoHttp p;
  p.metodo = metodo;
  p.url = QUrl::fromEncoded(url, QUrl::StrictMode);
  return p;
}
}  // namespace

QJsonObject DriveService::pedir(const QByteArray& metodo, const QString& caminho, const Parametros& query,
                                const QByteArray& corpo, const QByteArray& tipo_conteudo) {
  PedidoHttp p = pedido_drive(d_->raiz, metodo, caminho, query);
  p.corpo = corpo;
  if (!tipo_conteudo.isEmpty()) p.cabecalhos.append({"Content-Type", tipo_conteudo});
  const RespostaHttp r = enviar(p, nullptr);
  if (!sucesso(r.status)) throw erro_da_resposta(r.status, r.corpo);
  return ler_json(r);
}

void DriveService::descarregar(const QString& caminho, const Parametros& query, QFileDevice& destino) {
  qint64 posicao = 0;
  for (;;) {
    PedidoHttp p = pedido_drive(d_->raiz, "GET", caminho, query);
    // The content as stored, never compressed: with a content coding a server may count the
    // range in bytes of the compressed stream, whose pieces cannot be decoded one by one.
    p.cabecalhos.append({QByteArray("Accept-Encoding"), QByteArray("identity")});
    p.cabecalhos.append({"Range", "bytes=" + QByteArray::number(posicao) + '-' +
                                      QByteArray::number(posicao + kBlocoDescarga - 1)});
    const RespostaHttp r = enviar(p, &destino, posicao);
    if (r.status == 416 && posicao == 0) break;  // an empty file has no first byte
    if (!sucesso(r.status)) throw erro_da_resposta(r.status, r.corpo);
    if (r.status != 206) break;  // the whole content came in one answer
    // "bytes A-B/TOTAL" (TOTAL may be "*")
    const QByteArray cr = r.content_range.trimmed();
    const qsizetype traco = cr.indexOf('-'), barra = cr.indexOf('/');
    bool ok_a = false, ok_b = false;
    const qint64 a = cr.mid(6, traco - 6).toLongLong(&ok_a);
    const qint64 b = cr.mid(traco + 1, barra - traco - 1).toLongLong(&ok_b);
    if (!cr.startsWith("bytes ") || traco < 0 || barra < 0 || !ok_a || !ok_b || a != posicao || b < a ||
        destino.pos() != b + 1)
      throw ErroDrive(QStringLiteral("Resposta parcial inválida do serviço (Content-Range: %1).")
                          .arg(QString::fromLatin1(cr)));
    posicao = b + 1;
    const QByteArray total = cr.mid(barra + 1);
    if (total == "*" ? b - a + 1 < kBlocoDescarga : posicao >= total.toLongLong()) break;
  }
  if (!destino.flush())
    throw ErroDrive(
        QStringLiteral("Falha ao escrever o ficheiro descarregado: %1").arg(destino.errorString()));
}

}  // namespace corvinel
