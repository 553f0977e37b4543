// SPDX-License-Identifier: AGPL-3.0-or-later
// corvinel-arquivar as a real process: its exit statuses, its JSON lines, the unattended answers
// (a new buyer folder named by the NIF alone, only the files named), and Drive authorisation
// without a person: renewal of an expired access token, consent refused by --nao-interativo,
// consent at the console.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include "cli/apoio_cli.h"
#include "support/apoio_drive.h"
#include "support/apoio_execucao_drive.h"
#include "support/ficheiros_teste.h"
#include "support/instantaneo_pasta.h"
#include "support/pasta_imutavel.h"

using namespace corvinel;
using namespace corvinel::teste;

namespace {

const Fatura kA{"598765431", "298765430", "FT A/1", "20240315", "123.00"};
const Fatura kB{"501234567", "111111111", "FR B/9", "20231201", "5,00"};

class ArquivarLocal : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir d(pasta.caminho());
    d.mkpath(QStringLiteral("origem"));
    d.mkpath(QStringLiteral("base/111111111_Empresa"));
  }
  QString c(const QString& rel) const { return pasta.caminho(rel); }
  void pdf(const QString& rel, std::vector<Fatura> faturas) {
    escrever(pasta.caminho(rel), pdf_fatura(faturas, rel));
  }
  PastaTrabalho pasta;
};

TEST_F(ArquivarLocal, JsonPorFicheiroPastaSoComNifEResumo) {
  pdf(QStringLiteral("origem/a.pdf"), {kA});
  pdf(QStringLiteral("origem/b.pdf"), {kB});
  pdf(QStringLiteral("origem/sem.pdf"), {});
  // No Google file at all in the folder: a local run needs none.
  const auto r =
      correr_arquivar({QStringLiteral("--origem"), c(QStringLiteral("origem")), QStringLiteral("--base"),
                       c(QStringLiteral("base")), QStringLiteral("--json")},
                      pasta.caminho());
  ASSERT_EQ(r.estado, 0) << r.erros.toStdString();
  const auto linhas = r.linhas_json();
  ASSERT_EQ(linhas.size(), 4u) << r.saida.toStdString();
  // The files come in the order the folder lists them; the summary last.
  std::map<std::string, nlohmann::json> por_nome;
  for (size_t i = 0; i < 3; ++i) por_nome[linhas[i]["file"].get<std::string>()] = linhas[i];
  ASSERT_EQ(por_nome.size(), 3u);
  // Nobody named buyer 298765430: its new folder is the NIF alone.
  const std::string a = ss(c(QStringLiteral("base/298765430/2024/2024_03/598765431_FT_A_1.pdf")));
  EXPECT_EQ(por_nome["a.pdf"], (nlohmann::json{{"file", "a.pdf"},
                                               {"outcome", "movido"},
                                               {"location", a},
                                               {"records",
                                                {{{"nif_emissor", "598765431"},
                                                  {"nif_adq", "298765430"},
                                                  {"tipo_num", "FT A/1"},
                                                  {"data", "2024-03-15"},
                                                  {"valor_total", "123.00"}}}}}));
  EXPECT_TRUE(QFileInfo::exists(qs(a)));
  EXPECT_EQ(por_nome["b.pdf"]["location"],
            ss(c(QStringLiteral("base/111111111_Empresa/2023/2023_12/501234567_FR_B_9.pdf"))));
  EXPECT_EQ(por_nome["sem.pdf"]["outcome"], "movido");
  EXPECT_EQ(por_nome["sem.pdf"]["location"], ss(c(QStringLiteral("base/Documentos sem QRcod/sem.pdf"))));
  EXPECT_EQ(por_nome["sem.pdf"]["records"], nlohmann::json::array());
  const auto& s = linhas[3]["summary"];
  EXPECT_EQ(s["total_qr"], 2);
  EXPECT_EQ(s["total_semqr"], 1);
  EXPECT_EQ(s["renomeados"], 2);
  EXPECT_EQ(s["movidos"], 3);
  EXPECT_EQ(s["falhas"], 0);
  // Two buyers; the month is the first file's, in the folder's order.
  const QString registo = qs(s["register"].get<std::string>());
  EXPECT_TRUE(registo == QStringLiteral("temp/MULTIADQ_2024_03.csv") ||
              registo == QStringLiteral("temp/MULTIADQ_2023_12.csv"))
      << registo.toStdString();
  EXPECT_EQ(s["status"], 0);
  EXPECT_TRUE(QFile::exists(c(registo)));
  EXPECT_FALSE(QFile::exists(c(QStringLiteral("web_config.txt"))));
}

TEST_F(ArquivarLocal, SoOsFicheirosNomeadosEEstado1QuandoAlgumFalha) {
  pdf(QStringLiteral("origem/a.pdf"), {kA});
  pdf(QStringLiteral("origem/b.pdf"), {kB});
  // The final name of a.pdf is taken in the origin folder: its rename fails, and so the file.
  pdf(QStringLiteral("origem/598765431_FT_A_1.pdf"), {});
  const auto r =
      correr_arquivar({QStringLiteral("--origem"), c(QStringLiteral("origem")), QStringLiteral("--base"),
                       c(QStringLiteral("base")), QStringLiteral("--ficheiro"), QStringLiteral("a.pdf"),
                       QStringLiteral("--ficheiro"), c(QStringLiteral("origem/b.pdf"))},
                      pasta.caminho());
  EXPECT_EQ(r.estado, 1) << r.saida.toStdString();
  const QString saida = QString::fromUtf8(r.saida);
  EXPECT_TRUE(saida.contains(QStringLiteral("/2] a.pdf: falhou → ") + c(QStringLiteral("origem/a.pdf"))))
      << saida.toStdString();
  EXPECT_TRUE(saida.contains(QRegularExpression(
      QStringLiteral("• Falhas: 1\n\nCSV criado em: temp/MULTIADQ_\\d{4}_\\d\\d\\.csv\n\n"
                     "Diário da execução: temp/execucoes/\\d{8}-\\d{6}-origem\\.jsonl\n$"))))
      << saida.toStdString();
  EXPECT_FALSE(saida.contains(u'\r'));  // not a terminal: plain lines
  // The rename's error box as one line naming the file, without the window's title.
  const QString erros = QString::fromUtf8(r.erros);
  EXPECT_TRUE(erros.startsWith(
      QStringLiteral("corvinel-arquivar: a.pdf: Não foi possível renomear o ficheiro de \"") +
      c(QStringLiteral("origem/a.pdf"))))
      << erros.toStdString();
  EXPECT_FALSE(erros.contains(QStringLiteral("OUTWEB")));
  EXPECT_EQ(erros.count(u'\n'), 1) << erros.toStdString();
  // b.pdf was filed, the unnamed file without QR was left alone.
  EXPECT_TRUE(QFile::exists(c(QStringLiteral("base/111111111_Empresa/2023/2023_12/501234567_FR_B_9.pdf"))));
  EXPECT_TRUE(QFile::exists(c(QStringLiteral("origem/598765431_FT_A_1.pdf"))));
  EXPECT_TRUE(QFile::exists(c(QStringLiteral("origem/a.pdf"))));
}

