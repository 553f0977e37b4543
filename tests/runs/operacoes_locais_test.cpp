// SPDX-License-Identifier: AGPL-3.0-or-later
#include "runs/operacoes_locais.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "support/pasta_imutavel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include "common/caminhos.h"
#include "runs/motor_execucao.h"
#include "runs/perguntas_dialogos.h"
#include "support/dialogos_roteiro.h"
#include "support/ficheiros_teste.h"
#include "support/pasta_trabalho.h"

using namespace corvinel;
using corvinel::teste::ChamadaDialogo;
using corvinel::teste::DialogosRoteiro;
using corvinel::teste::escrever;
using corvinel::teste::ler;

// Runs the local file operations on real files in a temporary folder and checks two things: what
// is left on disk and which dialogs were shown. The fixture's wrappers call an operation and pass
// its result to mostrar, which returns the path on success or turns the error into a failed step
// shown through the scripted dialogs. Tests then compare the recorded calls, with their full
// Portuguese texts, against the expected ones. Recorded calls accumulate, so a test clears them
// before a step that is judged alone. This registration happens during static initialisation, so
// the environment is in place before the tests run, and GoogleTest owns the object.
static ::testing::Environment* const locale_c = ::testing::AddGlobalTestEnvironment(new teste::LocaleC);

namespace {

QByteArray nativo(const QString& p) { return QFile::encodeName(p); }

// Follows symbolic links. If stat() fails, a non-fatal failure is recorded and the zeroed
// structure is returned, so the caller goes on with zeros.
struct stat estado(const QString& p) {
  struct stat st {};
  EXPECT_EQ(::stat(nativo(p).constData(), &st), 0) << p.toStdString();
  return st;
}

// Sets known times (with nanoseconds) and permission bits, to see them carried over.
void marcar(const QString& p, mode_t modo) {
  // utimensat takes the access time first and the modification time second. The two differ in
  // seconds and nanoseconds, so swapped or rounded times show up: cut to microseconds, 123456789
  // would come back as 123456000. The access time is the older one, so even a file system mounted
  // with relatime updates it on the next read.
  const struct timespec t[2] = {{1000000000, 123456789}, {1234567890, 987654321}};
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_EQ(::utimensat(AT_FDCWD, nativo(p).constData(), t, 0), 0);
  ASSERT_EQ(::chmod(nativo(p).constData(), modo), 0);
}

// Call this before reading the file's contents, since a read can replace the access time checked
// here.
void conferir_marcas(const QString& p, mode_t modo) {
  const struct stat st = estado(p);
  // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits:
  // 0100640 becomes 0640.
  EXPECT_EQ(st.st_mode & 07777, modo);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_atim.tv_nsec, 123456789);
  EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
  EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
}

