// SPDX-License-Identifier: AGPL-3.0-or-later
#include "common/desktop_sistema.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "common/ficheiros.h"

using namespace corvinel;

TEST(DesktopSistema, ExecutaSemShellNaPastaDeTrabalhoEDevolveCodigo) {
  QTemporaryDir dir;
  DesktopSistema desktop;
  // The argument reaches the child as one word, its spaces and ';' untouched.
  const auto r = desktop.executar(
      QStringLiteral("/bin/sh"),
      {QStringLiteral("-c"), QStringLiteral("pwd > saida.txt; printf '%s' \"$1\" >> saida.txt; exit 7"),
       QStringLiteral("sh"), QStringLiteral("a b;c $HOME")},
      dir.path());
  EXPECT_TRUE(r.iniciou);
  EXPECT_EQ(r.codigo_saida, 7);
  EXPECT_EQ(ler_ficheiro(dir.filePath(QStringLiteral("saida.txt"))).value_or("?"),
            QDir(dir.path()).canonicalPath().toUtf8() + "\na b;c $HOME");
}

TEST(DesktopSistema, EventosContinuamDuranteAEspera) {
  // The child waits for a file that only a timer of this process creates: it ends with 0 only
  // if events were handled while we waited for it (it gives up with 1 after some seconds).
  QTemporaryDir dir;
  DesktopSistema desktop;
  QTimer::singleShot(20, [&] { (void)escrever_atomico(dir.filePath(QStringLiteral("sinal")), "1"); });
  const auto r = desktop.executar(
      QStringLiteral("/bin/sh"),
      {QStringLiteral("-c"),
       QStringLiteral("for i in $(seq 1 300); do [ -f sinal ] && exit 0; sleep 0.05; done; exit 1")},
      dir.path());
  EXPECT_EQ(r.codigo_saida, 0) << "the wait blocked the event loop";
}

TEST(DesktopSistema, FalhasAoIniciarEFimAnormal) {
  DesktopSistema desktop;
  const auto r = desktop.executar(QStringLiteral("/nao/existe/programa"), {}, {});
  EXPECT_FALSE(r.iniciou);
  EXPECT_FALSE(r.erro.isEmpty());

  const auto morto = desktop.executar(QStringLiteral("/bin/sh"),
                                      {QStringLiteral("-c"), QStringLiteral("kill -KILL $$")}, {});
  EXPECT_TRUE(morto.iniciou);
  EXPECT_NE(morto.codigo_saida, 0);
  EXPECT_FALSE(morto.erro.isEmpty());

  // No opener on the PATH: the error text comes back.
  QTemporaryDir vazio;
  const QByteArray caminho = qgetenv("PATH");
  qputenv("PATH", vazio.path().toLocal8Bit());
  const auto erro = desktop.abrir_ficheiro(QStringLiteral("/tmp/x.pdf"));
  qputenv("PATH", caminho);
  ASSERT_TRUE(erro.has_value());
  EXPECT_FALSE(erro->isEmpty());
}

// The browser hand-off reports what xdg-open says: no browser for the address is a failure, so
// that the authorisation can fall back to the console instead of waiting for ever.
TEST(DesktopSistema, AbrirEnderecoSegueORespostaDoXdgOpen) {
  QTemporaryDir dir;
  const QByteArray path_antigo = qgetenv("PATH");
  for (const auto& [codigo, esperado] : {std::pair{0, true}, std::pair{3, false}}) {
    QFile script(dir.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write(QByteArray("#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/pedido\"\nexit ") +
                 QByteArray::number(codigo) + "\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("PATH", dir.path().toUtf8() + ':' + path_antigo);
    corvinel::DesktopSistema desktop;
    EXPECT_EQ(desktop.abrir_url(QUrl(QStringLiteral("http://127.0.0.1:9/auth?x=1&y=%2F"))), esperado);
    qputenv("PATH", path_antigo);
    QFile pedido(dir.filePath(QStringLiteral("pedido")));
    ASSERT_TRUE(pedido.open(QIODevice::ReadOnly));
    EXPECT_EQ(pedido.readAll().trimmed(), QByteArray("http://127.0.0.1:9/auth?x=1&y=%2F"));
  }
}