// "guardar_local" reports no file to the run's observer: each copy saved gets its line all the
// same, and a failed save ends with status 1.
TEST_F(ArquivarLocal, GuardarLocalUmaLinhaPorCopiaEFalhaComEstado1) {
  pdf(QStringLiteral("origem/a.pdf"), {kA});
  pdf(QStringLiteral("origem/sem.pdf"), {});
  QDir(pasta.caminho()).mkpath(QStringLiteral("copias"));
  const QStringList base = {QStringLiteral("--origem"), c(QStringLiteral("origem")),
                            QStringLiteral("--acao"),   QStringLiteral("guardar_local"),
                            QStringLiteral("--json"),   QStringLiteral("--guardar-pdfs")};
  auto r = correr_arquivar(base + QStringList{c(QStringLiteral("copias"))}, pasta.caminho());
  ASSERT_EQ(r.estado, 0) << r.erros.toStdString();
  auto linhas = r.linhas_json();
  ASSERT_EQ(linhas.size(), 3u) << r.saida.toStdString();
  for (size_t i = 0; i < 2; ++i) {
    const std::string nome = linhas[i]["file"];
    EXPECT_EQ(linhas[i]["outcome"], "guardado");
    EXPECT_EQ(linhas[i]["location"], ss(c(QStringLiteral("copias/") + qs(nome))));
    EXPECT_EQ(ler(pasta.caminho(QStringLiteral("copias/") + qs(nome))),
              ler(pasta.caminho(QStringLiteral("origem/") + qs(nome))));
  }
  EXPECT_EQ(linhas[2]["summary"]["guardados"], 2);
  EXPECT_EQ(linhas[2]["summary"]["status"], 0);

  // Into the folder that holds them: the first copy fails and the saving stops.
  r = correr_arquivar(base + QStringList{c(QStringLiteral("origem"))}, pasta.caminho());
  EXPECT_EQ(r.estado, 1);
  EXPECT_TRUE(QString::fromUtf8(r.erros).contains(QStringLiteral("Falha ao guardar PDFs:")))
      << r.erros.toStdString();
  linhas = r.linhas_json();
  ASSERT_EQ(linhas.size(), 1u) << r.saida.toStdString();
  EXPECT_EQ(linhas[0]["summary"]["guardados"], 0);
  EXPECT_EQ(linhas[0]["summary"]["status"], 1);
}

TEST_F(ArquivarLocal, RecusasComEstado2SemTocarEmNada) {
  pdf(QStringLiteral("origem/a.pdf"), {kA});
  escrever(pasta.caminho(QStringLiteral("clientes.json")),
           R"({"Oficina": {"base": "base", "origem": "origem"}})");
  const auto antes = instantaneo(pasta.caminho());
  struct Caso {
    QStringList args;
    QString mensagem;
  };
  const QString sem_credenciais = QStringLiteral(
      "a pasta de origem \"1IdDoDrive\" não existe (para uma pasta do Google Drive indique o seu "
      "ID e corra o programa na pasta que tem credentials_V5.json)");
  const std::vector<Caso> casos = {
      {{QStringLiteral("--cliente"), QStringLiteral("Oficina"), QStringLiteral("--cliente"),
        QStringLiteral("Padaria")},
       "cliente \"Padaria\" não existe em clientes.json; clientes: Oficina"},
      {{QStringLiteral("--cliente"), QStringLiteral("oficina")},
       "cliente \"oficina\" não existe em clientes.json; clientes: Oficina"},
      {{QStringLiteral("--cliente"), QStringLiteral("Oficina"), QStringLiteral("--ficheiro"),
        QStringLiteral("x.pdf")},
       "o ficheiro \"x.pdf\" não está entre os PDFs da pasta de origem"},
      {{QStringLiteral("--origem"), QStringLiteral("origem"), QStringLiteral("--base"),
        QStringLiteral("nao-existe")},
       "a pasta base \"nao-existe\" não existe (com uma pasta de origem local, a base também é uma pasta "
       "local)"},
      {{QStringLiteral("--origem"), QStringLiteral("origem"), QStringLiteral("--base"),
        QStringLiteral("./nao-existe")},
       "a pasta base \"./nao-existe\" não existe"},
      {{QStringLiteral("--origem"), QStringLiteral("origem")}, "mover precisa de --base PASTA"},
      {{QStringLiteral("--cliente"), QStringLiteral("Oficina"), QStringLiteral("--guardar-csv"),
        QStringLiteral("nada")},
       "a pasta \"nada\" de --guardar-csv não existe"},
      {{QStringLiteral("--cliente"), QStringLiteral("Oficina"), QStringLiteral("--acao"),
        QStringLiteral("apagar")},
       "ação desconhecida: apagar (mover, copiar, renomear, so_csv ou guardar_local)"},
      {{QStringLiteral("--todos"), QStringLiteral("--bogus")}, "opção desconhecida: --bogus"},
      {{QStringLiteral("--todos"), QStringLiteral("--acao")}, "falta o valor de --acao"},
      // Looks like a path, so never a Drive id.
      {{QStringLiteral("--origem"), QStringLiteral("nao/existe"), QStringLiteral("--acao"),
        QStringLiteral("renomear")},
       "a pasta de origem \"nao/existe\" não existe (para uma pasta do Google Drive indique o seu ID)"},
      {{QStringLiteral("--origem"), QStringLiteral("~/entrada"), QStringLiteral("--acao"),
        QStringLiteral("renomear")},
       "a pasta de origem \"~/entrada\" não existe (para uma pasta do Google Drive indique o seu ID)"},
      {{QStringLiteral("--origem"), QStringLiteral("clientes.json"), QStringLiteral("--acao"),
        QStringLiteral("renomear")},
       "a pasta de origem \"clientes.json\" não é uma pasta"},
      // Not a local folder, so maybe a Drive id; without credentials_V5.json it cannot be one here.
      {{QStringLiteral("--origem"), QStringLiteral("1IdDoDrive"), QStringLiteral("--acao"),
        QStringLiteral("renomear")},
       sem_credenciais},
  };
  for (const auto& caso : casos) {
    const auto r = correr_arquivar(caso.args, pasta.caminho());
    EXPECT_EQ(r.estado, 2) << caso.mensagem.toStdString();
    // The program's name, the message on one line (a usage error adds where to read more).
    const QString erros = QString::fromUtf8(r.erros);
    EXPECT_TRUE(erros.contains(QStringLiteral("corvinel-arquivar: ") + caso.mensagem + u'\n'))
        << caso.mensagem.toStdString() << "\n"
        << r.erros.toStdString();
    EXPECT_LE(erros.count(u'\n'), 2) << erros.toStdString();
    EXPECT_TRUE(mesmo_conteudo(antes, instantaneo(pasta.caminho()))) << caso.mensagem.toStdString();
  }
}

