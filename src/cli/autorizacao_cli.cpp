// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/autorizacao_cli.h"

#include <QDateTime>
#include <QFileInfo>
#include <QNetworkAccessManager>

#include "cli/face.h"
#include "common/ficheiros.h"
#include "drive/autorizacao.h"
#include "drive/erro_drive.h"

namespace corvinel::cli {

namespace {

class DialogosConsola final : public Dialogos {
 public:
  void info(const QString&, const QString&) override {}
  void aviso(const QString&, const QString&) override {}
  void erro(const QString&, const QString&) override {}
  bool pergunta(const QString&, const QString&) override { return false; }
  std::optional<QString> escolher_pasta(const QString&, const QString&) override { return std::nullopt; }
  std::optional<QString> pedir_texto(const QString&, const QString&) override { return std::nullopt; }
};

// A new access token for the stored authorisation; absent when the token endpoint refuses (the
// refresh token was revoked or has expired) or cannot be reached.
std::optional<CredenciaisOAuth> renovar(CredenciaisOAuth c, QString& motivo, bool& inalcancavel) {
  if (c.refresh_token.isEmpty() || c.token_uri.isEmpty()) return std::nullopt;
  QNetworkAccessManager rede;
  try {
    const QJsonObject o = pedir_token(rede, c.token_uri,
                                      {{QStringLiteral("client_id"), c.client_id},
                                       {QStringLiteral("client_secret"), c.client_secret},
                                       {QStringLiteral("refresh_token"), c.refresh_token},
                                       {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}},
                                      kLimitePedidoMs);
    const QString token = o.value(QLatin1String("access_token")).toString();
    if (token.isEmpty()) {
      motivo = QStringLiteral("a resposta não traz access_token");
      return std::nullopt;
    }
    c.token = token;
    // Google may hand out a new refresh token; the old one then stops working.
    if (const QString novo = o.value(QLatin1String("refresh_token")).toString(); !novo.isEmpty())
      c.refresh_token = novo;
    const QDateTime agora = QDateTime::currentDateTimeUtc();
    c.expiry = agora.addSecs(o.value(QLatin1String("expires_in")).toInt(3600)).addMSecs(-agora.time().msec());
    return c;
  } catch (const std::exception& e) {
    motivo = QString::fromUtf8(e.what());
    const auto* drive = dynamic_cast<const ErroDrive*>(&e);
    inalcancavel = drive && drive->inalcancavel();
    return std::nullopt;
  }
}

}  // namespace

DriveService obter_servico_cli(bool nao_interativo) {
  const QString credenciais = QString::fromLatin1(CREDENTIALS_FILE_V5);
  const QString token = QString::fromLatin1(TOKEN_FILE_V5);
  if (!QFileInfo::exists(credenciais))
    throw ErroAutorizacao(QStringLiteral("Falta o ficheiro credentials_V5.json."));

  QString motivo;
  bool inalcancavel = false;
  if (auto guardado = ler_token_guardado(token)) {
    if (token_valido(*guardado)) return DriveService(std::move(*guardado), raiz_api_drive());
    if (auto renovado = renovar(*guardado, motivo, inalcancavel)) {
      // Holds the client secret and the refresh token: readable by its owner only.
      if (auto erro = escrever_atomico(token, token_em_json(*renovado), MODO_SO_DONO))
        throw ErroAutorizacao(QStringLiteral("Não foi possível gravar %1: %2").arg(token, *erro));
      return DriveService(std::move(*renovado), raiz_api_drive());
    }
  }
  if (nao_interativo) {
    QString texto = QStringLiteral(
        "É preciso autorizar o acesso ao Google Drive e, com --nao-interativo, ninguém pode dar o "
        "consentimento. Corra uma vez corvinel-arquivar sem --nao-interativo (ou o Corvinel) nesta pasta "
        "para "
        "autorizar.");
    if (!motivo.isEmpty()) texto += QStringLiteral("\nA renovação da autorização guardada falhou: ") + motivo;
    throw ErroAutorizacao(texto, inalcancavel);
  }
  // Consent at the console: with no browser to open, the shared authorisation prints the address
  // and reads the code typed back.
  DialogosConsola dialogos;
  DesktopAusente desktop;
  OpcoesAutorizacao opcoes;
  opcoes.terminal = OpcoesAutorizacao::Terminal::Sim;
  try {
    return get_drive_service(dialogos, desktop, opcoes);
  } catch (const std::exception& e) {
    throw ErroAutorizacao(QStringLiteral("Falha na autorização do Google Drive:\n") +
                          QString::fromUtf8(e.what()));
  }
}

}  // namespace corvinel::cli
