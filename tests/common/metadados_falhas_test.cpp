// SPDX-License-Identifier: AGPL-3.0-or-later
// The file layer on file systems that refuse metadata, hard links, RENAME_NOREPLACE or O_TMPFILE,
// made so by the falhas_sistema interposer (this binary runs itself again under LD_PRELOAD).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/ficheiros.h"
#include "common/temporario.h"
#include "support/ficheiros_teste.h"

namespace corvinel {
namespace {

using teste::escrever;
using teste::ler;

// Runs this binary again with the interposer loaded, before any test starts.
[[maybe_unused]] const bool kComInterposer = [] {
  const char* atual = std::getenv("LD_PRELOAD");
  if (atual != nullptr && std::string(atual).find("falhas_sistema") != std::string::npos) return true;
  ::setenv("LD_PRELOAD", FALHAS_SISTEMA, 1);
  // Under AddressSanitizer the interposer comes before its runtime, which it would refuse.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string opcoes = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  ::setenv("ASAN_OPTIONS", opcoes.c_str(), 1);
  char caminho[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", caminho, sizeof caminho - 1);
  if (n <= 0) return false;
  std::ifstream cmdline("/proc/self/cmdline");
  std::vector<std::string> partes;
  for (std::string p; std::getline(cmdline, p, '\0');) partes.push_back(p);
  std::vector<char*> argv;
  for (auto& p : partes) argv.push_back(p.data());
  argv.push_back(nullptr);
  ::execv(caminho, argv.data());
  return false;
}();

class Falhas {
 public:
  explicit Falhas(const QByteArray& lista) : antes_(qgetenv("CORVINEL_FALHAS")) {
    qputenv("CORVINEL_FALHAS", lista);
  }
  ~Falhas() { qputenv("CORVINEL_FALHAS", antes_); }
  Falhas(const Falhas&) = delete;
  Falhas& operator=(const Falhas&) = delete;

 private:
  QByteArray antes_;
};

QStringList nomes_em(const QString& pasta) {
  return QDir(pasta).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A folder on another file system than the test's temporary folder, for moves that copy.
QString outro_volume() {
  const QString shm = QStringLiteral("/dev/shm");
  struct stat a {
  }, b{};
  if (::stat("/dev/shm", &a) != 0 || ::stat(QDir::tempPath().toUtf8().constData(), &b) != 0 ||
      a.st_dev == b.st_dev)
    return {};
  return shm;
}

// Everything an unusual file system refuses, with each errno that means "not here".
const char* const kRecusas[] = {"ENOSYS", "EPERM", "EOPNOTSUPP", "ENOTSUP", "EINVAL"};

TEST(MetadadosFalhas, SemPermissoesLigacoesNemTmpfileTudoSeArquiva) {
  ASSERT_TRUE(kComInterposer);
  const QString outro = outro_volume();
  for (const char* e : kRecusas) {
    SCOPED_TRACE(e);
    QTemporaryDir t;
    QTemporaryDir longe(outro.isEmpty() ? QDir::tempPath() + QStringLiteral("/longe-XXXXXX")
                                        : outro + QStringLiteral("/corvinel-XXXXXX"));
    const QString origem = t.filePath(QStringLiteral("a.pdf"));
    escrever(origem, "%PDF-a");
    escrever(t.filePath(QStringLiteral("ocupado.pdf")), "outro");
    escrever(t.filePath(QStringLiteral("existente.pdf")), "antigo");
    const QByteArray tudo =
        QByteArray("chmod=%1,fchmod=%1,futimens=%1,link=%1,linkat=%1,renameat2=%1,o_tmpfile=%1")
            .replace("%1", e);
    const Falhas f(tudo);

    EXPECT_EQ(copiar_ficheiro(origem, t.filePath(QStringLiteral("copia.pdf"))), std::nullopt);
    EXPECT_EQ(copiar_ficheiro(origem, t.filePath(QStringLiteral("existente.pdf"))), std::nullopt);
    EXPECT_EQ(ler(t.filePath(QStringLiteral("existente.pdf"))), "%PDF-a");
    EXPECT_EQ(renomear_sem_substituir(t.filePath(QStringLiteral("copia.pdf")),
                                      t.filePath(QStringLiteral("ocupado.pdf"))),
              Erro::sistema(EEXIST));
    EXPECT_EQ(
        renomear_sem_substituir(t.filePath(QStringLiteral("copia.pdf")), t.filePath(QStringLiteral("b.pdf"))),
        std::nullopt);
    EXPECT_EQ(mover_ficheiro(origem, longe.filePath(QStringLiteral("a.pdf"))), std::nullopt);
    EXPECT_EQ(ler(longe.filePath(QStringLiteral("a.pdf"))), "%PDF-a");
    {
      // The program's own files, with O_TMPFILE and link failing as FAT's driver fails them and the
      // metadata as above.
      const Falhas fat(
          QByteArray("chmod=%1,fchmod=%1,futimens=%1,o_tmpfile=EOPNOTSUPP,link=EPERM,linkat=EPERM,"
                     "renameat2=EINVAL")
              .replace("%1", e));
      EXPECT_EQ(escrever_atomico(t.filePath(QStringLiteral("token.json")), "{}", MODO_SO_DONO), std::nullopt);
      EXPECT_EQ(escrever_atomico(t.filePath(QStringLiteral("token.json")), "{\"a\":1}"), std::nullopt);
      EXPECT_EQ(criar_pasta_privada(t.filePath(QStringLiteral("privada"))), std::nullopt);
    }
    // No temporary copy stays behind, and nothing else went missing.
    EXPECT_EQ(nomes_em(t.path()), QStringList({"b.pdf", "existente.pdf", "ocupado.pdf", "token.json"}));
    EXPECT_EQ(nomes_em(longe.path()), QStringList({"a.pdf"}));
  }
}

// Without RENAME_NOREPLACE but with hard links (older NFS servers, some FUSE file systems), the
// link takes the free name and refuses a held one: still nothing is replaced.
TEST(MetadadosFalhas, SemRenameNoreplaceALigacaoNaoSubstitui) {
  ASSERT_TRUE(kComInterposer);
  for (const char* e : kRecusas) {
    SCOPED_TRACE(e);
    QTemporaryDir t;
    const QString origem = t.filePath(QStringLiteral("a.pdf"));
    const QString ocupado = t.filePath(QStringLiteral("ocupado.pdf"));
    escrever(origem, "%PDF-a");
    escrever(ocupado, "outro");
    const Falhas f(QByteArray("renameat2=") + e);
    EXPECT_EQ(renomear_sem_substituir(origem, ocupado), Erro::sistema(EEXIST));
    EXPECT_EQ(ler(ocupado), "outro");
    EXPECT_EQ(renomear_sem_substituir(origem, t.filePath(QStringLiteral("b.pdf"))), std::nullopt);
    EXPECT_EQ(ler(t.filePath(QStringLiteral("b.pdf"))), "%PDF-a");
    EXPECT_EQ(nomes_em(t.path()), QStringList({"b.pdf", "ocupado.pdf"}));
  }
}

TEST(MetadadosFalhas, ErrosDoConteudoContinuamAFalhar) {
  ASSERT_TRUE(kComInterposer);
  const struct {
    const char* falhas;
    int numero;
  } casos[] = {{"fchmod=EIO", EIO},
               {"fchmod=ENOTCONN", ENOTCONN},
               {"futimens=ENOSPC", ENOSPC},
               {"write=ENOSPC", ENOSPC},
               {"write=EIO,o_tmpfile=EOPNOTSUPP", EIO}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.falhas);
    QTemporaryDir t;
    const QString origem = t.filePath(QStringLiteral("a.pdf"));
    escrever(origem, "%PDF-a");
    escrever(t.filePath(QStringLiteral("existente.pdf")), "antigo");
    const Falhas f(caso.falhas);
    EXPECT_EQ(copiar_ficheiro(origem, t.filePath(QStringLiteral("existente.pdf"))),
              Erro::sistema(caso.numero));
    EXPECT_EQ(copiar_ficheiro(origem, t.filePath(QStringLiteral("novo.pdf"))), Erro::sistema(caso.numero));
    EXPECT_EQ(ler(t.filePath(QStringLiteral("existente.pdf"))), "antigo");
    EXPECT_EQ(nomes_em(t.path()), QStringList({"a.pdf", "existente.pdf"}));
  }
  QTemporaryDir t;
  const Falhas f("fchmod=EIO");
  EXPECT_NE(escrever_atomico(t.filePath(QStringLiteral("token.json")), "{}", MODO_SO_DONO), std::nullopt);
  EXPECT_FALSE(QFileInfo::exists(t.filePath(QStringLiteral("token.json"))));
}

// Temporary copies left by a process that is gone go; those of a live process, an older
// version's, and every other file stay.
TEST(MetadadosFalhas, LimparTemporariosSoOsDeProcessosMortos) {
  const pid_t filho = ::fork();
  if (filho == 0) ::_exit(0);
  ASSERT_GT(filho, 0);
  ASSERT_EQ(::waitpid(filho, nullptr, 0), filho);
  QTemporaryDir t;
  const QString morto = QString::fromLatin1(prefixo_temporario(filho)) + QStringLiteral("abc123");
  const QString vivo = QString::fromLatin1(prefixo_temporario(::getppid())) + QStringLiteral("abc123");
  const QString outra_maquina = QStringLiteral(".corvinel-tmp-outra-%1-abc123").arg(filho);
  const QStringList ficam = {vivo, outra_maquina, QStringLiteral(".corvinel-Ab12Cd"),
                             QStringLiteral("doc.pdf"), QStringLiteral(".corvinel-tmp-")};
  for (const QString& n : ficam + QStringList{morto}) escrever(t.filePath(n), "x");
  QDir().mkdir(t.filePath(QString::fromLatin1(prefixo_temporario(filho)) + QStringLiteral("pasta")));
  EXPECT_EQ(limpar_temporarios(t.path()), 1);
  QStringList esperados = ficam;
  esperados.sort();
  EXPECT_EQ(nomes_em(t.path()), esperados);
  EXPECT_EQ(limpar_temporarios(t.path()), 0);
}

}  // namespace
}  // namespace corvinel
