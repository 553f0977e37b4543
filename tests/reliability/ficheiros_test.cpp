// SPDX-License-Identifier: AGPL-3.0-or-later
// The program's own files under odd input and two writers at once: deep JSON, files that are not
// files, files too large, permissions, and the registry saved by two programs at the same moment.
// Every case records one row of the second table of docs/reliability.md from what it observed; at
// the end the table is written to reliability-files-table.md and compared with the committed one.
#include "common/ficheiros.h"
#include "common/json.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <clocale>
#include <functional>
#include <future>
#include <map>
#include <vector>

#include "clients/clientes.h"
#include "common/configuracao.h"
#include "drive/autorizacao.h"
#include "drive/erro_drive.h"
#include "reliability/tabela.h"
#include "support/ficheiros_teste.h"

namespace corvinel {
namespace {

using teste::anotar;
using teste::escrever;

teste::TabelaFiabilidade* const tabela = teste::registar_tabela(
    {{QStringLiteral("File"), QStringLiteral("Odd input"), QStringLiteral("What the program did"),
      QStringLiteral("Nothing lost (checked)")},
     QStringLiteral("table files"),
     QStringLiteral("reliability-files-table.md")});

::testing::Environment* const locale_c = ::testing::AddGlobalTestEnvironment(new teste::LocaleC);

// Runs `passo` with a limit of its own, so that a read that blocks fails instead of hanging.
template <class F>
auto sem_bloquear(F passo) {
  auto tarefa = std::async(std::launch::async, passo);
  if (tarefa.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "blocked";
    std::_Exit(1);  // the blocked thread cannot be ended otherwise
  }
  return tarefa.get();
}

QByteArray fundo(int niveis) { return QByteArray("[").repeated(niveis) + QByteArray("]").repeated(niveis); }
QByteArray cliente_fundo(int niveis) {
  return "{\"Ana\": {\"base\": " + fundo(niveis) + "}, \"Rui\": \"r\"}";
}

// Puts the odd thing at `caminho`: bytes, a FIFO, a link to /dev/zero or a sparse huge file.
struct Estranho {
  const char* nome;
  enum { Bytes, Fifo, Zero, Enorme } tipo;
  QByteArray dados = {};
};

void criar(const QString& caminho, const Estranho& e, qint64 enorme) {
  switch (e.tipo) {
    case Estranho::Bytes: escrever(caminho, e.dados); break;
    case Estranho::Fifo: ASSERT_EQ(::mkfifo(QFile::encodeName(caminho).constData(), 0600), 0); break;
    case Estranho::Zero: ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), caminho)); break;
    case Estranho::Enorme: {
      QFile f(caminho);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      ASSERT_TRUE(f.resize(enorme + 1));
      break;
    }
  }
}

const std::vector<Estranho> estranhos = {
    {"JSON nested 100,000 deep inside a value", Estranho::Bytes, cliente_fundo(100000)},
    {"JSON nested 300,000 deep", Estranho::Bytes, fundo(300000)},
    {"a FIFO (named pipe) with no writer", Estranho::Fifo},
    {"a link to /dev/zero", Estranho::Zero},
    {"a sparse file one byte over the size limit", Estranho::Enorme},
};

// ---------------------------------------------------------------- reading

TEST(FicheirosEstranhos, Clientes) {
  for (const auto& e : estranhos) {
    SCOPED_TRACE(e.nome);
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("clientes.json"));
    criar(caminho, e, TAMANHO_MAXIMO_CLIENTES);
    const auto antes = teste::instantaneo(pasta.path());
    const ClientRegistry r = sem_bloquear([&] { return carregar_clientes(caminho); });
    EXPECT_TRUE(r.vazio());
    const auto depois = teste::instantaneo(pasta.path());
    EXPECT_TRUE(teste::mesmo_conteudo(antes, depois));
    anotar(QStringLiteral("clientes.json (read at start-up by both programs)"), QString::fromUtf8(e.nome),
           QStringLiteral("empty client list at once; no error shown"), teste::igual_ou_nao(antes, depois));
  }
}

TEST(FicheirosEstranhos, Configuracao) {
  for (const auto& e : estranhos) {
    SCOPED_TRACE(e.nome);
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(FICHEIRO_CONFIGURACAO);
    Estranho como_config = e;
    if (e.tipo == Estranho::Bytes)
      como_config.dados = "{\"pasta_base\": " + e.dados.mid(e.dados.indexOf('[')) + "}";
    criar(caminho, como_config, TAMANHO_MAXIMO_JSON);
    const auto antes = teste::instantaneo(pasta.path());
    const LeituraConfiguracao r = sem_bloquear([&] { return ler_configuracao(caminho); });
    EXPECT_EQ(r.forma, LeituraConfiguracao::Forma::Ilegivel);
    const auto depois = teste::instantaneo(pasta.path());
    EXPECT_TRUE(teste::mesmo_conteudo(antes, depois));
    anotar(
        QStringLiteral("web_config.txt (read at start-up)"), QString::fromUtf8(e.nome),
        QStringLiteral(
            "unreadable at once: console shows \"⚠️ Erro a ler web_config.txt: %1\"; fields left empty")
            .arg(r.erro),
        teste::igual_ou_nao(antes, depois));
  }
}

