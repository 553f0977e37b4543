// SPDX-License-Identifier: AGPL-3.0-or-later
// The local run end to end: the real main window, real PDFs with fiscal QR codes, real folders,
// scripted dialogs.
#include "runs/execucao_local.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <tuple>

#include "qr/scanner.h"
#include "runs/textos_execucao.h"
#include "support/desktop_registo.h"
#include "support/dialogos_roteiro.h"
#include "support/ficheiros_teste.h"
#include "support/fixtures_pdf.h"
#include "support/janela_roteiro.h"
#include "support/pasta_trabalho.h"

using namespace corvinel;
using teste::CABECALHO_LOCAL;
using teste::ChamadaDialogo;
using teste::Fatura;
using teste::ler;
using teste::resumo_local;

namespace {

// Checks what processar_outweb leaves behind when it moves, copies, renames, registers or saves
// listed PDFs: the files on disk, the CSV under temp, the dialogs shown and the summary text. A
// test writes fixture PDFs, lists them with an action number, queues the dialog answers and calls
// correr, which builds a fresh ContextoLocal over the fixture's own objects. Answers are queued
// per kind of dialog, in the order the run will ask, with std::nullopt for a cancelled text or
// folder dialog. The chosen no-QR folder belongs to the fixture, so it carries over between runs
// of one test and starts unset in the next.
class ExecucaoLocal : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both folders must exist before a run: tests write their PDFs into origem, and a move whose
    // base is no folder asks for another one first.
    QDir(pasta.caminho()).mkpath(QStringLiteral("origem"));
    QDir(pasta.caminho()).mkpath(QStringLiteral("base"));
    janela.pasta_base = base();
  }

  QString origem(const QString& nome = {}) const {
    return nome.isEmpty() ? pasta.caminho(QStringLiteral("origem"))
                          : pasta.caminho(QStringLiteral("origem/") + nome);
  }
  QString base(const QString& rel = {}) const {
    return rel.isEmpty() ? pasta.caminho(QStringLiteral("base"))
                         : pasta.caminho(QStringLiteral("base/") + rel);
  }

  // A one-page PDF holding the fiscal QR codes of `faturas` (none: a document without QR).
  void pdf(const QString& caminho, const std::vector<Fatura>& faturas) {
    teste::escrever_pdf_fixture(caminho, {teste::pagina_faturas(faturas)});
  }

  // Lists the given origin files, ticked, and chooses the action.
  void listar(const QStringList& nomes, int acao) {
    // Create the files before listing them, since the size is read here and QFileInfo reports 0
    // for a missing file.
    std::vector<PdfEntry> entradas;
    for (const auto& n : nomes)
      entradas.push_back({origem(n), n, QString::number(QFileInfo(origem(n)).size())});
    // The tests use these actions: 0 moves into the archive, 1 copies into it, 2 renames in place,
    // 3 only writes the register, 4 saves copies to a chosen folder.
    janela.listar(entradas, acao);
  }

  void correr() {
    // The context is rebuilt on each call, but it works on the fixture's members: a folder chosen
    // during the run is visible in semqr_pasta_escolhida afterwards.
    ContextoLocal ctx{janela, dialogos, desktop, semqr_pasta_escolhida,
                      [](const QString& c) { return decode_qr_fiscais(c, 1); }};
    processar_outweb(ctx);
  }

  // Takes the newest info dialog, so after two runs it is the later run's summary. With none shown
  // it returns an empty string, and the comparison fails instead of reading past an empty list.
  QString ultimo_resumo() const {
    const auto infos = dialogos.do_tipo(QStringLiteral("info"));
    return infos.empty() ? QString() : infos.back().texto;
  }
  static bool existe(const QString& c) { return QFileInfo::exists(c); }

  // Declared first, so it is built before the window and the dialogs and destroyed after them. The
  // run names its register by the relative path temp/..., and the tests read it under this folder.
  teste::PastaTrabalho pasta;
  teste::DialogosRoteiro dialogos;
  teste::DesktopRegisto desktop;
  teste::JanelaRoteiro janela;
  // Unset until the user picks a folder for files without QR; once set, later runs reuse it
  // without asking.
  std::optional<QString> semqr_pasta_escolhida;
};

}  // namespace

