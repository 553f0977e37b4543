// SPDX-License-Identifier: AGPL-3.0-or-later
// The Drive file operations against the local Drive emulator: results, the exact requests (read
// from the emulator's log), and failures.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "drive/operacoes.h"
#include "support/apoio_drive.h"
#include "support/ficheiros_teste.h"

namespace corvinel::teste {
namespace {

using Params = std::multimap<std::string, std::string>;

// Each test gets a new fixture object, so the emulator's items, its request log and any settings
// such as page size, delays or planned failures end with the test. Within one test they stay in
// force until changed, which is why a limit or a failure is often set near the end.
class OperacoesDrive : public ::testing::Test {
 protected:
  EmuladorDrive emulador;
  PastaTrabalho pasta;
  // Must stay declared after `emulador`: members are built in the order they are declared, and
  // this one is built from the emulator.
  DriveService servico = servico_para(emulador);

  // The one Drive request the operation made.
  PedidoRegistado unico_pedido() {
    // The log holds everything asked since the last `limpar_pedidos`, so the tests call this
    // straight after the operation, before any lookup that would add a request of its own.
    const auto p = emulador.pedidos_drive();
    EXPECT_EQ(p.size(), 1u);
    // `EXPECT_EQ` does not stop the test, so an empty log still reaches this line; a blank request
    // is returned because `front()` on an empty vector is undefined.
    return p.empty() ? PedidoRegistado{} : p.front();
  }