// Entries of a folder, hidden ones included: no temporary file may be left behind.
QStringList entradas(const QString& pasta) {
  // Sorting by name gives a fixed order, so the result can be compared with a literal list.
  return QDir(pasta).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

using teste::Imutavel;

// Records the paths it is asked to open and launches nothing, so a test can tell which requests
// got as far as the desktop.
class DesktopRegisto : public Desktop {
 public:
  std::optional<QString> abrir_ficheiro(const QString& caminho) override {
    abertos.push_back(caminho);
    return std::nullopt;
  }
  bool abrir_url(const QUrl&) override { return false; }
  Processo executar(const QString&, const QStringList&, const QString&) override { return {}; }
  std::vector<QString> abertos;
};

// Builds the whole expected text, with both paths spelt just as the test passed them. The error is
// decoded as UTF-8 because the system messages carry accents.
QString texto_mover(const QString& o, const QString& d, const char* e) {
  return QStringLiteral("Erro ao mover ficheiro:\n\nOrigem:\n") + o + QStringLiteral("\n\nDestino:\n") + d +
         QStringLiteral("\n\nErro:\n") + QString::fromUtf8(e);
}
QString texto_copiar(const QString& o, const QString& d, const char* e) {
  return QStringLiteral("Erro ao copiar ficheiro:\n\nOrigem:\n") + o + QStringLiteral("\n\nDestino:\n") + d +
         QStringLiteral("\n\nErro:\n") + QString::fromUtf8(e);
}

// GoogleTest builds a new fixture object for each test, so the folder and the dialog record start
// fresh every time.
class OperacoesLocais : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works with an invalid
  // folder.
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  // The operations as the local run does them, a failure shown as the window shows it.
  std::optional<QString> mostrar(TipoOperacao tipo, const QString& de, const QString& para,
                                 const Resultado<QString>& r) {
    // Success returns without touching the dialogs, which is why an empty call record proves that
    // an operation was silent.
    if (r) return *r;
    // The step is rebuilt from its type and paths, then marked as failed with the operation's own
    // error, so the dialog text checked by the tests comes from these three values.
    Operacao o = etapa_local(tipo, de, para);
    o.falhar(r.erro());
    PerguntasDialogos(dialogos).passo_falhado({}, o, Lugar::local);
    return std::nullopt;
  }
  std::optional<QString> criar(const QString& c) {
    return mostrar(TipoOperacao::pasta_criada, {}, c, criar_pasta_local(c));
  }
  std::optional<QString> renomear(const QString& o, const QString& nome) {
    // The operation takes only the new name, while the failure text needs a full destination, so
    // destino_renomear works it out from the source and the name.
    return mostrar(TipoOperacao::renomeado, o, destino_renomear(o, nome), renomear_local(o, nome));
  }
  std::optional<QString> mover(const QString& o, const QString& d) {
    return mostrar(TipoOperacao::movido, o, d, mover_local(o, d));
  }
  std::optional<QString> copiar(const QString& o, const QString& d) {
    return mostrar(TipoOperacao::copiado, o, d, copiar_local(o, d));
  }
  // Joins without tidying the path: "m/../m/f.pdf" keeps its dots, which the tests on differently
  // spelt paths depend on.
  QString p(const char* rel) const { return dir.filePath(QString::fromUtf8(rel)); }
  // Creates missing parents too, and accepts a folder that already exists.
  void pasta(const char* rel) const { ASSERT_TRUE(QDir().mkpath(p(rel))); }
  QTemporaryDir dir;
  DialogosRoteiro dialogos;
};

}  // namespace

TEST_F(OperacoesLocais, CriarPasta) {
  // Nested and new, then again: both succeed silently.
  for (int vez = 0; vez < 2; ++vez) {
    EXPECT_EQ(criar(p("a/b/c")), p("a/b/c"));
    EXPECT_TRUE(QFileInfo(p("a/b/c")).isDir());
  }
  EXPECT_TRUE(dialogos.chamadas.empty());

  escrever(p("ficheiro"), "x");
  const struct {
    const char* rel;
    const char* erro;
  } falhas[] = {{"ficheiro", "O ficheiro já existe"}, {"ficheiro/sub", "Não é uma pasta"}};
  // The first path is itself a file, so the name is taken; the second has a file where a parent
  // folder is needed. Each gives a different system error, and the record is cleared so that each
  // case is matched alone.
  for (const auto& f : falhas) {
    dialogos.chamadas.clear();
    EXPECT_FALSE(criar(p(f.rel)).has_value());
    EXPECT_EQ(
        dialogos.chamadas,
        (std::vector<ChamadaDialogo>{{QStringLiteral("erro"), QStringLiteral("OUTWEB - Erro pasta"),
                                      QStringLiteral("Não foi possível criar a pasta local:\n") + p(f.rel) +
                                          QStringLiteral("\n\nErro:\n") + QString::fromUtf8(f.erro)}}));
  }
  EXPECT_EQ(ler(p("ficheiro")), QByteArray("x"));
}

