// SPDX-License-Identifier: AGPL-3.0-or-later
// The changes feed read for one folder against the emulator, on a kind and on an unkind Drive:
// what arrived, what left, every page read, only the fields needed, the refused token told
// apart from other failures; the page token kept per folder in the working folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QFile>
#include <set>

#include "drive/mudancas.h"
#include "support/apoio_drive.h"
#include "support/ficheiros_teste.h"

namespace corvinel::teste {
namespace {

class MudancasDrive : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { emulador.definir_hostil(GetParam()); }
  EmuladorDrive emulador;
  PastaTrabalho pasta;
  DriveService servico = servico_para(emulador);
  std::string origem = emulador.adicionar_pasta("Entradas");
  std::string outra = emulador.adicionar_pasta("Outra");

  static std::vector<std::string> nomes(const MudancasPasta& m) {
    std::vector<std::string> r;
    for (const ItemDrive& i : m.pdfs) r.push_back(ss(i.name));
    return r;
  }
  static std::set<std::string> ids(const QStringList& l) {
    std::set<std::string> r;
    for (const QString& s : l) r.insert(ss(s));
    return r;
  }
};

// Arrivals in the folder are read, each once, in the feed's order, with what a filing needs;
// whatever else changed is not, and what left the folder is named.
TEST_P(MudancasDrive, OQueChegouAPastaEOQueSaiu) {
  const std::string ja_estava = emulador.adicionar_ficheiro("ja.pdf", origem, "j");
  const std::string sai = emulador.adicionar_ficheiro("sai.pdf", origem, "s");
  const std::string apagado = emulador.adicionar_ficheiro("apagado.pdf", origem, "a");
  const QString token = token_inicial_mudancas(servico);

  const std::string a = emulador.adicionar_ficheiro("a.pdf", origem, "%PDF-a");
  emulador.adicionar_ficheiro("notas.txt", origem, "t", "text/plain");
  const std::string digitalizado =
      emulador.adicionar_ficheiro("DIGITALIZADO.PDF", origem, "d", "application/octet-stream");
  const std::string sem_extensao = emulador.adicionar_ficheiro("scan 12", origem, "s", "application/pdf");
  const std::string noutra = emulador.adicionar_ficheiro("noutra.pdf", outra, "n");
  const std::string arrependido = emulador.adicionar_ficheiro("arrependido.pdf", origem, "r");
  emulador.por_no_lixo(arrependido);
  const std::string renomeado = emulador.adicionar_ficheiro("parcial.tmp", origem, "p");
  servico.pedir("PATCH", caminho_ficheiro(qs(renomeado)), {}, R"({"name":"completo.pdf"})",
                "application/json");
  servico.pedir("PATCH", caminho_ficheiro(qs(sai)),
                {{"addParents", qs(outra)}, {"removeParents", qs(origem)}});
  servico.pedir("DELETE", caminho_ficheiro(qs(apagado)), {});
  emulador.adicionar_pasta("sub.pdf", origem);
  emulador.substituir_conteudo(a, "%PDF-a2");
  emulador.limpar_pedidos();

  const MudancasPasta m = ler_mudancas_da_pasta(servico, token, qs(origem), 3);
  EXPECT_FALSE(m.token_recusado);
  EXPECT_EQ(nomes(m), (std::vector<std::string>{"DIGITALIZADO.PDF", "scan 12", "completo.pdf", "a.pdf"}));
  const ItemDrive& ultimo = m.pdfs.back();
  EXPECT_EQ(ultimo.id, qs(a));
  EXPECT_EQ(ultimo.mimeType, "application/pdf");
  EXPECT_EQ(ultimo.size, QString("7"));
  EXPECT_EQ(ultimo.md5Checksum, QCryptographicHash::hash("%PDF-a2", QCryptographicHash::Md5).toHex());
  EXPECT_EQ(m.pdfs[0].id, qs(digitalizado));
  EXPECT_EQ(m.pdfs[1].id, qs(sem_extensao));
  const std::set<std::string> saidos = ids(m.saidos);
  for (const std::string& id : {sai, apagado, arrependido, noutra}) EXPECT_TRUE(saidos.count(id)) << id;
  EXPECT_FALSE(saidos.count(ja_estava));
  EXPECT_FALSE(saidos.count(a));
  EXPECT_FALSE(m.token_seguinte.isEmpty());

  // Every request asks for the feed with the fields this needs and nothing more, pages chained.
  const auto pedidos = emulador.pedidos_drive();
  ASSERT_GE(pedidos.size(),
            GetParam() ? 6u : 4u);  // 11 changes in pages of 3 (of 2 and an empty one, unkind)
  EXPECT_EQ(pedidos.front().param("pageToken"), ss(token));
  for (const PedidoRegistado& p : pedidos) {
    EXPECT_EQ(p.caminho, "/drive/v3/changes");
    EXPECT_EQ(
        p.param("fields"),
        "nextPageToken,newStartPageToken,changes(fileId,removed,file(id,name,mimeType,parents,trashed,size,"
        "md5Checksum))");
    EXPECT_EQ(p.param("includeItemsFromAllDrives"), "true");
    EXPECT_EQ(p.status, 200);
  }

  // From the token it gave: nothing, then only what came after.
  const MudancasPasta nada = ler_mudancas_da_pasta(servico, m.token_seguinte, qs(origem));
  EXPECT_TRUE(nada.pdfs.empty());
  EXPECT_TRUE(nada.saidos.isEmpty());
  emulador.adicionar_ficheiro("depois.pdf", origem, "x");
  EXPECT_EQ(nomes(ler_mudancas_da_pasta(servico, nada.token_seguinte, qs(origem))),
            std::vector<std::string>{"depois.pdf"});
}

// A token Drive no longer accepts is a result of its own (the watcher then lists the folder);
// any other failure is thrown as before, a 400 about something else included.
TEST_P(MudancasDrive, TokenRecusadoAParteDasOutrasFalhas) {
  const QString token = token_inicial_mudancas(servico);
  emulador.adicionar_ficheiro("a.pdf", origem, "x");
  emulador.expirar_tokens_mudancas();
  const MudancasPasta m = ler_mudancas_da_pasta(servico, token, qs(origem));
  EXPECT_TRUE(m.token_recusado);
  EXPECT_TRUE(m.pdfs.empty());
  EXPECT_TRUE(m.token_seguinte.isEmpty());
  EXPECT_TRUE(ler_mudancas_da_pasta(servico, "não é um token", qs(origem)).token_recusado);

  const QString novo = token_inicial_mudancas(servico);
  EXPECT_NE(novo, token);
  for (const int status : {400, 401, 403, 500, 503}) {
    emulador.falhar("GET", "/drive/v3/changes", status);
    try {
      (void)ler_mudancas_da_pasta(servico, novo, qs(origem));
      ADD_FAILURE() << status;
    } catch (const ErroDrive& e) {
      EXPECT_EQ(e.status(), status);
    }
  }
  EXPECT_FALSE(ler_mudancas_da_pasta(servico, novo, qs(origem)).token_recusado);
}

INSTANTIATE_TEST_SUITE_P(Drive, MudancasDrive, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? "hostil" : "gentil"; });

