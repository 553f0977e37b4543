// SPDX-License-Identifier: AGPL-3.0-or-later
// Bad input and failing writes for the settings, the client registry, the PDF scanner and the CSV
// register. Every case records one row of the table in docs/reliability.md from what it observed;
// "nothing lost" is checked by comparing every file of the case's folder before and after.
// At the end the table is written to reliability-table.md and compared with the committed one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include "support/pasta_imutavel.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <clocale>
#include <csignal>
#include <map>
#include <vector>

#include "clients/clientes.h"
#include "common/configuracao.h"
#include "qr/scanner.h"
#include "reliability/tabela.h"
#include "runs/registo.h"
#include "support/ficheiros_teste.h"
#include "support/fixtures_pdf.h"
#include "support/pasta_trabalho.h"

namespace corvinel {
namespace {

using teste::anotar;
using teste::escrever;

teste::TabelaFiabilidade* const tabela = teste::registar_tabela(
    {{QStringLiteral("File"), QStringLiteral("Bad input"), QStringLiteral("What the program did"),
      QStringLiteral("Nothing lost (files compared before/after)")},
     QStringLiteral("table"),
     QStringLiteral("reliability-table.md")});

// A write over the size limit then fails with EFBIG instead of ending the program.
class SemSinalDeTamanho : public ::testing::Environment {
 public:
  void SetUp() override { std::signal(SIGXFSZ, SIG_IGN); }
};

::testing::Environment* const locale_c = ::testing::AddGlobalTestEnvironment(new teste::LocaleC);
::testing::Environment* const sem_sinal = ::testing::AddGlobalTestEnvironment(new SemSinalDeTamanho);

QByteArray aleatorio(qsizetype n, quint32 semente) {
  QRandomGenerator g(semente);
  QByteArray b(n, '\0');
  for (auto& c : b) c = static_cast<char>(g.bounded(256));
  return b;
}

// The system's file-size limit, lowered while a write runs: the write fails part-way with EFBIG,
// as it fails with ENOSPC on a full disk (the same failed write() underneath).
class LimiteTamanho {
 public:
  explicit LimiteTamanho(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &antigo_);
    rlimit novo = antigo_;
    novo.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &novo) == 0;
  }
  ~LimiteTamanho() { setrlimit(RLIMIT_FSIZE, &antigo_); }
  bool ok() const { return ok_; }

 private:
  rlimit antigo_{};
  bool ok_ = false;
};

using teste::Imutavel;

const QByteArray config_boa =
    "{\n  \"pasta_base\": \"1AbCbase\",\n  \"pasta_origem\": \"1AbCorigem\",\n  \"ultimo_cliente\": "
    "\"Ana\"\n}";
const QByteArray clientes_bons =
    "{\n  \"Ana\": {\n    \"base\": \"b1\",\n    \"origem\": \"o1\"\n  },\n  \"Rui\": \"r\"\n}";
const QString nome_longo = QString(300, u'a');

// ---------------------------------------------------------------- web_config.txt, reading

QString descrever(const LeituraConfiguracao& r) {
  switch (r.forma) {
    case LeituraConfiguracao::Forma::Ausente: return QStringLiteral("absent: fields left empty");
    case LeituraConfiguracao::Forma::Ilegivel:
      return QStringLiteral(
                 "unreadable: console shows \"⚠️ Erro a ler web_config.txt: %1\"; fields left empty")
          .arg(r.erro);
    case LeituraConfiguracao::Forma::Simples:
      return QStringLiteral("older one-line form: the whole text (%1 characters) becomes the base folder")
          .arg(r.valores.pasta_base.size());
    case LeituraConfiguracao::Forma::Json:
      return QStringLiteral("read: base %1 characters, origin %2, last client %3")
          .arg(r.valores.pasta_base.size())
          .arg(r.valores.pasta_origem.size())
          .arg(r.valores.ultimo_cliente.size());
  }
  return {};
}