// --pasta: clientes.json and temp/ in the working folder, the folders named on the command line taken from
// where the command was started.
TEST_F(ArquivarLocal, PastaDeTrabalhoECaminhosDaPastaAtual) {
  pdf(QStringLiteral("origem/a.pdf"), {kA});
  QDir(pasta.caminho()).mkpath(QStringLiteral("trabalho"));
  QDir(pasta.caminho()).mkpath(QStringLiteral("registos"));
  escrever(c(QStringLiteral("trabalho/clientes.json")),
           (R"({"Oficina": {"base": ")" + c(QStringLiteral("base")) + R"(", "origem": ")" +
            c(QStringLiteral("origem")) + R"("}})")
               .toUtf8());
  const auto r =
      correr_arquivar({QStringLiteral("--pasta"), QStringLiteral("trabalho"), QStringLiteral("--origem"),
                       QStringLiteral("./origem"), QStringLiteral("--base"), QStringLiteral("base"),
                       QStringLiteral("--acao"), QStringLiteral("copiar"), QStringLiteral("--guardar-csv"),
                       QStringLiteral("registos"), QStringLiteral("--json")},
                      pasta.caminho());
  ASSERT_EQ(r.estado, 0) << r.erros.toStdString();
  EXPECT_TRUE(QFile::exists(c(QStringLiteral("base/298765430/2024/2024_03/598765431_FT_A_1.pdf"))));
  EXPECT_TRUE(QFile::exists(c(QStringLiteral("trabalho/temp/298765430_2024_03.csv"))));
  EXPECT_TRUE(QFile::exists(c(QStringLiteral("registos/298765430_2024_03.csv"))));
  EXPECT_FALSE(QFileInfo::exists(c(QStringLiteral("temp"))));

  // The client comes from the working folder's clientes.json; the current folder has none.
  const auto cliente =
      correr_arquivar({QStringLiteral("--pasta"), c(QStringLiteral("trabalho")), QStringLiteral("--cliente"),
                       QStringLiteral("Oficina"), QStringLiteral("--acao"), QStringLiteral("so_csv"),
                       QStringLiteral("--json")},
                      pasta.caminho());
  EXPECT_EQ(cliente.estado, 0) << cliente.erros.toStdString();
  ASSERT_FALSE(cliente.linhas_json().empty()) << cliente.saida.toStdString();
  EXPECT_EQ(cliente.linhas_json().back()["summary"]["client"], "Oficina");

  const auto antes = instantaneo(pasta.caminho());
  const auto falta = correr_arquivar({QStringLiteral("--pasta"), QStringLiteral("nao-existe"),
                                      QStringLiteral("--cliente"), QStringLiteral("Oficina")},
                                     pasta.caminho());
  EXPECT_EQ(falta.estado, 2);
  EXPECT_TRUE(falta.erros.contains("A pasta de trabalho nao-existe n\xC3\xA3o existe."))
      << falta.erros.toStdString();
  EXPECT_TRUE(mesmo_conteudo(antes, instantaneo(pasta.caminho())));
}

// clientes.json is read from the working folder: a broken one says where it broke and which file,
// a missing one says where it was looked for.
TEST_F(ArquivarLocal, ClientesJsonInvalidoOuAusenteDizOndeEOQueFazer) {
  const auto r_sem = correr_arquivar({QStringLiteral("--todos")}, pasta.caminho());
  EXPECT_EQ(r_sem.estado, 2);
  EXPECT_EQ(QString::fromUtf8(r_sem.erros),
            QStringLiteral("corvinel-arquivar: não há clientes.json na pasta atual (%1): corra o programa na "
                           "pasta do Corvinel, ou indique --origem PASTA e --base PASTA\n")
                .arg(QDir(pasta.caminho()).canonicalPath()));

  escrever(pasta.caminho(QStringLiteral("clientes.json")),
           "{\n  \"Oficina\": {\"base\": \"base\", \"origem\": \"origem\"},\n"
           "  \"Padaria\": {\"base\": \"base\" \"origem\": \"origem\"}\n}\n");
  for (const QStringList& args : {QStringList{QStringLiteral("--todos")},
                                  QStringList{QStringLiteral("--cliente"), QStringLiteral("Oficina")}}) {
    const auto r = correr_arquivar(args, pasta.caminho());
    EXPECT_EQ(r.estado, 2);
    EXPECT_EQ(QString::fromUtf8(r.erros),
              QStringLiteral("corvinel-arquivar: clientes.json inválido (linha 3): JSON mal formado junto a "
                             "\"origem\"; corrija %1/clientes.json ou grave os clientes de novo no Pelvaro\n")
                  .arg(QDir(pasta.caminho()).canonicalPath()));
  }
}