  // The ids of the items named exactly `nome` in the folder.
  QStringList ids_com_nome(const QString& nome, const QString& pasta_id) {
    QStringList ids;
    // Goes through the operation under test, so each call reaches the emulator and is logged, and
    // a failed listing leaves here as `ErroDrive` rather than as an empty list.
    for (const ItemDrive& i : itens_com_nome_no_drive(servico, nome, pasta_id)) ids << i.id;
    return ids;
  }
};

TEST(EscaparValorQuery, BarraEApostrofoEscapadosNadaMais) {
  // The pairs are C++ literals, so the third is the two characters \' becoming the four \\\'. It
  // guards the order of escaping: treating the apostrophe first and then doubling backslashes
  // would turn d'A into d\\'A, where the apostrophe closes the query's string again.
  const std::vector<std::pair<QString, QString>> casos = {
      {"Recibos d'Abril", "Recibos d\\'Abril"},
      {"a\\b", "a\\\\b"},
      {"\\'", "\\\\\\'"},
      {"sem nada \"especial\" & + %", "sem nada \"especial\" & + %"},
      {"", ""},
  };
  for (const auto& [entrada, esperado] : casos)
    EXPECT_EQ(escapar_valor_query(entrada), esperado) << ss(entrada);
}

TEST(DriveLink, EnderecoDeVisualizacao) {
  EXPECT_EQ(drive_link("1AbC"), "https://drive.google.com/file/d/1AbC/view");
}

TEST_F(OperacoesDrive, LixoEVoltaComUmPedidoCada) {
  const std::string pasta_id = emulador.adicionar_pasta("Arquivo", "root");
  const std::string f = emulador.adicionar_ficheiro("a.pdf", pasta_id, "AAAA");
  // Each step is paired with the bin state it must leave behind. The order matters: the restore
  // proves something only because the step before it put the file in the bin.
  const std::pair<std::function<void()>, bool> passos[] = {
      {[&] { enviar_para_lixo_no_drive(servico, qs(f)); }, true},
      {[&] { restaurar_do_lixo_no_drive(servico, qs(f)); }, false},
  };
  for (const auto& [passo, no_lixo] : passos) {
    // The state and name lookups at the end of the previous round are in the log too, and would
    // break the count of one.
    emulador.limpar_pedidos();
    passo();
    // Read before the lookups below, which make requests of their own.
    const PedidoRegistado p = unico_pedido();
    EXPECT_EQ(p.metodo, "PATCH");
    EXPECT_EQ(p.caminho, "/drive/v3/files/" + f);
    // Compared as parsed JSON, so spacing does not matter but an extra field does: a body that
    // also carried a name, say, would fail here.
    EXPECT_EQ(nlohmann::json::parse(p.corpo), (nlohmann::json{{"trashed", no_lixo}}));
    EXPECT_EQ(p.param("supportsAllDrives"), std::optional<std::string>("true"));
    EXPECT_EQ(emulador.esta_no_lixo(f), no_lixo);
    const auto estado = estado_item_no_drive(servico, qs(f));
    ASSERT_TRUE(estado);
    EXPECT_EQ(estado->no_lixo, no_lixo);
    EXPECT_EQ(estado->nome, "a.pdf");
    EXPECT_EQ(estado->pais, QStringList{qs(pasta_id)});
    EXPECT_EQ(estado->md5Checksum, QCryptographicHash::hash("AAAA", QCryptographicHash::Md5).toHex());
    // Sizes travel as text in Drive's answers, so the four bytes of "AAAA" come back as the string
    // "4".
    EXPECT_EQ(estado->size, std::optional<QString>("4"));
    // The name lookup leaves the bin out: it finds nothing after the first step and the file again
    // after the second.
    EXPECT_EQ(itens_com_nome_no_drive(servico, "a.pdf", qs(pasta_id)).empty(), no_lixo);
  }
  // An id Drive does not know is an ordinary result here, an empty optional, where other
  // operations in these tests throw `ErroDrive`.
  EXPECT_FALSE(estado_item_no_drive(servico, "nao-existe").has_value());
}

TEST_F(OperacoesDrive, MoverERenomearNumSoPedido) {
  const std::string de = emulador.adicionar_pasta("De", "root");
  const std::string para = emulador.adicionar_pasta("Para", "root");
  const std::string f = emulador.adicionar_ficheiro("a.pdf", de, "x");
  // The folders go from, then to. The parents travel as parameters and the new name in the body of
  // the same PATCH, so there is no moment at which the file is moved but still has its old name.
  mover_e_renomear_no_drive(servico, qs(f), "b.pdf", qs(de), qs(para));
  const PedidoRegistado p = unico_pedido();
  EXPECT_EQ(p.metodo, "PATCH");
  EXPECT_EQ(p.param("addParents"), std::optional<std::string>(para));
  EXPECT_EQ(p.param("removeParents"), std::optional<std::string>(de));
  EXPECT_EQ(nlohmann::json::parse(p.corpo), (nlohmann::json{{"name", "b.pdf"}}));
  EXPECT_EQ(emulador.item(f)->nome, "b.pdf");
  EXPECT_EQ(emulador.item(f)->pais, std::vector<std::string>{para});

  // Taken elsewhere since: no longer in `de`, it is neither moved nor renamed, as Drive answers.
  const std::string outra = emulador.adicionar_pasta("Outra", "root");
  try {
    mover_e_renomear_no_drive(servico, qs(f), "c.pdf", qs(de), qs(outra));
    // Not `FAIL()`, which would leave the test at once: the checks on the file's name and folder
    // after the block are still wanted.
    ADD_FAILURE() << "moved from a folder it is not in";
  } catch (const ErroDrive& e) {
    EXPECT_EQ(e.status(), 403);
    EXPECT_EQ(e.razao(), QStringLiteral("cannotAddParent"));
  }
  // The refusal covers the whole request: the name "c.pdf" was sent along with the move and must
  // not have been applied on its own.
  EXPECT_EQ(emulador.item(f)->nome, "b.pdf");
  EXPECT_EQ(emulador.item(f)->pais, std::vector<std::string>{para});
}

TEST_F(OperacoesDrive, ListaPdfsEPastasComPdfNoNomeForaDoLixo) {
  const std::string origem = emulador.adicionar_pasta("Origem", "root");
  const std::string outra = emulador.adicionar_pasta("Outra", "root");
  const std::string a = emulador.adicionar_ficheiro("a.pdf", origem, "AAAA");
  // Matched by its type alone, as the name has no ".pdf"; the folder and the Google document below
  // are matched by their names alone.
  const std::string b = emulador.adicionar_ficheiro("B sem extensao", origem, "BB", kMimePdf);
  const std::string notas = emulador.adicionar_pasta("notas.pdf", origem);
  const std::string doc = emulador.adicionar_documento_google("resumo.pdf", origem);
  emulador.adicionar_ficheiro("leia.txt", origem, "x", "text/plain");
  emulador.adicionar_ficheiro("apagado.pdf", origem, "x");
  // Takes the last child to be the file just added, so nothing may be added to the folder between
  // the two lines.
  emulador.por_no_lixo(emulador.filhos(origem).back().id);
  emulador.adicionar_ficheiro("alheio.pdf", outra, "x");

  const auto itens = listar_pdfs_na_pasta(servico, qs(origem));
  std::map<std::string, ItemDrive> por_id;
  for (const auto& i : itens) por_id[ss(i.id)] = i;
  // The four are a, b, the folder and the Google document. The text file fails both the type and
  // the name condition, one PDF is in the bin and one is in another folder. Keying by id would
  // hide a repeated item; the 2500-file test below checks for that.
  ASSERT_EQ(por_id.size(), 4u);
  EXPECT_EQ(por_id.at(a).name, "a.pdf");
  EXPECT_EQ(por_id.at(a).mimeType, "application/pdf");
  EXPECT_EQ(por_id.at(a).size, std::optional<QString>("4"));
  EXPECT_EQ(por_id.at(b).size, std::optional<QString>("2"));
  EXPECT_EQ(por_id.at(notas).mimeType, kMimePasta);
  // A Google document has no byte size of its own, so the field must stay unset rather than read
  // as zero.
  EXPECT_FALSE(por_id.at(doc).size.has_value());

  const PedidoRegistado p = unico_pedido();
  EXPECT_EQ(p.metodo, "GET");
  EXPECT_EQ(p.caminho, "/drive/v3/files");
  // The whole set of parameters is compared, so one too many fails as surely as one missing, and
  // the multimap would keep a parameter sent twice.
  EXPECT_EQ(p.params, (Params{{"q", "'" + origem +
                                        "' in parents and (mimeType = 'application/pdf' or name contains "
                                        "'.pdf') and trashed = false"},
                              {"pageSize", "1000"},
                              {"fields", "nextPageToken,files(id,name,mimeType,size,md5Checksum)"},
                              {"supportsAllDrives", "true"},
                              {"includeItemsFromAllDrives", "true"}}));
  EXPECT_EQ(p.autorizacao, "Bearer " + ss(servico.credenciais().token));
}

TEST_F(OperacoesDrive, PastaDe2500PdfsListadaPorInteiro) {
  const std::string origem = emulador.adicionar_pasta("Grande", "root");
  std::set<std::string> ids;
  // Not "f" + std::to_string(i): GCC 12 at -O3 takes that for an overlapping copy (false -Wrestrict).
  for (int i = 0; i < 2500; ++i)
    ids.insert(emulador.adicionar_ficheiro(ss(QStringLiteral("f%1.pdf").arg(i)), origem, "%PDF"));
  // With the answers shuffled, the listing cannot pass by relying on the order in which the files
  // were added.
  emulador.definir_baralhar(true);

  const auto itens = listar_pdfs_na_pasta(servico, qs(origem));
  std::set<std::string> vistos;
  for (const auto& i : itens) vistos.insert(ss(i.id));
  // The two checks work together: the set proves that no file was missed, and the plain count that
  // none came twice, which the set alone would swallow.
  EXPECT_EQ(itens.size(), 2500u);
  EXPECT_EQ(vistos, ids);

  const auto pedidos = emulador.pedidos_drive();
  // At 1000 items a page, 2500 files take pages of 1000, 1000 and 500; the last one ends the list.
  ASSERT_EQ(pedidos.size(), 3u);
  EXPECT_FALSE(pedidos[0].param("pageToken"));
  EXPECT_TRUE(pedidos[1].param("pageToken"));
  EXPECT_TRUE(pedidos[2].param("pageToken"));

  // Drive leaves nextPageToken out when the mask does not name it: a listing asking only for
  // files(...) would stop after the first page without knowing.
  const QJsonObject sem_token = drive_files_list(servico, QStringLiteral("'%1' in parents").arg(qs(origem)),
                                                 QStringLiteral("files(id,name)"), true, 1000);
  // Only 1000 of the 2500 files, with nothing in the answer to show that it was cut short. This is
  // why the listing's own mask starts with nextPageToken.
  EXPECT_EQ(sem_token.value("files").toArray().size(), 1000);
  EXPECT_FALSE(sem_token.contains("nextPageToken"));
}

TEST_F(OperacoesDrive, ListagemComPaginaFalhadaFalha) {
  const std::string origem = emulador.adicionar_pasta("Origem", "root");
  for (int i = 0; i < 5; ++i) emulador.adicionar_ficheiro(std::to_string(i) + ".pdf", origem, "x");
  // Five files in pages of two need three requests. The setting stays on, so the failing listing
  // below is a paged one too.
  emulador.definir_pagina_maxima(2);
  EXPECT_EQ(listar_pdfs_na_pasta(servico, qs(origem)).size(), 5u);
  emulador.limpar_pedidos();
  emulador.falhar("GET", "/drive/v3/files", 503, 1);
  // A failed page fails the listing as a whole; a shorter list would look to the caller like a
  // folder with fewer files.
  EXPECT_THROW(listar_pdfs_na_pasta(servico, qs(origem)), ErroDrive);
  EXPECT_EQ(emulador.pedidos_drive().size(), 1u);  // no retry
}

TEST_F(OperacoesDrive, DescarregaParaTempComONomeDeDownload) {
  const std::string pai = emulador.adicionar_pasta("Origem", "root");
  struct Caso {
    std::string nome_drive;
    QString caminho;
  };
  // The local name comes from the Drive name: spaces, "/" and ":" become "_", an extension already
  // there keeps its case, and a missing one is added. A name of blanks leaves nothing before
  // ".pdf".
  const std::vector<Caso> casos = {{"Fatura 12.PDF", "temp/Fatura_12.PDF"},
                                   {"recibo", "temp/recibo.pdf"},
                                   {"   ", "temp/.pdf"},
                                   {"a/b:c.pdf", "temp/a_b_c.pdf"}};
  for (const auto& c : casos) {
    // The content carries the name, so a file left by an earlier case cannot pass for this one.
    const std::string conteudo = "%PDF-1.4 " + c.nome_drive;
    const std::string id = emulador.adicionar_ficheiro(c.nome_drive, pai, conteudo);
    emulador.limpar_pedidos();
    const QString caminho = download_pdf_temporario(servico, qs(id), qs(c.nome_drive));
    // The path is relative, so it holds only as long as the current directory is the test's
    // working folder.
    EXPECT_EQ(caminho, c.caminho);
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), conteudo);
    const PedidoRegistado p = unico_pedido();
    EXPECT_EQ(p.caminho, "/drive/v3/files/" + id);
    // No supportsAllDrives here, so a file in a shared drive is out of reach of this operation;
    // the shared drive test below counts on that.
    EXPECT_EQ(p.params, (Params{{"alt", "media"}}));
  }
  // An empty file, and a stale copy of the same name that gets emptied.
  const std::string vazio = emulador.adicionar_ficheiro("recibo.pdf", pai, "");
  // Writes over the file the "recibo" case left in the same place, so a size of zero shows both
  // that an empty download succeeds and that the old bytes are gone.
  EXPECT_EQ(download_pdf_temporario(servico, qs(vazio), "recibo"), "temp/recibo.pdf");
  EXPECT_EQ(QFileInfo(QStringLiteral("temp/recibo.pdf")).size(), 0);
}

