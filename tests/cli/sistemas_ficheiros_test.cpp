// SPDX-License-Identifier: AGPL-3.0-or-later
// corvinel-arquivar filing onto real FAT (fusefat), exFAT (exfat-fuse on a loop device), NTFS
// (ntfs-3g) and tmpfs: the five actions, the register's copy, a run killed and started again,
// and a destination whose FUSE server dies mid-run. Each needs root and /dev/fuse; where the
// machine has not got them, the tests say so and are skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>

#include "cli/apoio_cli.h"
#include "support/apoio_drive.h"
#include "support/apoio_execucao_drive.h"
#include "support/ficheiros_teste.h"

using namespace corvinel;
using namespace corvinel::teste;

namespace {

// Runs the real corvinel-arquivar process against a file system mounted for one test, then
// compares what is on disk with what was put in. Montagem makes the image, starts the FUSE server
// and undoes both in its destructor; SistemaReal mounts in SetUp, skips the test when that is
// impossible, and offers c() for paths in the working folder and m() for paths on the mount. The
// three tests cover the five actions, a run killed and repeated, and a mount lost halfway. They
// share only the constants below, since the fixture is built anew for each test.
const Fatura kA{"598765431", "298765430", "FT A/1", "20240315", "123.00"};
const Fatura kB{"501234567", "298765430", "FR B/9", "20240301", "5,00"};

// The output of a command, or absent when it failed (its error kept in `erro`).
bool correr(const QString& programa, const QStringList& args, QString* erro = nullptr) {
  QProcess p;
  // Standard error is merged in so that the text put in `erro` includes what the tool complained
  // about.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(programa, args);
  // A timeout, a program that could not start, a crash and a non-zero exit all count as failure.
  // After a timeout the QProcess destructor kills the command, so it does not outlive this call.
  if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    if (erro) *erro = programa + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll()).trimmed();
    return false;
  }
  return true;
}

