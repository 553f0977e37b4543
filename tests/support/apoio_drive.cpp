// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/apoio_drive.h"

#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace corvinel::teste {

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

QByteArray credenciais_cliente(const EmuladorDrive& emulador, const std::string& segredo) {
  const nlohmann::json c = {{"installed",
                             {{"client_id", kClienteId},
                              {"project_id", "corvinel"},
                              {"auth_uri", emulador.raiz() + "/o/oauth2/auth"},
                              {"token_uri", emulador.raiz() + "/token"},
                              {"client_secret", segredo},
                              {"redirect_uris", {"http://localhost"}}}}};
  return QByteArray::fromStdString(c.dump());
}

DriveService servico_para(EmuladorDrive& emulador) {
  CredenciaisOAuth c;
  c.token = qs(emulador.emitir_token_acesso());
  c.scopes = {QStringLiteral("https://www.googleapis.com/auth/drive")};
  DriveService s(c, QUrl(qs(emulador.raiz())));
  s.definir_limite_ms(20'000);
  return s;
}

// Plain sockets, as a browser would: httplib's client decodes header values, and the Location
// header must reach the listener exactly as the server sent it.
RespostaGet http_get(const QUrl& url) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return {};
  sockaddr_in end{};
  end.sin_family = AF_INET;
  end.sin_port = htons(static_cast<uint16_t>(url.port(80)));
  inet_pton(AF_INET, url.host().toLatin1().constData(), &end.sin_addr);
  timeval limite{10, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
  RespostaGet r;
  if (connect(s, reinterpret_cast<sockaddr*>(&end), sizeof end) == 0) {
    QByteArray alvo = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    if (alvo.isEmpty()) alvo = "/";
    const QByteArray pedido = "GET " + alvo + " HTTP/1.1\r\nHost: " + url.host().toLatin1() + ':' +
                              QByteArray::number(url.port(80)) + "\r\nConnection: close\r\n\r\n";
    if (send(s, pedido.constData(), static_cast<size_t>(pedido.size()), 0) == pedido.size()) {
      QByteArray resposta;
      char bloco[4096];
      ssize_t n;
      while ((n = recv(s, bloco, sizeof bloco, 0)) > 0) resposta.append(bloco, n);
      const QList<QByteArray> linhas = resposta.left(resposta.indexOf("\r\n\r\n")).split('\n');
      if (!linhas.isEmpty()) r.status = linhas[0].split(' ').value(1).toInt();
      for (const QByteArray& l : linhas)
        if (l.toLower().startsWith("location:")) r.location = l.mid(9).trimmed().toStdString();
    }
  }
  close(s);
  return r;
}

bool NavegadorEmulado::abrir_url(const QUrl& url) {
  std::lock_guard l(m_);
  abertos.push_back(url);
  if (!abre) return false;
  if (!visita) return true;
  fios_.emplace_back([this, url] {
    const RespostaGet consentimento = http_get(url);
    if (consentimento.status != 302) return;
    std::string destino = consentimento.location;
    if (alterar_redirect) destino = alterar_redirect(destino);
    const QUrl redirect = QUrl::fromEncoded(QByteArray::fromStdString(destino));
    QUrl favicon = redirect;
    favicon.setPath(QStringLiteral("/favicon.ico"));
    favicon.setQuery(QString());
    const int estado = http_get(favicon).status;
    {
      std::lock_guard l2(m_);
      estado_favicon = estado;
      redirects.push_back(destino);
    }
    http_get(redirect);
  });
  return true;
}

NavegadorEmulado::~NavegadorEmulado() {
  for (auto& f : fios_) f.join();
}

namespace {
void recolher(const EmuladorDrive& e, const std::string& pai, const std::string& prefixo,
              std::map<std::string, std::string>& r) {
  for (const auto& i : e.filhos(pai, true)) {
    const std::string caminho = prefixo + i.nome + (i.no_lixo ? " [lixo]" : "");
    const bool pasta = i.mime == kMimePasta;
    r[caminho + (pasta ? "/" : "") + " #" + i.id] =
        pasta ? std::string() : (i.conteudo ? *i.conteudo : i.mime);
    if (pasta) recolher(e, i.id, caminho + "/", r);
  }
}
}  // namespace

std::map<std::string, std::string> arvore_drive(const EmuladorDrive& e) {
  std::map<std::string, std::string> r;
  recolher(e, e.id_raiz(), "", r);
  return r;
}

QUrl raiz_inalcancavel() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost);
  const quint16 porta = s.serverPort();
  s.close();
  return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(porta));
}

}  // namespace corvinel::teste