TEST(Configuracao, LeituraDeFicheirosMaus) {
  struct Caso {
    const char* entrada;
    QByteArray dados;
    LeituraConfiguracao::Forma esperada;
  };
  QByteArray enorme = "{\"pasta_base\": \"" + QByteArray(20 << 20, 'x') + "\", \"pasta_origem\": \"o\"}";
  const std::vector<Caso> casos = {
      {"zero bytes", "", LeituraConfiguracao::Forma::Simples},
      {"malformed JSON (missing brace)", "{\"pasta_base\": \"1AbC\",", LeituraConfiguracao::Forma::Simples},
      {"truncated in the middle of a value", config_boa.left(30), LeituraConfiguracao::Forma::Simples},
      {"value of the wrong kind (a number)", "{\"pasta_base\": 42}", LeituraConfiguracao::Forma::Simples},
      {"JSON array instead of an object", "[\"1AbC\"]", LeituraConfiguracao::Forma::Simples},
      {"Latin-1 text (not UTF-8)", "{\"pasta_base\": \"S\xe3o Jo\xe3o\"}",
       LeituraConfiguracao::Forma::Ilegivel},
      {"random bytes (4 KiB)", aleatorio(4096, 7), LeituraConfiguracao::Forma::Ilegivel},
      {"huge: 20 MiB folder name", enorme, LeituraConfiguracao::Forma::Ilegivel},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.entrada);
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(FICHEIRO_CONFIGURACAO);
    escrever(caminho, c.dados);
    const auto antes = teste::instantaneo(pasta.path());
    const LeituraConfiguracao r = ler_configuracao(caminho);
    EXPECT_EQ(r.forma, c.esperada);
    const auto depois = teste::instantaneo(pasta.path());
    EXPECT_TRUE(teste::mesmo_conteudo(antes, depois));
    anotar(QStringLiteral("web_config.txt (read at start-up)"), QString::fromUtf8(c.entrada), descrever(r),
           teste::igual_ou_nao(antes, depois));
  }
  // A folder where the file should be.
  QTemporaryDir pasta;
  ASSERT_TRUE(QDir(pasta.path()).mkdir(FICHEIRO_CONFIGURACAO));
  const LeituraConfiguracao r = ler_configuracao(pasta.filePath(FICHEIRO_CONFIGURACAO));
  EXPECT_EQ(r.forma, LeituraConfiguracao::Forma::Ilegivel);
  anotar(QStringLiteral("web_config.txt (read at start-up)"), QStringLiteral("a folder named web_config.txt"),
         descrever(r), QStringLiteral("yes: nothing was written"));
}

// ---------------------------------------------------------------- web_config.txt, writing

struct FalhaEscrita {
  const char* nome;
  enum { Limite, PastaImutavel, CaminhoLongo } tipo;
};
const std::vector<FalhaEscrita> falhas_escrita = {
    {"disk full (file-size limit of 16 bytes, write fails with EFBIG)", FalhaEscrita::Limite},
    {"read-only folder (immutable flag)", FalhaEscrita::PastaImutavel},
    {"over-long file name (300 characters)", FalhaEscrita::CaminhoLongo},
};

TEST(Configuracao, EscritaQueFalha) {
  for (const auto& f : falhas_escrita) {
    SCOPED_TRACE(f.nome);
    QTemporaryDir pasta;
    QString caminho = pasta.filePath(FICHEIRO_CONFIGURACAO);
    escrever(caminho, config_boa);
    if (f.tipo == FalhaEscrita::CaminhoLongo) caminho = pasta.filePath(nome_longo);
    const auto antes = teste::instantaneo(pasta.path());
    Erro erro;
    {
      std::optional<LimiteTamanho> limite;
      std::optional<Imutavel> imutavel;
      if (f.tipo == FalhaEscrita::Limite) {
        ASSERT_TRUE(limite.emplace(16).ok());
      }
      if (f.tipo == FalhaEscrita::PastaImutavel) {
        ASSERT_TRUE(imutavel.emplace(pasta.path()).ok());
      }
      erro = escrever_configuracao(caminho, {QStringLiteral("nova base"), QStringLiteral("nova origem"), {}});
    }
    ASSERT_TRUE(erro.has_value());
    const auto depois = teste::instantaneo(pasta.path());
    EXPECT_TRUE(teste::mesmo_conteudo(antes, depois));
    anotar(
        QStringLiteral("web_config.txt (written when a field changes)"), QString::fromUtf8(f.nome),
        QStringLiteral("not written; console shows \"⚠️ Erro ao gravar web_config.txt: %1\"").arg(*erro),
        teste::igual_ou_nao(antes, depois));
  }
}