// A file that cannot be read is filed as one without codes, as in the window, and its JSON line
// says why; so does every failed file's line.
TEST_F(ArquivarLocal, JsonDizOErroDeCadaFicheiroQueFalhouOuNaoSeLeu) {
  pdf(QStringLiteral("origem/a.pdf"), {kA});
  pdf(QStringLiteral("origem/598765431_FT_A_1.pdf"), {});  // a.pdf's final name is taken: its rename fails
  escrever(pasta.caminho(QStringLiteral("origem/notas.pdf")), "Lista de compras\n");
  const QStringList args = {QStringLiteral("--origem"), c(QStringLiteral("origem")), QStringLiteral("--acao"),
                            QStringLiteral("renomear")};
  auto r = correr_arquivar(args + QStringList{QStringLiteral("--json")}, pasta.caminho());
  EXPECT_EQ(r.estado, 1);
  std::map<std::string, nlohmann::json> por_nome;
  for (const auto& l : r.linhas_json())
    if (l.contains("file")) por_nome[l["file"].get<std::string>()] = l;
  ASSERT_EQ(por_nome.size(), 3u) << r.saida.toStdString();
  EXPECT_EQ(por_nome["a.pdf"]["outcome"], "falhou");
  EXPECT_EQ(
      por_nome["a.pdf"]["error"].get<std::string>().rfind("Não foi possível renomear o ficheiro de \"", 0),
      0u)
      << por_nome["a.pdf"].dump();
  EXPECT_EQ(por_nome["notas.pdf"]["outcome"], "sem_alteracao");
  EXPECT_EQ(por_nome["notas.pdf"]["error"], "não foi possível ler o PDF: não é um PDF");
  EXPECT_FALSE(por_nome["598765431_FT_A_1.pdf"].contains("error"));

  // Without --json the same reason is a line on standard error.
  esvaziar(pasta.caminho(QStringLiteral("temp")));
  r = correr_arquivar(args, pasta.caminho());
  EXPECT_TRUE(QString::fromUtf8(r.erros).contains(
      QStringLiteral("corvinel-arquivar: notas.pdf: não foi possível ler o PDF: não é um PDF\n")))
      << r.erros.toStdString();
}

// A buyer folder that cannot be made: one line naming the PDF, the folder and the system's
// reason in Portuguese, without the window's box title.
TEST_F(ArquivarLocal, PastaQueNaoSeCriaNumaLinha) {
  pdf(QStringLiteral("origem/a.pdf"), {kA});
  escrever(c(QStringLiteral("base/298765430")), "não é uma pasta");  // where the buyer's folder would go
  const auto r = correr_arquivar({QStringLiteral("--origem"), c(QStringLiteral("origem")),
                                  QStringLiteral("--base"), c(QStringLiteral("base"))},
                                 pasta.caminho());
  EXPECT_EQ(r.estado, 1);
  EXPECT_EQ(QString::fromUtf8(r.erros),
            QStringLiteral(
                "corvinel-arquivar: a.pdf: Não foi possível criar a pasta local: %1: O ficheiro já existe\n")
                .arg(c(QStringLiteral("base/298765430"))))
      << r.erros.toStdString();
  EXPECT_TRUE(QFile::exists(c(QStringLiteral("origem/a.pdf"))));
}

// The lines of the run's journal, read as JSON.
std::vector<nlohmann::json> linhas_do_diario(const QString& caminho) {
  std::vector<nlohmann::json> r;
  for (const QByteArray& l : ler(caminho).split('\n'))
    if (!l.isEmpty()) r.push_back(nlohmann::json::parse(l.toStdString()));
  return r;
}

// A copy the month folder refuses: the file's JSON line says what failed, between which paths and
// why, from the run's data; the journal keeps the system's errno beside the text.
TEST_F(ArquivarLocal, CopiaFalhadaDizACausaNoJsonENoDiario) {
  pdf(QStringLiteral("origem/a.pdf"), {kA});
  const QString mes = c(QStringLiteral("base/298765430/2024/2024_03"));
  ASSERT_TRUE(QDir().mkpath(mes));
  Imutavel bloqueio(mes);
  if (!bloqueio.ok()) GTEST_SKIP() << "this file system cannot mark a folder immutable";
  const auto r =
      correr_arquivar({QStringLiteral("--origem"), c(QStringLiteral("origem")), QStringLiteral("--base"),
                       c(QStringLiteral("base")), QStringLiteral("--acao"), QStringLiteral("copiar"),
                       QStringLiteral("--json")},
                      pasta.caminho());
  EXPECT_EQ(r.estado, 1) << r.erros.toStdString();
  const auto linhas = r.linhas_json();
  ASSERT_EQ(linhas.size(), 2u) << r.saida.toStdString();
  EXPECT_EQ(linhas[0]["outcome"], "falhou");
  EXPECT_EQ(linhas[0]["error"],
            ss(QStringLiteral("Erro ao copiar ficheiro de \"%1\" para \"%2\": Operação não permitida")
                   .arg(c(QStringLiteral("origem/a.pdf")), mes + QStringLiteral("/598765431_FT_A_1.pdf"))));
  EXPECT_EQ(linhas[1]["summary"]["falhas"], 1);
  bool causa_no_diario = false;
  for (const auto& l : linhas_do_diario(qs(linhas[1]["summary"]["journal"].get<std::string>())))
    causa_no_diario = causa_no_diario || (l.value("estado", "") == "falhou" &&
                                          l.value("tipo", "") == "copiado" && l.value("errno", 0) == EPERM);
  EXPECT_TRUE(causa_no_diario) << ler(qs(linhas[1]["summary"]["journal"].get<std::string>())).toStdString();
}

