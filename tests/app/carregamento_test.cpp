// SPDX-License-Identifier: AGPL-3.0-or-later
// Loading the list and switching mode: the real main window with the program's handlers, the
// in-process Drive emulator over HTTP, real temporary folders and scripted dialogs.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <clocale>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "app/corvinel.h"
#include "app/janela_principal.h"
#include "common/configuracao.h"
#include "drive/autorizacao.h"
#include "drive/operacoes.h"
#include "support/apoio_drive.h"
#include "support/desktop_registo.h"
#include "support/dialogos_roteiro.h"
#include "support/ficheiros_teste.h"

namespace corvinel::teste {
namespace {

// Drives the main window's load, folder and "Abrir PDF" actions against an emulated Drive and a
// temporary working folder, then compares the dialogs, requests, list rows, status line and mode
// flag they leave. The fixture wires the window to the program's handlers and puts a hook on the
// authorisation: the hook notes what had happened so far, then hands out whatever service the test
// has set. An action is a real button click or menu command, and its results are read as soon as
// it returns. Logs grow until they are cleared, so a test that counts calls or requests clears
// them just before the action. The flag outweb is true in local mode and false in Drive mode, and
// many tests start it at the opposite value to see it change.
const QString kAvisoOrigem = QStringLiteral("Indique o ID da pasta de origem.");
const QString kEscolherOrigem = QStringLiteral("Selecione a pasta local de origem (com PDFs)");
const QString kEscolherLocal = QStringLiteral("Selecione a pasta local");

// Builds the record a dialog is expected to leave, to be compared whole with the log. Comparing a
// whole vector of these also proves that no other dialog came up and that the order was right.
ChamadaDialogo chamada(const char* tipo, const char* titulo, const QString& texto = {}) {
  return {QString::fromUtf8(tipo), QString::fromUtf8(titulo), texto};
}

// A chooser's record has no text. Where the chooser started is logged apart, in inicios_pasta, so
// a test that cares about it has to check that list too.
ChamadaDialogo escolha(const QString& titulo) { return {QStringLiteral("pasta"), titulo, QString()}; }

// What the program had done when an action asked for its authorisation.
struct MomentoAutorizacao {
  // The hook fills these by position, so the order of the fields must match the braces in SetUp.
  size_t dialogos = 0;
  size_t pedidos_drive = 0;
  bool carregar_ativo = true;
};

// Relative paths such as "origem" and "temp" resolve inside the working folder, which is why tests
// can type them in the field and still find the files through local().
class Carregamento : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixes the language of the C library's own messages, so the error texts the tests expect do
    // not depend on the locale of the machine they run on.
    std::setlocale(LC_MESSAGES, "C");
    janela = std::make_unique<JanelaPrincipal>(dialogos, desktop);
    janela->arrancar();
    app = std::make_unique<Corvinel>(*janela, dialogos, desktop);
    // The snapshot is stored before the service is made, so an authorisation that throws still
    // leaves its entry. The sizes are those of logs cleared by the test, hence 0 when the action
    // asked for the authorisation first.
    app->get_drive_service = [this] {
      autorizacoes.push_back(
          {dialogos.chamadas.size(), emulador.pedidos_drive().size(), janela->botao_carregar()->isEnabled()});
      return servico();
    };
    app->ligar();
    QDir(pasta.caminho()).mkpath(QStringLiteral("origem"));
  }

  // The service handed to each action; tests swap it (unreachable Drive, failing authorisation).
  std::function<std::unique_ptr<DriveService>()> servico = [this] {
    // Made afresh on each call, so no action reuses the service of the one before. The lambda
    // names emulador, declared further down, which works because it runs only once the fixture is
    // complete.
    return std::make_unique<DriveService>(servico_para(emulador));
  };

  QString local(const QString& rel) const { return pasta.caminho(rel); }
  // The content is only filler, not a real PDF: the local listing is judged by name and size, and
  // these tests never parse the file.
  void ficheiro(const QString& rel, int bytes) const { escrever(local(rel), QByteArray(bytes, 'x')); }

  // A Drive folder holding `n` PDFs named f1.pdf... of 1024*i bytes each.
  std::string pasta_drive(const std::string& nome, int n) {
    const std::string id = emulador.adicionar_pasta(nome);
    for (int i = 1; i <= n; ++i)
      emulador.adicionar_ficheiro(QStringLiteral("f%1.pdf").arg(i).toStdString(), id,
                                  std::string(static_cast<size_t>(1024 * i), 'p'));
    return id;
  }

  // Goes through the field and the button as a user would. Qt ignores click() on a disabled
  // button, so if an earlier action had left the controls off, this would do nothing and the
  // expected dialogs or rows would be missing.
  void carregar(const QString& origem) {
    janela->definir_pasta_origem(origem);
    janela->botao_carregar()->click();
  }

