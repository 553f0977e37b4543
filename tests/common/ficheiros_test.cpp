// SPDX-License-Identifier: AGPL-3.0-or-later
#include "common/ficheiros.h"
#include "common/json.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <stdexcept>

using namespace corvinel;

TEST(Ficheiros, EscritaAtomicaSubstituiOuFalhaSemEstragar) {
  QTemporaryDir dir;
  const QString caminho = dir.filePath(QStringLiteral("f.txt"));
  ASSERT_FALSE(escrever_atomico(caminho, "um").has_value());
  ASSERT_FALSE(escrever_atomico(caminho, "dois").has_value());
  EXPECT_EQ(ler_ficheiro(caminho).value(), QByteArray("dois"));
  ASSERT_FALSE(escrever_atomico(caminho, "s", MODO_SO_DONO));
  const auto p = QFile::permissions(caminho);
  EXPECT_TRUE(p & QFileDevice::ReadOwner);
  EXPECT_FALSE(p & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                    QFileDevice::WriteOther));

  // A folder that does not exist: an error text, nothing written.
  const auto erro = escrever_atomico(dir.filePath(QStringLiteral("nao/existe.txt")), "x");
  ASSERT_TRUE(erro.has_value());
  EXPECT_FALSE(erro->isEmpty());
  const auto lido = ler_ficheiro(dir.filePath(QStringLiteral("nada")));
  EXPECT_FALSE(lido.has_value());
  const QString e = lido.erro().value_or(QString());
  EXPECT_FALSE(e.isEmpty());
}

namespace {

// Runs `ler` with a limit of its own: a read that blocks fails the test instead of hanging it.
// `desbloquear` ends a blocked read (for a FIFO: opening its other end).
std::optional<QByteArray> ler_com_limite(const QString& caminho, QString* erro,
                                         const std::function<void()>& desbloquear) {
  auto tarefa = std::async(std::launch::async, [caminho] {
    const auto lido = ler_ficheiro(caminho, 1 << 20);
    const QString e = lido.erro().value_or(QString());
    return std::pair{lido ? std::optional<QByteArray>(*lido) : std::nullopt, e};
  });
  if (tarefa.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "reading " << caminho.toStdString() << " blocked";
    if (desbloquear) desbloquear();
    if (tarefa.wait_for(std::chrono::seconds(10)) != std::future_status::ready) std::_Exit(1);
  }
  auto [r, e] = tarefa.get();
  *erro = e;
  return r;
}

}  // namespace

TEST(Ficheiros, SoLeFicheirosNormaisSemBloquear) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath(QStringLiteral("fifo.json"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString zero = dir.filePath(QStringLiteral("zero.json"));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
  const QString pasta = dir.filePath(QStringLiteral("pasta.json"));
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("pasta.json")));
  const QString socket = dir.filePath(QStringLiteral("s.json"));
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un endereco{};
  endereco.sun_family = AF_UNIX;
  const QByteArray nome_socket = QFile::encodeName(socket);
  ASSERT_LT(static_cast<size_t>(nome_socket.size()), sizeof endereco.sun_path);
  std::memcpy(endereco.sun_path, nome_socket.constData(), static_cast<size_t>(nome_socket.size()));
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco), 0);
  const QString normal = dir.filePath(QStringLiteral("normal.json"));
  ASSERT_FALSE(escrever_atomico(normal, "{}"));

  struct Caso {
    QString caminho;
    const char* erro;  // part of the error text; nullptr: read
  };
  const Caso casos[] = {
      {fifo, "canal"},
      {zero, "dispositivo"},
      {pasta, "pasta"},
      {socket, ""},
      {dir.filePath("nada"), "Ficheiro ou pasta inexistente"},
      {normal, nullptr},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caminho.toStdString());
    QString erro;
    const auto r = ler_com_limite(c.caminho, &erro, [&] {
      QFile outro(fifo);
      (void)outro.open(QIODevice::WriteOnly);
    });
    if (!c.erro) {
      ASSERT_TRUE(r.has_value()) << erro.toStdString();
      EXPECT_EQ(*r, QByteArray("{}"));
      continue;
    }
    EXPECT_FALSE(r.has_value());
    EXPECT_FALSE(erro.isEmpty());
    EXPECT_TRUE(erro.contains(QString::fromUtf8(c.erro))) << erro.toStdString();
  }
  ::close(s);
}

