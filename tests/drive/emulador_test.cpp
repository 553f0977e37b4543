// SPDX-License-Identifier: AGPL-3.0-or-later
// The emulator's own Drive semantics that the client tests lean on: the query subset with Drive's
// meanings, strict 400 answers outside it, masks, page tokens, bearer check, unwritable fields;
// Drive's unkind ways (index lag, short and empty pages, shuffled order, gzip answers); and a
// start and stop that never leave the server thread behind.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "drive/operacoes.h"
#include "support/apoio_drive.h"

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

// Drive's bin: files.update puts an item in and takes it out; what is under a folder in the bin is
// in it too; listings leave the bin out only when the query says so; a get by id still finds it.
TEST_F(EmuladorSemantica, LixoComoODrive) {
  const std::string sub = emulador.adicionar_pasta("Sub", pasta);
  emulador.adicionar_ficheiro("dentro.pdf", sub, "x");
  const std::string dentro = emulador.filhos(sub).front().id;
  auto por = [&](const std::string& id, const QByteArray& corpo) {
    servico.pedir("PATCH", caminho_ficheiro(qs(id)), {{"fields", "id"}}, corpo, "application/json");
  };
  auto estado = [&](const std::string& id) {
    const QJsonObject o = drive_files_get(servico, qs(id), "trashed,explicitlyTrashed", false);
    return std::make_pair(o.value("trashed").toBool(), o.value("explicitlyTrashed").toBool());
  };
  por(sub, R"({"trashed": true})");
  EXPECT_EQ(estado(sub), std::make_pair(true, true));
  EXPECT_EQ(estado(dentro), std::make_pair(true, false));
  EXPECT_TRUE(emulador.esta_no_lixo(dentro));
  using S = std::set<std::string>;
  EXPECT_EQ(nomes("name contains 'dentro'"), S{"dentro.pdf"});  // no trashed condition: the bin too
  EXPECT_EQ(nomes("name contains 'dentro' and trashed = false"), S{});
  EXPECT_EQ(nomes("trashed = true"), (S{"Sub", "dentro.pdf"}));
  por(sub, R"({"trashed": false})");
  EXPECT_EQ(estado(dentro), std::make_pair(false, false));
  EXPECT_EQ(nomes("name contains 'dentro' and trashed = false"), S{"dentro.pdf"});
  EXPECT_EQ(status_de([&] { por(sub, R"({"trashed": "sim"})"); }), 400);
}

TEST_F(EmuladorSemantica, ConsultasComOSignificadoDoDrive) {
  for (const char* n : {"HelloWorld", "Hello World.pdf", "AR_Ab-ops-DO_2022.csv", "d'Abril", "a\\b", "Março"})
    emulador.adicionar_ficheiro(n, pasta, "x");
  const std::string lixo = emulador.adicionar_ficheiro("velho", pasta, "x");
  emulador.por_no_lixo(lixo);
  using S = std::set<std::string>;
  const std::vector<std::pair<QString, S>> casos = {
      {"name = 'helloworld'", {"HelloWorld"}},  // = ignores case
      {"name = 'MARÇO'", {"Março"}},
      {"name contains 'Hello'", {"HelloWorld", "Hello World.pdf"}},  // word prefixes
      {"name contains 'World'", {"Hello World.pdf"}},                // not any substring
      {"name contains 'ops'", {"AR_Ab-ops-DO_2022.csv"}},
      {"name contains 'bs'", {}},
      {"name contains '.pdf'", {"Hello World.pdf"}},
      {"name = 'd\\'Abril'", {"d'Abril"}},
      {"name = 'a\\\\b'", {"a\\b"}},
      {"name = 'velho'", {"velho"}},  // the bin is listed unless excluded
      {"name = 'velho' and trashed = false", {}},
      {"name = 'velho' and trashed != false", {"velho"}},
      {"(name = 'HelloWorld' or name = 'Março') AND NOT name contains 'hello'", {"Março"}},
      {"'" + qs(pasta) + "' in parents and mimeType != 'application/pdf'", {}},
  };
  for (const auto& [q, esperado] : casos) EXPECT_EQ(nomes(q), esperado) << ss(q);
}