TEST_F(ExecucaoLocal, MoverArquivaPorAdquirenteAnoEMes) {
  // The fields are issuer NIF, acquirer NIF, document number, date as yyyymmdd and amount. The
  // amount is text and reaches the register as written, with a point or a comma.
  pdf(origem(QStringLiteral("a.pdf")), {{"598765431", "298765430", "FT A/1", "20240315", "123.00"}});
  pdf(origem(QStringLiteral("b.pdf")), {{"501234567", "111111111", "FR B/9", "20231201", "5,00"}});
  pdf(origem(QStringLiteral("sem.pdf")), {});
  // A folder that starts with the NIF is enough for a match, so no name is asked for 111111111 and
  // the space in its name is kept.
  QDir(base()).mkpath(QStringLiteral("111111111_Empresa Um"));
  listar({QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("sem.pdf")}, 0);
  dialogos.respostas_texto.push_back(QStringLiteral("João Silva, Lda."));  // no folder for 298765430
  dialogos.respostas_pasta.push_back(std::nullopt);  // the register is not saved elsewhere

  correr();

  // The typed name loses its accent, comma and full stop, and its spaces become underscores. The
  // date 20240315 gives 2024/2024_03, and issuer plus "FT A/1" gives 598765431_FT_A_1.pdf.
  const QString a = base(QStringLiteral("298765430_Joao_Silva_Lda/2024/2024_03/598765431_FT_A_1.pdf"));
  const QString b = base(QStringLiteral("111111111_Empresa Um/2023/2023_12/501234567_FR_B_9.pdf"));
  // Nobody created this folder beforehand: the run makes it under the base for files without QR,
  // which keep their own name.
  const QString sem = base(QStringLiteral("Documentos sem QRcod/sem.pdf"));
  EXPECT_TRUE(existe(a) && existe(b) && existe(sem));
  EXPECT_TRUE(QDir(origem()).entryList(QDir::Files).isEmpty());
  // The name question is the first dialog of the whole run, so nothing else may be shown before
  // it.
  EXPECT_EQ(dialogos.chamadas.front(),
            (ChamadaDialogo{
                QStringLiteral("texto"), QStringLiteral("Nome para NIF"),
                QStringLiteral("Não existe pasta para o NIF 298765430.\nIntroduza o nome a associar:")}));
  // Rows follow the listing order and hold the final path, not the origin. "5,00" is quoted
  // because it contains the separator. Two acquirers in one run give the MULTIADQ prefix.
  EXPECT_EQ(ler(pasta.caminho(QStringLiteral("temp/MULTIADQ_2024_03.csv"))),
            CABECALHO_LOCAL + "598765431,298765430,FT A/1,2024-03-15,123.00," + a.toUtf8() + "\r\n" +
                "501234567,111111111,FR B/9,2023-12-01,\"5,00\"," + b.toUtf8() + "\r\n" + ",SEMQR,,,," +
                sem.toUtf8() + "\r\n");
  // Two files with QR, one without, two renamed on the way (sem.pdf keeps its name), three moved,
  // then no copies, none ignored and no errors.
  EXPECT_EQ(ultimo_resumo(), resumo_local(2, 1, 2, 3, 0, 0, 0, QStringLiteral("temp/MULTIADQ_2024_03.csv")));
  EXPECT_TRUE(janela.lista_limpa);  // the window then says "0 PDF(s) listados." (app_cancelar_tests)
  EXPECT_EQ(janela.progresso, 0);
  // No answer may be left over: a run that skipped a question would otherwise pass unnoticed.
  EXPECT_TRUE(dialogos.respostas_esgotadas());
}