TEST_F(OperacoesLocais, Renomear) {
  escrever(p("a.pdf"), "A");
  escrever(p("b.pdf"), "B");
  pasta("sub");

  // The name it already has, also spelt another way: nothing happens.
  EXPECT_EQ(renomear(p("a.pdf"), QStringLiteral("a.pdf")), p("a.pdf"));
  // The result keeps the folder part as the caller spelt it, here "sub/..", instead of a tidied
  // path. The folder sub must exist, because the system walks through it to resolve the path.
  EXPECT_EQ(renomear(p("sub/../a.pdf"), QStringLiteral("a.pdf")), p("sub/..") + QStringLiteral("/a.pdf"));
  EXPECT_TRUE(dialogos.chamadas.empty());

  // A name another file holds: that file is never replaced.
  EXPECT_FALSE(renomear(p("a.pdf"), QStringLiteral("b.pdf")).has_value());
  EXPECT_EQ(
      dialogos.chamadas,
      (std::vector<ChamadaDialogo>{{QStringLiteral("erro"), QStringLiteral("Erro OUTWEB - Renomear"),
                                    QStringLiteral("Não foi possível renomear o ficheiro.\n\nOrigem:\n") +
                                        p("a.pdf") + QStringLiteral("\n\nDestino:\n") + p("b.pdf") +
                                        QStringLiteral("\n\nErro:\nO ficheiro já existe")}}));
  EXPECT_EQ(ler(p("a.pdf")), QByteArray("A"));
  EXPECT_EQ(ler(p("b.pdf")), QByteArray("B"));

  // A hard link of the same file holding the name counts as another name taken.
  ASSERT_EQ(::link(nativo(p("b.pdf")).constData(), nativo(p("b2.pdf")).constData()), 0);
  dialogos.chamadas.clear();
  // POSIX rename() between two links to one file does nothing and reports success, so relying on
  // it would announce a new name while b.pdf was still there. The operation has to refuse instead.
  EXPECT_FALSE(renomear(p("b.pdf"), QStringLiteral("b2.pdf")).has_value());
  ASSERT_EQ(dialogos.chamadas.size(), 1u);
  EXPECT_TRUE(dialogos.chamadas[0].texto.endsWith(QStringLiteral("O ficheiro já existe")));
  EXPECT_TRUE(QFileInfo(p("b.pdf")).isFile());

  // Main path.
  dialogos.chamadas.clear();
  EXPECT_EQ(renomear(p("a.pdf"), QStringLiteral("598765431_FT_A_1.pdf")), p("598765431_FT_A_1.pdf"));
  EXPECT_EQ(ler(p("598765431_FT_A_1.pdf")), QByteArray("A"));
  EXPECT_FALSE(QFileInfo::exists(p("a.pdf")));

  // A source that is gone.
  EXPECT_FALSE(renomear(p("a.pdf"), QStringLiteral("c.pdf")).has_value());
  // The record was last cleared before the successful rename, so a count of one also proves that
  // the rename showed no dialog.
  ASSERT_EQ(dialogos.chamadas.size(), 1u);
  EXPECT_TRUE(
      dialogos.chamadas[0].texto.endsWith(QStringLiteral("\n\nErro:\nFicheiro ou pasta inexistente")));

  // No folder part: the file is renamed in the working directory.
  teste::PastaTrabalho pt(p("sub"));
  escrever(p("sub/solto.pdf"), "S");
  // The expected path starts from currentPath() because the system may spell the working directory
  // differently from p("sub"), for instance when the temporary folder is reached through a
  // symbolic link.
  EXPECT_EQ(renomear(QStringLiteral("solto.pdf"), QStringLiteral("novo.pdf")),
            QDir::currentPath() + QStringLiteral("/novo.pdf"));
  EXPECT_EQ(ler(p("sub/novo.pdf")), QByteArray("S"));
}

