// SPDX-License-Identifier: AGPL-3.0-or-later
#include "clients/clientes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <functional>

#include "common/ficheiros.h"
#include "support/ficheiros_teste.h"

using namespace corvinel;

using corvinel::teste::escrever;
using corvinel::teste::ler;

namespace {

ClientRegistry registo_de(std::initializer_list<std::pair<const char*, ClientEntry>> itens) {
  ClientRegistry r;
  for (const auto& [nome, e] : itens) r.definir(QString::fromUtf8(nome), e);
  return r;
}

}  // namespace

TEST(Clientes, FicheiroExatoEIdaEVolta) {
  QTemporaryDir dir;
  const QString caminho = dir.filePath(QStringLiteral("clientes.json"));
  const ClientRegistry r = registo_de({
      {"Jo\xC3\xA3o", ClientEntry::objeto(QStringLiteral("/c/Jo\u00e3o"), QStringLiteral("1AbC"))},
      {"Z\xC3\xA9", ClientEntry::texto_simples(QStringLiteral("pasta\"x\\y/z"))},
      {"\xF0\x9F\x98\x80 Emoji",
       ClientEntry::objeto(QStringLiteral("a\tb\n\r\b\f\x01"), QString(QChar(0x7f)))},
      {"vazio", ClientEntry()},
  });
  guardar_clientes(r, caminho);
  const QByteArray esperado =
      "{\n"
      "  \"Jo\\u00e3o\": {\n"
      "    \"base\": \"/c/Jo\\u00e3o\",\n"
      "    \"origem\": \"1AbC\"\n"
      "  },\n"
      "  \"Z\\u00e9\": \"pasta\\\"x\\\\y/z\",\n"
      "  \"\\ud83d\\ude00 Emoji\": {\n"
      "    \"base\": \"a\\tb\\n\\r\\b\\f\\u0001\",\n"
      "    \"origem\": \"\\u007f\"\n"
      "  },\n"
      "  \"vazio\": {}\n"
      "}";
  EXPECT_EQ(ler(caminho), esperado);

  const ClientRegistry lido = carregar_clientes(caminho);
  EXPECT_EQ(lido, r);
  EXPECT_EQ(lido.nomes(), r.nomes());
  EXPECT_TRUE(lido.entrada(QStringLiteral("Z\u00e9"))->e_texto_simples());
  EXPECT_EQ(lido.entrada(QStringLiteral("Z\u00e9"))->base(), QStringLiteral("pasta\"x\\y/z"));
  EXPECT_EQ(lido.entrada(QStringLiteral("Z\u00e9"))->origem(), QStringLiteral("pasta\"x\\y/z"));
  EXPECT_EQ(lido.entrada(QStringLiteral("vazio"))->base(), QString());

  guardar_clientes(ClientRegistry{}, caminho);
  EXPECT_EQ(ler(caminho), QByteArray("{}"));
  EXPECT_TRUE(carregar_clientes(caminho).vazio());
}

// A client may carry its NIF as a third member. An entry without one is written as it always was,
// so a file without NIFs comes back byte for byte; copies that know no NIF read the folders and
// keep the member; recording a run's origin leaves it in place.
TEST(Clientes, NifDoClienteIdaEVoltaSemMudarOQueNaoOTem) {
  QTemporaryDir dir;
  const QString caminho = dir.filePath(QStringLiteral("clientes.json"));
  const QByteArray antigo =
      "{\n"
      "  \"Ana\": {\n"
      "    \"base\": \"/a\",\n"
      "    \"origem\": \"/ao\"\n"
      "  },\n"
      "  \"Bruno\": \"/b\"\n"
      "}";
  escrever(caminho, antigo);
  ClientRegistry r = carregar_clientes(caminho);
  EXPECT_EQ(r.entrada(QStringLiteral("Ana"))->nif(), QString());
  EXPECT_EQ(r.entrada(QStringLiteral("Bruno"))->nif(), QString());  // a bare text has none
  EXPECT_EQ(ClientEntry::objeto(QStringLiteral("/a"), QStringLiteral("/ao"), QString()),
            ClientEntry::objeto(QStringLiteral("/a"), QStringLiteral("/ao")));
  r.definir(QStringLiteral("Ana"), ClientEntry::objeto(QStringLiteral("/a"), QStringLiteral("/ao")));
  guardar_clientes(r, caminho);
  EXPECT_EQ(ler(caminho), antigo);

  r.definir(QStringLiteral("Carla"),
            ClientEntry::objeto(QStringLiteral("/c"), QStringLiteral("/co"), QStringLiteral("501234560")));
  guardar_clientes(r, caminho);
  const QByteArray com_nif = antigo.chopped(2) +
                             ",\n"
                             "  \"Carla\": {\n"
                             "    \"base\": \"/c\",\n"
                             "    \"origem\": \"/co\",\n"
                             "    \"nif\": \"501234560\"\n"
                             "  }\n"
                             "}";
  EXPECT_EQ(ler(caminho), com_nif);
  ClientRegistry lido = carregar_clientes(caminho);
  EXPECT_EQ(lido, r);
  const ClientEntry* carla = lido.entrada(QStringLiteral("Carla"));
  EXPECT_EQ(carla->nif(), QStringLiteral("501234560"));
  EXPECT_EQ(carla->base(), QStringLiteral("/c"));
  EXPECT_EQ(carla->origem(), QStringLiteral("/co"));

  lido.entrada(QStringLiteral("Carla"))->definir_origem(QStringLiteral("/nova"));
  EXPECT_EQ(QByteArray::fromStdString(lido.entrada(QStringLiteral("Carla"))->json().dump()),
            QByteArray(R"({"base":"/c","origem":"/nova","nif":"501234560"})"));
}

