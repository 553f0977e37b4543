// SPDX-License-Identifier: AGPL-3.0-or-later
// The working folder's temp: made owner-only, with the journals' folder inside it; download
// folders of their own, and those a dead process left removed by a later one, never a live one's.
#include "common/pasta_temp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "common/caminhos.h"
#include "common/temporario.h"
#include "support/ficheiros_teste.h"
#include "support/pasta_trabalho.h"

namespace corvinel::teste {
namespace {

mode_t modo(const QString& caminho) {
  struct stat st {};
  EXPECT_EQ(::stat(caminho_nativo(caminho).constData(), &st), 0) << caminho.toStdString();
  return st.st_mode & 07777;
}

// The pid of a process that has just ended (and so runs no more).
qint64 pid_terminado() {
  const pid_t filho = ::fork();
  if (filho == 0) ::_exit(0);
  int estado = 0;
  ::waitpid(filho, &estado, 0);
  return filho;
}

TEST(PastaTemp, DiariosEDescargasSoDoDono) {
  PastaTrabalho pasta;
  const mode_t antes = ::umask(022);
  const auto diarios = pasta_diarios();
  ::umask(antes);
  ASSERT_TRUE(diarios) << diarios.erro()->toStdString();
  EXPECT_EQ(*diarios, caminho_pasta_diarios());
  EXPECT_EQ(*diarios, caminho_absoluto(pasta.caminho(QStringLiteral("temp/execucoes"))));
  EXPECT_EQ(modo(pasta.caminho(QStringLiteral("temp"))), 0700u);  // made first, never with the umask's mode
  EXPECT_EQ(modo(*diarios), 0700u);

  const auto a = nova_pasta_descargas();
  const auto b = nova_pasta_descargas();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(QFileInfo(*a).fileName().startsWith(
      QStringLiteral("descargas-%1-%2-").arg(QString::fromLatin1(nome_maquina())).arg(::getpid())));
  EXPECT_EQ(modo(*a), 0700u);
  EXPECT_EQ(pasta_de(*a), caminho_temp());
}

TEST(PastaTemp, DescargasDeProcessosTerminadosRemovidas) {
  PastaTrabalho pasta;
  ASSERT_TRUE(pasta_temp());
  const QString maquina = QString::fromLatin1(nome_maquina());
  const auto criar = [&](const QString& nome) {
    const QString p = caminho_temp(nome);
    EXPECT_TRUE(QDir().mkpath(p + QStringLiteral("/1")));
    escrever(p + QStringLiteral("/1/fatura.pdf"), "%PDF- fatura");
    return p;
  };
  const QString morta = criar(QStringLiteral("descargas-%1-%2-abc123").arg(maquina).arg(pid_terminado()));
  const QString viva = criar(QStringLiteral("descargas-%1-1-abc123").arg(maquina));  // pid 1 always runs
  const QString minha = criar(QStringLiteral("descargas-%1-%2-abc123").arg(maquina).arg(::getpid()));
  const QString outra_maquina = criar(QStringLiteral("descargas-outra-%1-abc123").arg(pid_terminado()));
  const QString alheia = criar(QStringLiteral("descargas"));

  EXPECT_EQ(limpar_descargas_abandonadas(), 1);
  EXPECT_FALSE(existe(morta));
  for (const QString& p : {viva, minha, outra_maquina, alheia}) EXPECT_TRUE(existe(p)) << p.toStdString();
  // A new download folder clears them too.
  const QString outra_morta = criar(QStringLiteral("descargas-%1-%2-x").arg(maquina).arg(pid_terminado()));
  ASSERT_TRUE(nova_pasta_descargas());
  EXPECT_FALSE(existe(outra_morta));
}

}  // namespace
}  // namespace corvinel::teste