TEST_F(ExecucaoLocal, CopiarMesmoNomeFinalEAdquirenteDesconhecido) {
  pdf(origem(QStringLiteral("1.pdf")), {{"598765431", "298765430", "FT A/1", "20240315", "10.00"}});
  // Same issuer and number as 1.pdf, and the same month, so both lead to one destination path;
  // only the day and the amount tell them apart.
  pdf(origem(QStringLiteral("2.pdf")), {{"598765431", "298765430", "FT A/1", "20240316", "20.00"}});
  pdf(origem(QStringLiteral("3.pdf")), {{"598765431", "", "FS Z/3", "20240101", "1.00"}});
  // The bare NIF, with no name after it, also counts as the acquirer's folder.
  QDir(base()).mkpath(QStringLiteral("298765430"));
  listar({QStringLiteral("1.pdf"), QStringLiteral("2.pdf"), QStringLiteral("3.pdf")}, 1);
  dialogos.respostas_texto.push_back(std::nullopt);  // the name for "desconhecido" is refused
  dialogos.respostas_pasta.push_back(std::nullopt);

  correr();

  const QString destino = base(QStringLiteral("298765430/2024/2024_03/598765431_FT_A_1.pdf"));
  EXPECT_EQ(ler(destino), ler(origem(QStringLiteral("2.pdf"))));  // the second replaced the first
  EXPECT_EQ(QDir(origem()).entryList(QDir::Files).size(), 3);     // copies leave the files
  // An empty acquirer in the QR code is shown to the user as "desconhecido".
  EXPECT_EQ(dialogos.do_tipo(QStringLiteral("texto")).at(0).texto,
            QStringLiteral("Não existe pasta para o NIF desconhecido.\nIntroduza o nome a associar:"));
  // Both copies keep their row, although they share one path and only the second is still there.
  // The refused 3.pdf gets no row, and its empty acquirer does not turn the prefix into MULTIADQ.
  EXPECT_EQ(ler(pasta.caminho(QStringLiteral("temp/298765430_2024_03.csv"))),
            CABECALHO_LOCAL + "598765431,298765430,FT A/1,2024-03-15,10.00," + destino.toUtf8() + "\r\n" +
                "598765431,298765430,FT A/1,2024-03-16,20.00," + destino.toUtf8() + "\r\n");
  // Three files with QR: two copied and one ignored. The third number stays 0 because copying
  // under a new name does not count as a rename.
  EXPECT_EQ(ultimo_resumo(), resumo_local(3, 0, 0, 0, 2, 1, 0, QStringLiteral("temp/298765430_2024_03.csv")));
}

TEST_F(ExecucaoLocal, RenomearComNomeOcupadoEBaseQueNaoEPasta) {
  // Renaming happens inside the origin folder, so an invalid base must neither stop the run nor
  // open the base chooser.
  janela.definir_pasta_base(QStringLiteral("isto nao e uma pasta"));
  pdf(origem(QStringLiteral("x.pdf")), {{"598765431", "298765430", "FT A/1", "20240315", "1.00"}});
  pdf(origem(QStringLiteral("598765431_FT_A_1.pdf")), {});  // holds x's final name already
  pdf(origem(QStringLiteral("y.pdf")), {{"598765431", "298765430", "NC B/2", "20240320", "-1.00"}});
  listar({QStringLiteral("x.pdf"), QStringLiteral("598765431_FT_A_1.pdf"), QStringLiteral("y.pdf")}, 2);
  dialogos.respostas_pasta.push_back(std::nullopt);  // the register is not saved elsewhere

  correr();

  const auto erros = dialogos.do_tipo(QStringLiteral("erro"));
  // ASSERT rather than EXPECT, because the next line indexes the list and would read out of bounds
  // if no error had been shown.
  ASSERT_EQ(erros.size(), 1u);
  EXPECT_EQ(erros[0].titulo, QStringLiteral("Erro OUTWEB - Renomear"));
  // An occupied name is an error here and x.pdf stays as it was, whereas a copy into the archive
  // replaces the file already there.
  EXPECT_TRUE(existe(origem(QStringLiteral("x.pdf"))));
  EXPECT_TRUE(existe(origem(QStringLiteral("598765431_NC_B_2.pdf"))));
  EXPECT_TRUE(dialogos.do_tipo(QStringLiteral("pasta")).size() == 1);  // only the register's chooser
  // The failed x.pdf is still registered, under its old path, while y.pdf appears under its new
  // one. The file without QR gets no row in this action.
  EXPECT_EQ(ler(pasta.caminho(QStringLiteral("temp/298765430_2024_03.csv"))),
            CABECALHO_LOCAL + "598765431,298765430,FT A/1,2024-03-15,1.00," +
                origem(QStringLiteral("x.pdf")).toUtf8() +
                "\r\n598765431,298765430,NC B/2,2024-03-20,-1.00," +
                origem(QStringLiteral("598765431_NC_B_2.pdf")).toUtf8() + "\r\n");
  // One rename (y) and one error (x). The file without QR is counted as such but not as ignored.
  EXPECT_EQ(ultimo_resumo(), resumo_local(2, 1, 1, 0, 0, 0, 1, QStringLiteral("temp/298765430_2024_03.csv")));
}