// ---------------------------------------------------------------- clientes.json, reading and saving

TEST(Clientes, LeituraDeFicheirosMaus) {
  struct Caso {
    const char* entrada;
    QByteArray dados;
    int clientes;
  };
  QByteArray muitos = "{";
  for (int i = 0; i < 20000; ++i)
    muitos += (i ? ",\n" : "\n") + QByteArray("  \"Cliente ") + QByteArray::number(i) +
              "\": {\"base\": \"b\", \"origem\": \"o\"}";
  muitos += "\n}";
  const std::vector<Caso> casos = {
      {"zero bytes", "", 0},
      {"malformed JSON (missing brace)", clientes_bons.chopped(1), 0},
      {"truncated at half", clientes_bons.left(clientes_bons.size() / 2), 0},
      {"JSON array instead of an object", "[\"Ana\"]", 0},
      {"Latin-1 name (not UTF-8)", "{\"Jo\xe3o\": \"p\"}", 0},
      {"random bytes (4 KiB)", aleatorio(4096, 11), 0},
      {"huge: 20000 clients (1 MiB)", muitos, 20000},
      {"byte-order mark, then a good registry", "\xef\xbb\xbf" + clientes_bons, 2},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.entrada);
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("clientes.json"));
    escrever(caminho, c.dados);
    const auto antes = teste::instantaneo(pasta.path());
    const ClientRegistry r = carregar_clientes(caminho);
    EXPECT_EQ(r.tamanho(), c.clientes);
    const auto depois = teste::instantaneo(pasta.path());
    EXPECT_TRUE(teste::mesmo_conteudo(antes, depois));
    anotar(QStringLiteral("clientes.json (read by both programs)"), QString::fromUtf8(c.entrada),
           r.vazio() ? QStringLiteral("empty client list; no error shown")
                     : QStringLiteral("%1 clients read").arg(r.tamanho()),
           teste::igual_ou_nao(antes, depois));
  }
}

TEST(Clientes, GravarSobreFicheiroIlegivel) {
  // Pelvaro saves over a registry it could not read: the old bytes are kept in a dated copy.
  QTemporaryDir pasta;
  const QString caminho = pasta.filePath(QStringLiteral("clientes.json"));
  const QByteArray velho = "{\"Jo\xe3o\": \"p\"";
  escrever(caminho, velho);
  ClientRegistry novo;
  novo.definir(QStringLiteral("Ana"), ClientEntry::objeto(QStringLiteral("b"), QStringLiteral("o")));
  guardar_clientes(novo, caminho);
  const auto depois = teste::instantaneo(pasta.path());
  QByteArray copia;
  for (const auto& [nome, dados] : depois)
    if (nome.startsWith("clientes.json.ilegivel-") && dados == velho) copia = nome;
  ASSERT_FALSE(copia.isEmpty());
  EXPECT_EQ(depois.at("clientes.json"), texto_clientes(novo));
  anotar(QStringLiteral("clientes.json (saved by Pelvaro)"),
         QStringLiteral("saving over a file that could not be read"),
         QStringLiteral("new registry written; old file kept first as clientes.json.ilegivel-<date-time>, "
                        "named on standard error"),
         QStringLiteral("yes: the copy holds the old bytes exactly"));
}