TEST_F(EmuladorSemantica, ForaDoSubconjuntoE400) {
  for (const QString q :
       {"modifiedTime > '2024-01-01'", "fullText contains 'x'", "name = x", "name = 'x", "name = 'x' and",
        "name like 'x'", "(name = 'x'", "trashed = 'false'", "'x' in owners", "name = \"x\""}) {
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
  const QString token = drive_files_list(servico, "name = 'g.pdf'", "nextPageToken,files(id)", true, 1)
                            .value("nextPageToken")
                            .toString();
  ASSERT_FALSE(token.isEmpty());
  EXPECT_EQ(status_de([&] { drive_files_list(servico, "name = 'f.pdf'", "files(id)", true, 1, token); }),
            400);
  EXPECT_EQ(drive_files_list(servico, "name = 'g.pdf'", "files(id)", true, 1, token)
                .value("files")
                .toArray()
                .size(),
            1);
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

// --- Drive's unkindness, seen on the wire ------------------------------------------------------------

std::string codificar(const std::string& s) { return QUrl::toPercentEncoding(qs(s)).toStdString(); }

// Raw HTTP, so that the answers are seen as they travel (status, headers, still compressed).
class ClienteCru {
 public:
  explicit ClienteCru(EmuladorDrive& e) : c_("127.0.0.1", e.porta()), token_(e.emitir_token_acesso()) {
    c_.set_decompress(false);
    c_.set_connection_timeout(10);
    c_.set_read_timeout(10);
    c_.set_write_timeout(10);
  }
  // The headers Qt sends, unless told otherwise.
  std::string aceita = "gzip, deflate, br, zstd";

  httplib::Result pedir(const std::string& metodo, const std::string& alvo, const std::string& corpo = {},
                        httplib::Headers extra = {}) {
    httplib::Headers h = {{"Authorization", "Bearer " + token_}};
    if (!aceita.empty()) h.emplace("Accept-Encoding", aceita);
    std::string tipo = "application/json";
    if (auto it = extra.find("Content-Type"); it != extra.end()) {
      tipo = it->second;
      extra.erase(it);
    }
    h.insert(extra.begin(), extra.end());
    httplib::Result r = metodo == "GET"      ? c_.Get(alvo.c_str(), h)
                        : metodo == "DELETE" ? c_.Delete(alvo.c_str(), h)
                        : metodo == "POST"   ? c_.Post(alvo.c_str(), h, corpo, tipo.c_str())
                                             : c_.Patch(alvo.c_str(), h, corpo, tipo.c_str());
    if (!r) ADD_FAILURE() << metodo << " " << alvo << ": no answer";
    return r;
  }
  // The body, decoded when it came in gzip.
  static nlohmann::json json_de(const httplib::Result& r) {
    if (!r) return {};
    const bool gz = r->get_header_value("Content-Encoding") == "gzip";
    return nlohmann::json::parse(gz ? descomprimir_gzip(r->body) : r->body);
  }
  // One page of a listing: its names and its next page token.
  std::pair<std::vector<std::string>, std::string> pagina(const std::string& q, const std::string& token = {},
                                                          const std::string& extra = {}) {
    std::string alvo =
        "/drive/v3/files?supportsAllDrives=true&includeItemsFromAllDrives=true&pageSize=100"
        "&fields=nextPageToken,files(name)&q=" +
        codificar(q) + extra;
    if (!token.empty()) alvo += "&pageToken=" + codificar(token);
    const nlohmann::json j = json_de(pedir("GET", alvo));
    std::vector<std::string> nomes;
    for (const auto& f : j.value("files", nlohmann::json::array())) nomes.push_back(f.at("name"));
    return {nomes, j.value("nextPageToken", std::string())};
  }
  // Every page of a listing, each page's names.
  std::vector<std::vector<std::string>> paginas(const std::string& q, const std::string& extra = {}) {
    std::vector<std::vector<std::string>> r;
    std::string token;
    do {
      auto [nomes, seguinte] = pagina(q, token, extra);
      r.push_back(nomes);
      token = seguinte;
    } while (!token.empty() && r.size() < 100);
    return r;
  }
  std::vector<std::string> nomes(const std::string& q, const std::string& extra = {}) {
    std::vector<std::string> r;
    for (const auto& p : paginas(q, extra)) r.insert(r.end(), p.begin(), p.end());
    return r;
  }
  int estado_get(const std::string& id) {
    const auto r = pedir("GET", "/drive/v3/files/" + id + "?fields=id");
    return r ? r->status : 0;
  }

 private:
  httplib::Client c_;
  std::string token_;
};

std::string em_pasta(const std::string& id) { return "'" + id + "' in parents"; }

TEST(EmuladorHostil, AtrasoDoIndiceEscondeDaPesquisaOQueAApiCriouOuMoveu) {
  EmuladorDrive e;
  ClienteCru c(e);
  const std::string a = e.adicionar_pasta("A"), b = e.adicionar_pasta("B");
  const std::string f = e.adicionar_ficheiro("f.pdf", a, "%PDF f");
  const std::string g = e.adicionar_ficheiro("g.pdf", a, "%PDF g");
  e.definir_atraso_indice(std::chrono::minutes(10));  // longer than the test: nothing waits for it
  e.adicionar_pasta("semeada", a);                    // not through the API: indexed at once

  const auto criada =
      c.pedir("POST", "/drive/v3/files?fields=id",
              R"({"name":"nova","mimeType":"application/vnd.google-apps.folder","parents":[")" + a + "\"]}");
  const std::string id_nova = ClienteCru::json_de(criada).at("id");
  const std::string id_copia = ClienteCru::json_de(c.pedir("POST", "/drive/v3/files/" + f + "/copy?fields=id",
                                                           R"({"name":"copia.pdf"})"))
                                   .at("id");
  c.pedir("PATCH", "/drive/v3/files/" + g + "?addParents=" + b + "&removeParents=" + a, "{}");
  c.pedir("PATCH", "/drive/v3/files/" + f + "?fields=id", R"({"name":"f2.pdf"})");  // a rename moves nothing

  using V = std::vector<std::string>;
  EXPECT_EQ(c.nomes(em_pasta(a)), (V{"f2.pdf", "semeada"}));
  EXPECT_EQ(c.nomes(em_pasta(b)), V{});
  EXPECT_EQ(c.nomes("name = 'nova'"), V{});
  // A listing without q goes through the index too.
  EXPECT_EQ(c.nomes(""), (V{"A", "B", "f2.pdf", "semeada"}));
  for (const std::string& id : {id_nova, id_copia, g}) EXPECT_EQ(c.estado_get(id), 200) << id;
  EXPECT_EQ(e.item(g)->pais, V{b});

  // A lag shorter than the test: the items show up once it has passed.
  e.definir_atraso_indice(std::chrono::milliseconds(200));
  c.pedir("PATCH", "/drive/v3/files/" + g + "?addParents=" + a + "&removeParents=" + b, "{}");
  V vistos;
  for (const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       vistos.size() < 3 && std::chrono::steady_clock::now() < limite;
       std::this_thread::sleep_for(std::chrono::milliseconds(50)))
    vistos = c.nomes(em_pasta(a));
  EXPECT_EQ(vistos, (V{"f2.pdf", "g.pdf", "semeada"}));
}

TEST(EmuladorHostil, PaginasCurtasEPrimeiraPaginaVazia) {
  EmuladorDrive e;
  ClienteCru c(e);
  const std::string a = e.adicionar_pasta("A");
  for (const char* n : {"1", "2", "3", "4", "5"}) e.adicionar_ficheiro(n, a, "x");
  e.definir_pagina_maxima(2);
  using P = std::vector<std::vector<std::string>>;
  EXPECT_EQ(c.paginas(em_pasta(a)), (P{{"1", "2"}, {"3", "4"}, {"5"}}));
  e.definir_paginas_vazias(true);
  EXPECT_EQ(c.paginas(em_pasta(a)), (P{{}, {"1", "2"}, {"3", "4"}, {"5"}}));
  EXPECT_EQ(c.paginas("name = 'nada'"), (P{{}, {}}));  // empty, carrying a token, even when nothing matches
}

TEST(EmuladorHostil, OrdemBaralhadaComSementeSemOrderBy) {
  std::vector<std::string> criacao;
  for (int i = 0; i < 12; ++i) criacao.push_back("f" + std::to_string(i));
  auto listar = [&](std::optional<std::uint64_t> semente, const std::string& extra = {}) {
    EmuladorDrive e;
    ClienteCru c(e);
    const std::string a = e.adicionar_pasta("A");
    for (const auto& n : criacao) e.adicionar_ficheiro(n, a, "x");
    if (semente) e.definir_baralhar(true, *semente);
    e.definir_pagina_maxima(5);  // the order holds across pages
    return std::pair{c.nomes(em_pasta(a), extra), c.nomes(em_pasta(a), extra)};
  };
  const auto [primeira, segunda] = listar(7);
  EXPECT_NE(primeira, criacao);
  EXPECT_NE(primeira, segunda);  // each listing drawn anew
  EXPECT_EQ(std::set(primeira.begin(), primeira.end()), std::set(criacao.begin(), criacao.end()));
  EXPECT_EQ(listar(7), std::pair(primeira, segunda));  // the same seed, the same orders
  EXPECT_NE(listar(8).first, primeira);
  EXPECT_EQ(listar(7, "&orderBy=name").first, criacao);
  EXPECT_EQ(listar(std::nullopt).first, criacao);
}

TEST(EmuladorHostil, RespostasGzipQuandoOPedidoAsAceita) {
  EmuladorDrive e;
  ClienteCru c(e);
  const std::string a = e.adicionar_pasta("A");
  std::string conteudo;
  for (int i = 0; i < 5000; ++i) conteudo += "%PDF linha " + std::to_string(i) + "\n";
  const std::string f = e.adicionar_ficheiro("f.pdf", a, conteudo);
  const std::string media = "/drive/v3/files/" + f + "?alt=media&supportsAllDrives=true";
  auto intervalo = [&](size_t de, size_t ate) {
    return c.pedir("GET", media, {}, {{"Range", "bytes=" + std::to_string(de) + "-" + std::to_string(ate)}});
  };

  e.definir_compressao(EmuladorDrive::Compressao::PorResposta);
  for (const std::string aceita : {"", "identity", "gzip;q=0, deflate", "br"}) {
    c.aceita = aceita;
    const auto r = intervalo(0, 9);
    EXPECT_EQ(r->status, 206) << aceita;
    EXPECT_FALSE(r->has_header("Content-Encoding")) << aceita;
    EXPECT_EQ(r->body, conteudo.substr(0, 10)) << aceita;
  }
  for (const std::string aceita : {"gzip, deflate, br, zstd", "deflate, GZIP;q=0.5", "*"}) {
    c.aceita = aceita;
    const auto r = c.pedir("GET", "/drive/v3/files?q=" + codificar(em_pasta(a)));
    EXPECT_EQ(r->get_header_value("Content-Encoding"), "gzip") << aceita;
    EXPECT_EQ(ClienteCru::json_de(r).at("files").at(0).at("name"), "f.pdf") << aceita;
  }
  {  // each range compressed on its own, counted in the document's bytes
    const auto r = intervalo(100, 4099);
    EXPECT_EQ(r->status, 206);
    EXPECT_EQ(r->get_header_value("Content-Encoding"), "gzip");
    EXPECT_EQ(r->get_header_value("Content-Range"), "bytes 100-4099/" + std::to_string(conteudo.size()));
    EXPECT_EQ(descomprimir_gzip(r->body), conteudo.substr(100, 4000));
    const auto todo = c.pedir("GET", media);
    EXPECT_EQ(todo->status, 200);
    EXPECT_EQ(descomprimir_gzip(todo->body), conteudo);
  }
  {  // ranges of the gzip stream of the whole document: no piece decodes alone, the pieces joined do
    e.definir_compressao(EmuladorDrive::Compressao::Representacao);
    std::string juntos;
    size_t total = 0;
    do {
      const auto r = intervalo(juntos.size(), juntos.size() + 999);
      ASSERT_EQ(r->status, 206);
      EXPECT_EQ(r->get_header_value("Content-Encoding"), "gzip");
      const std::string cr = r->get_header_value("Content-Range");
      total = std::stoul(cr.substr(cr.find('/') + 1));
      EXPECT_EQ(cr, "bytes " + std::to_string(juntos.size()) + "-" +
                        std::to_string(std::min(juntos.size() + 999, total - 1)) + "/" +
                        std::to_string(total));
      if (juntos.empty()) {
        EXPECT_THROW(descomprimir_gzip(r->body), std::runtime_error);
      }
      juntos += r->body;
    } while (juntos.size() < total && juntos.size() < conteudo.size());
    EXPECT_LT(total, conteudo.size());
    EXPECT_EQ(descomprimir_gzip(juntos), conteudo);
    EXPECT_EQ(intervalo(total, total + 10)->status, 416);
  }
}

// Qt asks for compressed answers by itself and reads them.
TEST_F(EmuladorSemantica, RespostasComprimidasLidasPeloQt) {
  emulador.adicionar_ficheiro("f.pdf", pasta, "x");
  emulador.definir_compressao(EmuladorDrive::Compressao::PorResposta);
  emulador.limpar_pedidos();
  EXPECT_EQ(nomes("name = 'f.pdf'"), std::set<std::string>{"f.pdf"});
  ASSERT_EQ(emulador.pedidos_drive().size(), 1u);
  EXPECT_NE(emulador.pedidos_drive()[0].aceita_codificacao.find("gzip"), std::string::npos);
}

TEST(EmuladorHostil, UmInterruptorLigaTudo) {
  auto verificar = [](EmuladorDrive& e) {
    ClienteCru c(e);
    const std::string a = e.adicionar_pasta("A");
    for (const char* n : {"1", "2", "3"}) e.adicionar_ficheiro(n, a, "x");
    c.pedir("POST", "/drive/v3/files", R"({"name":"nova","parents":[")" + a + "\"]}");
    const auto paginas = c.paginas(em_pasta(a));
    ASSERT_EQ(paginas.size(), 3u);  // empty first page, then at most two a page; "nova" not indexed yet
    EXPECT_TRUE(paginas[0].empty());
    EXPECT_EQ(paginas[1].size() + paginas[2].size(), 3u);
    const auto r = c.pedir("GET", "/drive/v3/files?q=" + codificar(em_pasta(a)));
    EXPECT_EQ(r->get_header_value("Content-Encoding"), "gzip");
  };
  {
    EmuladorDrive e;
    e.definir_hostil(true);
    verificar(e);
  }
  qputenv("CORVINEL_EMULADOR_HOSTIL", "1");
  {
    EmuladorDrive e;
    qunsetenv("CORVINEL_EMULADOR_HOSTIL");
    verificar(e);
    e.definir_hostil(false);
    ClienteCru c(e);
    EXPECT_EQ(c.paginas("name = 'nova'"), (std::vector<std::vector<std::string>>{{"nova"}}));
  }
  {  // by names: here empty first pages and gzip, no lag
    EmuladorDrive e;
    e.definir_hostil_por_nomes("paginas, gzip");
    ClienteCru c(e);
    c.pedir("POST", "/drive/v3/files", R"({"name":"nova"})");
    EXPECT_EQ(c.paginas("name = 'nova'"), (std::vector<std::vector<std::string>>{{}, {"nova"}}));
    EXPECT_EQ(c.pedir("GET", "/drive/v3/files")->get_header_value("Content-Encoding"), "gzip");
    EXPECT_THROW(e.definir_hostil_por_nomes("lento"), std::invalid_argument);
  }
  qunsetenv("CORVINEL_EMULADOR_HOSTIL");
}

