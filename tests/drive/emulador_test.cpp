// The emulator's own Drive semantics that the client tests lean on: the query subset with Drive's
// meanings, strict 400 answers outside it, masks, page tokens, bearer check, unwritable fields.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <set>

#include "apoio_drive.h"
#include "drive/operacoes.h"

namespace corvinel::teste {
namespace {

class EmuladorSemantica : public ::testing::Test {
 protected:
  EmuladorDrive emulador;
  DriveService servico = servico_para(emulador);
  std::string pasta = emulador.adicionar_pasta("P", "root");

  std::set<std::string> nomes(const QString& q) {
    std::set<std::string> r;
    for (const QJsonValue v : drive_files_list(servico, q, "files(name)", true).value("files").toArray())
      r.insert(ss(v.toObject().value("name").toString()));
    return r;
  }
  int status_de(const std::function<void()>& f) {
    try {
      f();
    } catch (const ErroDrive& e) {
      return e.status();
    }
    return 200;
  }
};

TEST_F(EmuladorSemantica, ConsultasComOSignificadoDoDrive) {
  for (const char* n : {"HelloWorld", "Hello World.pdf", "AR_Ab-ops-DO_2022.csv", "d'Abril", "a\\b", "Março"})
    emulador.adicionar_ficheiro(n, pasta, "x");
  const std::string lixo = emulador.adicionar_ficheiro("velho", pasta, "x");
  emulador.por_no_lixo(lixo);
  using S = std::set<std::string>;
  const std::vector<std::pair<QString, S>> casos = {
      {"name = 'helloworld'", {"HelloWorld"}},                        // = ignores case
      {"name = 'MARÇO'", {"Março"}},
      {"name contains 'Hello'", {"HelloWorld", "Hello World.pdf"}},  // word prefixes
      {"name contains 'World'", {"Hello World.pdf"}},                // not any substring
      {"name contains 'ops'", {"AR_Ab-ops-DO_2022.csv"}},
      {"name contains 'bs'", {}},
      {"name contains '.pdf'", {"Hello World.pdf"}},
      {"name = 'd\\'Abril'", {"d'Abril"}},
      {"name = 'a\\\\b'", {"a\\b"}},
      {"name = 'velho'", {"velho"}},                                  // the bin is listed unless excluded
      {"name = 'velho' and trashed = false", {}},
      {"name = 'velho' and trashed != false", {"velho"}},
      {"(name = 'HelloWorld' or name = 'Março') AND NOT name contains 'hello'", {"Março"}},
      {"'" + qs(pasta) + "' in parents and mimeType != 'application/pdf'", {}},
  };
  for (const auto& [q, esperado] : casos) EXPECT_EQ(nomes(q), esperado) << ss(q);
}

TEST_F(EmuladorSemantica, ForaDoSubconjuntoE400) {
  for (const QString q : {"modifiedTime > '2024-01-01'", "fullText contains 'x'", "name = x", "name = 'x",
                          "name = 'x' and", "name like 'x'", "(name = 'x'", "trashed = 'false'", "'x' in owners",
                          "name = \"x\""}) {
    try {
      drive_files_list(servico, q, "files(id)", true);
      ADD_FAILURE() << ss(q);
    } catch (const ErroDrive& e) {
      EXPECT_EQ(e.mensagem(), "Invalid Value (HTTP 400)") << ss(q);
    }
  }
}

TEST_F(EmuladorSemantica, PedidosRecusadosComoODrive) {
  const std::string f = emulador.adicionar_ficheiro("f.pdf", pasta, "x");
  EXPECT_EQ(status_de([&] { drive_files_get(servico, qs(f), "id,nada", true); }), 400);
  EXPECT_EQ(status_de([&] { drive_files_list(servico, "", "files(id", true); }), 400);
  EXPECT_EQ(status_de([&] { drive_files_list(servico, "", "files(id)", true, 10, "inventado"); }), 400);
  EXPECT_EQ(status_de([&] {
              servico.pedir("PATCH", caminho_ficheiro(qs(f)), {}, R"({"parents":["x"]})", "application/json");
            }),
            403);
  EXPECT_EQ(status_de([&] { drive_files_get(servico, "inexistente", "id", true); }), 404);
  DriveService sem_token(CredenciaisOAuth{}, QUrl(qs(emulador.raiz())));
  EXPECT_EQ(status_de([&] { drive_files_get(sem_token, qs(f), "id", true); }), 401);
  // A page token belongs to its query.
  for (int i = 0; i < 3; ++i) emulador.adicionar_ficheiro("g.pdf", pasta, "x");
  const QString token =
      drive_files_list(servico, "name = 'g.pdf'", "nextPageToken,files(id)", true, 1).value("nextPageToken").toString();
  ASSERT_FALSE(token.isEmpty());
  EXPECT_EQ(status_de([&] { drive_files_list(servico, "name = 'f.pdf'", "files(id)", true, 1, token); }), 400);
  EXPECT_EQ(drive_files_list(servico, "name = 'g.pdf'", "files(id)", true, 1, token).value("files").toArray().size(), 1);
}

}  // namespace
}  // namespace corvinel::teste