// --ajuda and --version answer on standard output; the help fits 80 columns. What cannot be
// written on standard output (a full disk) is a failure after the run, said on standard error.
TEST_F(ArquivarLocal, AjudaVersaoESaidaPadraoCheia) {
  auto r = correr_arquivar({QStringLiteral("--ajuda")}, pasta.caminho());
  EXPECT_EQ(r.estado, 0);
  const QString ajuda = QString::fromUtf8(r.saida);
  for (const char* parte : {"Utilização: corvinel-arquivar", "--cliente NOME", "pasta atual",
                            "Exemplos:", "Estados de saída:", "--version"})
    EXPECT_TRUE(ajuda.contains(QString::fromUtf8(parte))) << parte;
  for (const QString& linha : ajuda.split(u'\n')) EXPECT_LE(linha.size(), 80) << linha.toStdString();
  r = correr_arquivar({QStringLiteral("--version")}, pasta.caminho());
  EXPECT_EQ(r.estado, 0);
  EXPECT_TRUE(QString::fromUtf8(r.saida).contains(
      QRegularExpression(QStringLiteral("^corvinel-arquivar \\d+\\.\\d+\n$"))))
      << r.saida.toStdString();

  pdf(QStringLiteral("origem/a.pdf"), {kA});
  for (const QStringList& args : {QStringList{QStringLiteral("--ajuda")},
                                  QStringList{QStringLiteral("--origem"), c(QStringLiteral("origem")),
                                              QStringLiteral("--acao"), QStringLiteral("so_csv")}}) {
    QProcess p;
    p.setWorkingDirectory(pasta.caminho());
    p.setStandardOutputFile(QStringLiteral("/dev/full"));
    p.start(programa_arquivar(), args);
    ASSERT_TRUE(p.waitForFinished(60'000));
    EXPECT_EQ(p.exitCode(), 1) << args.join(u' ').toStdString();
    EXPECT_TRUE(
        p.readAllStandardError().endsWith("corvinel-arquivar: não foi possível escrever na saída padrão: Não "
                                          "há espaço livre no dispositivo\n"));
  }
  EXPECT_TRUE(QFile::exists(c(QStringLiteral("origem/a.pdf"))));  // so_csv touches no file
}

// The shell's completion: the actions, the options, and the client names of the current folder's
// clientes.json, spaces and accents as they are.
TEST_F(ArquivarLocal, CompletacaoDoBash) {
  escrever(pasta.caminho(QStringLiteral("clientes.json")),
           R"({"Padaria Lusitana, Lda": {}, "Oficina": {}, "Papelaria Sá": {}})");
  const auto completar = [&](const QStringList& palavras) {
    QProcess p;
    p.setWorkingDirectory(pasta.caminho());
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));  // printf %q keeps "á" as it is
    p.setProcessEnvironment(ambiente);
    const QString guiao = QStringLiteral(
        "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
        "_corvinel_arquivar \"$1\"; printf '%s\\n' \"${COMPREPLY[@]}\"");
    p.start(QStringLiteral("bash"), QStringList{QStringLiteral("-c"), guiao, QStringLiteral("bash"),
                                                QStringLiteral(CORVINEL_COMPLETACOES "/corvinel-arquivar")} +
                                        palavras);
    EXPECT_TRUE(p.waitForFinished(30'000));
    QStringList r = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    r.sort();
    return r;
  };
  const QString prog = programa_arquivar();
  EXPECT_EQ(completar({prog, QStringLiteral("--cliente"), QStringLiteral("Pa")}),
            (QStringList{QStringLiteral("Padaria\\ Lusitana\\,\\ Lda"), QStringLiteral("Papelaria\\ Sá")}));
  EXPECT_EQ(completar({prog, QStringLiteral("--acao"), QStringLiteral("co")}),
            QStringList{QStringLiteral("copiar")});
  EXPECT_EQ(completar({prog, QStringLiteral("--nao")}), QStringList{QStringLiteral("--nao-interativo")});
}

// ---------------------------------------------------------------------------------------------
// Drive.

class ArquivarDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    escrever_credenciais(emulador, pasta.caminho());
    emulador.registar_cliente(kClienteId, kClienteSegredo);
    emulador.adicionar_pasta("Cliente", "root", "1Cliente");
    emulador.adicionar_pasta("Origem", "1Cliente", "1Origem");
    emulador.adicionar_pasta("Base", "1Cliente", "1Base");
    emulador.adicionar_ficheiro("a.pdf", "1Origem", pdf_fatura({kA}, QStringLiteral("a")).toStdString(),
                                kMimePdf, "1FichA");
  }
  SaidaProcesso correr(QStringList mais = {}, const QByteArray& entrada = {}) {
    QStringList args = {QStringLiteral("--origem"), QStringLiteral("1Origem"), QStringLiteral("--base"),
                        QStringLiteral("1Base"), QStringLiteral("--json")};
    return correr_arquivar(args + mais, pasta.caminho(), emulador.raiz(), entrada);
  }
  // a.pdf filed under its buyer, year and month on Drive.
  bool arquivado() const {
    for (const auto& [caminho, conteudo] : arvore_drive(emulador))
      if (caminho.rfind("Cliente/Base/298765430/2024/2024_03/598765431_FT_A_1.pdf #1FichA", 0) == 0)
        return true;
    return false;
  }
  EmuladorDrive emulador;
  PastaTrabalho pasta;
};

// A move Drive refuses and a file that is no PDF: each JSON line says why, Drive's own message and
// the reader's reason, from the run's data (no box is shown on Drive to be read back); the journal
// keeps Drive's status and reason.
TEST_F(ArquivarDrive, MoverRecusadoEPdfIlegivelDizemACausa) {
  escrever_token(emulador, pasta.caminho());
  emulador.adicionar_ficheiro("notas.pdf", "1Origem", "Lista de compras\n", kMimePdf, "1Notas");
  emulador.falhar_se(
      [](const PedidoRegistado& p) { return p.caminho == "/drive/v3/files/1FichA" && p.param("addParents"); },
      500);
  const auto r = correr({QStringLiteral("--acao"), QStringLiteral("mover")});
  EXPECT_EQ(r.estado, 1) << r.erros.toStdString();
  std::map<std::string, nlohmann::json> por_nome;
  for (const auto& l : r.linhas_json())
    if (l.contains("file")) por_nome[l["file"].get<std::string>()] = l;
  ASSERT_EQ(por_nome.size(), 2u) << r.saida.toStdString();
  EXPECT_EQ(por_nome["a.pdf"]["outcome"], "falhou");
  const std::string erro = por_nome["a.pdf"]["error"];
  EXPECT_NE(erro.find("(HTTP 500)"), std::string::npos) << erro;
  EXPECT_EQ(por_nome["notas.pdf"]["outcome"], "movido");  // filed as a file without codes, as the window does
  EXPECT_EQ(por_nome["notas.pdf"]["error"], "não foi possível ler o PDF: não é um PDF");
  const auto linhas = r.linhas_json();
  bool causa_no_diario = false;
  for (const auto& l : linhas_do_diario(qs(linhas.back()["summary"]["journal"].get<std::string>())))
    causa_no_diario = causa_no_diario || (l.value("estado", "") == "falhou" &&
                                          l.value("tipo", "") == "movido" && l.value("http", 0) == 500);
  EXPECT_TRUE(causa_no_diario);
}