// One file system mounted on an image for the test's life.
class Montagem {
 public:
  // Empty when mounted; otherwise why it could not be.
  QString montar(const QString& tipo, const QString& pasta) {
    tipo_ = tipo;
    ponto_ = pasta + QStringLiteral("/montagem");
    imagem_ = pasta + QStringLiteral("/imagem");
    QDir().mkpath(ponto_);
    if (::geteuid() != 0) return QStringLiteral("precisa de root para montar");
    // tmpfs is mounted by the kernel and needs no FUSE device, so only the other types are turned
    // away here.
    if (tipo != QLatin1String("tmpfs") && ::access("/dev/fuse", R_OK | W_OK) != 0)
      return QStringLiteral("sem /dev/fuse");
    const QStringList precisos =
        tipo == QLatin1String("vfat") ? QStringList{QStringLiteral("mkfs.vfat"), QStringLiteral("fusefat")}
        : tipo == QLatin1String("exfat")
            ? QStringList{QStringLiteral("mkfs.exfat"), QStringLiteral("mount.exfat-fuse"),
                          QStringLiteral("losetup")}
        : tipo == QLatin1String("ntfs") ? QStringList{QStringLiteral("mkntfs"), QStringLiteral("ntfs-3g")}
                                        : QStringList{QStringLiteral("mount")};
    // An ordinary PATH may leave out the system folders where mkfs.vfat or losetup live, so those
    // are searched too before a tool is reported as missing.
    for (const QString& p : precisos)
      if (QStandardPaths::findExecutable(p).isEmpty() &&
          QStandardPaths::findExecutable(p, {QStringLiteral("/sbin"), QStringLiteral("/usr/sbin")}).isEmpty())
        return QStringLiteral("falta %1 (scripts/install-deps.sh)").arg(p);
    QString erro;
    if (tipo == QLatin1String("tmpfs")) {
      if (!correr(QStringLiteral("mount"),
                  {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                   QStringLiteral("size=32m"), QStringLiteral("tmpfs"), ponto_},
                  &erro))
        return erro;
      // Set only once the mount has succeeded, because the destructor unmounts on this flag.
      // servidor_ stays null for tmpfs, which makes matar_servidor() do nothing.
      montado_ = true;
      return {};
    }
    QFile f(imagem_);
    // 32 << 20 is 33,554,432 bytes, or 32 MiB, the same room that tmpfs gets from size=32m.
    if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(32) << 20)) return QStringLiteral("imagem");
    f.close();
    bool ok = false;
    if (tipo == QLatin1String("vfat")) {
      // Formatting must succeed before the server starts, and && keeps that order; whichever step
      // fails leaves its message in `erro`. The -f option keeps fusefat in the foreground, as
      // iniciar_servidor() needs.
      ok = correr(QStringLiteral("mkfs.vfat"), {imagem_}, &erro) &&
           iniciar_servidor(
               QStringLiteral("fusefat"),
               {QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("rw+"), imagem_, ponto_}, &erro);
    } else if (tipo == QLatin1String("exfat")) {
      QProcess l;
      // losetup takes the first free loop device and prints its path, which correr() would not
      // hand back, hence the separate QProcess. The path goes into loop_ at once, so the
      // destructor detaches the device even when a later step fails.
      l.start(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), imagem_});
      l.waitForFinished(10000);
      loop_ = QString::fromLocal8Bit(l.readAllStandardOutput()).trimmed();
      if (loop_.isEmpty()) return QStringLiteral("losetup: sem dispositivo de loop");
      ok = correr(QStringLiteral("mkfs.exfat"), {loop_}, &erro) &&
           iniciar_servidor(QStringLiteral("mount.exfat-fuse"), {QStringLiteral("-d"), loop_, ponto_}, &erro);
    } else {
      // mkntfs needs -F to accept a plain file in place of a block device, and -f skips zeroing
      // the volume and checking for bad sectors.
      ok = correr(QStringLiteral("mkntfs"),
                  {QStringLiteral("-F"), QStringLiteral("-f"), QStringLiteral("-q"), imagem_}, &erro) &&
           iniciar_servidor(QStringLiteral("ntfs-3g"),
                            {QStringLiteral("-o"), QStringLiteral("no_detach"), imagem_, ponto_}, &erro);
    }
    return ok ? QString() : erro;
  }

  ~Montagem() {
    // The order matters: unmount first, then stop the server, and detach the loop device last,
    // once the server no longer holds it open. The lazy unmount (-l) also works when the server
    // has already been killed by a test.
    if (montado_) correr(QStringLiteral("umount"), {QStringLiteral("-l"), ponto_});
    if (servidor_) {
      servidor_->kill();
      servidor_->waitForFinished(5000);
    }
    if (!loop_.isEmpty()) correr(QStringLiteral("losetup"), {QStringLiteral("-d"), loop_});
  }

  // The FUSE server dies: the mount answers "Transport endpoint is not connected".
  void matar_servidor() {
    // The pointer and montado_ are left as they are, so the destructor still unmounts the dead
    // mount point; its second kill() finds no running process and does nothing.
    if (servidor_) servidor_->kill();
    if (servidor_) servidor_->waitForFinished(5000);
  }

  const QString& ponto() const { return ponto_; }
  const QString& tipo() const { return tipo_; }

 private:
  // Starts the FUSE server in the foreground (so that a test can kill it) and waits for the mount.
  bool iniciar_servidor(const QString& programa, const QStringList& args, QString* erro) {
    // The device number of the bare folder is noted before the server starts. Once something is
    // mounted there, stat() reports another st_dev, which shows that the mount is ready without
    // reading any tool's output.
    struct stat antes {};
    ::stat(QFile::encodeName(ponto_).constData(), &antes);
    servidor_ = std::make_unique<QProcess>();
    servidor_->setProcessChannelMode(QProcess::MergedChannels);
    servidor_->start(programa, args);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
      struct stat st {};
      if (::stat(QFile::encodeName(ponto_).constData(), &st) == 0 && st.st_dev != antes.st_dev) {
        montado_ = true;
        return true;
      }
      // A server that has already exited will not mount anything, so the loop ends early and its
      // output becomes the error.
      if (servidor_->state() == QProcess::NotRunning) break;
      // Serves as a 50 ms pause between checks and also lets QProcess notice that the server has
      // ended, as no event loop is running to do so.
      servidor_->waitForFinished(50);
    }
    *erro = programa + QStringLiteral(": ") + QString::fromLocal8Bit(servidor_->readAll()).trimmed();
    return false;
  }

  QString tipo_, ponto_, imagem_, loop_;
  std::unique_ptr<QProcess> servidor_;
  bool montado_ = false;
};

