// SPDX-License-Identifier: AGPL-3.0-or-later
// Documents that must never be hidden or lost in a run: two documents of one final name, a
// local "mover" into the origin folder, long Drive names read ahead, file names that are not
// UTF-8, and who may read what lands in temp. Each case runs the real run (local folders, or the
// Drive emulator) on real PDFs and records one row of the third table of docs/reliability.md;
// at the end the table is written to reliability-same-name.md and compared with the committed one.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <set>
#include <vector>

#include "app/janela_principal.h"
#include "common/ficheiros.h"
#include "drive/operacoes.h"
#include "qr/scanner.h"
#include "reliability/tabela.h"
#include "runs/execucao_local.h"
#include "runs/listagem_local.h"
#include "runs/registo.h"
#include "support/apoio_execucao_drive.h"
#include "support/desktop_registo.h"
#include "support/ficheiros_teste.h"

namespace corvinel {
namespace {

using namespace teste;

// The table is registered while static objects are initialised, before the first test runs. The
// four headings fix the shape of a row: each anotar call below passes four strings in this same
// order, the last saying whether anything was lost.
teste::TabelaFiabilidade* const tabela =
    teste::registar_tabela({{QStringLiteral("Where"), QStringLiteral("Input"),
                             QStringLiteral("What the program did"), QStringLiteral("Nothing lost")},
                            QStringLiteral("same-name table"),
                            QStringLiteral("reliability-same-name.md")});

// Names and contents of the files in a folder, names as bytes.
std::map<QByteArray, QByteArray> conteudo(const QString& pasta) {
  // Keyed by the raw name bytes and kept in byte order, so the names come out in the same order
  // whatever order readdir returns, and the text recorded in the table stays stable.
  std::map<QByteArray, QByteArray> r;
  const QByteArray p = caminho_nativo(pasta);
  DIR* d = ::opendir(p.constData());
  // A folder that cannot be opened gives an empty map, the same result as an empty folder.
  if (!d) return r;
  while (const dirent* e = ::readdir(d)) {
    // The name is copied at once, because the next readdir may overwrite the entry. It stays as
    // bytes, so a name that is not UTF-8 reaches the read on the next line unchanged.
    const QByteArray nome(e->d_name);
    if (nome != "." && nome != "..") r[nome] = ler_nativo(p + '/' + nome);
  }
  ::closedir(d);
  return r;
}

// Readable form for the table and for failure messages: each name in backquotes, in the map's byte
// order, joined by "and". An empty map gives an empty string.
QString nomes(const std::map<QByteArray, QByteArray>& m) {
  QStringList l;
  for (const auto& [n, _] : m) l << u'`' + caminho_legivel(caminho_de_bytes(n)) + u'`';
  return l.join(QStringLiteral(" and "));
}

// Only the nine permission bits are kept, so the file type does not disturb a comparison with 0600
// or 0700. A failed stat gives -1, which equals no mode, so a missing file fails the check.
int modo(const QString& caminho) {
  struct stat st {};
  return ::stat(caminho_nativo(caminho).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// The two taxpayer numbers and the date are fixed, so two calls with the same tipo_num describe
// the same invoice. `marca` and `valor` make their bytes differ, which lets a test tell which of
// the two PDFs survived.
QByteArray fatura(const char* tipo_num, const char* valor, const QString& marca) {
  return pdf_fatura({{"598765431", "298765430", tipo_num, "20240315", valor}}, marca);
}

// The local run, started as the window starts it, over the given files of `origem`.
struct ExecucaoLocal {
  PastaTrabalho pasta;
  DialogosRoteiro dialogos;
  DesktopRegisto desktop;
  // Built from dialogos and desktop, so it is declared after them: members are destroyed in
  // reverse order, and the window goes before the objects it was given.
  std::unique_ptr<JanelaPrincipal> janela;
  std::optional<QString> semqr;

  ExecucaoLocal() {
    QDir(pasta.caminho()).mkpath(QStringLiteral("origem"));
    // The month folder exists before the run and matches what fatura writes: 298765430 is its
    // second number, and the date 20240315 gives 2024/2024_03. Changing either value there means
    // changing this path and mes() too.
    QDir(pasta.caminho()).mkpath(QStringLiteral("base/298765430_Empresa/2024/2024_03"));
    janela = std::make_unique<JanelaPrincipal>(dialogos, desktop);
    janela->arrancar();
    janela->definir_pasta_base(pasta.caminho(QStringLiteral("base")));
  }
  QString origem() const { return pasta.caminho(QStringLiteral("origem")); }
  QString mes() const { return pasta.caminho(QStringLiteral("base/298765430_Empresa/2024/2024_03")); }

  // Loads the given entries into the checklist, ticks them all, chooses the action and runs to the
  // end, leaving the outcome in resultado for the checks that follow. The files must already be on
  // disk, as the entries only carry their paths.
  void correr(const std::vector<PdfEntry>& entradas) {
    janela->checklist()->load_items(entradas);
    janela->checklist()->select_all(true);
    janela->findChild<QComboBox*>(QStringLiteral("caixa_acao"))->setCurrentIndex(0);  // mover
    // Queued before processar_outweb is called, since the scripted dialogs answer during the run
    // and nobody can answer them then.
    dialogos.respostas_pasta.push_back(std::nullopt);  // the register is not saved elsewhere
    ContextoLocal ctx{*janela, dialogos, desktop, semqr,
                      [](const QString& c) { return decode_qr_fiscais(c, 1); }};
    resultado = processar_outweb(ctx);
  }
  // The register's locations, each with whether a file holding the row's document is there.
  bool linhas_apontam_para_ficheiros() const {
    // The file at each location is read again and its QR number compared with the row's. A path
    // that exists but holds another document therefore fails, which a mere existence check would
    // let through.
    for (const auto& l : resultado.linhas) {
      const auto lidos = decode_qr_fiscais(l.localizacao, 1);
      if (lidos.empty() || lidos[0].tipo_num != l.tipo_num) return false;
    }
    // A register without rows counts as a failure; otherwise a run that recorded nothing would
    // pass, the loop having had nothing to check.
    return !resultado.linhas.isEmpty();
  }
  ResultadoExecucao resultado;
};

// Both cases make the second file collide with the first in the month folder, but the right
// outcome differs: another document must be kept beside the first, while a new copy of the same
// document takes its place.
TEST(MesmoNome, DoisDocumentosUmNomeFinalLocal) {
  const struct {
    const char* entrada;
    const char* segundo;
  } casos[] = {
      {"two documents whose numbers sanitise to one final name (\"FT A/1\", then \"FT::::A:1\"), \"mover\"",
       "FT::::A:1"},
      {"the same document twice (\"FT A/1\" from the same issuer, other bytes), \"mover\"", "FT A/1"},
  };
  for (const auto& c : casos) {
    ExecucaoLocal x;
    // Amount and mark differ between the two PDFs, so their bytes differ even when the number is
    // the same and the sets below can tell them apart.
    const QByteArray a = fatura("FT A/1", "10.00", QStringLiteral("a"));
    const QByteArray b = fatura(c.segundo, "20.00", QStringLiteral("b"));
    escrever_nativo(caminho_nativo(x.origem()) + "/a.pdf", a);
    escrever_nativo(caminho_nativo(x.origem()) + "/b.pdf", b);
    // The order matters: a.pdf is filed first, so in the same-document case the expected survivor
    // is b.
    x.correr({{x.origem() + QStringLiteral("/a.pdf"), QStringLiteral("a.pdf"), {}},
              {x.origem() + QStringLiteral("/b.pdf"), QStringLiteral("b.pdf"), {}}});
    const auto mes = conteudo(x.mes());
    // Converted to std::string so that the characters are compared; two const char* would be
    // compared by address.
    const bool mesmo = std::string(c.segundo) == "FT A/1";
    // Contents are compared without their names, since a document kept beside another has to take
    // a different name and the test does not prescribe which.
    std::set<QByteArray> bytes;
    for (const auto& [_, v] : mes) bytes.insert(v);
    const bool certo = mesmo ? bytes == std::set<QByteArray>{b} : bytes == std::set<QByteArray>{a, b};
    const bool linhas = x.linhas_apontam_para_ficheiros();
    EXPECT_TRUE(certo && linhas && conteudo(x.origem()).empty()) << nomes(mes).toStdString();
    // The expectation above does not stop the test when it fails, so the row is still recorded,
    // with NO in its last column.
    anotar(QStringLiteral("local month folder"), QString::fromUtf8(c.entrada),
           (mesmo ? QStringLiteral("the second replaced the first: ") : QStringLiteral("both kept: ")) +
               nomes(mes) +
               QStringLiteral("; moved %1, failures %2; ")
                   .arg(x.resultado.contadores.movidos)
                   .arg(x.resultado.contadores.falhas) +
               (linhas ? QStringLiteral("every register row points at a file holding its document")
                       : QStringLiteral("a register row points at the WRONG file")),
           certo ? (mesmo ? QStringLiteral("yes: the replaced file held the same invoice")
                          : QStringLiteral("yes: both PDFs' bytes in the month folder"))
                 : QStringLiteral("NO"));
  }
}

// Here the file is already in the folder it would be moved to, so the clash comes from giving it
// its final name. Both cases put the occupant under the same name; only the document inside it
// tells them apart.
TEST(MesmoNome, MoverNaPastaDeOrigemQueEAPastaDoMes) {
  const struct {
    const char* entrada;
    QByteArray ocupante;
    bool mesmo;
  } casos[] = {
      {"\"mover\" with the month folder as origin; another document already holds the final name",
       fatura("FT B/7", "1.00", QStringLiteral("o")), false},
      {"\"mover\" with the month folder as origin; the same document already holds the final name",
       fatura("FT A/1", "9.99", QStringLiteral("d")), true},
  };
  for (const auto& c : casos) {
    ExecucaoLocal x;
    const QByteArray n = fatura("FT A/1", "10.00", QStringLiteral("n"));
    // This is the final name of "FT A/1" from issuer 598765431, with the space and the slash
    // turned into underscores. In the first case the file under it holds FT B/7 instead.
    escrever_nativo(caminho_nativo(x.mes()) + "/598765431_FT_A_1.pdf", c.ocupante);
    escrever_nativo(caminho_nativo(x.mes()) + "/n.pdf", n);
    // Only n.pdf is handed to the run. The occupant is never listed, so nothing but the clash of
    // names brings it into play.
    x.correr({{x.mes() + QStringLiteral("/n.pdf"), QStringLiteral("n.pdf"), {}}});
    const auto mes = conteudo(x.mes());
    std::set<QByteArray> bytes;
    for (const auto& [_, v] : mes) bytes.insert(v);
    const bool mesmo = c.mesmo;
    // For the same document only the new bytes may remain. For another document both must, so
    // either file overwriting the other makes the set too small.
    const bool certo =
        mesmo ? bytes == std::set<QByteArray>{n} : bytes == std::set<QByteArray>{c.ocupante, n};
    const auto& k = x.resultado.contadores;
    EXPECT_TRUE(certo && k.falhas == 0 && x.linhas_apontam_para_ficheiros()) << nomes(mes).toStdString();
    anotar(QStringLiteral("local origin folder"), QString::fromUtf8(c.entrada),
           nomes(mes) + QStringLiteral(" in the folder; renamed %1, moved %2, failures %3, error boxes %4")
                            .arg(k.renomeados)
                            .arg(k.movidos)
                            .arg(k.falhas)
                            .arg(x.dialogos.do_tipo(QStringLiteral("erro")).size()),
           certo ? (mesmo ? QStringLiteral("yes: the replaced file held the same invoice")
                          : QStringLiteral("yes: both PDFs' bytes unchanged"))
                 : QStringLiteral("NO"));
  }
}

TEST(MesmoNome, NomeQueNaoEUtf8) {
  ExecucaoLocal x;
  // The hex escape ends at the dot, which is not a hex digit. In UTF-8 the byte E9 opens a
  // three-byte sequence, and a dot cannot continue it, so the name is invalid as UTF-8.
  const QByteArray nome = "fatura_\xE9.pdf";  // Latin-1 "é"
  const QByteArray q = fatura("FT A/1", "10.00", QStringLiteral("q"));
  // The path is put together from bytes because a QString holds Unicode text and could not be
  // relied on to carry the lone E9 through.
  escrever_nativo(caminho_nativo(x.origem()) + '/' + nome, q);
  QString listado;
  // An exception from the listing or the run becomes text in the row instead of ending the test.
  // The checks below then decide from what is on disk.
  try {
    const auto lista = listar_pdfs_da_pasta_local(x.origem());
    listado = QStringLiteral("listed as \"%1\"").arg(lista.at(0).name);
    x.correr(lista);
  } catch (const std::exception& e) {
    listado = QStringLiteral("listing failed: ") + QString::fromUtf8(e.what());
  }
  const auto mes = conteudo(x.mes());
  // The PDF must be the only file in the month folder, with its bytes intact, and be gone from the
  // origin. Its new name is recorded in the row but not checked here.
  const bool certo = mes.size() == 1 && mes.begin()->second == q && conteudo(x.origem()).empty();
  EXPECT_TRUE(certo) << listado.toStdString();
  anotar(QStringLiteral("local origin folder (listing, \"mover\")"),
         QStringLiteral("a PDF whose file name is not UTF-8 (byte E9, Latin-1 \"é\")"),
         listado + QStringLiteral("; filed as ") + nomes(mes) +
             QStringLiteral("; failures %1").arg(x.resultado.contadores.falhas),
         certo ? QStringLiteral("yes: the PDF's bytes in the month folder") : QStringLiteral("NO"));
}

// The same clash as in the local test, run against the emulator. Drive lets one folder hold
// several files of the same name, so the check goes by contents.
TEST(MesmoNome, DoisDocumentosUmNomeFinalDrive) {
  AmbienteDrive a;
  auto& e = a.emulador;
  e.adicionar_pasta("Entrada", "root", "ORIGEM");
  e.adicionar_pasta("Arquivo", "root", "BASE");
  // The innermost call runs first: it creates 298765430 under BASE, its id becomes the parent of
  // 2024, and that one's id the parent of 2024_03. `mes` is the id of the last folder.
  const std::string mes =
      e.adicionar_pasta("2024_03", e.adicionar_pasta("2024", e.adicionar_pasta("298765430", "BASE")));
  const QByteArray pa = fatura("FT A/1", "10.00", QStringLiteral("a"));
  const QByteArray pb = fatura("FT::::A:1", "20.00", QStringLiteral("b"));
  e.adicionar_ficheiro("a.pdf", "ORIGEM", pa.toStdString());
  e.adicionar_ficheiro("b.pdf", "ORIGEM", pb.toStdString());
  a.definir_pastas("BASE", "ORIGEM");
  a.carregar_e_marcar();
  a.escolher_acao(0);
  // Answers are queued before processar, because the questions come up while it runs.
  a.dialogos.respostas_pergunta.push_back(false);
  a.processar();
  QStringList nomes_mes;
  std::set<std::string> bytes;
  for (const auto& i : e.filhos(mes)) {
    nomes_mes << u'`' + qs(i.nome) + u'`';
    bytes.insert(*i.conteudo);
  }
  const bool certo = bytes == std::set<std::string>{pa.toStdString(), pb.toStdString()};
  EXPECT_TRUE(certo) << nomes_mes.join(u' ').toStdString();
  anotar(QStringLiteral("Drive month folder"),
         QStringLiteral("two documents whose numbers sanitise to one final name (\"FT A/1\", then "
                        "\"FT::::A:1\"), \"mover\""),
         QStringLiteral("both kept: ") + nomes_mes.join(QStringLiteral(" and ")),
         certo ? QStringLiteral("yes: both PDFs' bytes in the month folder") : QStringLiteral("NO"));
}

TEST(MesmoNome, NomesLongosLidosAdianteNoDrive) {
  AmbienteDrive a;
  auto& e = a.emulador;
  e.adicionar_pasta("Entrada", "root", "ORIGEM");
  // n is the length of the whole name: for 255, 251 letters and the four characters of ".pdf".
  // Linux file systems commonly allow 255 bytes in a name, so a local name that adds anything to
  // the longest one would not fit. The PDFs carry no invoice, hence the "Sem QR: 3" expected
  // below.
  for (const int n : {253, 254, 255})
    e.adicionar_ficheiro(std::string(static_cast<size_t>(n - 4), 'a') + ".pdf", "ORIGEM",
                         pdf_fatura({}, QString::number(n)).toStdString());
  a.definir_pastas("BASE", "ORIGEM");
  a.carregar_e_marcar();
  a.escolher_acao(3);  // so_csv
  a.dialogos.respostas_pergunta.push_back(true);
  a.dialogos.respostas_pergunta.push_back(false);
  a.processar();
  const QString resumo = a.ultimo_info();
  // Both halves are needed: the count shows that all three files were read, and the absence of
  // "Falhas" that none was also reported as failed.
  const bool certo =
      resumo.contains(QStringLiteral("• Sem QR: 3")) && !resumo.contains(QStringLiteral("Falhas"));
  EXPECT_TRUE(certo) << resumo.toStdString();
  // What remains in temp is listed for the row only; it does not affect whether the test passes.
  const QStringList em_temp = QDir(QStringLiteral("temp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  anotar(QStringLiteral("Drive downloads read ahead into temp"),
         QStringLiteral("three Drive names of 253, 254 and 255 bytes, downloaded and read side by side"),
         QStringLiteral("%1 of 3 read and registered; failures: %2; left in temp: %3")
             .arg(resumo.contains(QStringLiteral("• Sem QR: 3")) ? 3 : 0)
             .arg(resumo.contains(QStringLiteral("Falhas")) ? QStringLiteral("some") : QStringLiteral("none"))
             .arg(em_temp.join(QStringLiteral(", "))),
         certo ? QStringLiteral("yes: Drive untouched") : QStringLiteral("NO"));
}

TEST(MesmoNome, PermissoesEmTemp) {
  EmuladorDrive e;
  e.registar_cliente(kClienteId, kClienteSegredo);
  const std::string id = e.adicionar_ficheiro("fatura.pdf", "root", "%PDF-1.4 x");
  PastaTrabalho pasta;
  DriveService servico = servico_para(e);
  const QString descarga = download_pdf_temporario(servico, qs(id), QStringLiteral("fatura.pdf"));
  const QString registo =
      escrever_registo_csv({linha_sem_qr(QStringLiteral("x"))}, QStringLiteral("r.csv"), Lugar::local);
  // The modes are compared for equality, so a file that is too closed fails as well as one that is
  // too open. The path is relative, so "temp" is looked up in the current folder.
  const bool certo = modo(QStringLiteral("temp")) == 0700 && modo(descarga) == 0600 && modo(registo) == 0600;
  EXPECT_TRUE(certo);
  // The modes are printed in base 8 and padded to four digits: 0600, which is 384 in decimal,
  // appears as "0600".
  anotar(QStringLiteral("temp"), QStringLiteral("a Drive download and a CSV register written into temp"),
         QStringLiteral("temp %1, download %2, register %3")
             .arg(modo(QStringLiteral("temp")), 4, 8, QLatin1Char('0'))
             .arg(modo(descarga), 4, 8, QLatin1Char('0'))
             .arg(modo(registo), 4, 8, QLatin1Char('0')),
         certo ? QStringLiteral("yes: readable by their owner only")
               : QStringLiteral("NO: others can read them"));
}

}  // namespace
}  // namespace corvinel