// Drive out of reach, or its servers failing, while the origin is checked: said as such, with the
// cause and status 1; never "the folder does not exist", never taken for a local folder.
TEST_F(ArquivarDrive, DriveInalcancavelNaoEPastaInexistente) {
  escrever_token(emulador, pasta.caminho());
  const QString inicio =
      QStringLiteral("não foi possível contactar o Google Drive para ver a pasta de origem \"1Origem\": ");
  emulador.falhar("GET", "/drive/v3/files/1Origem", 503);
  auto r = correr();
  EXPECT_EQ(r.estado, 1) << r.erros.toStdString();
  EXPECT_TRUE(QString::fromUtf8(r.erros).endsWith(QStringLiteral("\ncorvinel-arquivar: ") + inicio +
                                                  QStringLiteral("Backend Error (HTTP 503)\n")))
      << r.erros.toStdString();
  const auto linhas = r.linhas_json();
  ASSERT_EQ(linhas.size(), 1u);
  EXPECT_EQ(linhas[0]["summary"]["status"], 1);
  EXPECT_EQ(linhas[0]["summary"]["error"], ss(inicio) + "Backend Error (HTTP 503)");
  EXPECT_FALSE(arquivado());

  r = correr_arquivar({QStringLiteral("--origem"), QStringLiteral("1Origem"), QStringLiteral("--base"),
                       QStringLiteral("1Base")},
                      pasta.caminho(), raiz_inalcancavel().toString().toStdString());
  EXPECT_EQ(r.estado, 1) << r.erros.toStdString();
  EXPECT_TRUE(QString::fromUtf8(r.erros).startsWith(QStringLiteral("corvinel-arquivar: ") + inicio +
                                                    QStringLiteral("Falha de rede: ")))
      << r.erros.toStdString();
  EXPECT_FALSE(QString::fromUtf8(r.erros).contains(QStringLiteral("não existe")));
}