TEST(Clientes, OrdemDoRegisto) {
  ClientRegistry r = registo_de({{"A", ClientEntry::texto_simples(QStringLiteral("1"))},
                                 {"B", ClientEntry::texto_simples(QStringLiteral("2"))},
                                 {"C", ClientEntry::texto_simples(QStringLiteral("3"))}});
  r.definir(QStringLiteral("B"), ClientEntry::objeto(QStringLiteral("x"), QStringLiteral("y")));
  r.definir(QStringLiteral("a"), ClientEntry());  // another client: case counts
  EXPECT_EQ(r.nomes(), (QStringList{"A", "B", "C", "a"}));
  EXPECT_EQ(r.entrada(QStringLiteral("B"))->origem(), QStringLiteral("y"));
  EXPECT_TRUE(r.remover(QStringLiteral("B")));
  EXPECT_FALSE(r.remover(QStringLiteral("B")));
  EXPECT_EQ(r.nomes(), (QStringList{"A", "C", "a"}));
}

TEST(Clientes, LeituraNuncaFalha) {
  QTemporaryDir dir;
  const QString caminho = dir.filePath(QStringLiteral("clientes.json"));
  EXPECT_TRUE(carregar_clientes(caminho).vazio());  // no file

  struct Caso {
    const char* nome;
    QByteArray dados;
    QStringList nomes;
  };
  const Caso casos[] = {
      {"não é JSON", "{\"a\": ", {}},
      {"não é UTF-8", "{\"a\xff\": \"x\"}", {}},
      {"topo em lista", "[{\"a\": \"x\"}]", {}},
      {"topo em texto", "\"a\"", {}},
      {"vazio", "", {}},
      {"com BOM", "\xEF\xBB\xBF{\"b\": \"x\", \"a\": {}}", {"b", "a"}},
      {"sem espaços", "{\"b\":{\"origem\":\"o\"},\"a\":\"t\"}", {"b", "a"}},
  };
  for (const auto& c : casos) {
    escrever(caminho, c.dados);
    EXPECT_EQ(carregar_clientes(caminho).nomes(), c.nomes) << c.nome;
  }
}

TEST(Clientes, ValoresInvulgaresLidosVaziosEGuardadosIntactos) {
  QTemporaryDir dir;
  const QString caminho = dir.filePath(QStringLiteral("clientes.json"));
  escrever(caminho, R"({"n": 5, "l": ["x"], "o": {"base": 7, "origem": "o", "extra": true}, "z": null})");
  ClientRegistry r = carregar_clientes(caminho);
  ASSERT_EQ(r.nomes(), (QStringList{"n", "l", "o", "z"}));
  EXPECT_EQ(r.entrada(QStringLiteral("n"))->base(), QString());
  EXPECT_EQ(r.entrada(QStringLiteral("o"))->base(), QString());
  EXPECT_EQ(r.entrada(QStringLiteral("o"))->origem(), QStringLiteral("o"));
  guardar_clientes(r, caminho);
  EXPECT_EQ(
      ler(caminho),
      QByteArray("{\n  \"n\": 5,\n  \"l\": [\n    \"x\"\n  ],\n  \"o\": {\n    \"base\": 7,\n    \"origem\": "
                 "\"o\",\n    \"extra\": true\n  },\n  \"z\": null\n}"));

  // Recording an origin: the member keeps its place; an odd value becomes an object.
  r.entrada(QStringLiteral("o"))->definir_origem(QStringLiteral("p"));
  r.entrada(QStringLiteral("n"))->definir_origem(QStringLiteral("q"));
  EXPECT_EQ(QByteArray::fromStdString(r.entrada(QStringLiteral("o"))->json().dump()),
            QByteArray(R"({"base":7,"origem":"p","extra":true})"));
  EXPECT_EQ(QByteArray::fromStdString(r.entrada(QStringLiteral("n"))->json().dump()),
            QByteArray(R"({"base":"","origem":"q"})"));
}