// The emulator answers as soon as it is handed out, and stops at once even when nothing ever
// reached it (a stop that came before the server loop ran used to leave its thread blocked).
// --- the changes feed --------------------------------------------------------------------------

// changes.getStartPageToken and changes.list as a client sends them, answers read raw.
class Mudancas : public ClienteCru {
 public:
  using ClienteCru::ClienteCru;
  std::string token_inicial() {
    const nlohmann::json j = json_de(pedir("GET", "/drive/v3/changes/startPageToken"));
    EXPECT_EQ(j.value("kind", ""), "drive#startPageToken");
    return j.value("startPageToken", "");
  }
  // One page: its body (the status when it is not 200).
  nlohmann::json pagina(const std::string& token, const std::string& extra = {}, int* status = nullptr) {
    const auto r = pedir("GET", "/drive/v3/changes?pageToken=" + codificar(token) + extra);
    if (status) *status = r ? r->status : 0;
    return json_de(r);
  }
  // Every page from `token`: (fileId, removed, name or "", trashed) of each change, the number of
  // pages and the token to start from next time.
  struct Lidas {
    std::vector<std::tuple<std::string, bool, std::string, bool>> mudancas;
    int paginas = 0;
    std::string seguinte;
  };
  Lidas todas(std::string token, const std::string& extra = {}) {
    Lidas l;
    const std::string campos =
        "&fields=" + codificar("nextPageToken,newStartPageToken,changes(fileId,removed,file(name,trashed))");
    for (; l.paginas < 100; ++l.paginas) {
      const nlohmann::json j = pagina(token, campos + extra);
      for (const auto& c : j.at("changes")) {
        const nlohmann::json f = c.value("file", nlohmann::json::object());
        l.mudancas.emplace_back(c.at("fileId"), c.at("removed"), f.value("name", ""),
                                f.value("trashed", false));
      }
      // The last page alone carries the next start token; every other one a next page token.
      EXPECT_NE(j.contains("nextPageToken"), j.contains("newStartPageToken")) << j.dump();
      if (j.contains("newStartPageToken")) {
        l.seguinte = j.at("newStartPageToken");
        ++l.paginas;
        break;
      }
      token = j.at("nextPageToken");
    }
    return l;
  }
};