TEST_F(OperacoesDrive, DescargaFalhadaOuCortadaFalha) {
  const std::string pai = emulador.adicionar_pasta("Origem", "root");
  // 4 << 20 is 4194304 bytes, or 4 MiB.
  const std::string id = emulador.adicionar_ficheiro("grande.pdf", pai, std::string(4 << 20, 'x'));
  const std::string doc = emulador.adicionar_documento_google("nativo.pdf", pai);

  emulador.cortar_download(id);
  EXPECT_THROW(download_pdf_temporario(servico, qs(id), "grande.pdf"), ErroDrive);
  // What arrived before the cut may stay on disk, so the exception, not the absence of the file,
  // is what tells a caller to ignore it. The check also holds with no file there, as `QFileInfo`
  // then gives a size of 0.
  EXPECT_LT(QFileInfo(QStringLiteral("temp/grande.pdf")).size(), 4 << 20);

  try {
    download_pdf_temporario(servico, "naoexiste", "x.pdf");
    FAIL();
  } catch (const ErroDrive& e) {
    EXPECT_EQ(e.status(), 404);
    // Drive's own text is kept and the HTTP status added after it.
    EXPECT_EQ(e.mensagem(), "File not found: naoexiste. (HTTP 404)");
    // The cause as data, for whoever decides by it.
    EXPECT_EQ(e.erro(), Erro::drive(e.mensagem(), 404, QStringLiteral("notFound")));
  }
  try {
    download_pdf_temporario(servico, qs(doc), "nativo.pdf");
    FAIL();
  } catch (const ErroDrive& e) {
    // A Google document has no stored bytes to hand over, so Drive refuses a content request for
    // it even though the listing returns it.
    EXPECT_EQ(e.status(), 403);
  }
  // After the failures a whole download still comes through.
  EXPECT_EQ(QFileInfo(download_pdf_temporario(servico, qs(id), "grande.pdf")).size(), 4 << 20);
}

// Reads one figure of this process from Linux's /proc, in KiB. `campo` must include the colon: for
// "VmRSS:" the line "VmRSS:   12345 kB" gives 12345, since `std::stol` skips the blanks and stops
// at the unit. Gives -1 when the file cannot be read or has no such line.
long kib_do_status(const char* campo) {
  std::ifstream f("/proc/self/status");
  std::string linha;
  while (std::getline(f, linha))
    if (linha.rfind(campo, 0) == 0) return std::stol(linha.substr(std::strlen(campo)));
  return -1;
}

TEST_F(OperacoesDrive, Descarga50MbComMemoriaPlana) {
  // 50u << 20 is 52428800 bytes, or 50 MiB.
  constexpr size_t kTamanho = 50u << 20;
  const std::string pai = emulador.adicionar_pasta("Origem", "root");
  std::string conteudo(kTamanho, '\0');
  for (size_t i = 0; i < kTamanho; i += 4096) conteudo[i] = static_cast<char>(i / 4096);
  // Moved so that the 50 MiB need not exist twice in this process; `conteudo` must not be read
  // after this line.
  const std::string id = emulador.adicionar_ficheiro("enorme.pdf", pai, std::move(conteudo));

  // Taken once the emulator holds the file, so that its copy counts in the baseline and not as
  // growth caused by the download.
  const long antes = kib_do_status("VmRSS:");
  {
    // The inner block closes the stream, and so sends the buffered "5", before the download
    // starts; without it the reset could come after the peak it is meant to precede.
    std::ofstream repor("/proc/self/clear_refs");
    repor << "5";  // resets the peak (VmHWM) to the current size
  }
  const QString caminho = download_pdf_temporario(servico, qs(id), "enorme.pdf");
  // The highest resident size since the reset, not the current one: memory taken and given back
  // during the download still shows.
  const long pico = kib_do_status("VmHWM:");
  EXPECT_EQ(QFileInfo(caminho).size(), static_cast<qint64>(kTamanho));
  const long crescimento_kib = pico - antes;
  std::printf("[ medida ] descarga de 50 MiB: pico de memória residente +%ld KiB\n", crescimento_kib);
  RecordProperty("pico_rss_kib", std::to_string(crescimento_kib));
  // Flat: a few 4 MiB blocks at once (the emulator serving in this same process holds its own),
  // nowhere near the file's 50 MiB. The peak swings with the allocator under load, so the bound
  // leaves room for that and still fails a download that keeps the file in memory.
  // (AddressSanitizer keeps freed blocks in quarantine, so the figure means nothing there.)
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(crescimento_kib, 32 * 1024);
#endif

  // Asked for in ranges, each request the plain content request.
  const auto pedidos = emulador.pedidos_drive();
  // Division rounded up, so that a last partial block counts. With blocks of 4 MiB, 50 MiB makes
  // 12 whole blocks and one of 2 MiB: 13 requests.
  EXPECT_EQ(pedidos.size(), static_cast<size_t>((kTamanho + kBlocoDescarga - 1) / kBlocoDescarga));
  for (const auto& p : pedidos) {
    EXPECT_EQ(p.params, (Params{{"alt", "media"}}));
    // 206 is a partial answer; a 200 would mean that the range was ignored and the whole file
    // sent.
    EXPECT_EQ(p.status, 206);
  }
}

// A Drive that compresses its answers, either way it may count a compressed range: the download
// is whole and exact, in ranges, asked for uncompressed.
TEST_F(OperacoesDrive, DescargaPorIntervalosComRespostasComprimidas) {
  // Two ranges of 4 MiB and a last one of 1 MiB, so both whole and short blocks are joined.
  constexpr size_t kTamanho = 9u << 20;  // three ranges
  const std::string pai = emulador.adicionar_pasta("Origem", "root");
  std::string conteudo(kTamanho, '\0');
  // A fixed start makes the bytes the same on every run. The arithmetic is unsigned, so it wraps
  // without being undefined, and the top byte is used because the low bits of such a generator
  // repeat quickly. Varied bytes also expose ranges joined in the wrong place, which a constant
  // fill would hide.
  std::uint32_t x = 12345;
  for (auto& b : conteudo) b = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  const std::string id = emulador.adicionar_ficheiro("grande.pdf", pai, conteudo);
  for (const auto modo : {EmuladorDrive::Compressao::PorResposta, EmuladorDrive::Compressao::Representacao}) {
    SCOPED_TRACE(static_cast<int>(modo));
    emulador.definir_compressao(modo);
    emulador.limpar_pedidos();
    const QString caminho = download_pdf_temporario(servico, qs(id), "grande.pdf");
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared with `==` inside `EXPECT_TRUE`, as `EXPECT_EQ` would print both 9 MiB strings on a
    // failure.
    EXPECT_TRUE(f.readAll().toStdString() == conteudo);
    const auto pedidos = emulador.pedidos_drive();
    EXPECT_EQ(pedidos.size(), 3u);
    // With "identity" a range counts bytes of the file itself. Counted over compressed data, the
    // offsets would no longer line up with what has been written to disk.
    for (const auto& p : pedidos) EXPECT_EQ(p.aceita_codificacao, "identity");
  }
  // Other answers may still come compressed: Qt's own choice of encodings stays.
  emulador.limpar_pedidos();
  EXPECT_EQ(ids_com_nome("grande.pdf", qs(pai)), QStringList{qs(id)});
  EXPECT_NE(emulador.pedidos_drive().front().aceita_codificacao.find("gzip"), std::string::npos);
}