  std::vector<QString> nomes() const {
    std::vector<QString> r;
    for (const auto& [marcado, e] : janela->checklist()->vars()) r.push_back(e.name);
    return r;
  }
  // Reads the model behind the view, that is the text shown with its size, where nomes() reads the
  // entries themselves.
  QStringList textos_linhas() const {
    QStringList r;
    const QAbstractItemModel* m = janela->checklist()->canvas()->model();
    for (int i = 0; i < m->rowCount(); ++i) r << m->index(i, 0).data().toString();
    return r;
  }
  // Opens "Abrir PDF" on row `i` as a right click and the menu command do.
  void abrir_pdf_da_linha(size_t i) {
    // Depends on "Abrir PDF" being the first action of the menu; putting another command before it
    // would make these tests trigger the wrong one. The menu is filled for the entry passed in, so
    // it has to be shown before the action is triggered.
    auto* lista = janela->checklist();
    lista->mostrar_menu_contexto(QPoint(5, 5), lista->vars().at(i).second);
    lista->menu()->hide();
    lista->menu()->actions().first()->trigger();
  }
  // Read back from the file in the working folder, so it proves what was saved and not merely what
  // the fields show.
  Configuracao configuracao() const { return ler_configuracao(local(FICHEIRO_CONFIGURACAO)).valores; }

  // The service's first request was the validation of `id`.
  void validacao_primeiro(const std::string& id) {
    // A failed ASSERT here leaves only this helper, and the test goes on with its own checks. The
    // front of the log is the first request since the last clearing, so the log must start clean.
    const auto pedidos = emulador.pedidos_drive();
    ASSERT_FALSE(pedidos.empty());
    EXPECT_EQ(pedidos.front().metodo, "GET");
    EXPECT_EQ(pedidos.front().caminho, "/drive/v3/files/" + id);
  }
  // Every action asked for its authorisation before any dialog or Drive request, with the
  // controls switched off.
  void autorizacao_primeiro(size_t vezes) {
    // Holds only when the logs were cleared just before the action. With two actions in a row, the
    // second entry would carry the dialogs and requests of the first and fail the zero checks, so
    // tests clear the logs between actions and pass 1.
    ASSERT_EQ(autorizacoes.size(), vezes);
    for (const auto& a : autorizacoes) {
      EXPECT_EQ(a.dialogos, 0u);
      EXPECT_EQ(a.pedidos_drive, 0u);
      EXPECT_FALSE(a.carregar_ativo);
    }
    // The hook saw the button off; here the action has ended and it must be on again, whether the
    // action succeeded or failed.
    EXPECT_TRUE(janela->botao_carregar()->isEnabled());
  }
  // Leaves the queued answers, the rows, the status line and what the desktop recorded as they
  // are. An answer may therefore be queued before this call, while a test that counts opened pages
  // must clear those itself.
  void recomecar_registos() {
    dialogos.chamadas.clear();
    dialogos.inicios_pasta.clear();
    autorizacoes.clear();
    emulador.limpar_pedidos();
  }

  // The order matters at the end: members are destroyed from last to first, so the handlers go
  // before the window they refer to, and both before the dialogs, the desktop and the emulator.
  EmuladorDrive emulador;
  PastaTrabalho pasta;
  DialogosRoteiro dialogos;
  DesktopRegisto desktop;
  std::unique_ptr<JanelaPrincipal> janela;
  std::unique_ptr<Corvinel> app;
  std::vector<MomentoAutorizacao> autorizacoes;
};

TEST_F(Carregamento, OrigemVaziaSoAvisa) {
  const std::vector<PdfEntry> linhas = {{"x", "x.pdf", "2048"}, {"y", "y.pdf", "10"}};
  // The last origin is a no-break space, a tab and an em space, so blank has to be judged by
  // Unicode spaces and not by the ASCII ones alone.
  for (const QString& origem : {QString(), QStringLiteral("   "), QStringLiteral("\u00A0\t\u2003")}) {
    for (const bool flag : {false, true}) {
      SCOPED_TRACE(origem.toStdString() + (flag ? " outweb" : " drive"));
      janela->checklist()->load_items(linhas);
      janela->definir_estado(QStringLiteral("2 PDF(s) listados."));
      app->outweb = flag;
      recomecar_registos();
      carregar(origem);
      EXPECT_EQ(dialogos.chamadas, std::vector{chamada("aviso", "Aviso", kAvisoOrigem)});
      // The empty field is caught before anything else, so neither an authorisation nor a request
      // is spent on it.
      EXPECT_TRUE(autorizacoes.empty());
      EXPECT_TRUE(emulador.pedidos().empty());
      EXPECT_EQ(app->outweb, flag);
      EXPECT_EQ(janela->checklist()->vars().size(), 2u);
      EXPECT_EQ(janela->estado(), QStringLiteral("2 PDF(s) listados."));
    }
  }
}

