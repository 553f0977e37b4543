// SPDX-License-Identifier: AGPL-3.0-or-later
// Obtaining a DriveService: the stored authorisation, the loopback flow with a browser that really
// visits the emulator's consent page, the console fall-back, and the missing client file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

#include "drive/autorizacao.h"
#include "drive/operacoes.h"
#include "support/apoio_drive.h"
#include "support/dialogos_roteiro.h"
#include "support/ficheiros_teste.h"

namespace corvinel::teste {
namespace {

const QString kLinhaConsola = QStringLiteral("⚠️ A abrir modo consola para autorização…");

std::string expiry_de(const QDateTime& d) {
  return d.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000")).toStdString() + "Z";
}

// The consent address shown in a console prompt or printed on standard output.
QUrl endereco_no_texto(const QString& texto) {
  for (const QString& linha : texto.split(QLatin1Char('\n')))
    if (linha.startsWith(QLatin1String("http"))) return QUrl::fromEncoded(linha.trimmed().toUtf8());
  return {};
}

// The person at the prompt: opens the address in a browser (the emulator's consent page, which
// now grants) and pastes what `resposta` makes of the address the browser was sent to.
class PessoaNaConsola : public DialogosRoteiro {
 public:
  PessoaNaConsola(EmuladorDrive& e) : emulador(e) {}
  EmuladorDrive& emulador;
  std::function<std::optional<QString>(const std::string& redirect)> resposta = [](const std::string& r) {
    return std::optional<QString>(qs(r));
  };
  std::optional<QString> pedir_texto(const QString& titulo, const QString& texto) override {
    chamadas.push_back({"texto", titulo, texto});
    emulador.definir_consentimento(true);
    const RespostaGet r = http_get(endereco_no_texto(texto));
    return resposta(r.location);
  }
};

class Autorizacao : public ::testing::Test {
 protected:
  EmuladorDrive emulador;
  PastaTrabalho pasta;
  PessoaNaConsola dialogos{emulador};
  NavegadorEmulado navegador;
  OpcoesAutorizacao opcoes;
  QString token_path = pasta.caminho("token_V5.json");

  void SetUp() override {
    emulador.registar_cliente(kClienteId, kClienteSegredo);
    escrever_credenciais(kClienteSegredo);
    opcoes.pasta = pasta.caminho();
    opcoes.raiz_api = QUrl(qs(emulador.raiz()));
    opcoes.espera_navegador_ms = 20'000;  // a hung flow fails the test instead of blocking it
    opcoes.limite_pedido_ms = 20'000;
    opcoes.terminal = OpcoesAutorizacao::Terminal::Nao;
  }

  void escrever_credenciais(const std::string& segredo) {
    escrever(pasta.caminho("credentials_V5.json"), credenciais_cliente(emulador, segredo));
  }

  nlohmann::json token_guardado(const std::string& token, const QDateTime& expiry) {
    return {{"token", token},
            {"refresh_token", emulador.emitir_token_renovacao(kClienteId)},
            {"token_uri", emulador.raiz() + "/token"},
            {"client_id", kClienteId},
            {"client_secret", kClienteSegredo},
            {"scopes", {"https://www.googleapis.com/auth/drive"}},
            {"expiry", expiry_de(expiry)}};
  }

  // The file holds a fresh authorisation from the emulator, readable by its owner only.
  void esperar_token_novo() {
    const QByteArray bytes = ler(token_path);
    const auto j = nlohmann::json::parse(bytes.toStdString());
    for (const char* chave :
         {"token", "refresh_token", "token_uri", "client_id", "client_secret", "scopes", "expiry"})
      EXPECT_TRUE(j.contains(chave)) << chave;
    EXPECT_EQ(j["scopes"], nlohmann::json::array({"https://www.googleapis.com/auth/drive"}));
    EXPECT_EQ(j["token_uri"], emulador.raiz() + "/token");
    const auto lido = ler_token_guardado(token_path);
    ASSERT_TRUE(lido);
    EXPECT_TRUE(token_valido(*lido));
    struct stat estado {};
    ASSERT_EQ(stat(QFile::encodeName(token_path).constData(), &estado), 0);
    EXPECT_EQ(estado.st_mode & 0777, 0600u);
    DriveService s(*lido, QUrl(qs(emulador.raiz())));
    EXPECT_TRUE(validar_id_drive(s, "root"));
    EXPECT_EQ(s.renovacoes(), 0);
  }