// Every create, rename, move, trip to the bin and back, new content and deletion, here or through
// the API, is in the feed: each item once, at its latest change, as it is now; a deletion with
// no file. The start token sees only what came after it; the last page's newStartPageToken
// reads on from there.
TEST(EmuladorMudancas, CadaAlteracaoAparecePelaUltimaVezComOEstadoAtual) {
  EmuladorDrive e;
  Mudancas c(e);
  const std::string a = e.adicionar_pasta("A"), b = e.adicionar_pasta("B");
  const std::string velho = e.adicionar_ficheiro("velho.pdf", a, "v");
  const std::string movido = e.adicionar_ficheiro("movido.pdf", a, "m");
  const std::string lixo = e.adicionar_ficheiro("lixo.pdf", a, "l");
  const std::string inicio = c.token_inicial();
  ASSERT_FALSE(inicio.empty());
  EXPECT_TRUE(std::all_of(inicio.begin(), inicio.end(), ::isdigit)) << inicio;  // Drive's are numbers

  const std::string novo = e.adicionar_ficheiro("novo.tmp", a, "n");
  ASSERT_EQ(c.pedir("PATCH", "/drive/v3/files/" + novo, R"({"name":"novo.pdf"})")->status, 200);
  ASSERT_EQ(
      c.pedir("PATCH", "/drive/v3/files/" + movido + "?addParents=" + b + "&removeParents=" + a)->status,
      200);
  ASSERT_EQ(c.pedir("PATCH", "/drive/v3/files/" + lixo, R"({"trashed":true})")->status, 200);
  ASSERT_EQ(c.pedir("DELETE", "/drive/v3/files/" + velho)->status, 204);
  e.substituir_conteudo(novo, "novo conteudo");
  const std::string ida_e_volta = e.adicionar_ficheiro("ida.pdf", a, "i");
  e.por_no_lixo(ida_e_volta);
  e.por_no_lixo(ida_e_volta, false);

  using M = std::vector<std::tuple<std::string, bool, std::string, bool>>;
  const Mudancas::Lidas l = c.todas(inicio);
  EXPECT_EQ(l.mudancas, (M{{movido, false, "movido.pdf", false},
                           {lixo, false, "lixo.pdf", true},
                           {velho, true, "", false},
                           {novo, false, "novo.pdf", false},
                           {ida_e_volta, false, "ida.pdf", false}}));
  EXPECT_EQ(l.paginas, 1);
  // Nothing since: an empty last page and the same start token.
  const Mudancas::Lidas nada = c.todas(l.seguinte);
  EXPECT_EQ(nada.mudancas, M{});
  EXPECT_EQ(nada.seguinte, l.seguinte);
  EXPECT_EQ(c.token_inicial(), l.seguinte);
  // A folder put in the bin changes what it holds too.
  const std::string dentro = e.adicionar_ficheiro("dentro.pdf", b, "d");
  const std::string antes = c.token_inicial();
  ASSERT_EQ(c.pedir("PATCH", "/drive/v3/files/" + b, R"({"trashed":true})")->status, 200);
  EXPECT_EQ(
      c.todas(antes).mudancas,
      (M{{b, false, "B", true}, {movido, false, "movido.pdf", true}, {dentro, false, "dentro.pdf", true}}));
}

