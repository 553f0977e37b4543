// SPDX-License-Identifier: AGPL-3.0-or-later
#include "drive/autorizacao.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "common/consola.h"
#include "common/ficheiros.h"
#include "common/json.h"
#include "common/texto.h"

namespace corvinel {

QStringList scopes_drive() { return {QString::fromLatin1(kScopeDrive)}; }

namespace {

QString texto_json(const nlohmann::json& o, const char* chave) {
  auto it = o.find(chave);
  if (it == o.end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>());
}

// Bounded in size and nesting: a hostile file must not hang, exhaust memory or overflow the stack.
nlohmann::json ler_json_ficheiro(const QString& caminho) {
  const auto bytes = ler_ficheiro(caminho, TAMANHO_MAXIMO_JSON);
  if (!bytes) throw ErroDrive(QStringLiteral("Não foi possível ler %1: %2").arg(caminho, *bytes.erro()));
  FalhaJson falha;
  auto j = analisar_json_simples(*bytes, PROFUNDIDADE_MAXIMA_JSON, &falha);
  if (!j) throw ErroDrive(QStringLiteral("O ficheiro %1 não é JSON válido: %2").arg(caminho, falha.texto));
  return std::move(*j);
}

// Google writes the expiry as naive UTC ISO text with an optional fraction and a final Z.
QDateTime ler_expiry(const QString& texto) {
  QString s = texto;
  if (s.endsWith(QLatin1Char('Z'))) s.chop(1);
  s = s.section(QLatin1Char('.'), 0, 0);
  QDateTime d = QDateTime::fromString(s, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  if (!d.isValid()) return {};
  d.setTimeSpec(Qt::UTC);
  return d;
}

QString base64url(const QByteArray& b) {
  return QString::fromLatin1(b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString aleatorio_base64url(int bytes) {
  QByteArray b(bytes, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(b.data()), bytes / 4);
  return base64url(b);
}

// One consent request: PKCE verifier and state kept in memory until the code comes back.
struct PedidoConsentimento {
  QString verifier, state, redirect_uri;
  QUrl url;
};

PedidoConsentimento preparar_consentimento(const ClienteOAuth& c, const QString& redirect_uri) {
  PedidoConsentimento p;
  p.verifier = aleatorio_base64url(48);  // 64 characters of [A-Za-z0-9-_]
  p.state = aleatorio_base64url(32);
  p.redirect_uri = redirect_uri;
  const QString desafio =
      base64url(QCryptographicHash::hash(p.verifier.toLatin1(), QCryptographicHash::Sha256));
  const Parametros parametros{{QStringLiteral("client_id"), c.client_id},
                              {QStringLiteral("redirect_uri"), redirect_uri},
                              {QStringLiteral("response_type"), QStringLiteral("code")},
                              {QStringLiteral("scope"), scopes_drive().join(QLatin1Char(' '))},
                              {QStringLiteral("state"), p.state},
                              {QStringLiteral("code_challenge"), desafio},
                              {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                              {QStringLiteral("access_type"), QStringLiteral("offline")}};
  QByteArray base = QUrl(c.auth_uri).toEncoded();
  base += base.contains('?') ? '&' : '?';
  p.url = QUrl::fromEncoded(base + codificar_parametros(parametros), QUrl::StrictMode);
  return p;
}

// What came back on the redirect: the code, decoded exactly once, after the state was checked.
QString codigo_da_resposta(const QUrlQuery& q, const PedidoConsentimento& p) {
  if (q.hasQueryItem(QStringLiteral("error")))
    throw ErroDrive(QStringLiteral("Autorização recusada: %1")
                        .arg(q.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded)));
  if (q.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != p.state)
    throw ErroDrive(QStringLiteral("A resposta de autorização não corresponde ao pedido (state)."));
  QString codigo = q.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
  if (codigo.isEmpty()) throw ErroDrive(QStringLiteral("A resposta de autorização não traz código."));
  return codigo;
}

CredenciaisOAuth trocar_codigo(const ClienteOAuth& c, const PedidoConsentimento& p, const QString& codigo,
                               QNetworkAccessManager& rede, int limite_ms) {
  const QJsonObject o = pedir_token(rede, c.token_uri,
                                    {{QStringLiteral("code"), codigo},
                                     {QStringLiteral("client_id"), c.client_id},
                                     {QStringLiteral("client_secret"), c.client_secret},
                                     {QStringLiteral("code_verifier"), p.verifier},
                                     {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                     {QStringLiteral("redirect_uri"), p.redirect_uri}},
                                    limite_ms);
  CredenciaisOAuth r;
  r.token = o.value(QLatin1String("access_token")).toString();
  r.refresh_token = o.value(QLatin1String("refresh_token")).toString();
  r.token_uri = c.token_uri;
  r.client_id = c.client_id;
  r.client_secret = c.client_secret;
  r.scopes = scopes_drive();
  const int validade = o.value(QLatin1String("expires_in")).toInt(0);
  // Whole seconds: the file keeps no fraction.
  const QDateTime agora = QDateTime::currentDateTimeUtc();
  r.expiry = agora.addSecs(validade).addMSecs(-agora.time().msec());
  return r;
}

QByteArray pagina_html(const QString& texto) {
  QByteArray corpo =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Corvinel</title></head><body><p>" +
      texto.toHtmlEscaped().toUtf8() + "</p></body></html>";
  return corpo;
}

// The loopback flow: a one-shot HTTP listener on 127.0.0.1 at a port the system picks, the
// browser sent to the consent page, the redirect awaited with a local event loop.
CredenciaisOAuth fluxo_loopback(const ClienteOAuth& c, Desktop& desktop, const OpcoesAutorizacao& o,
                                QNetworkAccessManager& rede) {
  QTcpServer servidor;
  if (!servidor.listen(QHostAddress::LocalHost, 0))
    throw ErroDrive(
        QStringLiteral("Não foi possível abrir o servidor local: %1").arg(servidor.errorString()));
  const PedidoConsentimento p =
      preparar_consentimento(c, QStringLiteral("http://127.0.0.1:%1/").arg(servidor.serverPort()));

  QEventLoop ciclo;
  std::optional<QString> codigo;
  QString falha;
  bool terminado = false;
  std::map<QTcpSocket*, QByteArray> recebido;  // what each connection has sent so far
  auto responder = [](QTcpSocket* s, const QByteArray& estado, const QByteArray& corpo) {
    s->write("HTTP/1.1 " + estado + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
             QByteArray::number(corpo.size()) + "\r\nConnection: close\r\n\r\n" + corpo);
    s->disconnectFromHost();
  };
  QObject::connect(&servidor, &QTcpServer::newConnection, &ciclo, [&] {
    while (QTcpSocket* s = servidor.nextPendingConnection()) {
      QObject::connect(s, &QTcpSocket::readyRead, &ciclo, [&, s] {
        QByteArray& dados = recebido[s];
        dados += s->readAll();
        if (!dados.contains("\r\n\r\n")) {
          if (dados.size() > qsizetype{64} * 1024) s->abort();
          return;
        }
        const QList<QByteArray> linha = dados.left(dados.indexOf("\r\n")).split(' ');
        const QUrl alvo = linha.size() >= 2 ? QUrl::fromEncoded(linha[1]) : QUrl();
        const QUrlQuery q(alvo);
        // Browsers also ask for /favicon.ico and the like: only the redirect counts.
        if (terminado ||
            (!q.hasQueryItem(QStringLiteral("code")) && !q.hasQueryItem(QStringLiteral("error")))) {
          responder(s, "404 Not Found", pagina_html(QStringLiteral("Não encontrado.")));
          return;
        }
        terminado = true;
        try {
          codigo = codigo_da_resposta(q, p);
          responder(s, "200 OK",
                    pagina_html(QStringLiteral(
                        "Autorização concluída. Pode fechar esta janela e voltar ao Corvinel.")));
        } catch (const ErroDrive& e) {
          falha = e.mensagem();
          responder(s, "200 OK",
                    pagina_html(QStringLiteral("A autorização não foi concedida: ") + e.mensagem()));
        }
        // Leave once the page has gone out.
        QObject::connect(s, &QTcpSocket::disconnected, &ciclo, &QEventLoop::quit);
        if (s->state() == QAbstractSocket::UnconnectedState) ciclo.quit();
      });
      QObject::connect(s, &QTcpSocket::disconnected, &ciclo, [&, s] {
        recebido.erase(s);
        s->deleteLater();
      });
    }
  });
  QTimer limite;
  limite.setSingleShot(true);
  QObject::connect(&limite, &QTimer::timeout, &ciclo, [&] {
    if (!terminado) falha = QStringLiteral("Tempo de espera pela autorização no navegador esgotado.");
    terminado = true;
    ciclo.quit();
  });
  if (!desktop.abrir_url(p.url)) throw ErroDrive(QStringLiteral("Não foi possível abrir o navegador."));
  if (o.espera_navegador_ms > 0) limite.start(o.espera_navegador_ms);
  ciclo.exec();
  servidor.close();
  if (!codigo)
    throw ErroDrive(falha.isEmpty() ? QStringLiteral("A autorização no navegador falhou.") : falha);
  return trocar_codigo(c, p, *codigo, rede, o.limite_pedido_ms);
}

QString redirect_consola(const ClienteOAuth& c) {
  for (const QString& r : c.redirect_uris)
    if (r.startsWith(QLatin1String("http://localhost")) || r.startsWith(QLatin1String("http://127.0.0.1")))
      return r;
  return QStringLiteral("http://localhost");
}

// The console flow: the address is printed; the user pastes the code, or the whole address the
// browser was sent to (where nothing listens). Without a terminal the same is asked in a prompt.
CredenciaisOAuth fluxo_consola(const ClienteOAuth& c, Dialogos& dialogos, const OpcoesAutorizacao& o,
                               QNetworkAccessManager& rede) {
  const PedidoConsentimento p = preparar_consentimento(c, redirect_consola(c));
  const QString endereco = QString::fromUtf8(p.url.toEncoded());
  escrever_consola(
      QStringLiteral("Abra este endereço no navegador e autorize o acesso ao Google Drive:\n") + endereco +
      QStringLiteral(
          "\nDepois cole aqui o código, ou o endereço completo para onde o navegador foi enviado."));
  const bool terminal = o.terminal == OpcoesAutorizacao::Terminal::Auto
                            ? isatty(STDIN_FILENO) != 0
                            : o.terminal == OpcoesAutorizacao::Terminal::Sim;
  QString entrada;
  if (terminal) {
    const auto linha = perguntar_consola(QStringLiteral("Código: "));
    if (!linha) throw ErroDrive(QStringLiteral("Autorização cancelada."));
    entrada = *linha;
  } else {
    const auto t = dialogos.pedir_texto(
        QStringLiteral("Autorização do Google Drive"),
        QStringLiteral("Abra este endereço no navegador e autorize o acesso ao Google Drive:\n\n") +
            endereco +
            QStringLiteral(
                "\n\nDepois cole aqui o código, ou o endereço completo para onde o navegador foi enviado:"));
    if (!t) throw ErroDrive(QStringLiteral("Autorização cancelada."));
    entrada = *t;
  }
  entrada = aparar(entrada);
  QString codigo;
  if (entrada.contains(QLatin1Char('?')) || entrada.contains(QLatin1String("code=")) ||
      entrada.contains(QLatin1String("error="))) {
    const QString consulta =
        entrada.contains(QLatin1Char('?')) ? entrada.section(QLatin1Char('?'), 1) : entrada;
    codigo = codigo_da_resposta(QUrlQuery(consulta.section(QLatin1Char('#'), 0, 0)), p);
  } else {
    codigo = QUrl::fromPercentEncoding(entrada.toUtf8());  // a code copied from an address may be encoded
  }
  if (codigo.isEmpty()) throw ErroDrive(QStringLiteral("Não foi indicado nenhum código de autorização."));
  return trocar_codigo(c, p, codigo, rede, o.limite_pedido_ms);
}

}  // namespace

ClienteOAuth ler_credenciais(const QString& caminho) {
  nlohmann::json j = ler_json_ficheiro(caminho);  // its own message when the file is not JSON
  const nlohmann::json* sec = nullptr;
  if (j.is_object() && j.contains("installed") && j["installed"].is_object())
    sec = &j["installed"];
  else if (j.is_object() && j.contains("web") && j["web"].is_object())
    sec = &j["web"];
  if (!sec)
    throw ErroDrive(
        QStringLiteral("O ficheiro %1 não é um cliente OAuth de aplicação instalada.").arg(caminho));
  ClienteOAuth c{texto_json(*sec, "client_id"),
                 texto_json(*sec, "client_secret"),
                 texto_json(*sec, "auth_uri"),
                 texto_json(*sec, "token_uri"),
                 {}};
  if (c.client_id.isEmpty() || c.client_secret.isEmpty() || c.auth_uri.isEmpty() || c.token_uri.isEmpty())
    throw ErroDrive(
        QStringLiteral("O ficheiro %1 não tem client_id, client_secret, auth_uri e token_uri.").arg(caminho));
  if (auto it = sec->find("redirect_uris"); it != sec->end() && it->is_array())
    for (const auto& r : *it)
      if (r.is_string()) c.redirect_uris << QString::fromStdString(r.get<std::string>());
  return c;
}

std::optional<CredenciaisOAuth> ler_token_guardado(const QString& caminho) {
  if (!QFileInfo::exists(caminho)) return std::nullopt;
  try {
    const nlohmann::json j = ler_json_ficheiro(caminho);
    if (!j.is_object()) return std::nullopt;
    CredenciaisOAuth c;
    c.token = texto_json(j, "token");
    c.refresh_token = texto_json(j, "refresh_token");
    c.token_uri = texto_json(j, "token_uri");
    c.client_id = texto_json(j, "client_id");
    c.client_secret = texto_json(j, "client_secret");
    // Google's reader needs these three to renew the authorisation.
    if (c.refresh_token.isEmpty() || c.client_id.isEmpty() || c.client_secret.isEmpty()) return std::nullopt;
    c.expiry = ler_expiry(texto_json(j, "expiry"));
    c.scopes = scopes_drive();  // read for the Drive scope
    return c;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool token_valido(const CredenciaisOAuth& c) {
  return !c.token.isEmpty() && c.expiry.isValid() && QDateTime::currentDateTimeUtc() < c.expiry;
}

QByteArray token_em_json(const CredenciaisOAuth& c) {
  nlohmann::ordered_json j;
  j["token"] = c.token.toStdString();
  j["refresh_token"] = c.refresh_token.toStdString();
  j["token_uri"] = c.token_uri.toStdString();
  j["client_id"] = c.client_id.toStdString();
  j["client_secret"] = c.client_secret.toStdString();
  j["scopes"] = nlohmann::ordered_json::array();
  for (const QString& s : c.scopes) j["scopes"].push_back(s.toStdString());
  j["universe_domain"] = "googleapis.com";
  j["account"] = "";
  j["expiry"] = c.expiry.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString() + "Z";
  return QByteArray::fromStdString(j.dump());
}

DriveService get_drive_service(Dialogos& dialogos, Desktop& desktop, const OpcoesAutorizacao& o) {
  const QDir pasta(o.pasta.isEmpty() ? QStringLiteral(".") : o.pasta);
  const QString credenciais = pasta.filePath(QString::fromLatin1(CREDENTIALS_FILE_V5));
  const QString token = pasta.filePath(QString::fromLatin1(TOKEN_FILE_V5));
  if (!QFileInfo::exists(credenciais)) throw ErroSemCredenciais();
  const QUrl raiz = o.raiz_api.isEmpty() ? raiz_api_drive() : o.raiz_api;
  auto construir = [&](CredenciaisOAuth c) {
    DriveService s(std::move(c), raiz);
    s.definir_limite_ms(o.limite_pedido_ms);
    return s;
  };
  if (auto guardado = ler_token_guardado(token); guardado && token_valido(*guardado))
    return construir(std::move(*guardado));

  const ClienteOAuth cliente = ler_credenciais(credenciais);
  QNetworkAccessManager rede;
  CredenciaisOAuth nova;
  try {
    nova = fluxo_loopback(cliente, desktop, o, rede);
  } catch (const std::exception& e) {
    escrever_consola(QString::fromUtf8(e.what()), CanalConsola::erros);
    avisar_consola(QStringLiteral("A abrir modo consola para autorização…"));
    nova = fluxo_consola(cliente, dialogos, o, rede);
  }
  // Holds the client secret and the refresh token: readable by its owner only.
  if (auto erro = escrever_atomico(token, token_em_json(nova), MODO_SO_DONO))
    throw ErroDrive(QStringLiteral("Não foi possível gravar %1: %2").arg(token, *erro));
  return construir(std::move(nova));
}

}  // namespace corvinel