TEST_F(OperacoesLocais, MoverECopiarCaminhoPrincipal) {
  pasta("o");
  pasta("d");
  // The move runs first and takes its source away, so each pass writes both files again. The old
  // destination holds 16 bytes and the new content 4, so a leftover tail would fail the
  // comparison.
  for (bool movendo : {true, false}) {
    SCOPED_TRACE(movendo ? "mover" : "copiar");
    escrever(p("o/f.pdf"), "novo");
    marcar(p("o/f.pdf"), 0640);
    escrever(p("d/f.pdf"), "duplicado antigo");
    const auto r = movendo ? mover(p("o/f.pdf"), p("d/f.pdf")) : copiar(p("o/f.pdf"), p("d/f.pdf"));
    EXPECT_EQ(r, p("d/f.pdf"));
    conferir_marcas(p("d/f.pdf"), 0640);  // before any read moves the access time
    EXPECT_EQ(ler(p("d/f.pdf")), QByteArray("novo"));
    // A move must remove the source and a copy must keep it, hence the expected value is the
    // opposite of movendo.
    EXPECT_EQ(QFileInfo::exists(p("o/f.pdf")), !movendo);
    EXPECT_EQ(entradas(p("d")), QStringList{QStringLiteral("f.pdf")});
  }
  EXPECT_EQ(ler(p("o/f.pdf")), QByteArray("novo"));  // the copy left its source alone
  EXPECT_TRUE(dialogos.chamadas.empty());
}

TEST_F(OperacoesLocais, OProprioFicheiroPorOutroCaminho) {
  pasta("m");
  escrever(p("m/f.pdf"), "conteudo");
  // A symbolic link to the folder, so atalho/f.pdf reaches the same file through another directory
  // name.
  ASSERT_TRUE(QFile::link(p("m"), p("atalho")));
  ASSERT_EQ(::link(nativo(p("m/f.pdf")).constData(), nativo(p("m/ligacao.pdf")).constData()), 0);
  // Same spelling, a "." step, a ".." step, a linked folder and a hard link. Comparing path
  // strings would catch only the first; the others are recognisable by file identity. Clearing the
  // destination before a move or copy would destroy the content through any of the first four.
  const QString grafias[] = {p("m/f.pdf"), p("m/./f.pdf"), p("m/../m/f.pdf"), p("atalho/f.pdf"),
                             p("m/ligacao.pdf")};
  for (const QString& destino : grafias) {
    SCOPED_TRACE(destino.toStdString());
    // Success returns the destination as it was spelt, although nothing moves.
    EXPECT_EQ(mover(p("m/f.pdf"), destino), destino);
    EXPECT_EQ(copiar(p("m/f.pdf"), destino), destino);
    EXPECT_EQ(ler(p("m/f.pdf")), QByteArray("conteudo"));
  }
  EXPECT_TRUE(dialogos.chamadas.empty());
  // Both names remain, so moving a file onto its own hard link does not remove the source name.
  EXPECT_EQ(entradas(p("m")), (QStringList{QStringLiteral("f.pdf"), QStringLiteral("ligacao.pdf")}));
}

TEST_F(OperacoesLocais, OrigemAusenteNaoApagaODestino) {
  pasta("d");
  escrever(p("d/f.pdf"), "fica");
  EXPECT_FALSE(mover(p("sumiu.pdf"), p("d/f.pdf")).has_value());
  EXPECT_FALSE(copiar(p("sumiu.pdf"), p("d/f.pdf")).has_value());
  // The record is not cleared between the two calls, so it must hold the move's error and then the
  // copy's, in that order.
  EXPECT_EQ(dialogos.chamadas,
            (std::vector<ChamadaDialogo>{
                {QStringLiteral("erro"), QStringLiteral("Erro OUTWEB - Mover"),
                 texto_mover(p("sumiu.pdf"), p("d/f.pdf"), "Ficheiro ou pasta inexistente")},
                {QStringLiteral("erro"), QStringLiteral("Erro OUTWEB - Copiar"),
                 texto_copiar(p("sumiu.pdf"), p("d/f.pdf"), "Ficheiro ou pasta inexistente")}}));
  EXPECT_EQ(ler(p("d/f.pdf")), QByteArray("fica"));
}