TEST_F(Carregamento, PastaDoDriveListadaPelaOrdemRecebida) {
  const std::string id = emulador.adicionar_pasta("Faturas");
  const std::string a = emulador.adicionar_ficheiro("b.pdf", id, std::string(2047, 'b'));
  const std::string b =
      emulador.adicionar_ficheiro("recibo", id, std::string(5 * 1024 + 3, 'r'));  // PDF without .pdf
  // Listed for its extension, in capitals, though its type is not PDF; "recibo" is listed for its
  // type, without an extension. The two files that follow must stay out: one is neither by name
  // nor by type, the other sits in a different folder.
  const std::string c = emulador.adicionar_ficheiro("A.PDF", id, "", "application/octet-stream");
  emulador.adicionar_ficheiro("notas.txt", id, "texto", "text/plain");
  emulador.adicionar_ficheiro("fora.pdf", "root", "x");
  app->outweb = true;

  // The spaces must be trimmed before the id is used, since the request checked below carries the
  // bare id.
  carregar(QStringLiteral("  ") + qs(id) + QStringLiteral(" "));

  autorizacao_primeiro(1);
  validacao_primeiro(id);
  EXPECT_TRUE(dialogos.chamadas.empty());
  EXPECT_FALSE(app->outweb);
  ASSERT_EQ(janela->checklist()->vars().size(), 3u);
  EXPECT_EQ(nomes(), (std::vector<QString>{"b.pdf", "recibo", "A.PDF"}));
  EXPECT_EQ(janela->checklist()->vars()[1].second.id, qs(b));
  EXPECT_EQ(janela->checklist()->vars()[0].second.id, qs(a));
  EXPECT_EQ(janela->checklist()->vars()[2].second.id, qs(c));
  // Sizes are whole kilobytes rounded down: 2047 / 1024 gives 1, 5123 / 1024 gives 5, and the
  // empty file gives 0.
  EXPECT_EQ(textos_linhas(), (QStringList{"b.pdf  (1 KB)", "recibo  (5 KB)", "A.PDF  (0 KB)"}));
  for (const auto& [marcado, e] : janela->checklist()->vars()) EXPECT_FALSE(marcado);
  EXPECT_EQ(janela->estado(), QStringLiteral("3 PDF(s) listados."));
}

TEST_F(Carregamento, PastaDoDriveVaziaDepoisDeCincoMantemOEstado) {
  const std::string cinco = pasta_drive("Cinco", 5);
  const std::string vazia = emulador.adicionar_pasta("Vazia");
  carregar(qs(cinco));
  ASSERT_EQ(janela->checklist()->vars().size(), 5u);
  ASSERT_EQ(janela->estado(), QStringLiteral("5 PDF(s) listados."));
  app->outweb = true;  // set false again before the listing
  recomecar_registos();

  carregar(qs(vazia));

  autorizacao_primeiro(1);
  EXPECT_EQ(dialogos.chamadas,
            std::vector{chamada("info", "Info", QStringLiteral("Nenhum PDF encontrado nessa pasta."))});
  EXPECT_TRUE(janela->checklist()->vazia());
  // An empty Drive folder clears the rows but does not write the status line, so the earlier count
  // stays. An empty local folder differs: it writes "0 PDF(s) listados.".
  EXPECT_EQ(janela->estado(), QStringLiteral("5 PDF(s) listados."));
  EXPECT_FALSE(app->outweb);
}

TEST_F(Carregamento, ListagemDoDriveFalhadaMostraErroEMantemALista) {
  const std::string tres = pasta_drive("Tres", 3);
  const std::string outra = pasta_drive("Outra", 2);
  carregar(qs(tres));
  app->outweb = true;
  recomecar_registos();
  // The validation goes through; the listing that follows fails.
  emulador.atrasar("GET", "/drive/v3/files/" + outra, std::chrono::milliseconds(0));
  // The listing asks for this path itself, while the validation asks for the same path followed by
  // the folder's id. The folder is thus accepted and only its listing fails.
  emulador.falhar("GET", "/drive/v3/files", 500);

  testing::internal::CaptureStderr();
  carregar(qs(outra));
  const std::string erro_padrao = testing::internal::GetCapturedStderr();

  EXPECT_EQ(dialogos.chamadas, std::vector{chamada("erro", "Erro",
                                                   QStringLiteral("Não foi possível listar os PDFs da "
                                                                  "pasta:\nInternal Error (HTTP 500)"))});
  EXPECT_EQ(erro_padrao, "Internal Error (HTTP 500)\n");
  // The mode is switched once the folder is validated and before the listing, so it stays switched
  // when the listing fails. The rows are replaced only after a listing succeeds, so the three
  // earlier ones remain.
  EXPECT_FALSE(app->outweb);
  EXPECT_EQ(janela->checklist()->vars().size(), 3u);
  EXPECT_EQ(janela->estado(), QStringLiteral("3 PDF(s) listados."));
  EXPECT_TRUE(janela->botao_carregar()->isEnabled());  // back on after the failure
}