TEST(Clientes, FicheiroIlegivelGuardadoAntesDeSerSubstituido) {
  QTemporaryDir dir;
  const QString caminho = dir.filePath(QStringLiteral("clientes.json"));
  const QByteArray estragado = "{\"Cliente\": {\"base\": \"b\"";  // cut short
  escrever(caminho, estragado);
  ClientRegistry r = carregar_clientes(caminho);
  EXPECT_TRUE(r.vazio());
  r.definir(QStringLiteral("Novo"), ClientEntry::objeto(QStringLiteral("b"), QStringLiteral("o")));

  testing::internal::CaptureStderr();
  guardar_clientes(r, caminho);
  const std::string aviso = testing::internal::GetCapturedStderr();

  const QStringList copias =
      QDir(dir.path()).entryList({QStringLiteral("clientes.json.ilegivel-*")}, QDir::Files);
  ASSERT_EQ(copias.size(), 1);
  EXPECT_EQ(ler(dir.filePath(copias[0])), estragado);
  EXPECT_NE(aviso.find(copias[0].toStdString()), std::string::npos) << aviso;
  EXPECT_EQ(carregar_clientes(caminho), r);

  // The file is readable now: later saves keep no more copies.
  guardar_clientes(r, caminho);
  EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("clientes.json.ilegivel-*")}, QDir::Files).size(), 1);
}

TEST(Clientes, FalhaDeEscritaVaiParaQuemChama) {
  QTemporaryDir dir;
  const QString caminho = dir.filePath(QStringLiteral("nao/existe/clientes.json"));
  try {
    guardar_clientes(ClientRegistry{}, caminho);
    FAIL() << "devia falhar";
  } catch (const ErroClientes& e) {
    EXPECT_TRUE(e.texto().contains(QStringLiteral("clientes.json"))) << e.what();
  }
}

TEST(Clientes, OrdemDeApresentacao) {
  struct Caso {
    QStringList registo;
    QStringList esperado;
  };
  const Caso casos[] = {
      {{"Z\u00e9", "\u00c1lvaro", "anabela", "Bruno", "Ana Maria", "ana"},
       {"ana", "Ana Maria", "anabela", "Bruno", "Z\u00e9", "\u00c1lvaro"}},
      {{"AnaB", "Ana1", "Ana 2"}, {"Ana 2", "Ana1", "AnaB"}},  // space < digit < letter
      {{"ANA", "ana", "Ana"}, {"ANA", "ana", "Ana"}},          // equal lower case: registry order
      {{"Ana", "ANA", "ana"}, {"Ana", "ANA", "ana"}},
      // Code points, not UTF-16 units: U+1F600 comes after U+FF21 (fullwidth A).
      {{QString::fromUtf8("\xF0\x9F\x98\x80"), QStringLiteral("\uFF21")},
       {QStringLiteral("\uFF21"), QString::fromUtf8("\xF0\x9F\x98\x80")}},
      {{}, {}},
  };
  for (const auto& c : casos) {
    ClientRegistry r;
    for (const QString& n : c.registo) r.definir(n, ClientEntry());
    EXPECT_EQ(lista_clientes_ordenada(r), c.esperado) << c.registo.join(QLatin1Char('|')).toStdString();
  }
}

TEST(Clientes, CorrespondenciaDePrefixo) {
  struct Caso {
    QString nome;
    QString digitado;
    bool esperado;
  };
  const Caso casos[] = {
      {"Ana Maria", "ana", true},
      {"Ana Maria", "  ANA\t", true},
      {"Ana Maria", "ana m", true},
      {"anabela", "ana m", false},
      {"\u00c1lvaro", "\u00e1lv", true},
      {"\u00c1lvaro", "alv", false},
      {"Z\u00e9", "\u00a0Z\u00c9\u2003", true},  // Unicode spaces trimmed
      {"Z\u00e9", "ze", false},
      {"Bruno", "brunos", false},
  };
  for (const auto& c : casos)
    EXPECT_EQ(corresponde_prefixo(c.nome, c.digitado), c.esperado)
        << c.nome.toStdString() << " / " << c.digitado.toStdString();
}