TEST_F(ExecucaoLocal, SoCsvComESemFicheirosSemQr) {
  // Writing only the register needs no base folder, so an empty one must not lead to a chooser.
  janela.definir_pasta_base(QString());
  pdf(origem(QStringLiteral("s.pdf")), {});
  listar({QStringLiteral("s.pdf")}, 3);
  dialogos.respostas_pergunta.push_back(true);
  dialogos.respostas_pasta.push_back(std::nullopt);
  correr();
  EXPECT_EQ(
      dialogos.chamadas.front().texto,
      QStringLiteral("Pretende incluir ficheiros sem QRcod no CSV?\n\n(Os ficheiros serão registados com NIF "
                     "Adquirente = \"SEMQR\")"));
  // With no acquirer and no date to build a name from, the register is called desconhecido_.csv,
  // with nothing after the underscore.
  EXPECT_EQ(ler(pasta.caminho(QStringLiteral("temp/desconhecido_.csv"))),
            CABECALHO_LOCAL + ",SEMQR,,,," + origem(QStringLiteral("s.pdf")).toUtf8() + "\r\n");
  EXPECT_TRUE(existe(origem(QStringLiteral("s.pdf"))));

  // Answered no: no row, so no register and no "CSV criado em" line.
  dialogos.chamadas.clear();
  // The first run's register has to go, or the check that the second run writes none would find
  // the old file.
  QFile::remove(pasta.caminho(QStringLiteral("temp/desconhecido_.csv")));
  listar({QStringLiteral("s.pdf")}, 3);
  dialogos.respostas_pergunta.push_back(false);
  correr();
  EXPECT_FALSE(existe(pasta.caminho(QStringLiteral("temp/desconhecido_.csv"))));
  // The file is still counted as one without QR, though it was left out of the register.
  EXPECT_EQ(ultimo_resumo(), resumo_local(0, 1, 0, 0, 0, 0, 0));
}

TEST_F(ExecucaoLocal, OpcaoPastaSemQrLembradaParaAVidaDoPrograma) {
  QDir(pasta.caminho()).mkpath(QStringLiteral("semqr"));
  for (const char* n : {"1.pdf", "2.pdf", "3.pdf"}) pdf(origem(QString::fromLatin1(n)), {});
  // With this option the run asks for a folder instead of using "Documentos sem QRcod" under the
  // base.
  janela.opcao_semqr_pasta = true;
  listar({QStringLiteral("1.pdf"), QStringLiteral("2.pdf"), QStringLiteral("3.pdf")}, 0);
  dialogos.respostas_pasta.push_back(std::nullopt);  // first file: cancelled, asked again at the next
  dialogos.respostas_pasta.push_back(pasta.caminho(QStringLiteral("semqr")));
  dialogos.respostas_pasta.push_back(std::nullopt);  // the register
  correr();
  // Cancelling leaves that file where it was and counts it as ignored; it does not end the run.
  EXPECT_TRUE(existe(origem(QStringLiteral("1.pdf"))));
  // The answer given for 2.pdf also serves 3.pdf, which is why only two of the three files cause a
  // question.
  EXPECT_TRUE(existe(pasta.caminho(QStringLiteral("semqr/2.pdf"))) &&
              existe(pasta.caminho(QStringLiteral("semqr/3.pdf"))));
  EXPECT_EQ(dialogos.do_tipo(QStringLiteral("pasta")).size(),
            3u);  // two for no-QR files, one for the register
  EXPECT_EQ(dialogos.do_tipo(QStringLiteral("pasta"))[0].titulo,
            QStringLiteral("Selecione a pasta para documentos SEM QRcod"));
  // Sections 0 to 7 are the first eight lines, which cuts off the line naming the register; the
  // expected text is built without a path.
  EXPECT_EQ(ultimo_resumo().section(QLatin1Char('\n'), 0, 7), resumo_local(0, 3, 0, 2, 0, 1, 0));
  // The rest of the test depends on this value, so it stops here if the folder was not kept.
  ASSERT_TRUE(semqr_pasta_escolhida.has_value());

  // A later run uses the remembered folder without asking, even with the option now off and on again.
  dialogos.chamadas.clear();
  // 1.pdf is still in origem after the cancelled question. This run copies instead of moving, so
  // the remembered folder holds for both actions.
  listar({QStringLiteral("1.pdf")}, 1);
  dialogos.respostas_pasta.push_back(std::nullopt);  // register
  correr();
  EXPECT_TRUE(existe(pasta.caminho(QStringLiteral("semqr/1.pdf"))));
  EXPECT_EQ(dialogos.do_tipo(QStringLiteral("pasta")).size(), 1u);
}