TEST(Clientes, EscritaQueFalha) {
  for (const auto& f : falhas_escrita) {
    SCOPED_TRACE(f.nome);
    QTemporaryDir pasta;
    QString caminho = pasta.filePath(QStringLiteral("clientes.json"));
    escrever(caminho, clientes_bons);
    if (f.tipo == FalhaEscrita::CaminhoLongo) caminho = pasta.filePath(nome_longo);
    ClientRegistry novo = carregar_clientes(caminho);
    novo.definir(QStringLiteral("Novo"), ClientEntry::objeto(QStringLiteral("b"), QStringLiteral("o")));
    const auto antes = teste::instantaneo(pasta.path());
    QString erro;
    {
      std::optional<LimiteTamanho> limite;
      std::optional<Imutavel> imutavel;
      if (f.tipo == FalhaEscrita::Limite) {
        ASSERT_TRUE(limite.emplace(16).ok());
      }
      if (f.tipo == FalhaEscrita::PastaImutavel) {
        ASSERT_TRUE(imutavel.emplace(pasta.path()).ok());
      }
      try {
        guardar_clientes(novo, caminho);
      } catch (const ErroClientes& e) {
        erro = e.texto();
      }
    }
    ASSERT_FALSE(erro.isEmpty());
    const auto depois = teste::instantaneo(pasta.path());
    EXPECT_TRUE(teste::mesmo_conteudo(antes, depois));
    anotar(QStringLiteral("clientes.json (saved by Pelvaro)"), QString::fromUtf8(f.nome),
           QStringLiteral("not saved; error shown: \"%1\"")
               .arg(erro.replace(pasta.path(), QStringLiteral("<folder>"))),
           teste::igual_ou_nao(antes, depois));
  }
  // An unreadable registry in a read-only folder: its copy cannot be made, so nothing is replaced.
  QTemporaryDir pasta;
  const QString caminho = pasta.filePath(QStringLiteral("clientes.json"));
  escrever(caminho, "{\"Jo\xe3o\": \"p\"");
  const auto antes = teste::instantaneo(pasta.path());
  QString erro;
  {
    Imutavel imutavel(pasta.path());
    ASSERT_TRUE(imutavel.ok());
    try {
      guardar_clientes(ClientRegistry{}, caminho);
    } catch (const ErroClientes& e) {
      erro = e.texto();
    }
  }
  ASSERT_FALSE(erro.isEmpty());
  const auto depois = teste::instantaneo(pasta.path());
  EXPECT_TRUE(teste::mesmo_conteudo(antes, depois));
  anotar(QStringLiteral("clientes.json (saved by Pelvaro)"),
         QStringLiteral("unreadable file in a read-only folder (immutable flag)"),
         QStringLiteral("not saved; error shown: \"%1\"")
             .arg(erro.replace(pasta.path(), QStringLiteral("<folder>"))),
         teste::igual_ou_nao(antes, depois));
}

// ---------------------------------------------------------------- PDFs given to the scanner

TEST(Pdf, DocumentosPartidos) {
  QTemporaryDir pasta;
  const QString bom = pasta.filePath(QStringLiteral("bom.pdf"));
  const auto uma_pagina = [](const QByteArray& dados) {
    teste::PaginaFixture pagina;
    pagina.codigos.push_back(teste::CodigoQr{dados});
    return std::vector<teste::PaginaFixture>{pagina};
  };
  teste::escrever_pdf_fixture(
      bom, uma_pagina(teste::payload_fiscal(QStringLiteral("500000000"), QStringLiteral("123456789"),
                                            QStringLiteral("FT A/1"), QStringLiteral("20240131"),
                                            QStringLiteral("12.30"))));
  QFile f(bom);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray pdf = f.readAll();
  f.close();
  const QString protegido = pasta.filePath(QStringLiteral("senha.pdf"));
  {
    teste::OpcoesPdf opcoes;
    opcoes.senha_utilizador = "segredo";
    teste::escrever_pdf_fixture(
        protegido,
        uma_pagina(teste::payload_fiscal(QStringLiteral("500000000"), {}, QStringLiteral("FT A/2"),
                                         QStringLiteral("20240131"), QStringLiteral("1.00"))),
        opcoes);
  }
  struct Caso {
    const char* entrada;
    QByteArray dados;  // ignored for the password case
    bool senha = false;
  };
  QByteArray conteudo_estragado = pdf;
  // Overwrites the middle of the file (inside the compressed page drawing) with random bytes.
  conteudo_estragado.replace(pdf.size() / 3, 400, aleatorio(400, 5));
  const std::vector<Caso> casos = {
      {"a good one-page invoice (for comparison)", pdf},
      {"zero bytes", ""},
      {"truncated to half its size", pdf.left(pdf.size() / 2)},
      {"last 100 bytes cut (no cross-reference table)", pdf.chopped(100)},
      {"400 bytes in the middle overwritten with random bytes", conteudo_estragado},
      {"random bytes (64 KiB) named .pdf", aleatorio(65536, 3)},
      {"not a PDF: a PNG header and text", QByteArray("\x89PNG\r\n\x1a\n", 8) + "not a document"},
      {"PDF header followed by nothing else", "%PDF-1.7\n"},
      {"password-protected (user password)", {}, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.entrada);
    QString caminho = protegido;
    if (!c.senha) {
      caminho = pasta.filePath(QStringLiteral("caso.pdf"));
      escrever(caminho, c.dados);
    }
    const auto antes = teste::instantaneo(pasta.path());
    QString resultado;
    try {
      const auto registos = decode_qr_fiscais(caminho, 1);
      resultado = registos.empty() ? QStringLiteral("no records: filed as a document without QR")
                                   : QStringLiteral("%1 record(s) read").arg(registos.size());
    } catch (const ErroLeituraPdf& e) {
      resultado = QStringLiteral("read error (\"%1\"): filed as a document without QR")
                      .arg(QString::fromUtf8(e.what()));
    }
    const auto depois = teste::instantaneo(pasta.path());
    EXPECT_TRUE(teste::mesmo_conteudo(antes, depois));
    anotar(QStringLiteral("PDF in the origin folder (scanner)"), QString::fromUtf8(c.entrada), resultado,
           teste::igual_ou_nao(antes, depois));
  }
}