TEST_F(OperacoesDrive, RenomeiaSoONome) {
  const std::string pai = emulador.adicionar_pasta("Origem", "root");
  const std::string id = emulador.adicionar_ficheiro("velho.pdf", pai, "x");
  // The name goes in a JSON body, not in a query, so the query escaping must not touch it:
  // apostrophe and backslash have to arrive as given.
  renomear_no_drive(servico, qs(id), "Novo d'Abril \\ 1.pdf");
  EXPECT_EQ(emulador.item(id)->nome, "Novo d'Abril \\ 1.pdf");
  EXPECT_EQ(emulador.item(id)->pais, std::vector<std::string>{pai});
  const PedidoRegistado p = unico_pedido();
  EXPECT_EQ(p.metodo, "PATCH");
  EXPECT_EQ(p.caminho, "/drive/v3/files/" + id);
  // With no supportsAllDrives among the parameters, items of shared drives cannot be renamed this
  // way.
  EXPECT_TRUE(p.params.empty());
  EXPECT_EQ(nlohmann::json::parse(p.corpo), (nlohmann::json{{"name", "Novo d'Abril \\ 1.pdf"}}));
  EXPECT_THROW(renomear_no_drive(servico, "naoexiste", "x"), ErroDrive);
}

TEST_F(OperacoesDrive, ObtemOuCriaPastaComONomeSanitizado) {
  const std::string pai = emulador.adicionar_pasta("Pai", "root");
  // The name is sanitised before anything is asked: spaces become "_", and the colon with the
  // space after it gives a single one, so "em: 2024" turns into "em_2024".
  const QString id = procurar_ou_criar_pasta(servico, "Ficheiros sem QRcod em: 2024-05-01", qs(pai)).id;
  const auto criada = emulador.item(ss(id));
  ASSERT_TRUE(criada);
  EXPECT_EQ(criada->nome, "Ficheiros_sem_QRcod_em_2024-05-01");
  EXPECT_EQ(criada->mime, kMimePasta);
  EXPECT_EQ(criada->pais, std::vector<std::string>{pai});

  auto pedidos = emulador.pedidos_drive();
  // A search, then the creation because the search found nothing. The two are separate requests.
  ASSERT_EQ(pedidos.size(), 2u);
  // The search must use the same sanitised name the creation does. Looking for the name as given
  // would miss the folder made last time and add another on each call.
  EXPECT_EQ(pedidos[0].params, (Params{{"q",
                                        "name = 'Ficheiros_sem_QRcod_em_2024-05-01' and mimeType = "
                                        "'application/vnd.google-apps.folder' and trashed = false and '" +
                                            pai + "' in parents"},
                                       {"fields", "nextPageToken,files(id,name)"},
                                       {"supportsAllDrives", "true"},
                                       {"includeItemsFromAllDrives", "true"}}));
  EXPECT_EQ(pedidos[1].metodo, "POST");
  EXPECT_EQ(pedidos[1].caminho, "/drive/v3/files");
  EXPECT_EQ(pedidos[1].params, (Params{{"fields", "id"}, {"supportsAllDrives", "true"}}));
  // `{pai}` builds an array with one element, the form in which Drive takes parents.
  EXPECT_EQ(nlohmann::json::parse(pedidos[1].corpo),
            (nlohmann::json{{"name", "Ficheiros_sem_QRcod_em_2024-05-01"},
                            {"mimeType", "application/vnd.google-apps.folder"},
                            {"parents", {pai}}}));

  // Found again, not duplicated.
  emulador.limpar_pedidos();
  // The same id after a single request means that the search was enough and no creation followed
  // it.
  EXPECT_EQ(procurar_ou_criar_pasta(servico, "Ficheiros sem QRcod em: 2024-05-01", qs(pai)).id, id);
  EXPECT_EQ(emulador.pedidos_drive().size(), 1u);

  // A folder with an apostrophe in its (sanitised) name is found by the escaped search.
  const std::string apostrofo = emulador.adicionar_pasta("Recibos_d'Abril", pai);
  EXPECT_EQ(procurar_ou_criar_pasta(servico, "Recibos d'Abril", qs(pai)).id, qs(apostrofo));

  // One in the bin is not found: a new one is made beside it.
  emulador.por_no_lixo(ss(id));
  const QString nova = procurar_ou_criar_pasta(servico, "Ficheiros sem QRcod em: 2024-05-01", qs(pai)).id;
  EXPECT_NE(nova, id);
  // `true` counts the bin as well: the binned folder, the one with the apostrophe and the new one.
  EXPECT_EQ(emulador.filhos(pai, true).size(), 3u);

  // Without a parent: no parents condition, no parents in the metadata.
  emulador.limpar_pedidos();
  const QString solta = procurar_ou_criar_pasta(servico, "Solta").id;
  EXPECT_EQ(emulador.item(ss(solta))->pais, std::vector<std::string>{emulador.id_raiz()});
  pedidos = emulador.pedidos_drive();
  ASSERT_EQ(pedidos.size(), 2u);
  // With no parent the search is not tied to the root: a folder called "Solta" at another level
  // would match too.
  EXPECT_EQ(*pedidos[0].param("q"),
            "name = 'Solta' and mimeType = 'application/vnd.google-apps.folder' and trashed = false");
  EXPECT_FALSE(nlohmann::json::parse(pedidos[1].corpo).contains("parents"));

  // Only the POST is made to fail, so the search runs normally, finds nothing, and the error comes
  // from the creation.
  emulador.falhar("POST", "/drive/v3/files", 500);
  EXPECT_THROW(procurar_ou_criar_pasta(servico, "Outra", qs(pai)), ErroDrive);

  // Told just before a folder is made (a run journals it there), never for one found; what it
  // throws stops the making.
  int avisos = 0;
  EXPECT_EQ(procurar_ou_criar_pasta(servico, "Solta", {}, [&] { ++avisos; }).id, solta);
  EXPECT_EQ(avisos, 0);
  emulador.limpar_pedidos();
  // The callback's exception reaches the caller with its own type, not turned into an `ErroDrive`,
  // so a local failure such as a full disk is not taken for one of Drive's.
  EXPECT_THROW(
      procurar_ou_criar_pasta(servico, "Recusada", qs(pai), [] { throw ErroLancado(Erro::sistema(ENOSPC)); }),
      ErroLancado);
  EXPECT_EQ(emulador.pedidos_drive().size(), 1u);  // the search only
  // `criada` being true confirms that the stopped attempt above left no folder behind; had it made
  // one, this call would have found it.
  EXPECT_TRUE(procurar_ou_criar_pasta(servico, "Recusada", qs(pai), [&] { ++avisos; }).criada);
  EXPECT_EQ(avisos, 1);
}