TEST(Ficheiros, LeituraLimitadaEmTamanho) {
  QTemporaryDir dir;
  const QString caminho = dir.filePath(QStringLiteral("f"));
  for (const qint64 tamanho : {qint64(0), qint64(100), qint64(101)}) {
    ASSERT_FALSE(escrever_atomico(caminho, QByteArray(tamanho, 'x')));
    const auto r = ler_ficheiro(caminho, 100);
    const QString erro = r.erro().value_or(QString());
    EXPECT_EQ(r.has_value(), tamanho <= 100) << tamanho;
    if (r) {
      EXPECT_EQ(r->size(), tamanho);
    } else {
      EXPECT_EQ(erro, QStringLiteral("o ficheiro tem mais de 100 bytes"));
    }
  }
  // A sparse file that claims 1 GiB is refused before anything is allocated for it.
  QFile grande(caminho);
  ASSERT_TRUE(grande.open(QIODevice::WriteOnly));
  ASSERT_TRUE(grande.resize(qint64(1) << 30));
  grande.close();
  const auto lido = ler_ficheiro(caminho, TAMANHO_MAXIMO_JSON);
  const QString erro = lido.erro().value_or(QString());
  EXPECT_FALSE(lido);
  EXPECT_EQ(erro, QStringLiteral("o ficheiro tem mais de 1 MiB"));
}

TEST(Ficheiros, EscritaAtomicaGuardaOModoDoFicheiro) {
  QTemporaryDir dir;
  const QString caminho = dir.filePath(QStringLiteral("clientes.json"));
  for (const mode_t modo : {mode_t(0600), mode_t(0640), mode_t(0664), mode_t(0755)}) {
    ASSERT_FALSE(escrever_atomico(caminho, "velho"));
    ASSERT_EQ(::chmod(QFile::encodeName(caminho).constData(), modo), 0);
    ASSERT_FALSE(escrever_atomico(caminho, "novo"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(caminho).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, modo) << std::oct << modo;
    EXPECT_EQ(ler_ficheiro(caminho).value(), QByteArray("novo"));
  }
  // Given permissions win: a secret becomes owner-only whatever it was before.
  ASSERT_EQ(::chmod(QFile::encodeName(caminho).constData(), 0644), 0);
  ASSERT_FALSE(escrever_atomico(caminho, "s", MODO_SO_DONO));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(caminho).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // Read-only: the system decides as for a write in place. Whoever may write it (root) gets it
  // back read-only; anyone else is refused and the file stays as it was.
  ASSERT_EQ(::chmod(QFile::encodeName(caminho).constData(), 0444), 0);
  const auto erro = escrever_atomico(caminho, "por cima");
  ASSERT_EQ(::stat(QFile::encodeName(caminho).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0444u);
  if (::geteuid() == 0) {
    EXPECT_FALSE(erro.has_value());
    EXPECT_EQ(ler_ficheiro(caminho).value(), QByteArray("por cima"));
  } else {
    EXPECT_TRUE(erro.has_value());
    EXPECT_EQ(ler_ficheiro(caminho).value(), QByteArray("s"));
  }
}

TEST(Ficheiros, PastaPrivadaSoDoDono) {
  QTemporaryDir dir;
  const auto modo = [](const QString& p) {
    struct stat info {};
    return ::stat(QFile::encodeName(p).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(07777);
  };
  const mode_t antiga = ::umask(0);  // the most open the system would make it
  const QString nova = dir.filePath(QStringLiteral("temp"));
  EXPECT_FALSE(criar_pasta_privada(nova));
  EXPECT_EQ(modo(nova), 0700u);
  ::umask(antiga);

  const QString aberta = dir.filePath(QStringLiteral("aberta"));
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("aberta")));
  ASSERT_EQ(::chmod(QFile::encodeName(aberta).constData(), 0755), 0);
  EXPECT_FALSE(criar_pasta_privada(aberta));
  EXPECT_EQ(modo(aberta), 0700u);

  const QString funda = dir.filePath(QStringLiteral("a/b/temp"));
  EXPECT_FALSE(criar_pasta_privada(funda));
  EXPECT_EQ(modo(funda), 0700u);

  const QString ficheiro = dir.filePath(QStringLiteral("ficheiro"));
  ASSERT_FALSE(escrever_atomico(ficheiro, "x"));
  EXPECT_TRUE(criar_pasta_privada(ficheiro).has_value());
}
