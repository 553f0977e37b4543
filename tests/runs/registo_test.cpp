// SPDX-License-Identifier: AGPL-3.0-or-later
#include "runs/registo.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>

#include "qr/scanner.h"
#include "runs/operacoes_locais.h"
#include "support/dialogos_roteiro.h"
#include "support/ficheiros_teste.h"
#include "support/fixtures_pdf.h"
#include "support/pasta_trabalho.h"

using namespace corvinel;
using corvinel::teste::ler;
using corvinel::teste::PastaTrabalho;

namespace {

FiscalFields ff(const char* emissor, const char* adq, const char* tipo, const char* data, const char* valor) {
  return {QString::fromUtf8(emissor), QString::fromUtf8(adq), QString::fromUtf8(tipo),
          QString::fromUtf8(data), QString::fromUtf8(valor)};
}

}  // namespace

TEST(NomeFinalPdf, Casos) {
  const struct {
    FiscalFields registo;
    const char* esperado;
  } casos[] = {
      {ff("598765431", "", "FT A/123", "", ""), "598765431_FT_A_123.pdf"},
      {ff("598765431", "", "FT 2024/117", "2024-03-15", "123.00"), "598765431_FT_2024_117.pdf"},
      {ff("598765431", "", "NC B:2", "", ""), "598765431_NC_B_2.pdf"},
      {ff("598765431", "", "FR *?<x>", "", ""), "598765431_FR__x_.pdf"},
      {ff("598765431", "", "", "", ""), "598765431.pdf"},  // the joining space is trimmed away
      {ff("", "", "", "", ""), ".pdf"},
      {ff("598765431", "", "Série_1.5", "", ""), "598765431_Série_1.5.pdf"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(nome_final_pdf(c.registo), QString::fromUtf8(c.esperado)) << c.esperado;
}

TEST(EstadoRegisto, AnotaNifsEPrimeiraDataDoPrimeiroFicheiro) {
  EstadoRegisto e;
  // First file: its first record has no date, so the date of its second record is not used.
  e.anotar_documentos({ff("1", " 298765430 ", "FT 1", "", ""), ff("1", "", "FT 2", "2024-01-09", "")});
  EXPECT_EQ(e.nifs_adq, (std::set<QString>{QStringLiteral("298765430")}));
  EXPECT_TRUE(e.primeira_data.isEmpty());
  // The next file with a dated first record names the month; a later, earlier date does not.
  e.anotar_documentos({ff("1", "298765430", "FT 3", "2024-05-02", "")});
  e.anotar_documentos({ff("1", "", "FT 4", "2023-12-31", "")});
  EXPECT_EQ(e.primeira_data, QStringLiteral("2024-05-02"));
  EXPECT_EQ(e.nifs_adq.size(), 1u);
  e.anotar_documentos({ff("1", "111111111", "FT 5", "", ""), ff("1", "\t", "FT 6", "", "")});
  EXPECT_EQ(e.nifs_adq, (std::set<QString>{QStringLiteral("111111111"), QStringLiteral("298765430")}));
  e.anotar_documentos({});
  EXPECT_EQ(e.primeira_data, QStringLiteral("2024-05-02"));

  e.adicionar_linhas(
      {ff("598765431", "298765430", "FT 1", "2024-05-02", "1.00"), ff("598765431", "", "FT 2", "", "")},
      QStringLiteral("/x/a.pdf"));
  e.adicionar_sem_qr(QStringLiteral("/x/b.pdf"));
  ASSERT_EQ(e.linhas.size(), 3);
  EXPECT_EQ(e.linhas[0],
            (RegisterRow{QStringLiteral("598765431"), QStringLiteral("298765430"), QStringLiteral("FT 1"),
                         QStringLiteral("2024-05-02"), QStringLiteral("1.00"), QStringLiteral("/x/a.pdf")}));
  EXPECT_EQ(e.linhas[1].localizacao, QStringLiteral("/x/a.pdf"));
  EXPECT_EQ(e.linhas[2], (RegisterRow{{}, QStringLiteral("SEMQR"), {}, {}, {}, QStringLiteral("/x/b.pdf")}));
}

TEST(NomeFicheiroCsv, Casos) {
  const std::set<QString> nenhum;
  const std::set<QString> um{QStringLiteral("298765430")};
  const std::set<QString> dois{QStringLiteral("298765430"), QStringLiteral("111111111")};
  const struct {
    const std::set<QString>* nifs;
    const char* data;
    Lugar modo;
    const char* esperado;
  } casos[] = {
      {&um, "2024-03-15", Lugar::local, "298765430_2024_03.csv"},
      {&um, "2024-03-15", Lugar::drive, "298765430_2024_03.csv"},
      {&dois, "2024-11-01", Lugar::local, "MULTIADQ_2024_11.csv"},
      {&dois, "", Lugar::drive, "MULTIADQ.csv"},
      {&nenhum, "", Lugar::local, "desconhecido_.csv"},
      {&nenhum, "", Lugar::drive, "desconhecido.csv"},
      {&nenhum, "2025-01-31", Lugar::drive, "desconhecido_2025_01.csv"},
      {&um, "", Lugar::local, "298765430_.csv"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(nome_ficheiro_csv(*c.nifs, QString::fromUtf8(c.data), c.modo), QString::fromUtf8(c.esperado))
        << c.esperado;
}

TEST(RegistoCsv, FormulasNeutralizadasNumerosNao) {
  const struct {
    const char* campo;
    const char* esperado;
  } casos[] = {
      {"=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
      {"+351 900", "'+351 900"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tcmd", "'\tcmd"},
      {"\r=1", "'\r=1"},
      {"-", "'-"},
      {"-12.50", "-12.50"},
      {"+3", "+3"},
      {"-12,50", "-12,50"},
      {"-1.2.3", "'-1.2.3"},
      {"123.00", "123.00"},
      {"FT A/1", "FT A/1"},
      {"a=b", "a=b"},
      {"", ""},
  };
  for (const auto& c : casos)
    EXPECT_EQ(neutralizar_formula(QString::fromUtf8(c.campo)), QString::fromUtf8(c.esperado)) << c.campo;
}

TEST(RegistoCsv, BytesExatosNosDoisModos) {
  const QList<RegisterRow> linhas{
      {QStringLiteral("598765431"), QStringLiteral("298765430"), QStringLiteral("FT 2024/117"),
       QStringLiteral("2024-03-15"), QStringLiteral("123.00"), QStringLiteral("/c/Faturas, 2024/a.pdf")},
      {QStringLiteral("598765431"), QString(), QStringLiteral("=1+1"), QString(), QStringLiteral("-5.00"),
       QStringLiteral("/c/\"aspas\"/b.pdf")},
      {QStringLiteral("598765431"), QString(), QStringLiteral("NC\nB"), QString(), QStringLiteral("-7,5;x"),
       QStringLiteral("/c/Ç/\rx.pdf")},
      linha_sem_qr(QStringLiteral("/c/sem.pdf")),
  };
  const QByteArray corpo =
      "598765431,298765430,FT 2024/117,2024-03-15,123.00,\"/c/Faturas, 2024/a.pdf\"\r\n"
      "598765431,,'=1+1,,-5.00,\"/c/\"\"aspas\"\"/b.pdf\"\r\n"
      "598765431,,\"NC\nB\",,\"'-7,5;x\",\"/c/\xC3\x87/\rx.pdf\"\r\n"
      ",SEMQR,,,,/c/sem.pdf\r\n";
  EXPECT_EQ(conteudo_registo_csv(linhas, Lugar::local),
            QByteArray("\xEF\xBB\xBF"
                       "NIF Emissor,NIF Adquirente,Tipo e N\xC3\xBAmero,Data Emiss\xC3\xA3o,"
                       "Valor Total,Localiza\xC3\xA7\xC3\xA3o\r\n") +
                corpo);
  EXPECT_EQ(conteudo_registo_csv({linha_sem_qr(QStringLiteral("https://drive.example/file/d/x/view"))},
                                 Lugar::drive),
            QByteArray("\xEF\xBB\xBF"
                       "NIF Emissor,NIF Adquirente,Tipo e N\xC3\xBAmero,Data Emiss\xC3\xA3o,"
                       "Valor Total,Link no Drive\r\n,SEMQR,,,,https://drive.example/file/d/x/view\r\n"));
}

TEST(RegistoCsv, EscreveEmTempESubstitui) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  PastaTrabalho pt(dir.path());
  const QList<RegisterRow> a{linha_sem_qr(QStringLiteral("/a.pdf"))};
  const QString caminho = escrever_registo_csv(a, QStringLiteral("desconhecido_.csv"), Lugar::local);
  EXPECT_EQ(caminho, QStringLiteral("temp/desconhecido_.csv"));
  EXPECT_EQ(ler(dir.filePath(QStringLiteral("temp/desconhecido_.csv"))),
            conteudo_registo_csv(a, Lugar::local));
  // A second register of the same name replaces the first.
  const QList<RegisterRow> b{linha_sem_qr(QStringLiteral("/b.pdf")), linha_sem_qr(QStringLiteral("/c.pdf"))};
  escrever_registo_csv(b, QStringLiteral("desconhecido_.csv"), Lugar::local);
  EXPECT_EQ(ler(dir.filePath(QStringLiteral("temp/desconhecido_.csv"))),
            conteudo_registo_csv(b, Lugar::local));
  EXPECT_EQ(QDir(dir.filePath(QStringLiteral("temp"))).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(RegistoCsv, FalhaComOTextoDoSistema) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  PastaTrabalho pt(dir.path());
  teste::escrever(dir.filePath(QStringLiteral("temp")), "um ficheiro no lugar da pasta");
  try {
    escrever_registo_csv({linha_sem_qr(QStringLiteral("/a.pdf"))}, QStringLiteral("x.csv"), Lugar::drive);
    FAIL() << "devia falhar";
  } catch (const ErroRegisto& e) {
    EXPECT_EQ(e.erro(), Erro::sistema(EEXIST));
  }
  EXPECT_EQ(ler(dir.filePath(QStringLiteral("temp"))), QByteArray("um ficheiro no lugar da pasta"));
}

// A document number that holds a NUL, a right-to-left override or an escape sequence, read
// from a real PDF: the parser hands the characters through, and the file renamed and moved by
// its final name keeps a name that ends in ".pdf", is listed under it and is where the
// register row says.
TEST(NomeFinalPdf, NumeroComCaracteresDeControloNumPdfReal) {
  const struct {
    const char* nome;
    QString tipo_num;
    const char* esperado;
  } casos[] = {
      {"NUL", QStringLiteral("FT A") + QChar(0) + QStringLiteral("/1"), "598765431_FT_A_1.pdf"},
      {"RLO", QStringLiteral("FT A/2") + QChar(0x202E) + QStringLiteral("fdp.exe"),
       "598765431_FT_A_2fdp.exe.pdf"},
      {"ESC", QStringLiteral("FT A/3") + QChar(0x1B) + QStringLiteral("[2J"), "598765431_FT_A_3[2J.pdf"},
  };
  for (const auto& c : casos) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("mes"));
    const QString original = dir.filePath(QStringLiteral("digitalizacao.pdf"));
    teste::escrever_pdf_fixture(original, {teste::pagina_com_numero(c.tipo_num)});

    const std::vector<FiscalFields> registos = decode_qr_fiscais(original);
    ASSERT_EQ(registos.size(), 1u) << c.nome;
    EXPECT_EQ(registos[0].tipo_num.toStdString(), c.tipo_num.toStdString())
        << c.nome << ": the parser passes them on";

    const QString nome = nome_final_pdf(registos[0]);
    EXPECT_EQ(nome.toStdString(), c.esperado) << c.nome;
    const auto renomeado = renomear_local(original, nome);
    ASSERT_TRUE(renomeado.has_value())
        << c.nome << ": " << renomeado.erro().value_or(QString()).toStdString();
    const auto movido = mover_local(*renomeado, dir.filePath(QStringLiteral("mes/")) + nome);
    ASSERT_TRUE(movido.has_value()) << c.nome << ": " << movido.erro().value_or(QString()).toStdString();

    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList()) << c.nome;
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("mes"))).entryList(QDir::Files).join(u'|').toStdString(),
              nome.toStdString())
        << c.nome;
    EstadoRegisto estado;
    estado.adicionar_linhas({registos[0]}, *movido);
    ASSERT_EQ(estado.linhas.size(), 1);
    EXPECT_EQ(estado.linhas[0].localizacao, dir.filePath(QStringLiteral("mes/")) + nome) << c.nome;
    EXPECT_TRUE(QFileInfo(estado.linhas[0].localizacao).isFile()) << c.nome;
  }
}