// A move that fails after the destination was chosen for replacement must leave both files.
// Deleting the old file first and then failing would lose it: here the source's folder cannot
// be changed, so the rename fails while the destination's folder is writable.
TEST_F(OperacoesLocais, MoverFalhadoNaoPerdeNada) {
  pasta("o");
  pasta("d");
  escrever(p("o/f.pdf"), "origem");
  escrever(p("d/f.pdf"), "destino");
  // The immutable flag stops root as well, which removing write permission would not, and it
  // yields the "operation not permitted" error expected below. As a local object it is destroyed
  // before the fixture's temporary folder.
  Imutavel bloqueio(p("o"));
  if (!bloqueio.ok()) GTEST_SKIP() << "this file system cannot mark a folder immutable";
  EXPECT_FALSE(mover(p("o/f.pdf"), p("d/f.pdf")).has_value());
  EXPECT_EQ(
      dialogos.chamadas,
      (std::vector<ChamadaDialogo>{{QStringLiteral("erro"), QStringLiteral("Erro OUTWEB - Mover"),
                                    texto_mover(p("o/f.pdf"), p("d/f.pdf"), "Operação não permitida")}}));
  EXPECT_EQ(ler(p("o/f.pdf")), QByteArray("origem"));
  EXPECT_EQ(ler(p("d/f.pdf")), QByteArray("destino"));
  // The destination folder holds just the old file, so the failed move left no temporary one.
  EXPECT_EQ(entradas(p("d")), QStringList{QStringLiteral("f.pdf")});
}

// A copy that fails half-way (the source cannot be read) leaves the old destination and no
// temporary file.
TEST_F(OperacoesLocais, CopiaFalhadaNaoPerdeNada) {
  pasta("d");
  escrever(p("d/f.pdf"), "destino");
  // A regular file to stat() whose reading fails for anyone, root included.
  const QString ilegivel = QStringLiteral("/proc/self/mem");
  ASSERT_TRUE(QFileInfo(ilegivel).isFile());
  EXPECT_FALSE(copiar(ilegivel, p("d/f.pdf")).has_value());
  EXPECT_EQ(dialogos.chamadas,
            (std::vector<ChamadaDialogo>{{QStringLiteral("erro"), QStringLiteral("Erro OUTWEB - Copiar"),
                                          texto_copiar(ilegivel, p("d/f.pdf"), "Erro de entrada/saída")}}));
  EXPECT_EQ(ler(p("d/f.pdf")), QByteArray("destino"));
  EXPECT_EQ(entradas(p("d")), QStringList{QStringLiteral("f.pdf")});

  // A destination folder that takes no new file: the old one stays.
  Imutavel bloqueio(p("d"));
  // A skip here ends only the second half; the checks above have already run and still count.
  if (!bloqueio.ok()) GTEST_SKIP() << "this file system cannot mark a folder immutable";
  escrever(p("f.pdf"), "origem");
  dialogos.chamadas.clear();
  EXPECT_FALSE(copiar(p("f.pdf"), p("d/f.pdf")).has_value());
  EXPECT_EQ(
      dialogos.chamadas,
      (std::vector<ChamadaDialogo>{{QStringLiteral("erro"), QStringLiteral("Erro OUTWEB - Copiar"),
                                    texto_copiar(p("f.pdf"), p("d/f.pdf"), "Operação não permitida")}}));
  EXPECT_EQ(ler(p("d/f.pdf")), QByteArray("destino"));
}