// A run killed while it downloads leaves its download folder in temp; the next run removes it, and
// nothing of the office's invoices stays in temp.
TEST_F(ArquivarDrive, MortoADescarregarNadaFicaEmTempDepoisDaSeguinte) {
  escrever_token(emulador, pasta.caminho());
  emulador.atrasar("GET", "/drive/v3/files/1FichA", std::chrono::milliseconds(4000));  // the download
  QProcess p;
  p.setProgram(programa_arquivar());
  p.setArguments({QStringLiteral("--origem"), QStringLiteral("1Origem"), QStringLiteral("--base"),
                  QStringLiteral("1Base")});
  p.setWorkingDirectory(pasta.caminho());
  QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
  ambiente.insert(QStringLiteral("CORVINEL_DRIVE_API_ROOT"), QString::fromStdString(emulador.raiz()));
  p.setProcessEnvironment(ambiente);
  p.start();
  ASSERT_TRUE(p.waitForStarted(10'000));
  const auto descargas = [&] {
    return QDir(pasta.caminho(QStringLiteral("temp")))
        .entryList({QStringLiteral("descargas-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
  };
  const auto pdfs_em_temp = [&] {
    QStringList r;
    QDirIterator it(pasta.caminho(QStringLiteral("temp")), {QStringLiteral("*.pdf")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) r << it.next();
    return r;
  };
  QDeadlineTimer prazo(20'000);
  while (pdfs_em_temp().isEmpty() && !prazo.hasExpired()) QThread::msleep(10);
  ASSERT_FALSE(pdfs_em_temp().isEmpty()) << "the download never started";
  p.kill();
  ASSERT_TRUE(p.waitForFinished(10'000));
  ASSERT_EQ(descargas().size(), 1);

  const auto r = correr({QStringLiteral("--acao"), QStringLiteral("so_csv")});
  EXPECT_EQ(r.estado, 0) << r.erros.toStdString();
  EXPECT_TRUE(descargas().isEmpty()) << descargas().join(u' ').toStdString();
  EXPECT_TRUE(pdfs_em_temp().isEmpty()) << pdfs_em_temp().join(u' ').toStdString();
}

TEST_F(ArquivarDrive, TokenExpiradoRenovadoEGuardado) {
  escrever_token(emulador, pasta.caminho(), -60);
  const QByteArray antigo = ler(pasta.caminho(QStringLiteral("token_V5.json")));
  const auto r = correr({QStringLiteral("--nao-interativo")});
  ASSERT_EQ(r.estado, 0) << r.erros.toStdString();
  EXPECT_TRUE(arquivado());
  const auto linhas = r.linhas_json();
  ASSERT_EQ(linhas.size(), 2u);
  EXPECT_EQ(linhas[0]["outcome"], "movido");
  EXPECT_EQ(linhas[0]["location"], "https://drive.google.com/file/d/1FichA/view");
  EXPECT_EQ(linhas[1]["summary"]["movidos"], 1);
  EXPECT_EQ(linhas[1]["summary"]["register"], "temp/298765430_2024_03.csv");
  // The renewed authorisation was written back for the next run: a valid token, same refresh token.
  const auto novo = nlohmann::json::parse(ler(pasta.caminho(QStringLiteral("token_V5.json"))).toStdString());
  const auto velho = nlohmann::json::parse(antigo.toStdString());
  EXPECT_NE(novo["token"], velho["token"]);
  EXPECT_EQ(novo["refresh_token"], velho["refresh_token"]);
  EXPECT_GT(QDateTime::fromString(qs(novo["expiry"].get<std::string>()), Qt::ISODate),
            QDateTime::currentDateTimeUtc());
  EXPECT_EQ(
      QFileInfo(pasta.caminho(QStringLiteral("token_V5.json"))).permissions(),
      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST_F(ArquivarDrive, SemAutorizacaoENaoInterativoTerminaCom2) {
  for (const bool com_token_revogado : {false, true}) {
    if (com_token_revogado) {
      escrever_token(emulador, pasta.caminho(), -60);
      // A refresh token the endpoint does not know: as when the user revoked the access.
      auto j = nlohmann::json::parse(ler(pasta.caminho(QStringLiteral("token_V5.json"))).toStdString());
      j["refresh_token"] = "1//revogado";
      escrever(pasta.caminho(QStringLiteral("token_V5.json")), QByteArray::fromStdString(j.dump()));
    }
    const auto r = correr({QStringLiteral("--nao-interativo")});
    EXPECT_EQ(r.estado, 2);
    EXPECT_TRUE(QString::fromUtf8(r.erros).contains(QStringLiteral("--nao-interativo")))
        << r.erros.toStdString();
    const auto linhas = r.linhas_json();
    ASSERT_EQ(linhas.size(), 1u) << r.saida.toStdString();
    EXPECT_EQ(linhas[0]["summary"]["status"], 2);
    EXPECT_FALSE(arquivado());
    EXPECT_TRUE(emulador.filhos("1Base").empty());
  }
}

// Consent at the console: the address is printed, a person opens it, and types back the address
// the browser ended on.
TEST_F(ArquivarDrive, ConsentimentoNaConsola) {
  QProcess p;
  p.setProgram(programa_arquivar());
  p.setArguments({QStringLiteral("--origem"), QStringLiteral("1Origem"), QStringLiteral("--base"),
                  QStringLiteral("1Base")});
  p.setWorkingDirectory(pasta.caminho());
  QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
  ambiente.insert(QStringLiteral("CORVINEL_DRIVE_API_ROOT"), qs(emulador.raiz()));
  p.setProcessEnvironment(ambiente);
  p.start();
  ASSERT_TRUE(p.waitForStarted(10'000));
  QByteArray saida;
  const QRegularExpression endereco(QStringLiteral("(http://127\\.0\\.0\\.1:\\d+/o/oauth2/auth\\?\\S+)"));
  QRegularExpressionMatch m;
  for (int i = 0; i < 300 && !(m = endereco.match(QString::fromUtf8(saida))).hasMatch(); ++i) {
    p.waitForReadyRead(100);
    saida += p.readAllStandardOutput();
  }
  ASSERT_TRUE(m.hasMatch()) << saida.toStdString() << p.readAllStandardError().toStdString();
  const RespostaGet consentimento = http_get(QUrl(m.captured(1)));
  ASSERT_EQ(consentimento.status, 302);
  p.write(QByteArray::fromStdString(consentimento.location) + "\n");
  p.closeWriteChannel();
  ASSERT_TRUE(p.waitForFinished(60'000));
  saida += p.readAllStandardOutput();
  EXPECT_EQ(p.exitCode(), 0) << saida.toStdString() << p.readAllStandardError().toStdString();
  EXPECT_TRUE(arquivado());
  EXPECT_TRUE(QFile::exists(pasta.caminho(QStringLiteral("token_V5.json"))));
  EXPECT_TRUE(QString::fromUtf8(saida).contains(QStringLiteral("Concluído!\n• Com QR: 1")));
}

// --todos: every client with both folders, a local one and a Drive one; a client that cannot run
// does not stop the others, and the worst status is the program's.
TEST_F(ArquivarDrive, TodosOsClientes) {
  QDir(pasta.caminho()).mkpath(QStringLiteral("oficina/origem"));
  QDir(pasta.caminho()).mkpath(QStringLiteral("oficina/base/111111111_X"));
  escrever(pasta.caminho(QStringLiteral("oficina/origem/b.pdf")), pdf_fatura({kB}, QStringLiteral("b")));
  escrever(
      pasta.caminho(QStringLiteral("clientes.json")),
      R"({"Padaria": {"base": "1Base", "origem": "1Origem"}, "Oficina": {"base": "oficina/base", "origem": "oficina/origem"}, "Sem origem": {"base": "x"}})");
  const QStringList todos = {QStringLiteral("--todos"), QStringLiteral("--json"),
                             QStringLiteral("--nao-interativo")};

  // No authorisation yet: the Drive client is refused, the local one is filed.
  auto r = correr_arquivar(todos, pasta.caminho(), emulador.raiz());
  EXPECT_EQ(r.estado, 2);
  auto linhas = r.linhas_json();
  ASSERT_EQ(linhas.size(), 3u) << r.saida.toStdString();
  EXPECT_EQ(linhas[0]["file"], "b.pdf");  // display order: Oficina, then Padaria
  EXPECT_EQ(linhas[1]["summary"]["client"], "Oficina");
  EXPECT_EQ(linhas[1]["summary"]["status"], 0);
  EXPECT_EQ(linhas[2]["summary"]["client"], "Padaria");
  EXPECT_EQ(linhas[2]["summary"]["status"], 2);
  EXPECT_TRUE(QFile::exists(
      pasta.caminho(QStringLiteral("oficina/base/111111111_X/2023/2023_12/501234567_FR_B_9.pdf"))));

  escrever_token(emulador, pasta.caminho());
  r = correr_arquivar(todos, pasta.caminho(), emulador.raiz());
  EXPECT_EQ(r.estado, 0) << r.erros.toStdString();
  linhas = r.linhas_json();
  ASSERT_EQ(linhas.size(), 3u) << r.saida.toStdString();
  EXPECT_EQ(linhas[0]["summary"]["client"], "Oficina");  // nothing left to file there
  EXPECT_EQ(linhas[2]["summary"]["client"], "Padaria");
  EXPECT_EQ(linhas[2]["summary"]["movidos"], 1);
  EXPECT_TRUE(arquivado());
}

// On a terminal the progress line goes to standard error, also with --json, and never to standard
// output; its clock moves during a long file, it fits the terminal's width, and a dumb terminal
// gets no escape codes.
TEST_F(ArquivarDrive, LinhaDeProgressoNoTerminal) {
  escrever_token(emulador, pasta.caminho());
  emulador.adicionar_ficheiro("b.pdf", "1Origem", pdf_fatura({kB}, QStringLiteral("b")).toStdString(),
                              kMimePdf, "1FichB");
  for (const QString& termo : {QStringLiteral("xterm"), QStringLiteral("dumb")}) {
    SCOPED_TRACE(termo.toStdString());
    // a.pdf takes a while to download: its line must show the time passing. The read-ahead may
    // start the download before the file's line does, so the delay leaves a second to spare.
    emulador.atrasar("GET", "1FichA", std::chrono::milliseconds(3600));
    const auto r = correr_arquivar_terminal(
        {QStringLiteral("--origem"), QStringLiteral("1Origem"), QStringLiteral("--acao"),
         QStringLiteral("so_csv"), QStringLiteral("--json"), QStringLiteral("--nao-interativo")},
        pasta.caminho(), emulador.raiz(), 40, termo);
    EXPECT_EQ(r.estado, 0) << r.erros.toStdString();
    EXPECT_EQ(r.linhas_json().size(), 3u) << r.saida.toStdString();
    EXPECT_FALSE(r.saida.contains('\r'));
    EXPECT_FALSE(r.saida.contains("decorridos"));
    const QString terminal = QString::fromUtf8(r.erros);
    EXPECT_TRUE(terminal.contains(QStringLiteral("[1/2] a.pdf · 00:01 decorridos")))
        << terminal.toStdString();
    EXPECT_TRUE(terminal.contains(QStringLiteral("[1/2] a.pdf · 00:02 decorridos")))
        << terminal.toStdString();
    EXPECT_EQ(terminal.contains(QStringLiteral("\x1b[")), termo != QLatin1String("dumb"))
        << terminal.toStdString();
    // Each state of the line (between carriage returns) stays within 39 columns.
    QString sem_escapes = terminal;
    sem_escapes.remove(QStringLiteral("\x1b[K"));
    for (const QString& parte : sem_escapes.split(QRegularExpression(QStringLiteral("[\r\n]"))))
      EXPECT_LE(parte.trimmed().size(), 39) << parte.toStdString();
    esvaziar(pasta.caminho(QStringLiteral("temp")));
  }
}

// SIGTERM stops the run between files; the notice does not send the user to Ctrl-C, and the
// summary says the run was stopped.
TEST_F(ArquivarDrive, SigtermInterrompeComResumoEAvisoProprios) {
  escrever_token(emulador, pasta.caminho());
  emulador.adicionar_ficheiro("b.pdf", "1Origem", pdf_fatura({kB}, QStringLiteral("b")).toStdString(),
                              kMimePdf, "1FichB");
  emulador.atrasar("GET", "1FichA", std::chrono::milliseconds(3000));
  QProcess p;
  p.setProgram(programa_arquivar());
  p.setArguments({QStringLiteral("--origem"), QStringLiteral("1Origem"), QStringLiteral("--acao"),
                  QStringLiteral("so_csv"), QStringLiteral("--nao-interativo")});
  p.setWorkingDirectory(pasta.caminho());
  QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
  ambiente.insert(QStringLiteral("CORVINEL_DRIVE_API_ROOT"), qs(emulador.raiz()));
  p.setProcessEnvironment(ambiente);
  p.start();
  QByteArray saida;
  for (int i = 0; i < 200 && !saida.contains("Origem:"); ++i) {
    p.waitForReadyRead(50);
    saida += p.readAllStandardOutput();
  }
  ASSERT_TRUE(saida.contains("Origem:"));
  p.terminate();  // SIGTERM
  ASSERT_TRUE(p.waitForFinished(60'000));
  saida += p.readAllStandardOutput();
  const QString erros = QString::fromUtf8(p.readAllStandardError());
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(erros.contains(
      QStringLiteral("corvinel-arquivar: a interromper: o ficheiro em curso é concluído primeiro.\n")))
      << erros.toStdString();
  EXPECT_FALSE(erros.contains(QStringLiteral("Ctrl-C")));
  const QString texto = QString::fromUtf8(saida);
  EXPECT_TRUE(texto.contains(QRegularExpression(QStringLiteral(
      "\nProcessamento interrompido\\.\n• Com QR: \\d\n(.*\n)*Interrompido após \\d de 2 ficheiros\\.\n"))))
      << texto.toStdString();
  EXPECT_FALSE(texto.contains(QStringLiteral("Concluído!")));
}

}  // namespace

namespace {

// How many folders of the emulated Drive have the path `caminho` (the bin left out).
int pastas_em(const EmuladorDrive& e, const std::string& caminho) {
  int n = 0;
  for (const auto& item : arvore_drive(e))
    if (item.first.rfind(caminho + "/ #", 0) == 0) ++n;
  return n;
}

}  // namespace

// A run started right after another, as a new process, while Drive's search has not caught up:
// the folders the first made are found through the working folder's memory, confirmed with
// Drive, and not made twice. An entry that no longer fits its folder is dropped.
TEST_F(ArquivarDrive, ReinicioSemPastasGemeasComAtrasoNoIndice) {
  escrever_token(emulador, pasta.caminho());
  emulador.definir_atraso_indice(std::chrono::minutes(10));
  auto r = correr();
  ASSERT_EQ(r.estado, 0) << r.erros.toStdString();
  const Fatura c{"598765431", "298765430", "FT A/2", "20240320", "7.00"};
  emulador.adicionar_ficheiro("c.pdf", "1Origem", pdf_fatura({c}, QStringLiteral("c")).toStdString(),
                              kMimePdf, "1FichC");
  r = correr();
  ASSERT_EQ(r.estado, 0) << r.erros.toStdString();
  EXPECT_EQ(pastas_em(emulador, "Cliente/Base/298765430"), 1);
  EXPECT_EQ(pastas_em(emulador, "Cliente/Base/298765430/2024"), 1);
  EXPECT_EQ(pastas_em(emulador, "Cliente/Base/298765430/2024/2024_03"), 1);
  EXPECT_TRUE(arquivado());

  // The month's entry now names another folder: dropped, and the search (caught up) finds the month.
  emulador.definir_atraso_indice(std::chrono::milliseconds(0));
  const QString memoria = pasta.caminho(QStringLiteral("temp/pastas-drive.json"));
  QByteArray texto = ler(memoria);
  const auto lista = nlohmann::json::parse(texto.toStdString());
  std::string id_mes;
  for (const auto& e : lista)
    if (e["nome"] == "2024_03") id_mes = e["id"];
  ASSERT_FALSE(id_mes.empty()) << texto.toStdString();
  escrever(memoria, texto.replace(QByteArray::fromStdString(id_mes), "1Origem"));
  const Fatura d{"598765431", "298765430", "FT A/3", "20240321", "8.00"};
  emulador.adicionar_ficheiro("d.pdf", "1Origem", pdf_fatura({d}, QStringLiteral("d")).toStdString(),
                              kMimePdf, "1FichD");
  r = correr();
  ASSERT_EQ(r.estado, 0) << r.erros.toStdString();
  EXPECT_EQ(pastas_em(emulador, "Cliente/Base/298765430/2024/2024_03"), 1);
  bool d_no_mes = false;
  for (const auto& [caminho, conteudo] : arvore_drive(emulador))
    d_no_mes |= caminho.rfind("Cliente/Base/298765430/2024/2024_03/598765431_FT_A_3.pdf #1FichD", 0) == 0;
  EXPECT_TRUE(d_no_mes);
  EXPECT_TRUE(ler(memoria).contains(QByteArray::fromStdString(id_mes)));

  // Deleted, the memory is simply made again.
  QFile::remove(memoria);
  const Fatura e{"598765431", "298765430", "FT A/4", "20240322", "9.00"};
  emulador.adicionar_ficheiro("e.pdf", "1Origem", pdf_fatura({e}, QStringLiteral("e")).toStdString(),
                              kMimePdf, "1FichE");
  r = correr();
  ASSERT_EQ(r.estado, 0) << r.erros.toStdString();
  EXPECT_EQ(pastas_em(emulador, "Cliente/Base/298765430/2024/2024_03"), 1);
  EXPECT_TRUE(QFile::exists(memoria));
}