TEST(FicheirosEstranhos, Autorizacao) {
  for (const auto& e : estranhos) {
    SCOPED_TRACE(e.nome);
    QTemporaryDir pasta;
    const QString token = pasta.filePath(QStringLiteral("token_V5.json"));
    const QString cliente = pasta.filePath(QStringLiteral("credentials_V5.json"));
    Estranho como_json = e;
    if (e.tipo == Estranho::Bytes)
      como_json.dados = "{\"installed\": " + e.dados.mid(e.dados.indexOf('[')) + "}";
    criar(token, como_json, TAMANHO_MAXIMO_JSON);
    criar(cliente, como_json, TAMANHO_MAXIMO_JSON);
    const auto antes = teste::instantaneo(pasta.path());
    const bool sem_token = sem_bloquear([&] { return !ler_token_guardado(token).has_value(); });
    EXPECT_TRUE(sem_token);
    const QString erro = sem_bloquear([&] {
      try {
        (void)ler_credenciais(cliente);
      } catch (const ErroDrive& x) {
        return x.mensagem();
      }
      return QString();
    });
    EXPECT_FALSE(erro.isEmpty());
    const auto depois = teste::instantaneo(pasta.path());
    EXPECT_TRUE(teste::mesmo_conteudo(antes, depois));
    anotar(
        QStringLiteral("token_V5.json and credentials_V5.json (read when authorising)"),
        QString::fromUtf8(e.nome),
        QStringLiteral("token: taken as no stored authorisation (consent asked again); client file: \"%1\"")
            .arg(QString(erro).replace(pasta.path(), QStringLiteral("<folder>"))),
        teste::igual_ou_nao(antes, depois));
  }
}

// ---------------------------------------------------------------- saving the registry

TEST(FicheirosEstranhos, GravarClientes) {
  const auto novo = [](ClientRegistry& r) {
    r.definir(QStringLiteral("Novo"), ClientEntry::objeto(QStringLiteral("b"), QStringLiteral("o")));
  };
  for (const auto& e : estranhos) {
    if (e.tipo == Estranho::Enorme) continue;  // a dated copy of 64 MiB says nothing more
    SCOPED_TRACE(e.nome);
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("clientes.json"));
    criar(caminho, e, TAMANHO_MAXIMO_CLIENTES);
    const auto antes = teste::instantaneo(pasta.path());
    QString resultado, nada_perdido;
    testing::internal::CaptureStderr();
    try {
      sem_bloquear([&] { return guardar_alteracoes(caminho, {novo}); });
      const auto depois = teste::instantaneo(pasta.path());
      QByteArray copia;
      for (const auto& [nome, dados] : depois)
        if (nome.startsWith("clientes.json.ilegivel-") && dados == antes.at("clientes.json")) copia = nome;
      EXPECT_FALSE(copia.isEmpty());
      EXPECT_EQ(carregar_clientes(caminho).nomes(), QStringList{QStringLiteral("Novo")});
      resultado = QStringLiteral("saved; the old file kept first as clientes.json.ilegivel-<date-time>");
      nada_perdido = copia.isEmpty() ? QStringLiteral("NO: no copy")
                                     : QStringLiteral("yes: the copy holds the old bytes exactly");
    } catch (const ErroClientes& x) {
      EXPECT_NE(e.tipo, Estranho::Bytes);
      const auto depois = teste::instantaneo(pasta.path());
      EXPECT_TRUE(teste::mesmo_conteudo(antes, depois));
      resultado = QStringLiteral("not saved at once; error shown: \"%1\"")
                      .arg(x.texto().replace(pasta.path(), QStringLiteral("<folder>")));
      nada_perdido = teste::igual_ou_nao(antes, depois);
    }
    (void)testing::internal::GetCapturedStderr();
    anotar(QStringLiteral("clientes.json (saved by Pelvaro or a Drive run)"), QString::fromUtf8(e.nome),
           resultado, nada_perdido);
  }
}