// A real move between the memory file system and the disk.
TEST_F(OperacoesLocais, MoverEntreVolumes) {
  QTemporaryDir memoria(QStringLiteral("/dev/shm/corvinel-teste-XXXXXX"));
  if (!memoria.isValid()) GTEST_SKIP() << "no /dev/shm here";
  // With equal device numbers a plain rename could do the whole move, and the copy between file
  // systems would go untested.
  if (estado(memoria.path()).st_dev == estado(dir.path()).st_dev)
    GTEST_SKIP() << "/dev/shm and the temporary folder are one file system here";

  // Disk to memory onto nothing, then memory to disk over an existing file.
  escrever(p("f.pdf"), QByteArray(3 << 20, 'z') + "fim");
  // An unusual mode, readable by others but not by the group, is unlikely to come from a default,
  // so finding it at the destination shows it was carried over.
  marcar(p("f.pdf"), 0604);
  const QString em_memoria = memoria.filePath(QStringLiteral("f.pdf"));
  EXPECT_EQ(mover(p("f.pdf"), em_memoria), em_memoria);
  EXPECT_FALSE(QFileInfo::exists(p("f.pdf")));
  conferir_marcas(em_memoria, 0604);

  pasta("d");
  escrever(p("d/f.pdf"), "antigo");
  EXPECT_EQ(mover(em_memoria, p("d/f.pdf")), p("d/f.pdf"));
  conferir_marcas(p("d/f.pdf"), 0604);
  EXPECT_EQ(ler(p("d/f.pdf")), QByteArray(3 << 20, 'z') + "fim");
  // The source is gone from the memory side, and no temporary file remains there.
  EXPECT_TRUE(entradas(memoria.path()).isEmpty());
  EXPECT_EQ(entradas(p("d")), QStringList{QStringLiteral("f.pdf")});
  EXPECT_TRUE(dialogos.chamadas.empty());

  // A source that could not be removed afterwards stops the move before anything changes.
  const QString presa = memoria.filePath(QStringLiteral("presa"));
  ASSERT_TRUE(QDir().mkpath(presa));
  escrever(presa + QStringLiteral("/g.pdf"), "origem");
  escrever(p("d/g.pdf"), "destino");
  // The file inside can still be read but not unlinked. Copying first and removing afterwards
  // would replace d/g.pdf and then fail, leaving the content in both places. Being declared after
  // memoria, the lock is destroyed before that folder is.
  Imutavel bloqueio(presa);
  if (!bloqueio.ok()) GTEST_SKIP() << "this file system cannot mark a folder immutable";
  EXPECT_FALSE(mover(presa + QStringLiteral("/g.pdf"), p("d/g.pdf")).has_value());
  EXPECT_EQ(dialogos.chamadas,
            (std::vector<ChamadaDialogo>{
                {QStringLiteral("erro"), QStringLiteral("Erro OUTWEB - Mover"),
                 texto_mover(presa + QStringLiteral("/g.pdf"), p("d/g.pdf"), "Operação não permitida")}}));
  EXPECT_EQ(ler(presa + QStringLiteral("/g.pdf")), QByteArray("origem"));
  EXPECT_EQ(ler(p("d/g.pdf")), QByteArray("destino"));
  EXPECT_EQ(entradas(p("d")), (QStringList{QStringLiteral("f.pdf"), QStringLiteral("g.pdf")}));
}