// The run's own folder lookups: they find, never make; only folders directly in the parent count.
TEST_F(OperacoesDrive, ProcuraPastasPeloNomeEPastaMae) {
  // Three near misses surround the wanted folder: a grandchild whose name has the same number, a
  // file with that number, and a folder whose name was never sanitised.
  const std::string pai = emulador.adicionar_pasta("Arquivo", "root");
  const std::string empresa = emulador.adicionar_pasta("298765430_Empresa", pai);
  emulador.adicionar_pasta("298765430_Neta", empresa);
  emulador.adicionar_ficheiro("298765430.pdf", pai, "x");
  const std::string datada = emulador.adicionar_pasta("Ficheiros sem QRcod em: 2024-05-01", pai);

  EXPECT_EQ(procurar_pasta_contendo(servico, "298765430", qs(pai)), qs(empresa));
  EXPECT_EQ(procurar_pasta(servico, "298765430_Empresa", qs(pai)), qs(empresa));
  // Nothing found is an empty string, not an exception. Qt treats a null and an empty `QString` as
  // equal, so this check does not tell them apart.
  EXPECT_EQ(procurar_pasta(servico, "298765430", qs(pai)), QString());  // exact names only
  // Unlike `procurar_ou_criar_pasta`, this lookup does not sanitise: it finds the folder with the
  // colon and spaces, which the other would miss and create anew under the changed name.
  EXPECT_EQ(procurar_pasta(servico, "Ficheiros sem QRcod em: 2024-05-01", qs(pai)), qs(datada));  // as given
  EXPECT_EQ(procurar_pasta_contendo(servico, "999", qs(pai)), QString());
  // The company folder, the file and the dated folder; the grandchild belongs to another parent.
  EXPECT_EQ(emulador.filhos(pai).size(), 3u);  // nothing made
  const auto pedidos = emulador.pedidos_drive();
  ASSERT_FALSE(pedidos.empty());
  EXPECT_EQ(*pedidos[0].param("q"),
            "name contains '298765430' and mimeType = 'application/vnd.google-apps.folder' "
            "and trashed = false and '" +
                pai + "' in parents");

  EXPECT_EQ(pasta_mae(servico, qs(empresa)), qs(pai));
  emulador.falhar("GET", "/drive/v3/files/" + empresa, 404);
  // A failure here is thrown, so it cannot be mistaken for a folder that has no parent.
  EXPECT_THROW(pasta_mae(servico, qs(empresa)), ErroDrive);
}

TEST_F(OperacoesDrive, MoveTrocandoOsPais) {
  const std::string origem = emulador.adicionar_pasta("Origem", "root");
  const std::string destino = emulador.adicionar_pasta("Destino", "root");
  const std::string id = emulador.adicionar_ficheiro("f.pdf", origem, "x");
  // In this form only the destination is given, so the current parents have to be asked for first:
  // the PATCH must name the folders to take the file out of.
  mover_no_drive(servico, qs(id), qs(destino));
  EXPECT_EQ(emulador.item(id)->pais, std::vector<std::string>{destino});
  EXPECT_EQ(emulador.item(id)->nome, "f.pdf");

  const auto pedidos = emulador.pedidos_drive();
  ASSERT_EQ(pedidos.size(), 2u);
  EXPECT_EQ(pedidos[0].metodo, "GET");
  EXPECT_EQ(pedidos[0].params, (Params{{"fields", "parents"}, {"supportsAllDrives", "true"}}));
  EXPECT_EQ(pedidos[1].metodo, "PATCH");
  EXPECT_EQ(pedidos[1].caminho, "/drive/v3/files/" + id);
  EXPECT_EQ(pedidos[1].params, (Params{{"addParents", destino},
                                       {"removeParents", origem},
                                       {"fields", "id,parents"},
                                       {"supportsAllDrives", "true"}}));
  // The body is empty because the move is carried by the parameters alone; with no name sent, the
  // file keeps its own.
  EXPECT_TRUE(pedidos[1].corpo.empty());

  EXPECT_THROW(mover_no_drive(servico, qs(id), "naoexiste"), ErroDrive);
  // Adding and removing parents are one request, so a destination that does not exist leaves the
  // file where it was instead of in no folder.
  EXPECT_EQ(emulador.item(id)->pais, std::vector<std::string>{destino});
  EXPECT_THROW(mover_no_drive(servico, "naoexiste", qs(destino)), ErroDrive);

  // Its folder known: the move alone, no question to Drive first.
  emulador.limpar_pedidos();
  // The order is destination, then current folder, the reverse of `mover_e_renomear_no_drive`. All
  // of them are strings, so swapped arguments would still compile.
  mover_no_drive(servico, qs(id), qs(origem), qs(destino));
  ASSERT_EQ(emulador.pedidos_drive().size(), 1u);
  EXPECT_EQ(emulador.pedidos_drive()[0].params, (Params{{"addParents", origem},
                                                        {"removeParents", destino},
                                                        {"fields", "id,parents"},
                                                        {"supportsAllDrives", "true"}}));
  EXPECT_EQ(emulador.item(id)->pais, std::vector<std::string>{origem});
}