// Every name under `pasta` that a run's temporary copy would have.
QStringList temporarios(const QString& pasta) {
  QStringList r;
  // Names starting with a dot are hidden on Unix and are skipped unless QDir::Hidden is given;
  // without it this list would always be empty.
  QDirIterator it(pasta, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    if (it.fileName().startsWith(QLatin1String(".corvinel"))) r << it.filePath();
  }
  return r;
}

class SistemaReal : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const QString porque = montagem.montar(QString::fromLatin1(GetParam()), pasta.caminho());
    // GTEST_SKIP in SetUp also keeps the test body from running, so the tests can rely on a
    // working mount.
    if (!porque.isEmpty()) GTEST_SKIP() << GetParam() << ": " << porque.toStdString();
    QDir().mkpath(c(QStringLiteral("origem")));
    QDir().mkpath(c(QStringLiteral("temp")));
  }
  QString c(const QString& rel) const { return pasta.caminho(rel); }
  QString m(const QString& rel) const { return montagem.ponto() + QLatin1Char('/') + rel; }
  void pdf(const QString& caminho, std::vector<Fatura> faturas) {
    escrever(caminho, pdf_fatura(faturas, caminho));
  }
  SaidaProcesso arquivar(const QStringList& args) { return correr_arquivar(args, pasta.caminho()); }

  PastaTrabalho pasta;
  // Declared after `pasta` so that it is destroyed first: the unmount comes before the folder
  // holding the image and the mount point goes.
  Montagem montagem;
};

// Built from the invoice: buyer, year, year and month, then issuer and document number with the
// space and slash turned into underscores. For kA, buyer 298765430 and date 20240315 give
// 298765430/2024/2024_03, and issuer 598765431 with "FT A/1" gives 598765431_FT_A_1.pdf.
const QString kMesA = QStringLiteral("298765430/2024/2024_03/598765431_FT_A_1.pdf");
const QString kMesB = QStringLiteral("298765430/2024/2024_03/501234567_FR_B_9.pdf");