TEST(Clientes, FicheiroDePassagem) {
  QTemporaryDir dir;
  const QString caminho = dir.filePath(QStringLiteral("ultimo_cliente.txt"));
  EXPECT_FALSE(ler_ultimo_cliente(caminho).has_value());
  EXPECT_NO_THROW(apagar_ultimo_cliente(caminho));

  escrever_ultimo_cliente(caminho, QStringLiteral("Jo\u00e3o Ningu\u00e9m"));
  EXPECT_EQ(ler(caminho), QByteArray("Jo\xC3\xA3o Ningu\xC3\xA9m"));  // no line end
  EXPECT_EQ(ler_ultimo_cliente(caminho), QStringLiteral("Jo\u00e3o Ningu\u00e9m"));

  escrever(caminho, "\xEF\xBB\xBF  Ana \r\n");
  EXPECT_EQ(ler_ultimo_cliente(caminho), QStringLiteral("Ana"));
  escrever(caminho, "Ana\xff");
  EXPECT_THROW(ler_ultimo_cliente(caminho), ErroClientes);

  apagar_ultimo_cliente(caminho);
  EXPECT_FALSE(QFile::exists(caminho));
}

// Files an office can meet by accident or by hand-editing: each reads as an empty registry at once,
// without blocking, exhausting memory or overflowing the stack, and a save keeps what was there.
TEST(Clientes, FicheirosHostisLidosVaziosSemBloquearNemRebentar) {
  QTemporaryDir dir;
  const QString caminho = dir.filePath(QStringLiteral("clientes.json"));
  const QByteArray fundo_num_cliente =
      "{\"Ana\": " + QByteArray("{\"a\": ").repeated(100000) + "1" + QByteArray("}").repeated(100000) + "}";
  const QByteArray fundo_no_topo = QByteArray("[").repeated(300000) + QByteArray("]").repeated(300000);
  struct Caso {
    const char* nome;
    std::function<void()> preparar;
    bool copia_ao_gravar;  // a regular file that cannot be read is kept as a dated copy
  };
  const Caso casos[] = {
      {"100000 levels inside a client", [&] { escrever(caminho, fundo_num_cliente); }, true},
      {"300000 levels at the top", [&] { escrever(caminho, fundo_no_topo); }, true},
      {"larger than the limit (sparse)",
       [&] {
         QFile f(caminho);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         ASSERT_TRUE(f.resize(TAMANHO_MAXIMO_CLIENTES + 1));
       },
       true},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(caminho).constData(), 0600), 0); }, false},
      {"a link to /dev/zero", [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), caminho)); }, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    QFile::remove(caminho);
    for (const QString& copia : QDir(dir.path()).entryList({QStringLiteral("clientes.json.*")}, QDir::Files))
      QFile::remove(dir.filePath(copia));
    c.preparar();
    EXPECT_TRUE(carregar_clientes(caminho).vazio());
    const QFileInfo antes(caminho);

    const auto novo = [](ClientRegistry& r) {
      r.definir(QStringLiteral("Novo"), ClientEntry::objeto("b", "o"));
    };
    testing::internal::CaptureStderr();
    if (c.copia_ao_gravar) {
      EXPECT_EQ(guardar_alteracoes(caminho, {novo}).nomes(), QStringList{QStringLiteral("Novo")});
      EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("clientes.json.ilegivel-*")}, QDir::Files).size(),
                1);
    } else {
      // Not a file of ours: left as it is, and the save says why.
      EXPECT_THROW(guardar_alteracoes(caminho, {novo}), ErroClientes);
      EXPECT_EQ(QFileInfo(caminho).isSymLink(), antes.isSymLink());
      EXPECT_FALSE(QFileInfo(caminho).isFile());
    }
    (void)testing::internal::GetCapturedStderr();
  }
}