// ---------------------------------------------------------------- the CSV register

TEST(Registo, EscritaQueFalha) {
  const QList<RegisterRow> linhas_registo = {{QStringLiteral("500000000"), QStringLiteral("123456789"),
                                              QStringLiteral("FT A/1"), QStringLiteral("2024-01-31"),
                                              QStringLiteral("12.30"), QStringLiteral("/origem/a.pdf")}};
  const QString nome = QStringLiteral("123456789_2024_01.csv");
  struct Caso {
    const char* entrada;
    enum { Limite, TempImutavel, PastaImutavel, NomeLongo } tipo;
  };
  const std::vector<Caso> casos = {
      {"disk full (file-size limit of 16 bytes, write fails with EFBIG)", Caso::Limite},
      {"read-only temp folder holding an earlier register of the same name", Caso::TempImutavel},
      {"read-only working folder, no temp folder yet (immutable flag)", Caso::PastaImutavel},
      {"over-long register name (300 characters)", Caso::NomeLongo},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.entrada);
    QTemporaryDir pasta;
    teste::PastaTrabalho aqui(pasta.path());
    if (c.tipo != Caso::PastaImutavel) {
      ASSERT_TRUE(QDir(pasta.path()).mkdir(QStringLiteral("temp")));
      escrever(pasta.filePath(QStringLiteral("temp/") + nome), "registo anterior\r\n");
    }
    const auto antes = teste::instantaneo(pasta.path());
    QString erro;
    {
      std::optional<LimiteTamanho> limite;
      std::optional<Imutavel> imutavel;
      if (c.tipo == Caso::Limite) {
        ASSERT_TRUE(limite.emplace(16).ok());
      }
      if (c.tipo == Caso::TempImutavel) {
        ASSERT_TRUE(imutavel.emplace(pasta.filePath(QStringLiteral("temp"))).ok());
      }
      if (c.tipo == Caso::PastaImutavel) {
        ASSERT_TRUE(imutavel.emplace(pasta.path()).ok());
      }
      try {
        escrever_registo_csv(linhas_registo,
                             c.tipo == Caso::NomeLongo ? nome_longo + QStringLiteral(".csv") : nome,
                             Lugar::local);
      } catch (const ErroRegisto& e) {
        erro = e.erro().value_or(QString());
      }
    }
    ASSERT_FALSE(erro.isEmpty());
    const auto depois = teste::instantaneo(pasta.path());
    EXPECT_TRUE(teste::mesmo_conteudo(antes, depois));
    anotar(QStringLiteral("temp/<NIF>_<YYYY_MM>.csv (register, end of a run)"), QString::fromUtf8(c.entrada),
           QStringLiteral("not written; dialog \"Não foi possível escrever o registo CSV:\" with \"%1\"")
               .arg(erro),
           teste::igual_ou_nao(antes, depois));
  }
}

}  // namespace
}  // namespace corvinel