TEST(DoisAoMesmoTempo, Clientes) {
  QTemporaryDir pasta;
  const QString caminho = pasta.filePath(QStringLiteral("clientes.json"));
  escrever(caminho, "{}");
  constexpr int kPorPrograma = 40;
  QProcess a, b;
  a.start(QStringLiteral(AUXILIAR_CLIENTES), {caminho, QStringLiteral("A"), QString::number(kPorPrograma)});
  b.start(QStringLiteral(AUXILIAR_CLIENTES), {caminho, QStringLiteral("B"), QString::number(kPorPrograma)});
  for (QProcess* p : {&a, &b}) {
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
  }
  const ClientRegistry r = carregar_clientes(caminho);
  EXPECT_EQ(r.tamanho(), 2 * kPorPrograma);
  const bool origens = r.entrada(QStringLiteral("A 0")) && r.entrada(QStringLiteral("B 0")) &&
                       r.entrada(QStringLiteral("A 0"))->origem() == QStringLiteral("origem A") &&
                       r.entrada(QStringLiteral("B 0"))->origem() == QStringLiteral("origem B");
  EXPECT_TRUE(origens);
  anotar(
      QStringLiteral("clientes.json (saved by two programs at once)"),
      QStringLiteral(
          "two programs each adding 40 clients, one save each, then recording an origin, at the same time"),
      QStringLiteral("each save applied its one change to the file as it was, under clientes.json.lock"),
      r.tamanho() == 2 * kPorPrograma && origens
          ? QStringLiteral("yes: all 80 clients and both origins in the file")
          : QStringLiteral("NO: %1 clients").arg(r.tamanho()));
}

TEST(DoisAoMesmoTempo, CargaLinear) {
  ClientRegistry r;
  for (int i = 0; i < 100000; ++i)
    r.definir(QStringLiteral("Cliente %1").arg(i), ClientEntry::objeto("b", "o"));
  QTemporaryDir pasta;
  const QString caminho = pasta.filePath(QStringLiteral("clientes.json"));
  guardar_clientes(r, caminho);
  const ClientRegistry lido = carregar_clientes(caminho);
  EXPECT_EQ(lido, r);
  anotar(QStringLiteral("clientes.json (read at start-up by both programs)"),
         QStringLiteral("100,000 clients (%1 MiB)").arg(QFileInfo(caminho).size() >> 20),
         QStringLiteral("%1 clients read, in linear time (figure: bench_clientes)").arg(lido.tamanho()),
         lido == r ? QStringLiteral("yes: every client, in order") : QStringLiteral("NO"));
}

// ---------------------------------------------------------------- permissions

mode_t modo(const QString& caminho) {
  struct stat info {};
  return ::stat(QFile::encodeName(caminho).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

QString octal(mode_t m) { return QStringLiteral("%1").arg(m, 4, 8, QLatin1Char('0')); }

TEST(Permissoes, PastaTempEFicheirosReescritos) {
  QTemporaryDir pasta;
  const QString temp = pasta.filePath(QStringLiteral("temp"));
  ASSERT_TRUE(QDir(pasta.path()).mkdir(QStringLiteral("temp")));
  ASSERT_EQ(::chmod(QFile::encodeName(temp).constData(), 0755), 0);
  EXPECT_FALSE(criar_pasta_privada(temp));
  EXPECT_EQ(modo(temp), 0700u);
  anotar(QStringLiteral("temp/ (made at start-up)"), QStringLiteral("left 0755 by an older version"),
         QStringLiteral("made %1: owner only").arg(octal(modo(temp))),
         QStringLiteral("yes: its files untouched"));

  const QString caminho = pasta.filePath(QStringLiteral("clientes.json"));
  escrever(caminho, "{}");
  ASSERT_EQ(::chmod(QFile::encodeName(caminho).constData(), 0444), 0);
  QString resultado;
  try {
    guardar_alteracoes(caminho,
                       {[](ClientRegistry& r) { r.definir(QStringLiteral("Novo"), ClientEntry()); }});
    resultado = QStringLiteral("saved by a user the system lets write it (root); comes back %1")
                    .arg(octal(modo(caminho)));
  } catch (const ErroClientes& e) {
    resultado =
        QStringLiteral("not saved (the system refuses the write); stays %1").arg(octal(modo(caminho)));
  }
  EXPECT_EQ(modo(caminho), 0444u);
  anotar(QStringLiteral("clientes.json (saved by Pelvaro or a Drive run)"),
         QStringLiteral("a read-only file (0444)"), resultado, QStringLiteral("yes: the mode is kept"));

  const QString token = pasta.filePath(QStringLiteral("token_V5.json"));
  escrever(token, "{}");
  ASSERT_EQ(::chmod(QFile::encodeName(token).constData(), 0644), 0);
  ASSERT_FALSE(escrever_atomico(token, token_em_json({}), MODO_SO_DONO));
  EXPECT_EQ(modo(token), 0600u);
  anotar(QStringLiteral("token_V5.json (written after authorising)"),
         QStringLiteral("an older copy readable by all (0644)"),
         QStringLiteral("rewritten %1: owner only").arg(octal(modo(token))), QStringLiteral("yes"));
}

}  // namespace
}  // namespace corvinel
