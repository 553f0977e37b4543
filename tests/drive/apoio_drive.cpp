#include "apoio_drive.h"

#include <httplib.h>

namespace corvinel::teste {

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

PastaTrabalho::PastaTrabalho() : anterior_(QDir::currentPath()) { QDir::setCurrent(dir.path()); }
PastaTrabalho::~PastaTrabalho() { QDir::setCurrent(anterior_); }
QString PastaTrabalho::caminho(const QString& nome) const { return dir.filePath(nome); }

DriveService servico_para(EmuladorDrive& emulador) {
  CredenciaisOAuth c;
  c.token = qs(emulador.emitir_token_acesso());
  c.scopes = {QStringLiteral("https://www.googleapis.com/auth/drive")};
  DriveService s(c, QUrl(qs(emulador.raiz())));
  s.definir_limite_ms(20'000);
  return s;
}

RespostaGet http_get(const QUrl& url) {
  httplib::Client cliente(url.host().toStdString(), url.port(80));
  cliente.set_url_encode(false);  // the target goes out exactly as given
  cliente.set_connection_timeout(5);
  cliente.set_read_timeout(10);
  QByteArray alvo = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
  if (alvo.isEmpty()) alvo = "/";
  auto r = cliente.Get(alvo.toStdString());
  if (!r) return {};
  return {r->status, r->get_header_value("Location")};
}

bool NavegadorEmulado::abrir_url(const QUrl& url) {
  std::lock_guard l(m_);
  abertos.push_back(url);
  if (!abre) return false;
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

}  // namespace corvinel::teste