TEST_F(ExecucaoLocal, OpcaoIndividualAbreOPdfAntesDePerguntar) {
  QDir(pasta.caminho()).mkpath(QStringLiteral("destino"));
  pdf(origem(QStringLiteral("s.pdf")), {});
  // The folder is asked for each file by name, and the PDF is opened on the desktop so that the
  // user can see what is being filed.
  janela.opcao_semqr_individual = true;
  listar({QStringLiteral("s.pdf")}, 0);
  dialogos.respostas_pasta.push_back(pasta.caminho(QStringLiteral("destino")));
  dialogos.respostas_pasta.push_back(std::nullopt);
  correr();
  EXPECT_EQ(desktop.ficheiros_abertos, QStringList{origem(QStringLiteral("s.pdf"))});
  EXPECT_EQ(dialogos.do_tipo(QStringLiteral("pasta"))[0].titulo,
            QStringLiteral("Selecione a pasta para:\ns.pdf"));
  EXPECT_TRUE(existe(pasta.caminho(QStringLiteral("destino/s.pdf"))));
}

TEST_F(ExecucaoLocal, FicheiroApagadoDepoisDeListarNaoApagaNadaNoDestino) {
  pdf(origem(QStringLiteral("vai.pdf")), {});
  QDir(base()).mkpath(QStringLiteral("Documentos sem QRcod"));
  // Puts a file with the same name at the destination before the run. If the run cleared the
  // destination before finding that the source is gone, this copy would be lost.
  QFile::copy(origem(QStringLiteral("vai.pdf")), base(QStringLiteral("Documentos sem QRcod/vai.pdf")));
  listar({QStringLiteral("vai.pdf")}, 0);
  // Removed only after listing, so the entry is still in the window but its path leads nowhere.
  QFile::remove(origem(QStringLiteral("vai.pdf")));
  correr();
  EXPECT_TRUE(existe(base(QStringLiteral("Documentos sem QRcod/vai.pdf"))));
  ASSERT_EQ(dialogos.do_tipo(QStringLiteral("erro")).size(), 1u);
  EXPECT_EQ(dialogos.do_tipo(QStringLiteral("erro"))[0].titulo, QStringLiteral("Erro OUTWEB - Mover"));
  // The missing file counts as one without QR and as one error. It gets no row, so there is no
  // register and no chooser to answer for it.
  EXPECT_EQ(ultimo_resumo(), resumo_local(0, 1, 0, 0, 0, 0, 1));
}

TEST_F(ExecucaoLocal, GuardarNoDisco) {
  pdf(origem(QStringLiteral("g.pdf")), {});
  QDir(pasta.caminho()).mkpath(QStringLiteral("copias"));
  listar({QStringLiteral("g.pdf")}, 4);
  // Into the folder that holds the file: the copy fails, nothing is lost, the list stays.
  dialogos.respostas_pasta.push_back(origem());
  correr();
  ASSERT_EQ(dialogos.do_tipo(QStringLiteral("erro")).size(), 1u);
  EXPECT_TRUE(dialogos.do_tipo(QStringLiteral("erro"))[0].texto.startsWith(
      QStringLiteral("Falha ao guardar PDFs:\n")));
  EXPECT_TRUE(existe(origem(QStringLiteral("g.pdf"))));
  EXPECT_FALSE(janela.lista_limpa);

  // The list was not cleared by the failure, so the second run takes the same entry without
  // listing again.
  dialogos.respostas_pasta.push_back(pasta.caminho(QStringLiteral("copias")));
  correr();
  EXPECT_EQ(ler(pasta.caminho(QStringLiteral("copias/g.pdf"))), ler(origem(QStringLiteral("g.pdf"))));
  EXPECT_EQ(dialogos.chamadas.back(), (ChamadaDialogo{QStringLiteral("info"), QStringLiteral("Concluído"),
                                                      QStringLiteral("Ficheiros guardados.")}));
  // The list is cleared only once the files have been saved, which lets the user retry after a
  // failure.
  EXPECT_TRUE(janela.lista_limpa);
}

