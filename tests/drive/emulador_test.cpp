// The emulator's own Drive semantics that the client tests lean on: the query subset with Drive's
// meanings, strict 400 answers outside it, masks, page tokens, bearer check, unwritable fields.
#include <gtest/gtest.h>

#include <QJsonArray>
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