// Drive may answer short or empty pages, in any order, before the end of a list: every lookup
// that takes the first match reads on until it has one, and stops there.
TEST_F(OperacoesDrive, ProcurasSeguemAsPaginasAteEncontrar) {
  // Leaves nine items outside the bin: seven others, the target file and the folder. The counts
  // further down rest on this.
  const std::string pai = emulador.adicionar_pasta("Pai", "root");
  for (int i = 0; i < 7; ++i) emulador.adicionar_ficheiro("outro" + std::to_string(i) + ".pdf", pai, "x");
  const std::string alvo = emulador.adicionar_ficheiro("alvo.pdf", pai, "x");
  const std::string pasta = emulador.adicionar_pasta("298765430_Empresa", pai);
  const std::string lixo = emulador.adicionar_ficheiro("velho.pdf", pai, "x");
  emulador.por_no_lixo(lixo);
  // The three settings together are the worst case for a lookup: one item a page, an empty page
  // first, and no order to rely on.
  emulador.definir_pagina_maxima(1);
  emulador.definir_paginas_vazias(true);
  emulador.definir_baralhar(true);

  struct Caso {
    const char* nome;
    std::function<QString()> procura;
    QString esperado;
  };
  // The third case uses the call that can create. If it took the empty first page for "not found"
  // it would make a second folder, which the check for GET requests and the count of children
  // would both catch.
  const std::vector<Caso> casos = {
      {"pasta por nome", [&] { return procurar_pasta(servico, "298765430_Empresa", qs(pai)); }, qs(pasta)},
      {"pasta contendo", [&] { return procurar_pasta_contendo(servico, "298765430", qs(pai)); }, qs(pasta)},
      {"pasta obtida, não criada",
       [&] { return procurar_ou_criar_pasta(servico, "298765430_Empresa", qs(pai)).id; }, qs(pasta)},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    emulador.limpar_pedidos();
    EXPECT_EQ(c.procura(), c.esperado);
    const auto pedidos = emulador.pedidos_drive();
    // Only a lower bound, because the shuffle decides on which page the match appears.
    ASSERT_GE(pedidos.size(), 2u);  // the empty first page never ends a lookup
    for (size_t i = 0; i < pedidos.size(); ++i) {
      EXPECT_EQ(pedidos[i].metodo, "GET");
      EXPECT_EQ(pedidos[i].param("fields"), "nextPageToken,files(id,name)");
      // The first request starts a new listing and so has no token; each later one has to carry
      // the token it was given, or it would read the first page again.
      EXPECT_EQ(pedidos[i].param("pageToken").has_value(), i > 0);
    }
  }
  EXPECT_EQ(emulador.filhos(pai).size(), 9u);  // nothing made

  // The whole of a folder, and nothing of the bin.
  emulador.limpar_pedidos();
  std::set<std::string> vistos;
  // Id and name are joined into one string, so an item listed with the wrong name fails as well as
  // a missing one.
  for (const auto& i : listar_filhos(servico, qs(pai))) vistos.insert(ss(i.id) + "=" + ss(i.name));
  std::set<std::string> esperados;
  for (const auto& i : emulador.filhos(pai)) esperados.insert(i.id + "=" + i.nome);
  EXPECT_EQ(vistos, esperados);
  EXPECT_EQ(emulador.pedidos_drive().size(), 10u);  // an empty first page, then nine of one item
  EXPECT_EQ(emulador.pedidos_drive().front().param("q"), "'" + pai + "' in parents and trashed = false");

  // Every holder of a name, across the same pages.
  EXPECT_EQ(ids_com_nome("alvo.pdf", qs(pai)), QStringList{qs(alvo)});
  EXPECT_TRUE(ids_com_nome("nada.pdf", qs(pai)).isEmpty());

  // A folder just made tells so; found again it does not.
  const PastaObtida nova = procurar_ou_criar_pasta(servico, "Nova: 1", qs(pai));
  EXPECT_TRUE(nova.criada);
  // `nome` is the name the folder really has on Drive, "Nova_1", not the "Nova: 1" that was asked
  // for.
  EXPECT_EQ(nova.nome, "Nova_1");
  const PastaObtida outra_vez = procurar_ou_criar_pasta(servico, "Nova: 1", qs(pai));
  EXPECT_FALSE(outra_vez.criada);
  EXPECT_EQ(outra_vez.id, nova.id);
}

TEST_F(OperacoesDrive, CopiaParaODestinoComONovoNome) {
  const std::string origem = emulador.adicionar_pasta("Origem", "root");
  const std::string destino = emulador.adicionar_pasta("Destino", "root");
  const std::string id = emulador.adicionar_ficheiro("f.pdf", origem, "conteudo");
  const QString copia = copiar_no_drive(servico, qs(id), "Novo.pdf", qs(destino));
  const auto c = emulador.item(ss(copia));
  ASSERT_TRUE(c);
  // A copy is an item of its own with a new id; the original has to stay in its folder, as checked
  // below.
  EXPECT_NE(ss(copia), id);
  EXPECT_EQ(c->nome, "Novo.pdf");
  EXPECT_EQ(c->pais, std::vector<std::string>{destino});
  EXPECT_EQ(*c->conteudo, "conteudo");
  EXPECT_EQ(emulador.item(id)->pais, std::vector<std::string>{origem});

  const PedidoRegistado p = unico_pedido();
  EXPECT_EQ(p.metodo, "POST");
  EXPECT_EQ(p.caminho, "/drive/v3/files/" + id + "/copy");
  EXPECT_EQ(p.params, (Params{{"fields", "id"}, {"supportsAllDrives", "true"}}));
  EXPECT_EQ(nlohmann::json::parse(p.corpo), (nlohmann::json{{"name", "Novo.pdf"}, {"parents", {destino}}}));

  // Drive's copy works on files only, so a folder's id gives an error and not an empty copy.
  EXPECT_THROW(copiar_no_drive(servico, qs(origem), "pasta", qs(destino)),
               ErroDrive);  // folders cannot be copied
  EXPECT_THROW(copiar_no_drive(servico, "naoexiste", "x", qs(destino)), ErroDrive);
}

TEST_F(OperacoesDrive, EnviaOCsvComoFicheiroNovoDeCadaVez) {
  const std::string origem = emulador.adicionar_pasta("Origem", "root");
  // The first three bytes are the UTF-8 byte order mark. The \xBF escape ends there only because
  // "N" is not a hexadecimal digit; a header starting with a letter from A to F would be swallowed
  // by it.
  const QByteArray csv = "\xEF\xBB\xBFNIF;Data\r\n123;2024-05-01\r\n";
  QDir().mkpath("temp");
  QFile f("temp/123_2024-05.csv");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(csv);
  // Closed before the upload, so that the buffered bytes are on disk when the file is read again
  // by its path.
  f.close();

  // Drive allows several files of the same name in one folder, so a second upload adds a file and
  // replaces nothing. Keeping one file up to date takes `substituir_csv_no_drive`.
  const QString a = upload_csv_to_drive(servico, "temp/123_2024-05.csv", qs(origem));
  const QString b = upload_csv_to_drive(servico, "temp/123_2024-05.csv", qs(origem));
  EXPECT_NE(a, b);
  for (const QString& id : {a, b}) {
    const auto item = emulador.item(ss(id));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->nome, "123_2024-05.csv");
    EXPECT_EQ(item->mime, "text/csv");
    EXPECT_EQ(item->pais, std::vector<std::string>{origem});
    EXPECT_EQ(*item->conteudo, csv.toStdString());
  }
  const PedidoRegistado p = emulador.pedidos_drive().front();
  EXPECT_EQ(p.metodo, "POST");
  EXPECT_EQ(p.caminho, "/upload/drive/v3/files");
  EXPECT_EQ(p.params, (Params{{"uploadType", "multipart"}, {"fields", "id"}, {"supportsAllDrives", "true"}}));
  // Only the start is compared, since the boundary after it is not a fixed text.
  EXPECT_EQ(p.tipo_conteudo.rfind("multipart/related; boundary=", 0), 0u);

  // Without a destination: no parents in the metadata (Drive puts it in the root).
  const QString solto = upload_csv_to_drive(servico, "temp/123_2024-05.csv");
  EXPECT_EQ(emulador.item(ss(solto))->pais, std::vector<std::string>{emulador.id_raiz()});

  // A local file that cannot be opened is reported with the same exception type as a refusal by
  // Drive, so one catch covers both.
  EXPECT_THROW(upload_csv_to_drive(servico, "temp/nao_existe.csv", qs(origem)), ErroDrive);
  emulador.falhar("POST", "/upload/", 500);
  try {
    upload_csv_to_drive(servico, "temp/123_2024-05.csv", qs(origem));
    FAIL();
  } catch (const ErroDrive& e) {
    EXPECT_EQ(e.mensagem(), "Internal Error (HTTP 500)");
  }
}