// Loading is linear: a registry of 100,000 clients comes back whole and in order (the time is
// measured by bench_clientes).
TEST(Clientes, MuitosClientesLidosEmOrdem) {
  ClientRegistry r;
  for (int i = 0; i < 100000; ++i)
    r.definir(QStringLiteral("Cliente %1").arg(99999 - i),
              ClientEntry::objeto(QStringLiteral("b%1").arg(i), "o"));
  const ClientRegistry lido = clientes_de_bytes(texto_clientes(r));
  ASSERT_EQ(lido.tamanho(), 100000);
  EXPECT_EQ(lido, r);
  EXPECT_EQ(lido.entrada(QStringLiteral("Cliente 0"))->base(), QStringLiteral("b99999"));
  ClientRegistry menos = lido;
  EXPECT_TRUE(menos.remover(QStringLiteral("Cliente 50000")));
  EXPECT_EQ(menos.tamanho(), 99999);
  EXPECT_EQ(menos.entrada(QStringLiteral("Cliente 0"))->base(), QStringLiteral("b99999"));
  EXPECT_EQ(menos.nomes().last(), QStringLiteral("Cliente 0"));
}

// Two programs saving at the same moment, many times over: every change of both is in the file.
TEST(Clientes, DoisProgramasAGravarAoMesmoTempoNaoPerdemNada) {
  QTemporaryDir dir;
  const QString caminho = dir.filePath(QStringLiteral("clientes.json"));
  guardar_clientes(ClientRegistry{}, caminho);
  constexpr int kPorPrograma = 40;
  QProcess a, b;
  for (const auto& [p, prefixo] : {std::pair{&a, "A"}, std::pair{&b, "B"}})
    p->start(QStringLiteral(AUXILIAR_CLIENTES),
             {caminho, QString::fromLatin1(prefixo), QString::number(kPorPrograma)});
  for (QProcess* p : {&a, &b}) {
    ASSERT_TRUE(p->waitForFinished(60000)) << "a saving program did not end";
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
  }
  const ClientRegistry r = carregar_clientes(caminho);
  EXPECT_EQ(r.tamanho(), 2 * kPorPrograma);
  for (const char* prefixo : {"A", "B"})
    for (int i = 0; i < kPorPrograma; ++i)
      EXPECT_TRUE(r.contem(QStringLiteral("%1 %2").arg(QLatin1String(prefixo)).arg(i))) << prefixo << i;
  EXPECT_EQ(r.entrada(QStringLiteral("A 0"))->origem(), QStringLiteral("origem A"));
  EXPECT_EQ(r.entrada(QStringLiteral("B 0"))->origem(), QStringLiteral("origem B"));
  EXPECT_FALSE(QFile::exists(caminho + QStringLiteral(".lock")));
}

// A lock left behind by a program that died, or one too old to be a save in progress, is taken
// over; one held by a live program makes the save fail after a while, with the file untouched.
TEST(Clientes, BloqueioDeixadoParaTrasERetomado) {
  QTemporaryDir dir;
  const QString caminho = dir.filePath(QStringLiteral("clientes.json"));
  const QString bloqueio = caminho + QStringLiteral(".lock");
  const auto novo = [](ClientRegistry& r) {
    r.definir(QStringLiteral("Novo"), ClientEntry::objeto("b", "o"));
  };

  QProcess terminado;
  terminado.start(QStringLiteral("/bin/true"), {});
  ASSERT_TRUE(terminado.waitForFinished(10000));
  const qint64 pid_morto = terminado.processId() ? terminado.processId() : 999999;
  struct Caso {
    const char* nome;
    QByteArray conteudo;
    int segundos_de_idade;
  };
  const Caso casos[] = {
      {"left by a program that died",
       QByteArray::number(pid_morto) + "\nPelvaro\n" + QSysInfo::machineHostName().toUtf8() + "\n", 0},
      {"unreadable and a minute old", "?", 60},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    escrever(caminho, "{}");
    escrever(bloqueio, c.conteudo);
    if (c.segundos_de_idade) {
      QFile f(bloqueio);
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-c.segundos_de_idade),
                                QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(guardar_alteracoes(caminho, {novo}).nomes(), QStringList{QStringLiteral("Novo")});
    EXPECT_FALSE(QFile::exists(bloqueio));
  }

  QLockFile outro(bloqueio);  // another save in progress, in a live program
  ASSERT_TRUE(outro.tryLock(0));
  escrever(caminho, "{}");
  try {
    guardar_alteracoes(caminho, {novo});
    ADD_FAILURE() << "saved under another program's lock";
  } catch (const ErroClientes& e) {
    EXPECT_TRUE(e.texto().contains(QStringLiteral("outro programa"))) << e.what();
  }
  EXPECT_EQ(ler(caminho), QByteArray("{}"));
}
