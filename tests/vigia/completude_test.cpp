// SPDX-License-Identifier: AGPL-3.0-or-later
// What makes a dropped file complete: its name, no writer on this machine, a whole PDF.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "common/caminhos.h"
#include "support/ficheiros_teste.h"
#include "vigia/completude.h"
#include "vigia/pdf_vigia.h"

namespace corvinel::teste {
namespace {

TEST(NomeVigiado, PdfsSimOcultosETemporariosNao) {
  const std::vector<std::pair<QString, bool>> casos = {
      {"fatura.pdf", true},
      {"FATURA 2024.PDF", true},
      {"a.Pdf", true},
      {"fatura.tmp.pdf", true},
      {"notas.txt", false},
      {"fatura", false},
      {"fatura.pdf.part", false},
      {"fatura.pdf.crdownload", false},
      {"fatura.tmp", false},
      {".fatura.pdf", false},
      {".~lock.fatura.pdf#", false},
      {"~$fatura.pdf", false},
      {".corvinel-tmp-maquina-12-abc", false},
      {"", false},
  };
  for (const auto& [nome, esperado] : casos) EXPECT_EQ(nome_vigiado(nome), esperado) << nome.toStdString();
}

IdentidadeFicheiro identidade(const QString& caminho) {
  struct stat st {};
  EXPECT_EQ(::stat(caminho_nativo(caminho).constData(), &st), 0);
  return {st.st_dev, st.st_ino};
}

// Descriptors of this process and of another one: written or read-written counts, read does not,
// whatever name the file has now.
TEST(AbertosParaEscrita, DescritoresDesteEDeOutrosProcessos) {
  QTemporaryDir pasta;
  std::vector<QString> c;
  for (const char* n : {"w", "rw", "r", "a", "fechado", "outro"}) {
    c.push_back(pasta.filePath(n));
    escrever(c.back(), "x");
  }
  const int w = ::open(caminho_nativo(c[0]).constData(), O_WRONLY | O_CLOEXEC);
  const int rw = ::open(caminho_nativo(c[1]).constData(), O_RDWR | O_CLOEXEC);
  const int r = ::open(caminho_nativo(c[2]).constData(), O_RDONLY | O_CLOEXEC);
  const int a = ::open(caminho_nativo(c[3]).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ::close(::open(caminho_nativo(c[4]).constData(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(w >= 0 && rw >= 0 && r >= 0 && a >= 0);
  ASSERT_EQ(::rename(caminho_nativo(c[3]).constData(), caminho_nativo(c[3] + ".pdf").constData()), 0);
  c[3] += ".pdf";
  std::set<IdentidadeFicheiro> todos;
  for (const QString& f : c) todos.insert(identidade(f));
  EXPECT_EQ(abertos_para_escrita(todos),
            (std::set<IdentidadeFicheiro>{identidade(c[0]), identidade(c[1]), identidade(c[3])}));

  // Another process holding it open for appending, as a shell redirection does.
  QProcess sh;
  sh.start("sh", {"-c", "exec 3>>\"$1\"; echo pronto; exec sleep 30", "sh", c[5]});
  ASSERT_TRUE(sh.waitForReadyRead(10000));
  EXPECT_TRUE(abertos_para_escrita(todos).count(identidade(c[5])));
  sh.kill();
  sh.waitForFinished(10000);
  EXPECT_FALSE(abertos_para_escrita(todos).count(identidade(c[5])));
  EXPECT_TRUE(abertos_para_escrita({}).empty());
  for (const int fd : {w, rw, r, a}) ::close(fd);
  EXPECT_TRUE(abertos_para_escrita(todos).empty());
}

// Whole PDFs pass; a file cut short while it was copied does not, even where it would open mended.
TEST(PdfIncompleto, SoOPdfInteiro) {
  QTemporaryDir pasta;
  const QByteArray pdf = pdf_de_tamanho(20);
  ASSERT_TRUE(pdf.endsWith("%%EOF\n"));
  const QByteArray sem_fim = pdf.left(pdf.size() - 6);
  struct Caso {
    const char* nome;
    QByteArray bytes;
    QString motivo;  // empty: complete; "?": some reason
  };
  const std::vector<Caso> casos = {
      {"inteiro", pdf, {}},
      {"com_lixo_no_fim", pdf + QByteArray(600, '\0'), {}},
      {"sem_fim", sem_fim, "o PDF está incompleto: falta-lhe o fim (%%EOF)"},
      {"lixo_demais_depois_do_fim", pdf + QByteArray(2000, ' '),
       "o PDF está incompleto: falta-lhe o fim (%%EOF)"},
      {"metade", pdf.left(pdf.size() / 2), "?"},
      {"so_o_cabecalho", pdf.left(9), "?"},
      {"texto", "isto não é um PDF", "não é um PDF"},
      {"vazio", "", "o ficheiro está vazio"},
  };
  for (const Caso& c : casos) {
    const QString caminho = pasta.filePath(QString::fromLatin1(c.nome) + ".pdf");
    escrever(caminho, c.bytes);
    const Erro motivo = motivo_pdf_incompleto(caminho);
    if (c.motivo.isEmpty())
      EXPECT_FALSE(motivo) << c.nome << ": " << motivo.value_or("").toStdString();
    else if (c.motivo == "?")
      EXPECT_TRUE(motivo) << c.nome;
    else
      EXPECT_EQ(motivo, c.motivo) << c.nome;
  }
  EXPECT_EQ(motivo_pdf_incompleto(pasta.filePath("nao_existe.pdf")), QString("o ficheiro não existe"));
}

}  // namespace
}  // namespace corvinel::teste