// Mover and copiar into the base there, the register copied there too, from an origin elsewhere;
// then the other way round: renomear and so_csv in an origin there, and guardar_local onto it.
TEST_P(SistemaReal, CincoAcoesERegisto) {
  pdf(c(QStringLiteral("origem/a.pdf")), {kA});
  pdf(c(QStringLiteral("origem/sem.pdf")), {});
  // Read before the run, because the default action moves the file out of the origin.
  const QByteArray bytes_a = ler(c(QStringLiteral("origem/a.pdf")));
  QDir().mkpath(m(QStringLiteral("base")));
  QDir().mkpath(m(QStringLiteral("registos")));
  auto r =
      arquivar({QStringLiteral("--origem"), c(QStringLiteral("origem")), QStringLiteral("--base"),
                m(QStringLiteral("base")), QStringLiteral("--guardar-csv"), m(QStringLiteral("registos"))});
  ASSERT_EQ(r.estado, 0) << r.saida.toStdString() << r.erros.toStdString();
  EXPECT_EQ(ler(m(QStringLiteral("base/") + kMesA)), bytes_a);
  EXPECT_TRUE(QFile::exists(m(QStringLiteral("base/Documentos sem QRcod/sem.pdf"))));
  EXPECT_TRUE(QFile::exists(m(QStringLiteral("registos/298765430_2024_03.csv"))));
  EXPECT_TRUE(QDir(c(QStringLiteral("origem"))).isEmpty());

  // The same origin on this file system: copiar out of it, renomear and so_csv in it.
  QDir().mkpath(m(QStringLiteral("entrada")));
  pdf(m(QStringLiteral("entrada/b.pdf")), {kB});
  const QByteArray bytes_b = ler(m(QStringLiteral("entrada/b.pdf")));
  QDir().mkpath(c(QStringLiteral("fora")));
  r = arquivar({QStringLiteral("--origem"), m(QStringLiteral("entrada")), QStringLiteral("--base"),
                c(QStringLiteral("fora")), QStringLiteral("--acao"), QStringLiteral("copiar")});
  ASSERT_EQ(r.estado, 0) << r.erros.toStdString();
  EXPECT_EQ(ler(c(QStringLiteral("fora/") + kMesB)), bytes_b);
  r = arquivar({QStringLiteral("--origem"), m(QStringLiteral("entrada")), QStringLiteral("--acao"),
                QStringLiteral("renomear")});
  ASSERT_EQ(r.estado, 0) << r.erros.toStdString();
  // The copy made just before left b.pdf in place, so renomear still finds it and gives it the
  // filed name within the same folder.
  EXPECT_EQ(ler(m(QStringLiteral("entrada/501234567_FR_B_9.pdf"))), bytes_b);
  r = arquivar({QStringLiteral("--origem"), m(QStringLiteral("entrada")), QStringLiteral("--acao"),
                QStringLiteral("so_csv"), QStringLiteral("--guardar-csv"), m(QStringLiteral("registos"))});
  ASSERT_EQ(r.estado, 0) << r.erros.toStdString();
  // kA and kB have the same buyer and month, so this register has the same file name as the one
  // copied here by the first run.
  EXPECT_TRUE(ler(m(QStringLiteral("registos/298765430_2024_03.csv"))).contains("FR B/9"));
  // The first run emptied this origin, so c.pdf is the only document the last action finds.
  pdf(c(QStringLiteral("origem/c.pdf")), {kA});
  QDir().mkpath(m(QStringLiteral("copias")));
  r = arquivar({QStringLiteral("--origem"), c(QStringLiteral("origem")), QStringLiteral("--acao"),
                QStringLiteral("guardar_local"), QStringLiteral("--guardar-pdfs"),
                m(QStringLiteral("copias"))});
  ASSERT_EQ(r.estado, 0) << r.erros.toStdString();
  EXPECT_EQ(ler(m(QStringLiteral("copias/c.pdf"))), ler(c(QStringLiteral("origem/c.pdf"))));
  EXPECT_EQ(temporarios(montagem.ponto()), QStringList());
}

// Killed mid-run, then run again at once: each document filed once, nothing hidden left.
TEST_P(SistemaReal, MortoASeguirRepetido) {
  constexpr int kFicheiros = 6;
  for (int i = 0; i < kFicheiros; ++i) {
    const std::string num = "FT K/" + std::to_string(i + 1);
    const Fatura f{"598765431", "298765430", num.c_str(), "20240315", "1.00"};
    pdf(c(QStringLiteral("origem/k%1.pdf").arg(i)), {f});
  }
  QDir().mkpath(m(QStringLiteral("base")));
  const QStringList args = {QStringLiteral("--origem"), c(QStringLiteral("origem")), QStringLiteral("--base"),
                            m(QStringLiteral("base")), QStringLiteral("--json")};
  // Started by hand because arquivar() returns only when the run is over, and this test needs the
  // process id while it is still working.
  QProcess p;
  p.setWorkingDirectory(pasta.caminho());
  p.start(programa_arquivar(), args);
  // Any output ends the wait, so the kill falls early in the run. SIGKILL cannot be caught, so the
  // program gets no chance to tidy up, and the second run has to cope with whatever is left.
  ASSERT_TRUE(p.waitForReadyRead(60000));  // the first file done
  ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
  // Waits for the killed process to be gone, so that the two runs do not overlap in the same
  // folders.
  p.waitForFinished(10000);
  const auto r = arquivar(args);
  ASSERT_EQ(r.estado, 0) << r.saida.toStdString() << r.erros.toStdString();
  const QString mes = m(QStringLiteral("base/298765430/2024/2024_03"));
  QStringList esperados;
  for (int i = 0; i < kFicheiros; ++i) esperados << QStringLiteral("598765431_FT_K_%1.pdf").arg(i + 1);
  esperados.sort();
  // Hidden files are listed as well, so a leftover temporary copy in this folder would break the
  // comparison, just as a missing or doubled document would.
  QStringList arquivados = QDir(mes).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  EXPECT_EQ(arquivados, esperados);
  EXPECT_TRUE(QDir(c(QStringLiteral("origem"))).isEmpty());
  EXPECT_EQ(temporarios(montagem.ponto()), QStringList());
}