// The reason and location of an error answer travel with it, so that callers tell the cases of
// one status apart.
TEST(ErroDaResposta, MotivoELocalDoDrive) {
  const ErroDrive e = erro_da_resposta(
      400, R"({"error":{"code":400,"message":"Invalid Value","errors":[{"message":"Invalid Value",)"
           R"("domain":"global","reason":"invalid","location":"pageToken","locationType":"parameter"}]}})");
  EXPECT_EQ(e.status(), 400);
  EXPECT_EQ(e.mensagem(), "Invalid Value (HTTP 400)");
  EXPECT_EQ(e.razao(), "invalid");
  EXPECT_EQ(e.local(), "pageToken");
  const ErroDrive sem = erro_da_resposta(502, "<html>Bad Gateway</html>");
  EXPECT_EQ(sem.mensagem(), "Erro HTTP 502");
  EXPECT_TRUE(sem.razao().isEmpty());
  EXPECT_TRUE(sem.local().isEmpty());
}

// One file per folder in the working folder, owner-only, replaced whole; one that names another
// folder, is damaged or empty gives no token.
TEST(TokensMudancas, UmFicheiroPorPastaNaPastaDeTrabalho) {
  PastaTrabalho pasta;
  const TokensMudancas tokens;
  EXPECT_FALSE(tokens.token("1AbC"));
  EXPECT_FALSE(tokens.guardar("1AbC", "4107"));
  EXPECT_FALSE(tokens.guardar("0Z/../x y", "12"));
  EXPECT_EQ(tokens.token("1AbC"), QString("4107"));
  EXPECT_EQ(tokens.token("0Z/../x y"), QString("12"));
  EXPECT_FALSE(tokens.guardar("1AbC", "4200"));
  EXPECT_EQ(tokens.token("1AbC"), QString("4200"));
  EXPECT_TRUE(tokens.caminho("1AbC").startsWith("temp/vigia/"));
  EXPECT_NE(tokens.caminho("1AbC"), tokens.caminho("0Z/../x y"));
  EXPECT_EQ(TokensMudancas().token("1AbC"), QString("4200"));  // read back by another instance

  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(tokens.caminho("1AbC")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat("temp/vigia", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const QString caminho = tokens.caminho("1AbC");
  const QByteArray bom = ler(caminho);
  for (const QByteArray& mau : {QByteArray(R"({"origem":"outra","token":"1"})"), QByteArray("{\"origem\":"),
                                QByteArray(R"({"origem":"1AbC","token":""})"),
                                QByteArray(R"({"origem":"1AbC","token":7})"), QByteArray()}) {
    escrever(caminho, mau);
    EXPECT_FALSE(tokens.token("1AbC")) << mau.toStdString();
  }
  escrever(caminho, bom);
  EXPECT_EQ(tokens.token("1AbC"), QString("4200"));

  // Where the folder cannot be made, the reason is given and nothing is kept.
  escrever("bloqueio", "x");
  EXPECT_TRUE(TokensMudancas("bloqueio/vigia").guardar("1AbC", "1"));
}

}  // namespace
}  // namespace corvinel::teste