TEST_F(ExecucaoLocal, VerificacoesIniciais) {
  listar({}, 0);
  correr();
  // The base is a valid folder at this point, so the empty list alone ends the run. The message
  // appears both as a warning and in the window's state.
  EXPECT_EQ(dialogos.chamadas.back(), (ChamadaDialogo{QStringLiteral("aviso"), QStringLiteral("OUTWEB"),
                                                      QStringLiteral("Nenhum PDF selecionado.")}));
  EXPECT_EQ(janela.estado, QStringLiteral("Nenhum PDF selecionado."));

  // mover with a base that is no folder and the chooser cancelled.
  pdf(origem(QStringLiteral("a.pdf")), {});
  janela.definir_pasta_base(QStringLiteral("nada"));
  listar({QStringLiteral("a.pdf")}, 0);
  dialogos.respostas_pasta.push_back(std::nullopt);
  correr();
  // Unlike renaming, moving needs a base, so the run offers a chooser, and cancelling it ends the
  // run before any file is touched.
  EXPECT_EQ(dialogos.do_tipo(QStringLiteral("pasta")).back().titulo,
            QStringLiteral("Selecione a pasta base"));
  EXPECT_EQ(janela.estado, QStringLiteral("Processamento cancelado: pasta base inválida."));
  EXPECT_TRUE(existe(origem(QStringLiteral("a.pdf"))));
}

// A file read ahead and then replaced by an earlier file's copy (another copy of the same
// document, so it is replaced) is read again, so the run registers what the one-at-a-time run
// would.
TEST_F(ExecucaoLocal, FicheiroAlteradoDepoisDeLidoELidoDeNovo) {
  // The origin is itself the archive folder of the month, so copying a.pdf writes onto the second
  // listed file before its turn comes.
  const QString mes = base(QStringLiteral("298765430/2024/2024_03"));
  QDir().mkpath(mes);
  janela.pasta_origem = mes;
  pdf(mes + QStringLiteral("/a.pdf"), {{"598765431", "298765430", "FT A/1", "20240315", "1.00"}});
  pdf(mes + QStringLiteral("/598765431_FT_A_1.pdf"),
      {{"598765431", "298765430", "FT A/1", "20240301", "7.00"}});
  std::vector<PdfEntry> entradas = {
      {mes + QStringLiteral("/a.pdf"), QStringLiteral("a.pdf"), QStringLiteral("1")},
      {mes + QStringLiteral("/598765431_FT_A_1.pdf"), QStringLiteral("598765431_FT_A_1.pdf"),
       QStringLiteral("1")}};
  janela.listar(entradas, 1);  // copiar
  dialogos.respostas_pasta.push_back(std::nullopt);
  correr();
  const QByteArray csv = ler(pasta.caminho(QStringLiteral("temp/298765430_2024_03.csv")));
  // The location is left out of the pattern, so it matches the row of either file.
  const QByteArray linha_a = "598765431,298765430,FT A/1,2024-03-15,1.00,";
  EXPECT_EQ(csv.count(linha_a), 2) << csv.toStdString();  // the second file now holds a's invoice
  // 7.00 was the amount in the second file before it was replaced; finding it would mean that an
  // outdated reading was registered.
  EXPECT_FALSE(csv.contains("7.00"));
}