TEST_F(OperacoesLocais, GuardarCsv) {
  // The register is named by the relative path temp/x_2024_03.csv, which resolves against the
  // working directory.
  teste::PastaTrabalho pt(dir.path());
  pasta("temp");
  pasta("destino");
  escrever(p("temp/x_2024_03.csv"), "registo");
  marcar(p("temp/x_2024_03.csv"), 0644);
  escrever(p("destino/x_2024_03.csv"), "antigo");

  // The register's copy as a local run offers it: the folder asked, then the copy made.
  const auto guardar_csv_local = [this]() -> std::optional<QString> {
    const auto pasta = PerguntasDialogos(dialogos).pasta_copia_registo(Lugar::local);
    if (!pasta) return std::nullopt;
    const auto copia = copiar_registo(QStringLiteral("temp/x_2024_03.csv"), *pasta);
    if (copia) return *copia;
    PerguntasDialogos(dialogos).ocorrencia(
        {TipoOcorrencia::copia_registo_falhou, Lugar::local, copia.erro(), *pasta});
    return std::nullopt;
  };
  // One answer for each call below: cancelled, a separate folder, and the register's own folder
  // given as a relative path.
  dialogos.respostas_pasta = {std::nullopt, p("destino"), QStringLiteral("temp")};
  EXPECT_FALSE(guardar_csv_local().has_value());
  // Cancelling the prompt must leave the earlier copy in place.
  EXPECT_EQ(ler(p("destino/x_2024_03.csv")), QByteArray("antigo"));

  EXPECT_EQ(guardar_csv_local(), p("destino/x_2024_03.csv"));
  conferir_marcas(p("destino/x_2024_03.csv"), 0644);
  EXPECT_EQ(ler(p("destino/x_2024_03.csv")), QByteArray("registo"));

  // `temp` itself: a file cannot be copied onto itself.
  EXPECT_FALSE(guardar_csv_local().has_value());
  const ChamadaDialogo pasta_csv{QStringLiteral("pasta"),
                                 QStringLiteral("Selecione a pasta onde deseja guardar o ficheiro CSV"),
                                 QString()};
  // All three calls ask for the folder, but only the last adds an error. Both paths in its text
  // are relative because the answer was "temp", joined with the register's file name.
  EXPECT_EQ(dialogos.chamadas,
            (std::vector<ChamadaDialogo>{
                pasta_csv,
                pasta_csv,
                pasta_csv,
                {QStringLiteral("erro"), QStringLiteral("Erro OUTWEB - Guardar CSV"),
                 QStringLiteral("Não foi possível guardar o CSV.\n\nErro:\n'temp/x_2024_03.csv' e "
                                "'temp/x_2024_03.csv' são o mesmo ficheiro")}}));
  EXPECT_EQ(ler(p("temp/x_2024_03.csv")), QByteArray("registo"));
  EXPECT_EQ(entradas(p("temp")), QStringList{QStringLiteral("x_2024_03.csv")});
}

TEST_F(OperacoesLocais, EncontrarPastaDoNif) {
  pasta("base");
  escrever(p("base/298765430_ficheiro"), "x");
  // The name matches, but it belongs to a regular file, and only folders count.
  EXPECT_FALSE(encontrar_pasta_do_nif(p("base"), QStringLiteral("298765430")).has_value());
  pasta("base/298765430_Joao_Silva");
  pasta("base/ABC_maiusculas");
  EXPECT_EQ(encontrar_pasta_do_nif(p("base"), QStringLiteral("298765430")), p("base/298765430_Joao_Silva"));
  // The match is on the start of the folder name and does not require the text to end at the
  // underscore: "2987654" finds "298765430_Joao_Silva".
  EXPECT_EQ(encontrar_pasta_do_nif(p("base"), QStringLiteral("2987654")), p("base/298765430_Joao_Silva"));
  // The comparison is case-sensitive, so "abc" does not find "ABC_maiusculas".
  EXPECT_FALSE(encontrar_pasta_do_nif(p("base"), QStringLiteral("abc")).has_value());
  EXPECT_FALSE(encontrar_pasta_do_nif(p("base"), QStringLiteral("111111111")).has_value());
  // A base folder that does not exist gives no result, just like a search without a match.
  EXPECT_FALSE(encontrar_pasta_do_nif(p("nao_existe"), QStringLiteral("298765430")).has_value());
  pasta("outra/desconhecido_Fulano");
  EXPECT_EQ(encontrar_pasta_do_nif(p("outra"), QStringLiteral("desconhecido")),
            p("outra/desconhecido_Fulano"));
  EXPECT_TRUE(dialogos.chamadas.empty());
}

// A buyer's folder named in another encoding (Latin-1 "é"), as the listing shows it: found, and
// its path reaches that folder.
TEST_F(OperacoesLocais, PastaDoNifComNomeQueNaoEUtf8) {
  pasta("base");
  // The byte E9 on its own is not valid UTF-8. The folder is made with mkdir() from raw bytes so
  // that exactly this name reaches the disk.
  const QByteArray nome = caminho_nativo(p("base")) + "/298765430_Jos\xE9";
  ASSERT_EQ(::mkdir(nome.constData(), 0777), 0);
  const auto achada = encontrar_pasta_do_nif(p("base"), QStringLiteral("298765430"));
  ASSERT_TRUE(achada.has_value());
  // The path must turn back into the same bytes. Ordinary UTF-8 decoding would put a replacement
  // character in place of E9, and the result would no longer lead to the folder.
  EXPECT_EQ(caminho_nativo(*achada), nome);
  EXPECT_TRUE(e_pasta(*achada));
}