  std::vector<PedidoRegistado> pedidos_a(const std::string& caminho) {
    std::vector<PedidoRegistado> r;
    for (const auto& p : emulador.pedidos())
      if (p.caminho == caminho) r.push_back(p);
    return r;
  }
};

TEST_F(Autorizacao, TokenValidoUsadoSemNavegadorNemEscrita) {
  const std::string token = emulador.emitir_token_acesso();
  escrever(token_path, QByteArray::fromStdString(
                           token_guardado(token, QDateTime::currentDateTimeUtc().addSecs(600)).dump()));
  const QByteArray antes = ler(token_path);
  const QDateTime modificado = QFileInfo(token_path).lastModified();

  DriveService s = get_drive_service(dialogos, navegador, opcoes);
  EXPECT_EQ(ss(s.credenciais().token), token);
  EXPECT_TRUE(navegador.abertos.empty());
  EXPECT_TRUE(validar_id_drive(s, "root"));
  EXPECT_EQ(ler(token_path), antes);
  EXPECT_EQ(QFileInfo(token_path).lastModified(), modificado);
  EXPECT_TRUE(pedidos_a("/token").empty());
}

TEST_F(Autorizacao, SemAutorizacaoUtilizavelCorreOFluxoDoNavegador) {
  const QDateTime futuro = QDateTime::currentDateTimeUtc().addSecs(600);
  const std::vector<std::pair<std::string, std::function<QByteArray()>>> casos = {
      {"expirado",
       [&] {
         return QByteArray::fromStdString(
             token_guardado("ya29.velho", QDateTime::currentDateTimeUtc().addSecs(-5)).dump());
       }},
      {"JSON partido", [] { return QByteArray("{\"token\": \"ya29.x\", "); }},
      {"sem expiry",
       [&] {
         auto j = token_guardado("ya29.x", futuro);
         j.erase("expiry");
         return QByteArray::fromStdString(j.dump());
       }},
      {"sem refresh_token",
       [&] {
         auto j = token_guardado("ya29.x", futuro);
         j.erase("refresh_token");
         return QByteArray::fromStdString(j.dump());
       }},
      {"não é um objeto", [] { return QByteArray("[1, 2]"); }},
      {"sem ficheiro", [] { return QByteArray(); }},
  };
  for (const auto& [nome, conteudo] : casos) {
    SCOPED_TRACE(nome);
    QFile::remove(token_path);
    const QByteArray c = conteudo();
    if (!c.isEmpty()) {
      escrever(token_path, c);
      QFile::setPermissions(token_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
    const size_t abertos = navegador.abertos.size();
    emulador.limpar_pedidos();
    DriveService s = get_drive_service(dialogos, navegador, opcoes);
    EXPECT_EQ(navegador.abertos.size(), abertos + 1);
    esperar_token_novo();
    EXPECT_EQ(s.credenciais().token, ler_token_guardado(token_path)->token);
  }
  EXPECT_TRUE(dialogos.chamadas.empty());
  EXPECT_EQ(navegador.estado_favicon, 404);

  // The consent request and the code exchange, as sent.
  const auto consentimento = pedidos_a("/o/oauth2/auth");
  ASSERT_EQ(consentimento.size(), 1u);
  const PedidoRegistado& a = consentimento[0];
  EXPECT_EQ(a.param("client_id"), kClienteId);
  EXPECT_EQ(a.param("response_type"), "code");
  EXPECT_EQ(a.param("scope"), "https://www.googleapis.com/auth/drive");
  EXPECT_EQ(a.param("code_challenge_method"), "S256");
  EXPECT_EQ(a.param("code_challenge")->size(), 43u);
  EXPECT_GE(a.param("state")->size(), 43u);
  EXPECT_EQ(a.param("redirect_uri")->rfind("http://127.0.0.1:", 0), 0u);
  const auto troca = pedidos_a("/token");
  ASSERT_EQ(troca.size(), 1u);
  const QUrlQuery form(qs(troca[0].corpo));
  EXPECT_EQ(form.queryItemValue("grant_type"), "authorization_code");
  EXPECT_EQ(ss(form.queryItemValue("client_secret")), kClienteSegredo);
  EXPECT_EQ(form.queryItemValue("code_verifier").size(), 64);
  EXPECT_EQ(ss(form.queryItemValue("redirect_uri", QUrl::FullyDecoded)), *a.param("redirect_uri"));
  EXPECT_EQ(troca[0].status, 200);
}

TEST_F(Autorizacao, CodigoPercentCodificadoDescodificadoUmaVez) {
  emulador.definir_codigo_codificado(true);
  get_drive_service(dialogos, navegador, opcoes);
  ASSERT_EQ(navegador.redirects.size(), 1u);
  EXPECT_NE(navegador.redirects[0].find("code=4%2F0A"), std::string::npos) << navegador.redirects[0];
  const QUrlQuery form(qs(pedidos_a("/token").at(0).corpo));
  EXPECT_TRUE(form.queryItemValue("code", QUrl::FullyDecoded).startsWith("4/0A"));
  esperar_token_novo();
}

TEST_F(Autorizacao, ConsentimentoRecusadoSegueModoConsola) {
  emulador.definir_consentimento(false);
  testing::internal::CaptureStdout();
  get_drive_service(dialogos, navegador, opcoes);
  const QString saida = QString::fromStdString(testing::internal::GetCapturedStdout());
  EXPECT_EQ(navegador.abertos.size(), 1u);
  EXPECT_NE(navegador.redirects.at(0).find("error=access_denied"), std::string::npos);
  EXPECT_TRUE(saida.startsWith(kLinhaConsola + "\n")) << ss(saida);
  ASSERT_EQ(dialogos.chamadas.size(), 1u);
  EXPECT_EQ(dialogos.chamadas[0].titulo, "Autorização do Google Drive");
  const QUrl endereco = endereco_no_texto(dialogos.chamadas[0].texto);
  EXPECT_TRUE(saida.contains(QString::fromUtf8(endereco.toEncoded())));  // also printed
  EXPECT_EQ(QUrlQuery(endereco).queryItemValue("redirect_uri", QUrl::FullyDecoded), "http://localhost");
  esperar_token_novo();
}

TEST_F(Autorizacao, ConsolaAceitaOCodigoSo) {
  navegador.abre = false;  // no browser: the loopback flow fails at once
  dialogos.resposta = [](const std::string& redirect) {
    // Just the code, as copied from the address bar (percent-encoded).
    const QUrlQuery q(QUrl::fromEncoded(QByteArray::fromStdString(redirect)));
    return std::optional<QString>(" " + q.queryItemValue("code", QUrl::FullyEncoded).replace("/", "%2F") +
                                  " \n");
  };
  testing::internal::CaptureStdout();
  get_drive_service(dialogos, navegador, opcoes);
  EXPECT_TRUE(QString::fromStdString(testing::internal::GetCapturedStdout()).startsWith(kLinhaConsola));
  esperar_token_novo();
}

TEST_F(Autorizacao, FalhasDoModoConsolaVaoParaQuemChamou) {
  navegador.abre = false;
  struct Caso {
    const char* nome;
    std::function<std::optional<QString>(const std::string&)> resposta;
    const char* mensagem;
  };
  const std::vector<Caso> casos = {
      {"cancelado", [](const std::string&) { return std::nullopt; }, "Autorização cancelada."},
      {"state trocado",
       [](const std::string& r) {
         std::string t = r;
         t.replace(t.find("state=") + 6, 4, "XXXX");
         return std::optional<QString>(qs(t));
       },
       "A resposta de autorização não corresponde ao pedido (state)."},
      {"recusado",
       [](const std::string& r) {
         QUrlQuery q(QUrl::fromEncoded(QByteArray::fromStdString(r)));
         return std::optional<QString>("http://localhost/?error=access_denied&state=" +
                                       q.queryItemValue("state"));
       },
       "Autorização recusada: access_denied"},
      {"código inventado", [](const std::string&) { return std::optional<QString>("4/0Ainventado"); },
       "invalid_grant: Malformed auth code. (HTTP 400)"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    dialogos.resposta = c.resposta;
    testing::internal::CaptureStdout();
    try {
      get_drive_service(dialogos, navegador, opcoes);
      ADD_FAILURE() << "no failure";
    } catch (const ErroDrive& e) {
      EXPECT_EQ(e.mensagem(), c.mensagem);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(QFileInfo::exists(token_path));
  }
}

TEST_F(Autorizacao, StateAlteradoNoRedirectNaoETrocado) {
  navegador.alterar_redirect = [](std::string r) { return r.replace(r.find("state=") + 6, 4, "XXXX"); };
  dialogos.resposta = [](const std::string&) { return std::nullopt; };
  testing::internal::CaptureStdout();
  EXPECT_THROW(get_drive_service(dialogos, navegador, opcoes), ErroDrive);
  EXPECT_TRUE(QString::fromStdString(testing::internal::GetCapturedStdout()).startsWith(kLinhaConsola));
  EXPECT_EQ(navegador.redirects.size(), 1u);
  EXPECT_TRUE(pedidos_a("/token").empty());  // the forged redirect's code was never exchanged
}

TEST_F(Autorizacao, EsperaPeloNavegadorComLimiteSegueModoConsola) {
  navegador.visita = false;
  opcoes.espera_navegador_ms = 300;
  testing::internal::CaptureStdout();
  get_drive_service(dialogos, navegador, opcoes);  // the person at the console completes it
  EXPECT_TRUE(QString::fromStdString(testing::internal::GetCapturedStdout()).startsWith(kLinhaConsola));
  EXPECT_EQ(navegador.abertos.size(), 1u);
  EXPECT_EQ(dialogos.chamadas.size(), 1u);
  esperar_token_novo();
}

TEST_F(Autorizacao, ErroDoServidorDeTokensReportado) {
  escrever_credenciais("segredo-errado");
  testing::internal::CaptureStdout();
  try {
    get_drive_service(dialogos, navegador, opcoes);
    ADD_FAILURE() << "no failure";
  } catch (const ErroDrive& e) {
    EXPECT_EQ(e.mensagem(), "invalid_client: Unauthorized (HTTP 401)");
    EXPECT_EQ(e.status(), 401);
  }
  EXPECT_TRUE(QString::fromStdString(testing::internal::GetCapturedStdout()).startsWith(kLinhaConsola));
  EXPECT_EQ(pedidos_a("/token").size(), 2u);  // loopback exchange, then the console's
  EXPECT_FALSE(QFileInfo::exists(token_path));
}

TEST_F(Autorizacao, FicheiroDeClienteInvalidoFalhaParaQuemChamou) {
  for (const QByteArray& conteudo : {QByteArray("{ nada"), QByteArray("{\"outro\": {}}"),
                                     QByteArray("{\"installed\": {\"client_id\": \"x\"}}")}) {
    escrever(pasta.caminho("credentials_V5.json"), conteudo);
    EXPECT_THROW(get_drive_service(dialogos, navegador, opcoes), ErroDrive) << conteudo.toStdString();
  }
  EXPECT_TRUE(navegador.abertos.empty());
}

TEST_F(Autorizacao, CadaAcaoLeOFicheiroDeNovo) {
  const QDateTime futuro = QDateTime::currentDateTimeUtc().addSecs(600);
  const std::string a = emulador.emitir_token_acesso(), b = emulador.emitir_token_acesso();
  escrever(token_path, QByteArray::fromStdString(token_guardado(a, futuro).dump()));
  EXPECT_EQ(ss(get_drive_service(dialogos, navegador, opcoes).credenciais().token), a);
  escrever(token_path, QByteArray::fromStdString(token_guardado(b, futuro).dump()));
  EXPECT_EQ(ss(get_drive_service(dialogos, navegador, opcoes).credenciais().token), b);
  EXPECT_TRUE(navegador.abertos.empty());
}

TEST_F(Autorizacao, RenovacaoDuranteAAcaoNaoReescreveOFicheiro) {
  const std::string token = emulador.emitir_token_acesso();
  escrever(token_path, QByteArray::fromStdString(
                           token_guardado(token, QDateTime::currentDateTimeUtc().addSecs(600)).dump()));
  const QByteArray antes = ler(token_path);
  DriveService s = get_drive_service(dialogos, navegador, opcoes);
  emulador.revogar_token_acesso(token);  // runs out during the action
  EXPECT_TRUE(validar_id_drive(s, "root"));
  EXPECT_EQ(s.renovacoes(), 1);
  EXPECT_EQ(ler(token_path), antes);
}

TEST(TokenGuardado, ExpiryComESemFracao) {
  QTemporaryDir dir;
  const QString caminho = dir.filePath("t.json");
  for (const char* expiry : {"2999-05-01T12:34:56Z", "2999-05-01T12:34:56.789012Z"}) {
    escrever(
        caminho,
        QByteArray(R"({"token":"t","refresh_token":"r","client_id":"c","client_secret":"s","expiry":")") +
            expiry + "\"}");
    const auto c = ler_token_guardado(caminho);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->expiry, QDateTime(QDate(2999, 5, 1), QTime(12, 34, 56), Qt::UTC));
    EXPECT_TRUE(token_valido(*c));
  }
  CredenciaisOAuth c{"t",
                     "r",
                     "u",
                     "c",
                     "s",
                     {"https://www.googleapis.com/auth/drive"},
                     QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC)};
  EXPECT_EQ(token_em_json(c).toStdString(),
            R"({"token":"t","refresh_token":"r","token_uri":"u","client_id":"c","client_secret":"s",)"
            R"("scopes":["https://www.googleapis.com/auth/drive"],"universe_domain":"googleapis.com",)"
            R"("account":"","expiry":"2030-01-02T03:04:05Z"})");
}

// --- child processes: the exit status and the console reading standard input ----------------------

QString auxiliar() { return QCoreApplication::applicationDirPath() + "/drive_auxiliar_autorizacao"; }

// The library only reports the missing client file; ending the program is Corvinel's choice (below).
TEST_F(Autorizacao, SemFicheiroDeClienteLancaSemCaixaNemPedidos) {
  QFile::remove(pasta.caminho("credentials_V5.json"));
  // One answered request first: the emulator is then surely serving, so stopping it at the end
  // of this short test cannot meet a server thread that has not started listening yet.
  DriveService pronto = servico_para(emulador);
  validar_id_drive(pronto, QStringLiteral("qualquer"));
  emulador.limpar_pedidos();
  EXPECT_THROW(get_drive_service(dialogos, navegador, opcoes), ErroSemCredenciais);
  EXPECT_TRUE(dialogos.chamadas.empty());
  EXPECT_TRUE(emulador.pedidos().empty());
}

TEST_F(Autorizacao, SemFicheiroDeClienteTerminaComEstado1) {
  QFile::remove(pasta.caminho("credentials_V5.json"));
  const std::string token = emulador.emitir_token_acesso();
  escrever(token_path, QByteArray::fromStdString(
                           token_guardado(token, QDateTime::currentDateTimeUtc().addSecs(600)).dump()));
  emulador.limpar_pedidos();
  QProcess filho;
  filho.setWorkingDirectory(pasta.caminho());
  filho.start(auxiliar(), {qs(emulador.raiz())});
  ASSERT_TRUE(filho.waitForFinished(30'000));
  EXPECT_EQ(filho.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(filho.exitCode(), 1);
  EXPECT_EQ(QString::fromUtf8(filho.readAllStandardOutput()),
            "erro|Erro|Falta o ficheiro credentials_V5.json.\n");
  EXPECT_TRUE(emulador.pedidos().empty());
}

TEST_F(Autorizacao, ConsolaLeAEntradaPadrao) {
  QProcess filho;
  filho.setWorkingDirectory(pasta.caminho());
  filho.start(auxiliar(), {qs(emulador.raiz())});
  ASSERT_TRUE(filho.waitForStarted(10'000));
  QByteArray saida;
  QUrl endereco;
  while (endereco.isEmpty() && filho.waitForReadyRead(20'000)) {
    saida += filho.readAllStandardOutput();
    endereco = endereco_no_texto(QString::fromUtf8(saida));
  }
  ASSERT_FALSE(endereco.isEmpty()) << saida.toStdString();
  const RespostaGet r = http_get(endereco);
  ASSERT_EQ(r.status, 302);
  filho.write(QByteArray::fromStdString(r.location) + "\n");
  filho.closeWriteChannel();
  ASSERT_TRUE(filho.waitForFinished(30'000));
  saida += filho.readAllStandardOutput();
  EXPECT_EQ(filho.exitCode(), 0) << saida.toStdString();
  EXPECT_TRUE(QString::fromUtf8(saida).startsWith(kLinhaConsola + "\n")) << saida.toStdString();
  EXPECT_TRUE(saida.contains("Código: servico ya29.")) << saida.toStdString();
  esperar_token_novo();
}

}  // namespace
}  // namespace corvinel::teste