// What the run hands back to its caller: one report per file as it is done (outcome, where it
// is, its records), and the counters and rows the summary and the register were made from.
TEST_F(ExecucaoLocal, ResultadoEObservadorDizemOQueAconteceuACadaFicheiro) {
  pdf(origem(QStringLiteral("a.pdf")), {{"598765431", "111111111", "FT A/1", "20240315", "1.00"}});
  pdf(origem(QStringLiteral("b.pdf")), {{"501234567", "222222222", "FR B/9", "20231201", "5.00"},
                                        {"501234567", "222222222", "FR B/10", "20231202", "6.00"}});
  pdf(origem(QStringLiteral("s.pdf")), {});
  QDir(base()).mkpath(QStringLiteral("111111111_Um"));
  listar({QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("s.pdf")}, 0);
  dialogos.respostas_texto.push_back(std::nullopt);  // no name for 222222222: b is left alone
  dialogos.respostas_pasta.push_back(std::nullopt);  // the register is not saved elsewhere

  // Keeps values copied out of each report, and only the number of records, so the checks can run
  // after the call has returned.
  struct Visto {
    int indice, total;
    QString nome;
    Desfecho desfecho;
    QString localizacao;
    qsizetype documentos;
  };
  std::vector<Visto> vistos;
  // Built here instead of through correr, which passes no observer and drops the result.
  ContextoLocal ctx{janela, dialogos, desktop, semqr_pasta_escolhida,
                    [](const QString& c) { return decode_qr_fiscais(c, 1); }};
  const ResultadoExecucao r = processar_outweb(ctx, [&](const FicheiroTratado& f) {
    vistos.push_back({f.indice, f.total, f.entrada.name, f.desfecho, f.localizacao, f.documentos.size()});
  });

  const QString a = base(QStringLiteral("111111111_Um/2024/2024_03/598765431_FT_A_1.pdf"));
  const QString s = base(QStringLiteral("Documentos sem QRcod/s.pdf"));
  ASSERT_EQ(vistos.size(), 3u);
  // indice starts at 1, so the first of three files reports 1 of 3, and the location is already
  // the new one.
  EXPECT_EQ((std::tuple{vistos[0].indice, vistos[0].total, vistos[0].nome, vistos[0].desfecho,
                        vistos[0].localizacao, vistos[0].documentos}),
            (std::tuple{1, 3, QStringLiteral("a.pdf"), Desfecho::movido, a, qsizetype{1}}));
  // An ignored file still reports the two records read from it, with its origin path as location.
  EXPECT_EQ((std::tuple{vistos[1].nome, vistos[1].desfecho, vistos[1].localizacao, vistos[1].documentos}),
            (std::tuple{QStringLiteral("b.pdf"), Desfecho::ignorado, origem(QStringLiteral("b.pdf")),
                        qsizetype{2}}));
  EXPECT_EQ((std::tuple{vistos[2].nome, vistos[2].desfecho, vistos[2].localizacao, vistos[2].documentos}),
            (std::tuple{QStringLiteral("s.pdf"), Desfecho::movido, s, qsizetype{0}}));

  EXPECT_TRUE(r.percorrida);
  // Counts files, not records: b holds two invoices but adds one to the files with QR. Only a was
  // renamed, a and s were moved, and b is the ignored one.
  EXPECT_EQ(r.contadores, (RunCounters{2, 1, 1, 2, 0, 1, 0}));
  EXPECT_EQ(r.caminho_csv, QStringLiteral("temp/MULTIADQ_2024_03.csv"));  // b is counted though left alone
  ASSERT_EQ(r.linhas.size(), 2);                                          // b, left alone, gets no row
  EXPECT_EQ((std::tuple{r.linhas[0].tipo_num, r.linhas[0].localizacao}),
            (std::tuple{QStringLiteral("FT A/1"), a}));
  // The row for a file without QR carries the place it was moved to, not its origin.
  EXPECT_EQ(r.linhas[1], linha_sem_qr(s));
  EXPECT_EQ(ultimo_resumo(), resumo_local(2, 1, 1, 2, 0, 1, 0, r.caminho_csv));

  // A run that ends at its start checks says so.
  listar({}, 0);
  // The empty list ends the run before any file is handled, so percorrida stays false and a caller
  // can tell this from a completed run.
  EXPECT_FALSE(processar_outweb(ctx).percorrida);
}