// Through the program's own authorisation: the OAuth client file and the stored authorisation in
// the working folder, the emulator as Google.
TEST_F(Carregamento, AutorizacaoVerdadeiraListaOuFalhaComCaixa) {
  const auto escrever = [this](const char* nome, const std::string& conteudo) {
    teste::escrever(local(QString::fromUtf8(nome)), QByteArray::fromStdString(conteudo));
  };
  emulador.registar_cliente(kClienteId, kClienteSegredo);
  const nlohmann::json cliente = {{"installed",
                                   {{"client_id", kClienteId},
                                    {"auth_uri", emulador.raiz() + "/o/oauth2/auth"},
                                    {"token_uri", emulador.raiz() + "/token"},
                                    {"client_secret", kClienteSegredo},
                                    {"redirect_uris", {"http://localhost"}}}}};
  // Ten minutes ahead, so the stored token still counts as valid. Qt gives milliseconds and the
  // literal zeros pad them to six digits: a time of 12:30:05.250 ends as "T12:30:05.250000Z".
  const std::string expiry = QDateTime::currentDateTimeUtc()
                                 .addSecs(600)
                                 .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000"))
                                 .toStdString() +
                             "Z";
  const nlohmann::json token = {{"token", emulador.emitir_token_acesso()},
                                {"refresh_token", emulador.emitir_token_renovacao(kClienteId)},
                                {"token_uri", emulador.raiz() + "/token"},
                                {"client_id", kClienteId},
                                {"client_secret", kClienteSegredo},
                                {"scopes", {"https://www.googleapis.com/auth/drive"}},
                                {"expiry", expiry}};
  escrever("credentials_V5.json", cliente.dump());
  escrever("token_V5.json", token.dump());
  OpcoesAutorizacao opcoes;
  opcoes.pasta = pasta.caminho();
  opcoes.raiz_api = QUrl(qs(emulador.raiz()));
  // Bounds the wait if the authorisation did go to the browser, so the test would fail after five
  // seconds instead of hanging.
  opcoes.espera_navegador_ms = 5'000;
  opcoes.terminal = OpcoesAutorizacao::Terminal::Nao;
  // Holds opcoes by reference, and that is local to this test, so the service must not be asked
  // for once the test body has ended.
  servico = [&] { return std::make_unique<DriveService>(get_drive_service(dialogos, desktop, opcoes)); };

  const std::string id = pasta_drive("Faturas", 2);
  carregar(qs(id));
  EXPECT_TRUE(dialogos.chamadas.empty());
  EXPECT_TRUE(desktop.urls_abertos.empty());  // the stored authorisation was enough
  EXPECT_EQ(nomes(), (std::vector<QString>{"f1.pdf", "f2.pdf"}));
  EXPECT_EQ(janela->estado(), QStringLiteral("2 PDF(s) listados."));

  // A broken client file: the authorisation fails, the box says why, nothing else changes.
  escrever("credentials_V5.json", "{ nada");
  // Without the stored token the authorisation has to read the client file, which is now broken.
  ASSERT_TRUE(QFile::remove(local("token_V5.json")));
  QString motivo;
  // Provokes the same failure directly to learn its message, so the test does not tie itself to
  // the exact wording of a parse error. If nothing were thrown, motivo would stay empty and the
  // check below would stop the test.
  try {
    get_drive_service(dialogos, desktop, opcoes);
  } catch (const ErroDrive& e) {
    motivo = e.mensagem();
  }
  ASSERT_FALSE(motivo.isEmpty());
  app->outweb = true;
  recomecar_registos();
  testing::internal::CaptureStderr();
  // The text is never looked up: the authorisation fails first, so no Drive request is logged and
  // the mode stays as it was.
  carregar(QStringLiteral("qualquer coisa"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), motivo.toStdString() + "\n");
  EXPECT_EQ(dialogos.chamadas,
            std::vector{
                chamada("erro", "Erro", QStringLiteral("Falha na autorização do Google Drive:\n") + motivo)});
  EXPECT_TRUE(emulador.pedidos_drive().empty());
  EXPECT_TRUE(app->outweb);
  EXPECT_EQ(nomes(), (std::vector<QString>{"f1.pdf", "f2.pdf"}));
  EXPECT_EQ(janela->estado(), QStringLiteral("2 PDF(s) listados."));
  EXPECT_TRUE(janela->botao_carregar()->isEnabled());
}

TEST_F(Carregamento, PastaLocalNoCampoListaSemPerguntar) {
  ficheiro("origem/A.PDF", 3000);
  ficheiro("origem/b.pdf", 1024);
  ficheiro("origem/c.txt", 50);
  const QString absoluta = local("origem");
  const struct {
    const char* nome;
    QString campo;
    // The id keeps the folder as typed, trimmed and with a single separator: " origem " gives
    // "origem/A.PDF", not an absolute path, and a folder already ending in "/" does not get a
    // second one.
    QString prefixo;  // how the ids begin
  } casos[] = {
      {"absoluta", absoluta, absoluta + "/"},
      {"com separador no fim", absoluta + "/", absoluta + "/"},
      {"relativa, com espaços à volta", QStringLiteral(" origem "), QStringLiteral("origem/")},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    app->outweb = false;
    janela->limpar_lista_pdfs();
    recomecar_registos();
    carregar(c.campo);
    autorizacao_primeiro(1);
    if (!c.campo.contains(QLatin1Char('/'))) validacao_primeiro("origem");  // Drive was asked first
    EXPECT_TRUE(dialogos.chamadas.empty());
    EXPECT_TRUE(app->outweb);
    auto linhas = janela->checklist()->vars();
    // The order in which a folder yields its files is not fixed, so a copy is sorted before the
    // rows are compared. Capitals sort first, which puts "A.PDF" ahead of "b.pdf".
    std::sort(linhas.begin(), linhas.end(),
              [](const auto& x, const auto& y) { return x.second.name < y.second.name; });
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0].second, (PdfEntry{c.prefixo + "A.PDF", "A.PDF", "3000"}));
    EXPECT_EQ(linhas[1].second, (PdfEntry{c.prefixo + "b.pdf", "b.pdf", "1024"}));
    EXPECT_EQ(janela->estado(), QStringLiteral("2 PDF(s) listados na pasta local."));
    EXPECT_EQ(janela->texto_pasta_origem(), c.campo);  // the field is left as typed
  }
}