// The file in a change is a File with the change's own fields around it, cut by the mask.
TEST(EmuladorMudancas, FormatoDaMudancaEMascaras) {
  EmuladorDrive e;
  Mudancas c(e);
  const std::string a = e.adicionar_pasta("A");
  const std::string inicio = c.token_inicial();
  const std::string f = e.adicionar_ficheiro("f.pdf", a, "abc");
  const nlohmann::json j = c.pagina(inicio, "&fields=*");
  ASSERT_EQ(j.at("changes").size(), 1u);
  const nlohmann::json m = j.at("changes")[0];
  EXPECT_EQ(j.at("kind"), "drive#changeList");
  EXPECT_EQ(m.at("kind"), "drive#change");
  EXPECT_EQ(m.at("changeType"), "file");
  EXPECT_EQ(m.at("fileId"), f);
  EXPECT_EQ(m.at("removed"), false);
  EXPECT_TRUE(QDateTime::fromString(qs(m.at("time")), Qt::ISODateWithMs).isValid()) << m.dump();
  EXPECT_EQ(m.at("file").at("md5Checksum"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(m.at("file").at("parents"), nlohmann::json::array({a}));
  const nlohmann::json cortada = c.pagina(inicio, "&fields=" + codificar("changes(file(name))"));
  EXPECT_EQ(cortada, nlohmann::json::parse(R"({"changes":[{"file":{"name":"f.pdf"}}]})"));
  int status = 0;
  c.pagina(inicio, "&fields=" + codificar("changes(nada)"), &status);
  EXPECT_EQ(status, 400);
}

// Short pages, empty first pages and pageSize: read to the last page, the same changes in the same
// order; a change made between two pages is read once, later, as it is then.
TEST(EmuladorMudancas, PaginasCurtasEVaziasLidasAteAoFim) {
  EmuladorDrive e;
  Mudancas c(e);
  const std::string a = e.adicionar_pasta("A");
  const std::string inicio = c.token_inicial();
  std::vector<std::string> ids;
  for (const char* n : {"1", "2", "3", "4", "5"}) ids.push_back(e.adicionar_ficheiro(n, a, "x"));
  auto so_ids = [](const Mudancas::Lidas& l) {
    std::vector<std::string> r;
    for (const auto& m : l.mudancas) r.push_back(std::get<0>(m));
    return r;
  };
  EXPECT_EQ(so_ids(c.todas(inicio)), ids);
  const Mudancas::Lidas de_dois = c.todas(inicio, "&pageSize=2");
  EXPECT_EQ(so_ids(de_dois), ids);
  EXPECT_EQ(de_dois.paginas, 3);
  e.definir_pagina_maxima(1);
  e.definir_paginas_vazias(true);
  const Mudancas::Lidas hostil = c.todas(inicio);
  EXPECT_EQ(so_ids(hostil), ids);
  EXPECT_EQ(hostil.paginas, 6);  // the empty first page, then one change a page
  const nlohmann::json primeira = c.pagina(inicio);
  EXPECT_TRUE(primeira.at("changes").empty());
  ASSERT_TRUE(primeira.contains("nextPageToken"));
  const nlohmann::json segunda = c.pagina(primeira.at("nextPageToken"));
  ASSERT_EQ(segunda.at("changes").size(), 1u);
  e.adicionar_ficheiro("6", a, "x");
  e.substituir_conteudo(ids[0], "y");  // read already; comes again, after 6
  std::vector<std::string> resto;
  for (nlohmann::json p = c.pagina(segunda.at("nextPageToken"));; p = c.pagina(p.at("nextPageToken"))) {
    for (const auto& m : p.at("changes")) resto.push_back(m.at("fileId"));
    if (!p.contains("nextPageToken")) break;
  }
  EXPECT_EQ(resto.size(), 6u);
  EXPECT_EQ(resto.back(), ids[0]);
}

// A token Drive no longer accepts (too old, unknown, from the future) is "Invalid Value" on
// pageToken, as Drive answers it; one missing is "required". After the history is forgotten a
// new start token works.
TEST(EmuladorMudancas, TokenRecusadoComoODrive) {
  EmuladorDrive e;
  Mudancas c(e);
  const std::string a = e.adicionar_pasta("A");
  const std::string inicio = c.token_inicial();
  e.adicionar_ficheiro("1.pdf", a, "x");
  e.adicionar_ficheiro("2.pdf", a, "x");
  const std::string continuacao = c.pagina(inicio, "&pageSize=1").at("nextPageToken");
  const nlohmann::json invalido = nlohmann::json::parse(
      R"({"error":{"code":400,"message":"Invalid Value","errors":[{"message":"Invalid Value","domain":"global",)"
      R"("reason":"invalid","location":"pageToken","locationType":"parameter"}]}})");
  int status = 0;
  const std::string futuro = std::to_string(std::stoll(c.token_inicial()) + 5);
  for (const std::string& t : {std::string("abc"), std::string(""), futuro}) {
    EXPECT_EQ(c.pagina(t, {}, &status), invalido) << t;
    EXPECT_EQ(status, 400) << t;
  }
  EXPECT_EQ(c.pedir("GET", "/drive/v3/changes")->status, 400);
  EXPECT_EQ(Mudancas::json_de(c.pedir("GET", "/drive/v3/changes")).at("error").at("errors")[0].at("reason"),
            "required");

  const size_t antes = e.numero_mudancas();
  EXPECT_GT(antes, 0u);
  e.expirar_tokens_mudancas();
  EXPECT_EQ(e.numero_mudancas(), 0u);
  for (const std::string& t : {inicio, continuacao}) {
    EXPECT_EQ(c.pagina(t, {}, &status), invalido) << t;
    EXPECT_EQ(status, 400);
  }
  const std::string novo = c.token_inicial();
  EXPECT_NE(novo, inicio);
  const std::string tres = e.adicionar_ficheiro("3.pdf", a, "x");
  const auto l = c.todas(novo);
  ASSERT_EQ(l.mudancas.size(), 1u);
  EXPECT_EQ(std::get<0>(l.mudancas[0]), tres);
}

// includeRemoved, shared drives (only with supportsAllDrives and includeItemsFromAllDrives, never
// with restrictToMyDrive) and spaces.
TEST(EmuladorMudancas, RemocoesDrivesPartilhadasEEspacos) {
  EmuladorDrive e;
  Mudancas c(e);
  const std::string a = e.adicionar_pasta("A");
  const std::string partilhada = e.adicionar_drive_partilhada("Equipa");
  const std::string apagado = e.adicionar_ficheiro("apagado.pdf", a, "x");
  const std::string inicio = c.token_inicial();
  const std::string meu = e.adicionar_ficheiro("meu.pdf", a, "x");
  const std::string deles = e.adicionar_ficheiro("deles.pdf", partilhada, "x");
  ASSERT_EQ(c.pedir("DELETE", "/drive/v3/files/" + apagado)->status, 204);
  auto ids = [&](const std::string& extra) {
    std::vector<std::string> r;
    for (const auto& m : c.todas(inicio, extra).mudancas) r.push_back(std::get<0>(m));
    return r;
  };
  using V = std::vector<std::string>;
  const std::string todas = "&supportsAllDrives=true&includeItemsFromAllDrives=true";
  EXPECT_EQ(ids(""), (V{meu, apagado}));
  EXPECT_EQ(ids("&includeRemoved=false"), (V{meu}));
  EXPECT_EQ(ids(todas), (V{meu, deles, apagado}));
  EXPECT_EQ(ids("&includeItemsFromAllDrives=true"), (V{meu, apagado}));
  EXPECT_EQ(ids(todas + "&restrictToMyDrive=true"), (V{meu, apagado}));
  EXPECT_EQ(ids("&spaces=drive"), (V{meu, apagado}));
  EXPECT_EQ(ids("&spaces=appDataFolder"), V{});
  int status = 0;
  c.pagina(inicio, "&spaces=nuvem", &status);
  EXPECT_EQ(status, 400);
}

// files.update with content: the same id, new bytes (and checksum), renamed when the metadata says so.
TEST(EmuladorMudancas, ConteudoNovoNoMesmoFicheiro) {
  EmuladorDrive e;
  Mudancas c(e);
  const std::string a = e.adicionar_pasta("A");
  const std::string f = e.adicionar_ficheiro("r.csv", a, "um\n", "text/csv");
  const std::string inicio = c.token_inicial();
  const auto r = c.pedir("PATCH", "/upload/drive/v3/files/" + f + "?uploadType=media&fields=id,name,size",
                         "um\ndois\n", {{"Content-Type", "text/csv"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(Mudancas::json_de(r),
            nlohmann::json::parse(R"({"id":")" + f + R"(","name":"r.csv","size":"8"})"));
  EXPECT_EQ(*e.item(f)->conteudo, "um\ndois\n");
  EXPECT_EQ(e.filhos(a).size(), 1u);
  using M = std::vector<std::tuple<std::string, bool, std::string, bool>>;
  EXPECT_EQ(c.todas(inicio).mudancas, (M{{f, false, "r.csv", false}}));
  EXPECT_EQ(c.pedir("PATCH", "/upload/drive/v3/files/" + f + "?uploadType=resumable", "x")->status, 400);
  EXPECT_EQ(c.pedir("PATCH", "/upload/drive/v3/files/" + a + "?uploadType=media", "x")->status, 400);
}

TEST(EmuladorArranque, ProntoAoSerEntregueEParaSemCorrida) {
  for (int i = 0; i < 200; ++i) {
    EmuladorDrive e;
    if (i % 20 == 0) {
      ClienteCru c(e);
      EXPECT_EQ(c.estado_get("root"), 200);
    }
  }
}

// The settings of the program: from the seed file, and from the command line over it.
TEST(ProgramaEmulador, ModosHostisDaSementeEDaLinhaDeComando) {
  PastaTrabalho pasta;
  QFile semente(pasta.caminho("semente.json"));
  ASSERT_TRUE(semente.open(QIODevice::WriteOnly));
  semente.write(R"({"tokens_acesso": ["demo"], "pagina_maxima": 5, "baralhar": 3, "compressao": "gzip",
    "itens": [{"id": "a", "nome": "A", "tipo": "pasta"},
              {"nome": "1", "pai": "a", "texto": "x"}, {"nome": "2", "pai": "a", "texto": "x"}]})");
  semente.close();
  const QString programa_caminho = QCoreApplication::applicationDirPath() + "/corvinel-drive-emulador";
  QProcess programa;
  programa.start(programa_caminho,
                 {"--paginas-vazias", "--pagina-maxima=1", "--atraso-indice-ms=600000", semente.fileName()});
  ASSERT_TRUE(programa.waitForReadyRead(10'000));
  const int porta = programa.readLine().trimmed().toInt();
  ASSERT_GT(porta, 0);
  {
    httplib::Client c("127.0.0.1", porta);
    c.set_decompress(false);
    c.set_read_timeout(10);
    const httplib::Headers h = {{"Authorization", "Bearer demo"}, {"Accept-Encoding", "gzip"}};
    auto listar = [&](const std::string& token) {
      std::string alvo = "/drive/v3/files?q=" + codificar("'a' in parents");
      if (!token.empty()) alvo += "&pageToken=" + codificar(token);
      const auto r = c.Get(alvo.c_str(), h);
      if (!r) return nlohmann::json();
      EXPECT_EQ(r->get_header_value("Content-Encoding"), "gzip");
      return nlohmann::json::parse(descomprimir_gzip(r->body));
    };
    c.Post("/drive/v3/files", h, R"({"name":"3","parents":["a"]})", "application/json");
    std::vector<size_t> tamanhos;
    for (nlohmann::json j = listar(""); tamanhos.size() < 10; j = listar(j.at("nextPageToken"))) {
      tamanhos.push_back(j.at("files").size());
      if (!j.contains("nextPageToken")) break;
    }
    EXPECT_EQ(tamanhos, (std::vector<size_t>{0, 1, 1}));  // "3" stays out of the index
  }
  programa.terminate();
  ASSERT_TRUE(programa.waitForFinished(10'000));
  EXPECT_EQ(programa.exitCode(), 0);

  QProcess errado;
  errado.start(programa_caminho, {"--compressao=zip", semente.fileName()});
  ASSERT_TRUE(errado.waitForFinished(10'000));
  EXPECT_EQ(errado.exitCode(), 1);
  EXPECT_TRUE(errado.readAllStandardError().contains("unknown compression zip"));
}

}  // namespace
}  // namespace corvinel::teste