// A register kept growing: the same Drive file (id, name, folder) takes the new bytes, in one request.
TEST_F(OperacoesDrive, SubstituiOConteudoDoMesmoCsv) {
  const std::string origem = emulador.adicionar_pasta("Origem", "root");
  const std::string csv = emulador.adicionar_ficheiro("123_2024-05.csv", origem, "NIF\r\n1\r\n", "text/csv");
  const QByteArray novo = "\xEF\xBB\xBFNIF\r\n1\r\n2\r\n";
  QDir().mkpath("temp");
  escrever("temp/123_2024-05.csv", novo);
  emulador.limpar_pedidos();
  // The local file is sent whole, not just the added line: what it holds at this moment becomes
  // the entire content on Drive.
  substituir_csv_no_drive(servico, qs(csv), "temp/123_2024-05.csv");
  const auto item = emulador.item(csv);
  ASSERT_TRUE(item);
  EXPECT_EQ(*item->conteudo, novo.toStdString());
  EXPECT_EQ(item->nome, "123_2024-05.csv");
  EXPECT_EQ(item->pais, std::vector<std::string>{origem});
  // Still a single child, so the content was replaced in place and no second CSV appeared beside
  // it.
  EXPECT_EQ(emulador.filhos(origem).size(), 1u);
  const PedidoRegistado p = unico_pedido();
  EXPECT_EQ(p.metodo, "PATCH");
  EXPECT_EQ(p.caminho, "/upload/drive/v3/files/" + csv);
  // With "media" the body is the bytes alone and there is no metadata part, which is why the name
  // and the folder stay as they were.
  EXPECT_EQ(p.params, (Params{{"uploadType", "media"}, {"fields", "id"}, {"supportsAllDrives", "true"}}));
  EXPECT_EQ(p.tipo_conteudo, "text/csv");
  EXPECT_EQ(p.corpo, novo.toStdString());

  EXPECT_THROW(substituir_csv_no_drive(servico, qs(csv), "temp/nao_existe.csv"), ErroDrive);
  try {
    substituir_csv_no_drive(servico, "naoexiste", "temp/123_2024-05.csv");
    FAIL();
  } catch (const ErroDrive& e) {
    // An id that is gone gives a 404 and no new file; whether to upload a fresh one is left to the
    // caller.
    EXPECT_EQ(e.status(), 404);
    EXPECT_EQ(e.razao(), "notFound");
  }
}

TEST_F(OperacoesDrive, ItensSoComONomeExato) {
  const std::string pasta = emulador.adicionar_pasta("Mes", "root");
  const std::string exato = emulador.adicionar_ficheiro("Fatura d'Abril \\ 1.pdf", pasta, "x");
  emulador.adicionar_ficheiro("FATURA.pdf", pasta, "x");
  const std::string lixo = emulador.adicionar_ficheiro("velho.pdf", pasta, "x");
  emulador.por_no_lixo(lixo);
  const std::string sub = emulador.adicionar_pasta("sub", pasta);

  EXPECT_EQ(ids_com_nome("Fatura d'Abril \\ 1.pdf", qs(pasta)), QStringList{qs(exato)});
  const PedidoRegistado p = unico_pedido();
  EXPECT_EQ(p.params, (Params{{"q", "name = 'Fatura d\\'Abril \\\\ 1.pdf' and '" + pasta +
                                        "' in parents and trashed = false"},
                              {"fields", "nextPageToken,files(id,name,mimeType)"},
                              {"supportsAllDrives", "true"},
                              {"includeItemsFromAllDrives", "true"}}));

  // Drive's `name =` matches "FATURA.pdf" for "fatura.pdf": not the same name, so absent.
  emulador.limpar_pedidos();
  EXPECT_TRUE(ids_com_nome("fatura.pdf", qs(pasta)).isEmpty());
  // The request itself went through, so the empty result comes from comparing the names again,
  // exactly, once the answer is in.
  EXPECT_EQ(emulador.pedidos_drive().front().status, 200);
  EXPECT_TRUE(ids_com_nome("velho.pdf", qs(pasta)).isEmpty());
  // Every holder of a name, with its type.
  const std::vector<ItemDrive> subs = itens_com_nome_no_drive(servico, "sub", qs(pasta));
  ASSERT_EQ(subs.size(), 1u);
  // Folders are returned alongside files, so a caller looking for a file has to check `mimeType`.
  EXPECT_EQ(subs[0].id, qs(sub));
  EXPECT_EQ(subs[0].mimeType, QString::fromLatin1(kMimePastaDrive));
  emulador.falhar("GET", "/drive/v3/files", 500);
  EXPECT_THROW(itens_com_nome_no_drive(servico, "sub", qs(pasta)), ErroDrive);
}

TEST_F(OperacoesDrive, ValidaSoPastasAlcancaveis) {
  const std::string pasta = emulador.adicionar_pasta("P", "root");
  const std::string no_lixo = emulador.adicionar_pasta("L", "root");
  emulador.por_no_lixo(no_lixo);
  const std::string ficheiro = emulador.adicionar_ficheiro("f.pdf", pasta, "x");
  const std::string partilhada = emulador.adicionar_pasta("S", emulador.adicionar_drive_partilhada("Equipa"));

  // What counts is that the id can be read and is a folder. One in the bin still passes, while a
  // file, an unknown id, an empty text and a local path give false without an exception.
  const std::vector<std::pair<QString, bool>> casos = {
      {qs(pasta), true},       {qs(no_lixo), true}, {qs(ficheiro), false},
      {"inventado123", false}, {"", false},         {"C:\\Users\\ana\\pasta", false},
      {qs(partilhada), false},  // asked without shared-drive support
  };
  for (const auto& [id, esperado] : casos) EXPECT_EQ(validar_id_drive(servico, id), esperado) << ss(id);

  emulador.limpar_pedidos();
  validar_id_drive(servico, qs(pasta));
  const PedidoRegistado p = unico_pedido();
  // The type is asked for because an id that exists is not enough: a file's id has to be turned
  // down.
  EXPECT_EQ(p.params, (Params{{"fields", "id, mimeType"}}));

  // Drive out of reach, or its servers failing, gives no answer about the folder: thrown, not false.
  emulador.falhar("", "", 503);
  EXPECT_THROW(validar_id_drive(servico, qs(pasta)), ErroDrive);
  emulador.falhar("", "", 429);
  EXPECT_THROW(validar_id_drive(servico, qs(pasta)), ErroDrive);
  emulador.falhar("", "", 403);
  // A 403 is an answer about this folder, that the account may not use it, and so gives false; 503
  // and 429 say nothing about it.
  EXPECT_FALSE(validar_id_drive(servico, qs(pasta)));
  emulador.atrasar("", "", std::chrono::milliseconds(3000));
  // Kept for last, since the limit stays on the service: the 3000 ms delay runs far past the 200
  // ms allowed.
  servico.definir_limite_ms(200);
  try {
    validar_id_drive(servico, qs(pasta));
    ADD_FAILURE() << "a request that timed out gave an answer";
  } catch (const ErroDrive& e) {
    EXPECT_TRUE(e.inalcancavel());
    // Status 0 stands for no HTTP answer at all, which sets a timeout apart from a refusal by
    // Drive.
    EXPECT_EQ(e.status(), 0);
  }
}