// Drive out of reach (no answer, or its servers failing) says nothing about the folder: an error box
// says so, with the cause, and neither the mode, the list nor the status line change.
TEST_F(Carregamento, DriveInalcancavelDizOQueFalhouSemMudarDeModo) {
  // A folder that does exist, so the outcome can only come from the failure prepared and not from
  // a wrong id.
  const std::string pasta_ok = emulador.adicionar_pasta("ok");
  const struct {
    const char* nome;
    std::function<void()> preparar;
    QString causa;  // the cause's start
  } casos[] = {
      {"sem resposta",
       [this] {
         // The token is a mere placeholder, as nothing answers at that address; the limit keeps
         // the case from waiting long for a reply.
         servico = [] {
           CredenciaisOAuth c;
           c.token = QStringLiteral("t");
           auto s = std::make_unique<DriveService>(c, raiz_inalcancavel());
           s->definir_limite_ms(5'000);
           return s;
         };
       },
       QStringLiteral("Falha de rede: ")},
      {"servidores do Drive em falha", [this] { emulador.falhar("GET", "/drive/v3/files/", 503); },
       QStringLiteral("Backend Error (HTTP 503)")},
  };
  for (const auto& c : casos) {
    for (const bool outweb : {false, true}) {
      SCOPED_TRACE(std::string(c.nome) + (outweb ? ", em modo local" : ""));
      // Prepared again for each mode, because the failure has to meet this round's request and not
      // just the first one's.
      c.preparar();
      app->outweb = outweb;
      janela->checklist()->load_items({{"x", "x.pdf", "1"}});
      janela->definir_estado(QStringLiteral("1 PDF(s) listados."));
      recomecar_registos();
      carregar(qs(pasta_ok));
      autorizacao_primeiro(1);
      ASSERT_EQ(dialogos.chamadas.size(), 1u);
      EXPECT_EQ(dialogos.chamadas[0].tipo, QStringLiteral("erro"));
      EXPECT_EQ(dialogos.chamadas[0].titulo, QStringLiteral("Erro"));
      EXPECT_TRUE(dialogos.chamadas[0].texto.startsWith(
          QStringLiteral("Não foi possível contactar o Google Drive:\n") + c.causa))
          << dialogos.chamadas[0].texto.toStdString();
      EXPECT_EQ(app->outweb, outweb);
      EXPECT_EQ(nomes(), std::vector<QString>{"x.pdf"});
      EXPECT_EQ(janela->estado(), QStringLiteral("1 PDF(s) listados."));
    }
    // The first case replaced the service with one that reaches nothing. The second needs the
    // emulator again, or its scripted 503 would never be seen.
    servico = [this] { return std::make_unique<DriveService>(servico_para(emulador)); };
  }
}

// The origin is not a Drive folder (Drive says so) nor a local folder: the chooser asks.
TEST_F(Carregamento, OrigemNemDriveNemLocalPedePasta) {
  ficheiro("origem/um.pdf", 10);
  // A real Drive id that belongs to a file: the request succeeds, but the answer is not a folder,
  // so it must be treated like an unknown id.
  const std::string um_pdf = emulador.adicionar_ficheiro("um.pdf", "root", "x");
  const struct {
    const char* nome;
    std::string origem;
    std::function<void()> preparar;
  } casos[] = {
      {"id inexistente", "1NaoExisteNoDrive", [] {}},
      {"ficheiro e nao pasta", um_pdf, [] {}},
      {"Drive recusa o pedido", "1Proibido", [this] { emulador.falhar("GET", "/drive/v3/files/", 403); }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    c.preparar();
    // Cancelled: only the flag changes.
    app->outweb = false;
    janela->checklist()->load_items({{"x", "x.pdf", "1"}});
    janela->definir_estado(QStringLiteral("1 PDF(s) listados."));
    recomecar_registos();
    // An absent value stands for the user closing the chooser without picking a folder.
    dialogos.respostas_pasta.push_back(std::nullopt);
    carregar(qs(c.origem));
    autorizacao_primeiro(1);
    EXPECT_EQ(dialogos.chamadas, std::vector{escolha(kEscolherOrigem)});
    EXPECT_EQ(dialogos.inicios_pasta, std::vector<QString>{QString()});
    // The mode turns local as soon as the origin proves not to be a Drive folder, before the
    // chooser answers, so cancelling does not undo it.
    EXPECT_TRUE(app->outweb);
    EXPECT_EQ(janela->texto_pasta_origem(), qs(c.origem));
    EXPECT_EQ(nomes(), std::vector<QString>{"x.pdf"});
    EXPECT_EQ(janela->estado(), QStringLiteral("1 PDF(s) listados."));

    // Chosen: the field takes the folder (and the settings with it), then its PDFs are listed.
    c.preparar();
    app->outweb = false;
    recomecar_registos();
    dialogos.respostas_pasta.push_back(local("origem"));
    carregar(qs(c.origem));
    EXPECT_TRUE(app->outweb);
    EXPECT_EQ(janela->texto_pasta_origem(), local("origem"));
    EXPECT_EQ(configuracao().pasta_origem, local("origem"));
    ASSERT_EQ(janela->checklist()->vars().size(), 1u);
    EXPECT_EQ(janela->checklist()->vars()[0].second, (PdfEntry{local("origem/um.pdf"), "um.pdf", "10"}));
    EXPECT_EQ(janela->estado(), QStringLiteral("1 PDF(s) listados na pasta local."));
    EXPECT_TRUE(dialogos.respostas_esgotadas());
  }
  servico = [this] { return std::make_unique<DriveService>(servico_para(emulador)); };

  // A chosen path that is no folder after all: the chooser asks once more.
  recomecar_registos();
  // The answers are taken in order: the first path does not exist and brings the chooser back, the
  // second is accepted and listed.
  dialogos.respostas_pasta = {local("nao/existe"), local("origem")};
  carregar(QStringLiteral("nada"));
  EXPECT_EQ(dialogos.chamadas, (std::vector{escolha(kEscolherOrigem), escolha(kEscolherOrigem)}));
  EXPECT_EQ(janela->texto_pasta_origem(), local("origem"));
  EXPECT_EQ(nomes(), std::vector<QString>{"um.pdf"});
}

TEST_F(Carregamento, ListagemDoDriveDepoisEscolhaCanceladaGuardaAsLinhas) {
  const std::string id = pasta_drive("Faturas", 3);
  carregar(qs(id));
  ASSERT_FALSE(app->outweb);
  dialogos.respostas_pasta.push_back(std::nullopt);
  recomecar_registos();

  carregar(QStringLiteral("nem Drive nem pasta"));

  EXPECT_EQ(dialogos.chamadas, std::vector{escolha(kEscolherOrigem)});
  EXPECT_TRUE(app->outweb);
  EXPECT_EQ(nomes(), (std::vector<QString>{"f1.pdf", "f2.pdf", "f3.pdf"}));
  // The status line still counts the Drive rows, because a cancelled choice ends the action before
  // any local listing.
  EXPECT_EQ(janela->estado(), QStringLiteral("3 PDF(s) listados."));
  EXPECT_EQ(janela->texto_pasta_origem(), QStringLiteral("nem Drive nem pasta"));
}

TEST_F(Carregamento, PastaLocalSemPdfsOuIlegivel) {
  const QString texto_erro = local("origem/quebrado.pdf") + QStringLiteral(": Ficheiro ou pasta inexistente");
  const struct {
    const char* nome;
    std::function<void()> preparar;
    ChamadaDialogo caixa;
    QString estado;
  } casos[] = {
      {"vazia", [] {}, chamada("info", "Info", QStringLiteral("Ficheiros PDF não encontrados.")),
       QStringLiteral("0 PDF(s) listados.")},
      {"só outros ficheiros",
       [this] {
         // None of these names ends in ".pdf": one has another extension, one has no dot at all,
         // and one has the extension in the middle.
         ficheiro("origem/a.txt", 1);
         ficheiro("origem/pdf", 1);
         ficheiro("origem/b.pdf.bak", 1);
       },
       chamada("info", "Info", QStringLiteral("Ficheiros PDF não encontrados.")),
       QStringLiteral("0 PDF(s) listados.")},
      // A link whose target is gone: the name is listed, its size cannot be read.
      {"tamanho ilegível",
       [this] {
         ficheiro("origem/bom.pdf", 1);
         // The first argument is the target, which is never created, and the second is the link.
         // One unreadable size fails the whole listing, so the good file beside it is not shown
         // either.
         QFile::link(local("sumiu.pdf"), local("origem/quebrado.pdf"));
       },
       chamada("erro", "Erro", QStringLiteral("Erro ao listar PDFs locais:\n") + texto_erro),
       QStringLiteral("Erro ao carregar PDFs locais.")},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    c.preparar();
    // A row is put in first so that the empty list checked below proves the action cleared it,
    // also when the listing failed.
    janela->checklist()->load_items({{"x", "x.pdf", "1"}});
    janela->definir_estado(QStringLiteral("1 PDF(s) listados."));
    recomecar_registos();
    carregar(local("origem"));
    EXPECT_EQ(dialogos.chamadas, std::vector{c.caixa});
    EXPECT_TRUE(janela->checklist()->vazia());
    EXPECT_EQ(janela->estado(), c.estado);
    EXPECT_TRUE(app->outweb);
  }
}

TEST_F(Carregamento, PastaLocalQueNaoSeLeDaErro) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  ficheiro("origem/a.pdf", 1);
  ASSERT_TRUE(QFile::setPermissions(local("origem"), QFileDevice::Permissions()));
  janela->checklist()->load_items({{"x", "x.pdf", "1"}});
  carregar(local("origem"));
  // Given back before the checks, so the temporary folder can be entered and removed even if one
  // of them fails.
  QFile::setPermissions(local("origem"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_EQ(dialogos.chamadas, std::vector{chamada("erro", "Erro",
                                                   QStringLiteral("Erro ao listar PDFs locais:\n") +
                                                       local("origem") + ": Permissão negada")});
  EXPECT_TRUE(janela->checklist()->vazia());
  EXPECT_EQ(janela->estado(), QStringLiteral("Erro ao carregar PDFs locais."));
}

TEST_F(Carregamento, BotoesDePasta) {
  const std::string pasta_id = emulador.adicionar_pasta("Clientes");
  const std::string pdf_id = emulador.adicionar_ficheiro("x.pdf", "root", "x");
  QDir(pasta.caminho()).mkpath(QStringLiteral("outra"));
  const QString url_pasta = QStringLiteral("https://drive.google.com/drive/folders/") + qs(pasta_id);
  enum Botao { Base, Origem };
  const struct {
    const char* nome;
    Botao botao;
    QString texto;
    // What the desktop answers when asked to open the page. False makes the action fall back on
    // the chooser even though the field holds a valid Drive folder.
    bool navegador_abre;
    bool pede_pasta;                 // false: the folder page opens instead
    std::optional<QString> escolha;  // absent: cancelled
    QString inicio;                  // where the chooser starts
    // The Drive request that validates the text shows in the emulator's log (a path with '/'
    // reaches no route of it, and an empty text is not validated at all).
    bool valida;
  } casos[] = {
      {"origem: pasta do Drive abre a página",
       Origem,
       QStringLiteral(" ") + qs(pasta_id),
       true,
       false,
       std::nullopt,
       {},
       true},
      {"base: pasta do Drive abre a página", Base, qs(pasta_id), true, false, std::nullopt, {}, true},
      {"base: pasta local começa lá e grava", Base, local("origem"), true, true, local("outra"),
       local("origem"), false},
      {"origem: pasta local escolhida", Origem, local("origem"), true, true, local("outra"), local("origem"),
       false},
      {"base: campo vazio", Base, QString(), true, true, local("outra"), QString(), false},
      {"origem: só espaços", Origem, QStringLiteral("  "), true, true, local("outra"), QString(), false},
      {"base: navegador não abre", Base, qs(pasta_id), false, true, local("outra"), QString(), true},
      {"origem: ficheiro do Drive", Origem, qs(pdf_id), true, true, local("outra"), QString(), true},
      {"base: nem Drive nem pasta, cancelado", Base, QStringLiteral("zzz"), true, true, std::nullopt,
       QString(), true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const bool base = c.botao == Base;
    // The field not under test gets a marker, "B" or "O", so that a button writing to the wrong
    // field is noticed.
    janela->definir_pasta_base(base ? c.texto : QStringLiteral("B"));
    janela->definir_pasta_origem(base ? QStringLiteral("O") : c.texto);
    // Removed after the fields are filled, so a settings file found later can only have been
    // written by the button.
    QFile::remove(local(FICHEIRO_CONFIGURACAO));
    for (const bool flag : {false, true}) {
      app->outweb = flag;
      janela->checklist()->load_items({{"x", "x.pdf", "1"}});
      janela->definir_estado(QStringLiteral("estado"));
      recomecar_registos();
      desktop.urls_abertos.clear();
      desktop.ao_abrir_url = [&c](const QUrl&) { return c.navegador_abre; };
      // Queued only when a chooser is expected; an answer left over would be taken by a later
      // round and upset it.
      if (c.pede_pasta) dialogos.respostas_pasta.push_back(c.escolha);

      (base ? janela->botao_pasta_base() : janela->botao_pasta_origem())->click();

      autorizacao_primeiro(1);
      // One request at most: the button validates the folder but never lists it.
      EXPECT_EQ(emulador.pedidos_drive().size(), c.valida ? 1u : 0u);
      if (c.pede_pasta) {
        EXPECT_EQ(dialogos.chamadas, std::vector{escolha(kEscolherLocal)});
        EXPECT_EQ(dialogos.inicios_pasta, std::vector<QString>{c.inicio});
      } else {
        EXPECT_TRUE(dialogos.chamadas.empty());
        EXPECT_EQ(desktop.urls_abertos, std::vector<QUrl>{QUrl(url_pasta)});
      }
      // Only the field of the button pressed takes the choice. With base pressed and "outra"
      // chosen, base becomes that folder and origem stays "O"; with no choice, both keep the text
      // they had.
      const QString esperado_base = base && c.escolha ? *c.escolha : (base ? c.texto : QStringLiteral("B"));
      const QString esperado_origem =
          !base && c.escolha ? *c.escolha : (base ? QStringLiteral("O") : c.texto);
      EXPECT_EQ(janela->texto_pasta_base(), esperado_base);
      EXPECT_EQ(janela->texto_pasta_origem(), esperado_origem);
      if (c.escolha) {
        // A choice saves both fields together, so the untouched one must also reach the file with
        // its current text.
        EXPECT_EQ(configuracao().pasta_base, esperado_base);
        EXPECT_EQ(configuracao().pasta_origem, esperado_origem);
      } else {
        EXPECT_FALSE(QFileInfo::exists(local(FICHEIRO_CONFIGURACAO)));
      }
      EXPECT_EQ(app->outweb, flag);
      EXPECT_EQ(nomes(), std::vector<QString>{"x.pdf"});
      EXPECT_EQ(janela->estado(), QStringLiteral("estado"));
      // The second round starts from the field as the first left it.
      janela->definir_pasta_base(base ? c.texto : QStringLiteral("B"));
      janela->definir_pasta_origem(base ? QStringLiteral("O") : c.texto);
      QFile::remove(local(FICHEIRO_CONFIGURACAO));
    }
  }
}

TEST_F(Carregamento, AbrirPdfDoDriveDescarregaParaTemp) {
  const std::string id = emulador.adicionar_pasta("Faturas");
  emulador.adicionar_ficheiro("recibo", id, "conteudo do recibo");
  emulador.adicionar_ficheiro("a.pdf", id, "conteudo de a");
  carregar(qs(id));
  ASSERT_EQ(nomes(), (std::vector<QString>{"recibo", "a.pdf"}));
  recomecar_registos();

  abrir_pdf_da_linha(0);
  autorizacao_primeiro(1);
  // Cleared between the two openings, or the second authorisation would be measured with the first
  // one's download requests already in the log.
  recomecar_registos();
  abrir_pdf_da_linha(1);
  autorizacao_primeiro(1);
  EXPECT_TRUE(dialogos.chamadas.empty());
  // Each download in a folder of its own in temp, so that two never meet (the window's and a
  // run's, two windows'), under the name the viewer shows.
  ASSERT_EQ(desktop.ficheiros_abertos.size(), 2);
  // The Drive name without an extension gains ".pdf", while a name that already has it is left
  // alone.
  const QStringList nomes_abertos = {QStringLiteral("recibo.pdf"), QStringLiteral("a.pdf")};
  for (int i = 0; i < 2; ++i) {
    const QFileInfo aberto(desktop.ficheiros_abertos[i]);
    EXPECT_EQ(aberto.fileName(), nomes_abertos[i]);
    // Two steps up from the file: "temp/descargas-X/recibo.pdf" gives "temp/descargas-X", and that
    // gives "temp". The path handed to the viewer is relative, so local() is needed below to read
    // it.
    EXPECT_EQ(QFileInfo(aberto.path()).path(), QStringLiteral("temp"));
    EXPECT_TRUE(QFileInfo(aberto.path()).fileName().startsWith(QStringLiteral("descargas-")));
  }
  EXPECT_NE(QFileInfo(desktop.ficheiros_abertos[0]).path(), QFileInfo(desktop.ficheiros_abertos[1]).path());
  EXPECT_EQ(ler(local(desktop.ficheiros_abertos[0])), "conteudo do recibo");
  EXPECT_EQ(ler(local(desktop.ficheiros_abertos[1])), "conteudo de a");
  EXPECT_FALSE(app->outweb);

  // Every failure lands in one box; the list, the status line and the flag stay.
  const struct {
    const char* nome;
    std::function<void()> preparar;
    QString motivo;
  } falhas[] = {
      {"descarga", [this] { emulador.falhar("GET", "/drive/v3/files/", 500); },
       QStringLiteral("Internal Error (HTTP 500)")},
      {"visualizador", [this] { desktop.erro_abrir = QStringLiteral("xdg-open terminou com erro"); },
       QStringLiteral("xdg-open terminou com erro")},
      {"autorização",
       [this] {
         // Kept as the last case because the service stays replaced by one that throws, and no
         // later case would get as far as its download.
         servico = []() -> std::unique_ptr<DriveService> {
           throw ErroDrive(QStringLiteral("Autorização cancelada."));
         };
       },
       QStringLiteral("Autorização cancelada.")},
  };
  for (const auto& f : falhas) {
    SCOPED_TRACE(f.nome);
    recomecar_registos();
    // Clears the viewer's error before each case, so it cannot leak into the next. The viewer case
    // in turn needs a download that works, so it relies on the scripted HTTP failure having ended
    // with the case before.
    desktop.erro_abrir.reset();
    f.preparar();
    abrir_pdf_da_linha(1);
    EXPECT_EQ(
        dialogos.chamadas,
        std::vector{chamada("erro", "Erro", QStringLiteral("Não foi possível abrir o PDF:\n") + f.motivo)});
    EXPECT_EQ(nomes(), (std::vector<QString>{"recibo", "a.pdf"}));
    EXPECT_EQ(janela->estado(), QStringLiteral("2 PDF(s) listados."));
    EXPECT_FALSE(app->outweb);
    EXPECT_TRUE(janela->botao_carregar()->isEnabled());
  }
}

TEST_F(Carregamento, AbrirPdfLocalSemMensagens) {
  ficheiro("origem/a.pdf", 10);
  carregar(local("origem"));
  ASSERT_TRUE(app->outweb);
  recomecar_registos();

  abrir_pdf_da_linha(0);
  // A local row's id is its path, so the file is opened where it lies, with no copy made in temp.
  EXPECT_EQ(desktop.ficheiros_abertos, QStringList{local("origem/a.pdf")});

  // The viewer failing, or the file gone: nothing is said.
  desktop.erro_abrir = QStringLiteral("sem visualizador");
  abrir_pdf_da_linha(0);
  // The desktop records the attempt even when it reports an error, so the count goes from 1 to 2.
  EXPECT_EQ(desktop.ficheiros_abertos.size(), 2);
  desktop.erro_abrir.reset();
  ASSERT_TRUE(QFile::remove(local("origem/a.pdf")));
  abrir_pdf_da_linha(0);
  // Still 2: with the file gone, the action stops before it reaches the viewer.
  EXPECT_EQ(desktop.ficheiros_abertos.size(), 2);

  // Opening a local row needs no Drive at all, so not even the authorisation is asked for, unlike
  // loading, which asks for it even when the origin is a local folder.
  EXPECT_TRUE(autorizacoes.empty());
  EXPECT_TRUE(emulador.pedidos().empty());
  EXPECT_TRUE(dialogos.chamadas.empty());
  EXPECT_EQ(nomes(), std::vector<QString>{"a.pdf"});
}

}  // namespace
}  // namespace corvinel::teste