// The base's FUSE server dies mid-run: one message, status 1, every document in the origin or
// filed, the register written.
TEST_P(SistemaReal, DestinoQueDesapareceParaAExecucao) {
  if (montagem.tipo() == QLatin1String("tmpfs")) GTEST_SKIP() << "tmpfs: sem servidor FUSE para parar";
  // Enough documents for work to remain when the server is killed after the first output; with
  // only a few, the run might finish before losing its destination.
  constexpr int kFicheiros = 30;
  for (int i = 0; i < kFicheiros; ++i) {
    const std::string num = "FT D/" + std::to_string(i + 1);
    const Fatura f{"598765431", "298765430", num.c_str(), "20240315", "1.00"};
    // The number is padded to two digits, giving d00.pdf to d29.pdf.
    pdf(c(QStringLiteral("origem/d%1.pdf").arg(i, 2, 10, QLatin1Char('0'))), {f});
  }
  QDir().mkpath(m(QStringLiteral("base")));
  QProcess p;
  p.setWorkingDirectory(pasta.caminho());
  p.start(programa_arquivar(),
          {QStringLiteral("--origem"), c(QStringLiteral("origem")), QStringLiteral("--base"),
           m(QStringLiteral("base")), QStringLiteral("--json")});
  ASSERT_TRUE(p.waitForReadyRead(60000));
  montagem.matar_servidor();
  // The program has to end by itself within a minute: hanging on the dead mount fails the test
  // here.
  ASSERT_TRUE(p.waitForFinished(60000));
  // Waiting for output did not consume it, so this holds everything from the first line on and the
  // count of moved documents is complete.
  const QString saida = QString::fromUtf8(p.readAllStandardOutput());
  const QString erros = QString::fromUtf8(p.readAllStandardError());
  EXPECT_EQ(p.exitCode(), 1) << erros.toStdString();
  // Exactly one: the loss is reported once for the run, not again for each document still to be
  // filed.
  EXPECT_EQ(erros.count(QStringLiteral("A pasta base deixou de estar acessível")), 1) << erros.toStdString();
  const int movidos = static_cast<int>(saida.count(QStringLiteral("\"outcome\":\"movido\"")));
  const int na_origem = static_cast<int>(QDir(c(QStringLiteral("origem"))).entryList(QDir::Files).size());
  EXPECT_LT(movidos, kFicheiros) << "stopped before the end";
  // No document may be lost or counted twice. If 4 were reported as moved, 26 must still be in the
  // origin.
  EXPECT_EQ(movidos + na_origem, kFicheiros) << saida.toStdString();
  // The temp folder is in the working folder, outside the mount, so the register can be checked
  // after the destination has gone.
  EXPECT_FALSE(QDir(c(QStringLiteral("temp"))).entryList({QStringLiteral("*.csv")}, QDir::Files).isEmpty());
}

// Each test runs once per type with a mount of its own, so one type being unavailable skips only
// its own cases.
INSTANTIATE_TEST_SUITE_P(Montados, SistemaReal, ::testing::Values("vfat", "exfat", "ntfs", "tmpfs"));

}  // namespace