TEST_F(OperacoesDrive, ItensDeDrivePartilhada) {
  const std::string drive = emulador.adicionar_drive_partilhada("Equipa");
  const std::string origem = emulador.adicionar_pasta("Origem", drive);
  const std::string base = emulador.adicionar_pasta("Base", drive);
  const std::string f = emulador.adicionar_ficheiro("f.pdf", origem, "x");
  emulador.adicionar_ficheiro("g.pdf", origem, "x");

  // The operations that declare shared-drive support reach them.
  EXPECT_EQ(listar_pdfs_na_pasta(servico, qs(origem)).size(), 2u);
  const QString ano = procurar_ou_criar_pasta(servico, "2024", qs(base)).id;
  // The second call must see the folder made by the first. A search without the shared-drive flags
  // would miss it and create another "2024".
  EXPECT_EQ(procurar_ou_criar_pasta(servico, "2024", qs(base)).id, ano);
  mover_no_drive(servico, qs(f), ano);
  EXPECT_EQ(emulador.item(f)->pais, std::vector<std::string>{ss(ano)});
  EXPECT_EQ(ids_com_nome("f.pdf", ano), QStringList{qs(f)});
  const QString copia = copiar_no_drive(servico, qs(f), "c.pdf", qs(origem));
  EXPECT_EQ(emulador.item(ss(copia))->drive_partilhada, drive);

  // Those that leave the flag out do not see them.
  EXPECT_THROW(download_pdf_temporario(servico, qs(f), "f.pdf"), ErroDrive);
  EXPECT_THROW(renomear_no_drive(servico, qs(f), "x.pdf"), ErroDrive);
  // The file is still there, so the two failures above come from the item being out of sight, not
  // from it being gone.
  EXPECT_TRUE(emulador.item(f));

  // A listing without the flags leaves them out.
  EXPECT_EQ(drive_files_list(servico, QStringLiteral("'%1' in parents").arg(qs(origem)), "files(id)", false)
                .value("files")
                .toArray()
                .size(),
            0);
}

TEST_F(OperacoesDrive, PedidoSemRespostaFalhaNoLimiteSemRepetir) {
  const std::string pasta = emulador.adicionar_pasta("P", "root");
  emulador.atrasar("GET", "/drive/v3/files", std::chrono::milliseconds(5000));
  // Well below the 5000 ms delay, so the limit ends the wait and not a late answer.
  servico.definir_limite_ms(300);
  try {
    listar_pdfs_na_pasta(servico, qs(pasta));
    FAIL();
  } catch (const ErroDrive& e) {
    EXPECT_EQ(e.status(), 0);
    EXPECT_TRUE(e.mensagem().startsWith("Sem resposta")) << ss(e.mensagem());
  }
  // The request did reach the emulator and was not sent a second time after the limit passed.
  EXPECT_EQ(emulador.pedidos_drive().size(), 1u);
}

TEST_F(OperacoesDrive, AJanelaContinuaATratarEventosDuranteUmPedido) {
  const std::string pasta = emulador.adicionar_pasta("P", "root");
  emulador.atrasar("GET", "/drive/v3/files", std::chrono::milliseconds(300));
  int disparos = 0;
  QTimer relogio;
  QObject::connect(&relogio, &QTimer::timeout, [&] { ++disparos; });
  relogio.start(10);
  // The listing returns like an ordinary call but runs Qt events while it waits. Timers and
  // handlers can therefore fire halfway through an operation, and code that calls one must allow
  // for its own state changing meanwhile.
  EXPECT_TRUE(listar_pdfs_na_pasta(servico, qs(pasta)).empty());
  // Only that the timer fired is checked: 300 ms at 10 ms would give about thirty, but the number
  // varies with the load.
  EXPECT_GT(disparos, 0);  // timers (repaints alike) ran while the answer was awaited
}

TEST_F(OperacoesDrive, TokenRenovadoDuranteUmaAcao) {
  const std::string pasta = emulador.adicionar_pasta("P", "root");
  CredenciaisOAuth c;
  c.token = qs(emulador.emitir_token_acesso(std::chrono::seconds(3600)));
  c.refresh_token = qs(emulador.emitir_token_renovacao(kClienteId));
  c.client_id = qs(kClienteId);
  c.client_secret = qs(kClienteSegredo);
  c.token_uri = qs(emulador.raiz() + "/token");
  // An hour ahead, so nothing in the credentials calls for a renewal and it is the refusal alone
  // that sets it off.
  c.expiry = QDateTime::currentDateTimeUtc().addSecs(3600);
  emulador.registar_cliente(kClienteId, kClienteSegredo);

  // Refused mid-action (the token ran out early): renewed once, the request sent again.
  DriveService s(c, QUrl(qs(emulador.raiz())));
  emulador.revogar_token_acesso(ss(c.token));
  EXPECT_TRUE(validar_id_drive(s, qs(pasta)));
  EXPECT_EQ(s.renovacoes(), 1);
  // The service works on its own copy of the credentials: the new token is in the service, while
  // `c` still holds the revoked one, and the cases below reuse it.
  EXPECT_NE(s.credenciais().token, c.token);
  EXPECT_TRUE(validar_id_drive(s, qs(pasta)));
  // Still 1: the renewed token is kept and used for the next request.
  EXPECT_EQ(s.renovacoes(), 1);

  // Known to have run out: renewed before the request.
  c.expiry = QDateTime::currentDateTimeUtc().addSecs(-10);
  DriveService vencido(c, QUrl(qs(emulador.raiz())));
  emulador.limpar_pedidos();
  EXPECT_EQ(listar_pdfs_na_pasta(vencido, qs(pasta)).size(), 0u);
  EXPECT_EQ(vencido.renovacoes(), 1);
  // One Drive request means that the old token was not tried first; the renewal itself is not part
  // of this count.
  EXPECT_EQ(emulador.pedidos_drive().size(), 1u);

  // A refresh token that no longer works: the failure says so.
  c.refresh_token = "1//revogado";
  DriveService sem_renovacao(c, QUrl(qs(emulador.raiz())));
  try {
    listar_pdfs_na_pasta(sem_renovacao, qs(pasta));
    FAIL();
  } catch (const ErroDrive& e) {
    // The text comes from the token endpoint's answer, so the user can tell that access has to be
    // granted again from a fault in the listing.
    EXPECT_TRUE(e.mensagem().contains("Token has been expired or revoked.")) << ss(e.mensagem());
  }

  // Without a refresh token a refusal is a failure like any other.
  DriveService sem_refresh(CredenciaisOAuth{"invalido", {}, {}, {}, {}, {}, {}}, QUrl(qs(emulador.raiz())));
  EXPECT_THROW(listar_pdfs_na_pasta(sem_refresh, qs(pasta)), ErroDrive);
}

TEST_F(OperacoesDrive, ConsultasComOsCaracteresReservadosDoEndereco) {
  // '+', '&', '#', '%' and '/' travel intact in the query and in the path.
  const std::string pasta = emulador.adicionar_pasta("P", "root");
  // Each of these could change the request if sent raw: "+" may be read as a space, "&" starts
  // another parameter, "#" cuts the address short and "%" begins an escape.
  const std::string nome = "A+B & C #1 100% a/b.pdf";
  const std::string id = emulador.adicionar_ficheiro(nome, pasta, "x");
  EXPECT_EQ(ids_com_nome(qs(nome), qs(pasta)), QStringList{qs(id)});
  // The id goes into the path, where a raw "?" would start the query and a raw "#" would drop what
  // follows. Encoded, it is simply an id that does not exist, and the answer is false.
  EXPECT_FALSE(validar_id_drive(servico, "a/b?c#d"));
}

}  // namespace
}  // namespace corvinel::teste