namespace corvinel::teste {
namespace {

TEST(RaizApi, VariavelDeAmbienteSoQuandoDefinida) {
  qunsetenv("CORVINEL_DRIVE_API_ROOT");
  EXPECT_EQ(raiz_api_drive(), QUrl("https://www.googleapis.com"));
  qputenv("CORVINEL_DRIVE_API_ROOT", "http://127.0.0.1:8765");
  EXPECT_EQ(raiz_api_drive(), QUrl("http://127.0.0.1:8765"));
  qunsetenv("CORVINEL_DRIVE_API_ROOT");
}

// The emulator as a program (offline demonstration): seeded from a file, reached through the
// environment variable.
TEST(ProgramaEmulador, SementeServidaEAlcancadaPelaVariavel) {
  PastaTrabalho pasta;
  {
    QFile pdf(pasta.caminho("fatura.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write("%PDF-1.4 semente");
  }
  QFile semente(pasta.caminho("semente.json"));
  ASSERT_TRUE(semente.open(QIODevice::WriteOnly));
  semente.write(R"({"tokens_acesso": ["demo"],
    "itens": [{"id": "origem", "nome": "Origem", "tipo": "pasta"},
              {"id": "f1", "nome": "Fatura 1.pdf", "pai": "origem", "ficheiro": "fatura.pdf"}]})");
  semente.close();
  QProcess programa;
  programa.start(QCoreApplication::applicationDirPath() + "/corvinel-drive-emulador", {semente.fileName()});
  ASSERT_TRUE(programa.waitForReadyRead(10'000));
  const int porta = programa.readLine().trimmed().toInt();
  ASSERT_GT(porta, 0);

  qputenv("CORVINEL_DRIVE_API_ROOT", QByteArray("http://127.0.0.1:") + QByteArray::number(porta));
  CredenciaisOAuth c;
  c.token = "demo";
  DriveService s(c);
  qunsetenv("CORVINEL_DRIVE_API_ROOT");
  const auto itens = listar_pdfs_na_pasta(s, "origem");
  ASSERT_EQ(itens.size(), 1u);
  EXPECT_EQ(itens[0].name, "Fatura 1.pdf");
  QFile baixado(download_pdf_temporario(s, itens[0].id, itens[0].name));
  ASSERT_TRUE(baixado.open(QIODevice::ReadOnly));
  EXPECT_EQ(baixado.readAll(), "%PDF-1.4 semente");

  programa.terminate();
  ASSERT_TRUE(programa.waitForFinished(10'000));
  EXPECT_EQ(programa.exitCode(), 0);
}

}  // namespace
}  // namespace corvinel::teste
