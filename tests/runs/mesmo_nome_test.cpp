// SPDX-License-Identifier: AGPL-3.0-or-later
// A final name already taken, names that are not UTF-8, long Drive names read ahead and the modes
// of what lands in temp: real PDFs with fiscal QR codes, real folders, the Drive emulator.
#include "runs/mesmo_nome.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <set>

#include "app/janela_principal.h"
#include "common/ficheiros.h"
#include "drive/operacoes.h"
#include "qr/scanner.h"
#include "runs/execucao_local.h"
#include "runs/listagem_local.h"
#include "runs/textos_execucao.h"
#include "support/apoio_execucao_drive.h"
#include "support/desktop_registo.h"
#include "support/ficheiros_teste.h"

using namespace corvinel;
using namespace corvinel::teste;

namespace {

constexpr int MOVER = 0, COPIAR = 1, SO_CSV = 3;

// The names in a folder as the system gives them, bytes and all.
std::set<QByteArray> nomes_em_bytes(const QString& pasta) {
  std::set<QByteArray> r;
  DIR* d = ::opendir(caminho_nativo(pasta).constData());
  if (!d) return r;
  while (const dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      r.insert(QByteArray(e->d_name));
  ::closedir(d);
  return r;
}

int modo(const QString& caminho) {
  struct stat st {};
  return ::stat(caminho_nativo(caminho).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The local run with the real window, as the user starts it.
class MesmoNomeLocal : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir(pasta.caminho()).mkpath(QStringLiteral("origem"));
    QDir(pasta.caminho()).mkpath(QStringLiteral("base/298765430_Empresa/2024/2024_03"));
    janela = std::make_unique<JanelaPrincipal>(dialogos, desktop);
    janela->arrancar();
    janela->definir_pasta_base(pasta.caminho(QStringLiteral("base")));
  }

  QString origem(const QString& nome = {}) const { return pasta.caminho(QStringLiteral("origem/") + nome); }
  QString mes(const QString& nome = {}) const {
    return pasta.caminho(QStringLiteral("base/298765430_Empresa/2024/2024_03/") + nome);
  }

  void listar(const std::vector<PdfEntry>& entradas, int acao) {
    janela->checklist()->load_items(entradas);
    janela->checklist()->select_all(true);
    janela->findChild<QComboBox*>(QStringLiteral("caixa_acao"))->setCurrentIndex(acao);
  }
  void listar(const QStringList& caminhos, int acao) {
    std::vector<PdfEntry> entradas;
    for (const auto& c : caminhos)
      entradas.push_back({c, QFileInfo(c).fileName(), QString::number(ler(c).size())});
    listar(entradas, acao);
  }

  void correr() {
    ContextoLocal ctx{*janela, dialogos, desktop, semqr_pasta_escolhida,
                      [](const QString& c) { return decode_qr_fiscais(c, 1); }};
    processar_outweb(ctx);
  }
  QString ultimo_resumo() const { return dialogos.do_tipo(QStringLiteral("info")).back().texto; }

  PastaTrabalho pasta;
  DialogosRoteiro dialogos;
  DesktopRegisto desktop;
  std::unique_ptr<JanelaPrincipal> janela;
  std::optional<QString> semqr_pasta_escolhida;
};

}  // namespace

TEST(NomeNumerado, SerieDeNomes) {
  const struct {
    const char* nome;
    int k;
    const char* esperado;
  } casos[] = {
      {"598765431_FT_A_1.pdf", 1, "598765431_FT_A_1.pdf"},
      {"598765431_FT_A_1.pdf", 2, "598765431_FT_A_1 (2).pdf"},
      {"Digitalizacao.PDF", 3, "Digitalizacao (3).PDF"},
      {"sem_extensao", 2, "sem_extensao (2)"},
      {".pdf", 2, " (2).pdf"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(nome_numerado(QString::fromUtf8(c.nome), c.k).toStdString(), c.esperado)
        << c.nome << " " << c.k;
}

// "FT A/1" and "FT::::A:1" sanitise to one final name: both are kept, the second as "(2)". The
// same document (issuer and number) coming again replaces the one of its own number.
TEST_F(MesmoNomeLocal, DoisDocumentosUmNomeFinalMover) {
  escrever(origem(QStringLiteral("a.pdf")),
           pdf_fatura({{"598765431", "298765430", "FT A/1", "20240315", "10.00"}}, QStringLiteral("a")));
  escrever(origem(QStringLiteral("b.pdf")),
           pdf_fatura({{"598765431", "298765430", "FT::::A:1", "20240316", "20.00"}}, QStringLiteral("b")));
  const QByteArray bytes_c = pdf_fatura({{"598765431", "298765430", "FT A/1", "20240315", "10.00"}},
                                        QStringLiteral("c, a copy of a"));
  escrever(origem(QStringLiteral("c.pdf")), bytes_c);
  const QByteArray bytes_b = ler(origem(QStringLiteral("b.pdf")));
  listar({origem(QStringLiteral("a.pdf")), origem(QStringLiteral("b.pdf")), origem(QStringLiteral("c.pdf"))},
         MOVER);
  dialogos.respostas_pasta.push_back(std::nullopt);

  correr();

  const QString x = mes(QStringLiteral("598765431_FT_A_1.pdf"));
  const QString x2 = mes(QStringLiteral("598765431_FT_A_1 (2).pdf"));
  EXPECT_EQ(QDir(mes()).entryList(QDir::Files), (QStringList{QStringLiteral("598765431_FT_A_1 (2).pdf"),
                                                             QStringLiteral("598765431_FT_A_1.pdf")}));
  EXPECT_EQ(ler(x2), bytes_b);
  EXPECT_EQ(ler(x), bytes_c);  // c replaced a: the same document
  EXPECT_TRUE(QDir(origem()).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(dialogos.do_tipo(QStringLiteral("erro")).empty());
  const QString csv = QStringLiteral("temp/298765430_2024_03.csv");
  EXPECT_EQ(ler(pasta.caminho(csv)), CABECALHO_LOCAL + "598765431,298765430,FT A/1,2024-03-15,10.00," +
                                         x.toUtf8() + "\r\n598765431,298765430,FT::::A:1,2024-03-16,20.00," +
                                         x2.toUtf8() + "\r\n598765431,298765430,FT A/1,2024-03-15,10.00," +
                                         x.toUtf8() + "\r\n");
  EXPECT_EQ(ultimo_resumo(), resumo_local(3, 0, 3, 3, 0, 0, 0, csv));
  EXPECT_EQ(modo(pasta.caminho(csv)), 0600);  // the register in temp is the owner's alone
}

// "mover" with the month folder being the origin folder: a different document holding the
// final name stays and the file takes "(2)"; the same document is replaced.
TEST_F(MesmoNomeLocal, MoverNaPastaDeOrigemQueEAPastaDoMes) {
  const struct {
    const char* descricao;
    QByteArray ocupante;
    bool substitui;
  } casos[] = {
      {"another document",
       pdf_fatura({{"598765431", "298765430", "FT B/7", "20240301", "1.00"}}, QStringLiteral("o")), false},
      {"a file without QR", pdf_fatura({}, QStringLiteral("sem qr")), false},
      {"the same document",
       pdf_fatura({{"598765431", "298765430", "FT A/1", "20240315", "9.99"}}, QStringLiteral("d")), true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.descricao);
    QDir(mes()).removeRecursively();
    QDir().mkpath(mes());
    dialogos.chamadas.clear();
    const QString nome_final = mes(QStringLiteral("598765431_FT_A_1.pdf"));
    escrever(nome_final, c.ocupante);
    const QString novo = mes(QStringLiteral("n.pdf"));
    const QByteArray bytes_n =
        pdf_fatura({{"598765431", "298765430", "FT A/1", "20240315", "10.00"}}, QStringLiteral("n"));
    escrever(novo, bytes_n);
    listar({novo}, MOVER);
    dialogos.respostas_pasta.push_back(std::nullopt);

    correr();

    const QString onde = c.substitui ? nome_final : mes(QStringLiteral("598765431_FT_A_1 (2).pdf"));
    EXPECT_EQ(ler(onde), bytes_n);
    if (!c.substitui) {
      EXPECT_EQ(ler(nome_final), c.ocupante);
    }
    EXPECT_EQ(QDir(mes()).entryList(QDir::Files).size(), c.substitui ? 1 : 2);
    EXPECT_TRUE(dialogos.do_tipo(QStringLiteral("erro")).empty());
    const QString csv = QStringLiteral("temp/298765430_2024_03.csv");
    EXPECT_EQ(ler(pasta.caminho(csv)),
              CABECALHO_LOCAL + "598765431,298765430,FT A/1,2024-03-15,10.00," + onde.toUtf8() + "\r\n");
    EXPECT_EQ(ultimo_resumo(), resumo_local(1, 0, 1, 1, 0, 0, 0, csv));
  }
}

// Only regular files are listed: a FIFO, a link to a device or a folder named .pdf would hang or
// fail a run.
TEST_F(MesmoNomeLocal, SoFicheirosNormaisSaoListados) {
  const QByteArray dir = caminho_nativo(origem());
  ASSERT_EQ(::mkfifo(QByteArray(dir + "fila.pdf").constData(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", QByteArray(dir + "zero.pdf").constData()), 0);
  ASSERT_TRUE(QDir(origem()).mkdir(QStringLiteral("pasta.pdf")));
  escrever(origem(QStringLiteral("normal.pdf")), pdf_fatura({}, QStringLiteral("normal")));
  ASSERT_EQ(::symlink("normal.pdf", QByteArray(dir + "ligacao.pdf").constData()), 0);

  std::vector<PdfEntry> lista = listar_pdfs_da_pasta_local(origem());
  std::sort(lista.begin(), lista.end(), [](const PdfEntry& a, const PdfEntry& b) { return a.name < b.name; });
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[0].name, QStringLiteral("ligacao.pdf"));
  EXPECT_EQ(lista[1].name, QStringLiteral("normal.pdf"));
}

// A PDF whose name is not UTF-8 is listed (the row readable) and filed: the file with records
// under its final name, the one without records under its own bytes.
TEST_F(MesmoNomeLocal, NomeQueNaoEUtf8ListadoEMovido) {
  const QByteArray com_qr = "fatura_\xE9.pdf";          // Latin-1 "é"
  const QByteArray sem_qr = "digitaliza\xE7\xE3o.pdf";  // Latin-1 "ção"
  const QByteArray bytes_q =
      pdf_fatura({{"598765431", "298765430", "FT A/1", "20240315", "10.00"}}, QStringLiteral("q"));
  const QByteArray bytes_s = pdf_fatura({}, QStringLiteral("s"));
  for (const auto& [nome, bytes] : {std::pair{com_qr, bytes_q}, std::pair{sem_qr, bytes_s}}) {
    const QByteArray caminho = caminho_nativo(origem()) + nome;
    QFile f;
    const int fd = ::open(caminho.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    f.write(bytes);
  }
  escrever(origem(QStringLiteral("normal.pdf")), pdf_fatura({}, QStringLiteral("normal")));

  std::vector<PdfEntry> lista = listar_pdfs_da_pasta_local(origem());
  std::sort(lista.begin(), lista.end(), [](const PdfEntry& a, const PdfEntry& b) { return a.name < b.name; });
  ASSERT_EQ(lista.size(), 3u);
  EXPECT_EQ(lista[0].name, QStringLiteral("digitaliza\uFFFD\uFFFDo.pdf"));
  EXPECT_EQ(lista[1].name, QStringLiteral("fatura_\uFFFD.pdf"));
  EXPECT_EQ(lista[2].name, QStringLiteral("normal.pdf"));
  EXPECT_EQ(caminho_nativo(lista[1].id), caminho_nativo(origem()) + com_qr);
  EXPECT_EQ(lista[1].size, QString::number(bytes_q.size()));

  listar(lista, MOVER);
  dialogos.respostas_pasta.push_back(std::nullopt);
  correr();

  EXPECT_TRUE(nomes_em_bytes(origem()).empty());
  EXPECT_EQ(ler(mes(QStringLiteral("598765431_FT_A_1.pdf"))), bytes_q);
  const QString sem = pasta.caminho(QStringLiteral("base/Documentos sem QRcod"));
  EXPECT_EQ(nomes_em_bytes(sem), (std::set<QByteArray>{sem_qr, "normal.pdf"}));
  const QByteArray onde_sem_qr = caminho_nativo(sem) + '/' + sem_qr;
  EXPECT_EQ(ler_nativo(onde_sem_qr), bytes_s);
  ::unlink(onde_sem_qr.constData());  // Qt could not remove it with the temporary folder
  EXPECT_TRUE(dialogos.do_tipo(QStringLiteral("erro")).empty());
  // The register is UTF-8: the stray bytes read as U+FFFD there.
  const QByteArray registo = ler(pasta.caminho(QStringLiteral("temp/298765430_2024_03.csv")));
  const QByteArray linha_sem_qr =
      ",SEMQR,,,," + sem.toUtf8() + "/digitaliza\xEF\xBF\xBD\xEF\xBF\xBDo.pdf\r\n";
  EXPECT_TRUE(registo.contains(linha_sem_qr)) << registo.toStdString();
  EXPECT_EQ(ultimo_resumo(), resumo_local(1, 2, 1, 3, 0, 0, 0, QStringLiteral("temp/298765430_2024_03.csv")));
}

namespace {

QByteArray link(const std::string& id) { return drive_link(qs(id)).toUtf8(); }
std::string bytes(const QByteArray& b) { return b.toStdString(); }

// What a run left in temp besides the cache of readings and the remembered Drive folders, which stay by design.
QStringList deixado_em_temp() {
  QStringList r = QDir(QStringLiteral("temp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  r.removeAll(QStringLiteral("leituras.sqlite"));
  r.removeAll(QStringLiteral("pastas-drive.json"));
  r.removeAll(QStringLiteral("execucoes"));  // the runs' journals stay, to be undone
  return r;
}

}  // namespace

// On Drive too: two documents of one final name are both kept, the second as "(2)"; the same
// document again replaces the one of its number; an item of another document in the origin
// folder, when that is the month folder, stays beside the file's "(2)".
TEST(MesmoNomeDrive, DoisDocumentosUmNomeFinal) {
  for (const int acao : {MOVER, COPIAR}) {
    SCOPED_TRACE(acao == MOVER ? "mover" : "copiar");
    AmbienteDrive a;
    auto& e = a.emulador;
    e.adicionar_pasta("Clientes", "root", "MAE");
    e.adicionar_pasta("Entrada", "MAE", "ORIGEM");
    e.adicionar_pasta("Arquivo", "root", "BASE");
    const std::string adq = e.adicionar_pasta("298765430", "BASE");
    const std::string ano = e.adicionar_pasta("2024", adq);
    const std::string mes = e.adicionar_pasta("2024_03", ano);
    const QByteArray pa =
        pdf_fatura({{"598765431", "298765430", "FT A/1", "20240315", "10.00"}}, QStringLiteral("a"));
    const QByteArray pb =
        pdf_fatura({{"598765431", "298765430", "FT::::A:1", "20240316", "20.00"}}, QStringLiteral("b"));
    const QByteArray pc = pdf_fatura({{"598765431", "298765430", "FT A/1", "20240315", "10.00"}},
                                     QStringLiteral("c, a copy of a"));
    const std::string ida = e.adicionar_ficheiro("a.pdf", "ORIGEM", bytes(pa));
    const std::string idb = e.adicionar_ficheiro("b.pdf", "ORIGEM", bytes(pb));
    const std::string idc = e.adicionar_ficheiro("c.pdf", "ORIGEM", bytes(pc));
    a.definir_pastas("BASE", "ORIGEM");
    a.carregar_e_marcar();
    a.escolher_acao(acao);
    a.dialogos.respostas_pergunta.push_back(false);

    a.processar();

    const auto x = filho(e, mes, "598765431_FT_A_1.pdf");
    const auto x2 = filho(e, mes, "598765431_FT_A_1 (2).pdf");
    ASSERT_TRUE(x && x2);
    EXPECT_EQ(e.filhos(mes).size(), 2u);
    EXPECT_EQ(*x->conteudo, bytes(pc));  // c replaced a: the same document
    EXPECT_EQ(*x2->conteudo, bytes(pb));
    if (acao == MOVER) {
      EXPECT_EQ(x->id, idc);
      EXPECT_EQ(x2->id, idb);
      EXPECT_TRUE(e.esta_no_lixo(ida));  // a, replaced by c, the same document: in the trash
    }
    const QString csv = QStringLiteral("temp/298765430_2024_03.csv");
    const QByteArray registo = ler(csv);
    EXPECT_TRUE(registo.startsWith(CABECALHO_DRIVE));
    const QByteArray linha_b = "598765431,298765430,FT::::A:1,2024-03-16,20.00," + link(x2->id) + "\r\n";
    const QByteArray linha_c = "598765431,298765430,FT A/1,2024-03-15,10.00," + link(x->id) + "\r\n";
    EXPECT_TRUE(registo.contains(linha_b));
    EXPECT_TRUE(registo.endsWith(linha_c));
    EXPECT_EQ(a.ultimo_info(), acao == MOVER ? resumo_drive(3, 0, 3, 3, 0, 0, 0, csv)
                                             : resumo_drive(3, 0, 0, 0, 3, 0, 0, csv));
    // Only the holder of a taken name was downloaded besides the three files themselves.
    int descargas = 0;
    for (const auto& p : e.pedidos_drive()) descargas += p.param("alt") == "media" ? 1 : 0;
    EXPECT_EQ(descargas, 3 + 2);  // b's and c's turn each read the item holding the final name
    EXPECT_TRUE(deixado_em_temp() == QStringList{QStringLiteral("298765430_2024_03.csv")});
  }
}

// A Google document (which cannot be downloaded) under the final name is another document: the
// PDF is filed beside it as "(2)", without trying to read it.
TEST(MesmoNomeDrive, DocumentoGoogleComONomeFinal) {
  AmbienteDrive a;
  auto& e = a.emulador;
  e.adicionar_pasta("Entrada", "root", "ORIGEM");
  e.adicionar_pasta("Arquivo", "root", "BASE");
  const std::string adq = e.adicionar_pasta("298765430", "BASE");
  const std::string mes = e.adicionar_pasta("2024_03", e.adicionar_pasta("2024", adq));
  const std::string doc = e.adicionar_documento_google("598765431_FT_A_1.pdf", mes);
  const QByteArray pa =
      pdf_fatura({{"598765431", "298765430", "FT A/1", "20240315", "10.00"}}, QStringLiteral("a"));
  const std::string ida = e.adicionar_ficheiro("a.pdf", "ORIGEM", bytes(pa));
  a.definir_pastas("BASE", "ORIGEM");
  a.carregar_e_marcar();
  a.escolher_acao(MOVER);
  a.dialogos.respostas_pergunta.push_back(false);

  a.processar();

  const auto x2 = filho(e, mes, "598765431_FT_A_1 (2).pdf");
  ASSERT_TRUE(x2);
  EXPECT_EQ(x2->id, ida);
  EXPECT_TRUE(e.item(doc));
  EXPECT_EQ(e.filhos(mes).size(), 2u);
  const QString csv = QStringLiteral("temp/298765430_2024_03.csv");
  EXPECT_EQ(a.ultimo_info(), resumo_drive(1, 0, 1, 1, 0, 0, 0, csv));
}

TEST(MesmoNomeDrive, NaPastaDeOrigemQueEAPastaDoMes) {
  AmbienteDrive a;
  auto& e = a.emulador;
  e.adicionar_pasta("Arquivo", "root", "BASE");
  e.adicionar_pasta("298765430", "BASE", "ADQ");
  e.adicionar_pasta("2024", "ADQ", "ANO");
  e.adicionar_pasta("2024_03", "ANO", "ORIGEM");
  const QByteArray outro =
      pdf_fatura({{"598765431", "298765430", "FT B/7", "20240301", "1.00"}}, QStringLiteral("o"));
  const QByteArray pn =
      pdf_fatura({{"598765431", "298765430", "FT A/1", "20240315", "10.00"}}, QStringLiteral("n"));
  const std::string ido = e.adicionar_ficheiro("598765431_FT_A_1.pdf", "ORIGEM", bytes(outro));
  const std::string idn = e.adicionar_ficheiro("n.pdf", "ORIGEM", bytes(pn));
  a.definir_pastas("BASE", "ORIGEM");
  a.carregar_e_marcar();
  // Only n is ticked.
  QAbstractItemModel* modelo = a.janela->checklist()->canvas()->model();
  for (int r = 0; r < modelo->rowCount(); ++r)
    if (a.janela->checklist()->vars()[static_cast<size_t>(r)].second.id == qs(ido))
      modelo->setData(modelo->index(r, 0), Qt::Unchecked, Qt::CheckStateRole);
  a.escolher_acao(MOVER);
  a.dialogos.respostas_pergunta.push_back(false);

  a.processar();

  EXPECT_EQ(e.item(ido)->nome, "598765431_FT_A_1.pdf");
  EXPECT_EQ(*e.item(ido)->conteudo, bytes(outro));
  EXPECT_EQ(e.item(idn)->nome, "598765431_FT_A_1 (2).pdf");
  EXPECT_EQ(e.item(idn)->pais, std::vector<std::string>{"ORIGEM"});
  const QString csv = QStringLiteral("temp/298765430_2024_03.csv");
  EXPECT_EQ(ler(csv), CABECALHO_DRIVE + "598765431,298765430,FT A/1,2024-03-15,10.00," + link(idn) + "\r\n");
  EXPECT_EQ(a.ultimo_info(), resumo_drive(1, 0, 1, 1, 0, 0, 0, csv));
}

// Drive names that sanitise to 253, 254 and 255 bytes, read ahead side by side: each download
// keeps the name it has when made alone, and none fails.
TEST(MesmoNomeDrive, NomesLongosLidosAdiante) {
  AmbienteDrive a;
  auto& e = a.emulador;
  e.adicionar_pasta("Entrada", "root", "ORIGEM");
  std::vector<std::string> ids;
  for (const int n : {253, 254, 255}) {
    const std::string nome = std::string(static_cast<size_t>(n - 4), 'a') + ".pdf";
    ids.push_back(e.adicionar_ficheiro(nome, "ORIGEM", bytes(pdf_fatura({}, QString::number(n)))));
  }
  a.definir_pastas("BASE", "ORIGEM");
  a.carregar_e_marcar();
  a.escolher_acao(SO_CSV);
  a.dialogos.respostas_pergunta.push_back(true);   // files without QR in the register
  a.dialogos.respostas_pergunta.push_back(false);  // no local copy of the register

  a.processar();

  const QString csv = QStringLiteral("temp/desconhecido.csv");
  QByteArray esperado = CABECALHO_DRIVE;
  for (const auto& id : ids) esperado += ",SEMQR,,,," + link(id) + "\r\n";
  EXPECT_EQ(ler(csv), esperado);
  EXPECT_EQ(a.ultimo_info(), resumo_drive(0, 3, 0, 0, 0, 0, 0, csv));
  EXPECT_EQ(deixado_em_temp(), QStringList{QStringLiteral("desconhecido.csv")});
  EXPECT_EQ(modo(csv), 0600);
}

// What lands in temp is the owner's alone: a download (also over an earlier file of its name)
// and the folder made for it.
TEST(MesmoNomeDrive, DescargaSoDoDono) {
  EmuladorDrive e;
  e.registar_cliente(kClienteId, kClienteSegredo);
  const std::string id = e.adicionar_ficheiro("Fatura 12.PDF", "root", "%PDF-1.4 conteudo");
  PastaTrabalho pasta;
  DriveService servico = servico_para(e);
  const QString caminho = download_pdf_temporario(servico, qs(id), QStringLiteral("Fatura 12.PDF"));
  EXPECT_EQ(caminho, QStringLiteral("temp/Fatura_12.PDF"));
  EXPECT_EQ(modo(QStringLiteral("temp")), 0700);
  EXPECT_EQ(modo(caminho), 0600);
  ASSERT_TRUE(QFile::setPermissions(caminho, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadOther | QFileDevice::ReadGroup));
  download_pdf_temporario(servico, qs(id), QStringLiteral("Fatura 12.PDF"));
  EXPECT_EQ(modo(caminho), 0600);
  EXPECT_EQ(ler(caminho), QByteArray("%PDF-1.4 conteudo"));
}
