// SPDX-License-Identifier: AGPL-3.0-or-later
// The folder snapshot that before/after checks rest on: a change anywhere in the tree shows, and
// says what it is.
#include "support/instantaneo_pasta.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "support/ficheiros_teste.h"

namespace corvinel::teste {
namespace {

TEST(InstantaneoPasta, CadaMudancaNaArvoreDitaPeloCaminho) {
  const struct {
    const char* nome;
    std::function<void(const QDir&)> mudar;
    const char* diferencas;
  } casos[] = {
      {"nothing", [](const QDir&) {}, ""},
      {"bytes of a file two folders down",
       [](const QDir& d) { escrever(d.filePath(QStringLiteral("sub/fundo/c.txt")), "d"); },
       "changed: sub/fundo/c.txt (1 byte \"c\", now 1 byte \"d\"; first difference at byte 0)\n"},
      {"a byte added", [](const QDir& d) { escrever(d.filePath(QStringLiteral("a.pdf")), "AAAAB"); },
       "changed: a.pdf (4 bytes \"AAAA\", now 5 bytes \"AAAAB\"; first difference at byte 4)\n"},
      {"a name's case",
       [](const QDir& d) { ASSERT_TRUE(QDir(d).rename(QStringLiteral("a.pdf"), QStringLiteral("A.pdf"))); },
       "only after: A.pdf\nonly before: a.pdf\n"},
      {"a file moved to another folder, same name and bytes",
       [](const QDir& d) {
         ASSERT_TRUE(QDir(d).rename(QStringLiteral("sub/b.pdf"), QStringLiteral("vazia/b.pdf")));
       },
       "only before: sub/b.pdf\nonly after: vazia/b.pdf\n"},
      {"a new empty folder", [](const QDir& d) { ASSERT_TRUE(d.mkdir(QStringLiteral("nova"))); },
       "only after: nova/\n"},
      {"a folder gone with what it held",
       [](const QDir& d) { ASSERT_TRUE(QDir(d.filePath(QStringLiteral("sub/fundo"))).removeRecursively()); },
       "only before: sub/fundo/\nonly before: sub/fundo/c.txt\n"},
      {"a name that is not UTF-8",
       [](const QDir& d) { escrever_nativo(QFile::encodeName(d.path()) + "/x\xE9.pdf", "AAAA"); },
       "only after: x\\xE9.pdf\n"},
      {"a link, not followed",
       [](const QDir& d) {
         ASSERT_EQ(::symlink("a.pdf", QFile::encodeName(d.filePath(QStringLiteral("ligacao"))).constData()),
                   0);
       },
       "only after: ligacao\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir d(dir.path());
    ASSERT_TRUE(d.mkpath(QStringLiteral("sub/fundo")) && d.mkpath(QStringLiteral("vazia")));
    escrever(d.filePath(QStringLiteral("a.pdf")), "AAAA");
    escrever(d.filePath(QStringLiteral("sub/b.pdf")), "bbb");
    escrever(d.filePath(QStringLiteral("sub/fundo/c.txt")), "c");
    const Instantaneo antes = instantaneo(d.path());
    ASSERT_EQ(antes.size(), 6u);  // a.pdf, sub/, sub/b.pdf, sub/fundo/, sub/fundo/c.txt, vazia/

    c.mudar(d);
    const Instantaneo depois = instantaneo(d.path());
    EXPECT_EQ(diferencas(antes, depois).toStdString(), c.diferencas);
    EXPECT_EQ(static_cast<bool>(mesmo_conteudo(antes, depois)), *c.diferencas == '\0');
    const QByteArray nao_utf8 = QFile::encodeName(d.path()) + "/x\xE9.pdf";
    ::unlink(nao_utf8.constData());  // QTemporaryDir cannot remove it
  }
}

TEST(InstantaneoPasta, OQueFicaDeForaEOQueNaoSeAbre) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QDir d(dir.path());
  ASSERT_TRUE(d.mkpath(QStringLiteral("temp/dentro")));
  escrever(d.filePath(QStringLiteral("temp/dentro/x")), "x");
  escrever(d.filePath(QStringLiteral("web_config.txt")), "{}");
  escrever(d.filePath(QStringLiteral(".escondido")), "e");
  ASSERT_EQ(::mkfifo(QFile::encodeName(d.filePath(QStringLiteral("fifo.pdf"))).constData(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(d.filePath(QStringLiteral("zero.pdf"))).constData()), 0);

  // A FIFO or a link to /dev/zero would block or never end a reading: they are named, not opened.
  const Instantaneo tudo = instantaneo(d.path());
  EXPECT_EQ(tudo, (Instantaneo{{".escondido", "e"},
                               {"fifo.pdf", "<special file>"},
                               {"temp/", ""},
                               {"temp/dentro/", ""},
                               {"temp/dentro/x", "x"},
                               {"web_config.txt", "{}"},
                               {"zero.pdf", "<link to /dev/zero>"}}));
  const Instantaneo sem = instantaneo(d.path(), {QStringLiteral("temp"), QStringLiteral("web_config.txt")});
  EXPECT_EQ(sem,
            (Instantaneo{
                {".escondido", "e"}, {"fifo.pdf", "<special file>"}, {"zero.pdf", "<link to /dev/zero>"}}));
  EXPECT_TRUE(instantaneo(d.filePath(QStringLiteral("nao-existe"))).empty());
}

}  // namespace
}  // namespace corvinel::teste