TEST_F(OperacoesLocais, PedirNomeParaNif) {
  // Runs of spaces are joined before symbols are dropped: "Café  Central" gets one underscore,
  // while "A & B" loses its "&" and keeps the space on either side, giving "A__B". Accents are
  // removed and compatibility characters become plain ones, as the "ﬁ" ligature becomes "fi" and
  // "Ⅳ" becomes "IV".
  const struct {
    std::optional<QString> entrada;
    // Text from which nothing survives, such as "?!.", still yields a value, so a caller cannot
    // take a present result to mean a usable name. A cancelled prompt yields nullopt.
    std::optional<QString> esperado;
  } casos[] = {
      {QStringLiteral("João Silva, Lda."), QStringLiteral("Joao_Silva_Lda")},
      {QStringLiteral("  Café  Central  "), QStringLiteral("Cafe_Central")},
      {QStringLiteral("A & B"), QStringLiteral("A__B")},
      {QStringLiteral("ＡＢＣ　１２"), QStringLiteral("ABC_12")},  // full-width letters, digits, space
      {QStringLiteral("ﬁlho Ⅳ"), QStringLiteral("filho_IV")},
      {QStringLiteral("Ação\u00A0Social"), QStringLiteral("Acao_Social")},
      {QStringLiteral("   "), QStringLiteral("")},
      {QStringLiteral("?!."), QStringLiteral("")},
      {QStringLiteral(""), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : casos) {
    dialogos.respostas_texto = {c.entrada};
    dialogos.chamadas.clear();
    EXPECT_EQ(pedir_nome_para_nif(QStringLiteral("298765430"), dialogos), c.esperado)
        << c.entrada.value_or(QStringLiteral("<cancelado>")).toStdString();
    // Exactly one prompt is expected in every case, so an unusable answer is not asked for again.
    EXPECT_EQ(dialogos.chamadas,
              (std::vector<ChamadaDialogo>{{QStringLiteral("texto"), QStringLiteral("Nome para NIF"),
                                            QStringLiteral("Não existe pasta para o NIF 298765430.\n"
                                                           "Introduza o nome a associar:")}}));
  }
}

TEST_F(OperacoesLocais, AbrirPdf) {
  DesktopRegisto desktop;
  escrever(p("f.pdf"), "%PDF");
  pasta("d");
  abrir_pdf_local(p("nada.pdf"), desktop);
  abrir_pdf_local(p("d"), desktop);
  abrir_pdf_local(p("f.pdf"), desktop);
  // The missing file and the folder never reach the desktop; only the existing regular file is
  // passed on.
  EXPECT_EQ(desktop.abertos, std::vector<QString>{p("f.pdf")});
}

// The bytes of a large copy move on a worker thread while the caller's thread keeps handling
// events, so the window goes on painting.
TEST_F(OperacoesLocais, CopiaGrandeNaoParaOsEventos) {
  // 48 << 20 is 50331648 bytes, enough for the copy to last while events are handled.
  escrever(p("grande.pdf"), QByteArray(48 << 20, 'g'));
  int eventos = 0;
  QTimer relogio;
  QObject::connect(&relogio, &QTimer::timeout, [&] { ++eventos; });
  // A zero interval fires on every turn of the event loop. The timer and its counter live on this
  // thread, so the count can rise only if copiar lets events run here before it returns.
  relogio.start(0);
  EXPECT_EQ(copiar(p("grande.pdf"), p("copia.pdf")), p("copia.pdf"));
  relogio.stop();
  // Zero would mean that the copy held this thread from start to finish. The exact count depends
  // on timing, so only its being positive is checked.
  EXPECT_GT(eventos, 0);
  EXPECT_EQ(QFileInfo(p("copia.pdf")).size(), qint64(48) << 20);
}
