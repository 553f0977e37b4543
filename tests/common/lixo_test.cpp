// SPDX-License-Identifier: AGPL-3.0-or-later
// Putting files aside: the desktop's trash (a temporary one, tests/support/lixo_teste.h) and the
// run's own folder where there is no trash or QFile cannot spell the name; and back, never over a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>

#include "common/ficheiros.h"
#include "common/lixo.h"
#include "support/ficheiros_teste.h"
#include "support/lixo_teste.h"

namespace corvinel::teste {
namespace {

class Lixo : public ::testing::Test {
 protected:
  LixoTeste lixo;
  QTemporaryDir dir;
  QString caminho(const QString& nome) const { return dir.filePath(nome); }
  QString reserva() const { return dir.filePath(QStringLiteral("execucao")); }
};

TEST_F(Lixo, VaiParaOLixoDoAmbienteEVoltaSemSubstituir) {
  const QString f = caminho(QStringLiteral("Fatura 1.pdf"));
  escrever(f, "conteúdo");
  const NoLixo onde = enviar_para_lixo(f, reserva());
  ASSERT_FALSE(onde.erro) << onde.erro->toStdString();
  EXPECT_FALSE(QFileInfo::exists(f));
  EXPECT_EQ(lixo.nomes(), QStringList{QStringLiteral("Fatura 1.pdf")});
  EXPECT_EQ(onde.caminho, lixo.ficheiros() + QStringLiteral("/Fatura 1.pdf"));
  EXPECT_EQ(onde.info, lixo.info() + QStringLiteral("/Fatura 1.pdf.trashinfo"));
  EXPECT_TRUE(ler(onde.info).contains("Path=")) << ler(onde.info).toStdString();
  EXPECT_FALSE(QFileInfo::exists(reserva()));

  // A new file where it was: the restore refuses and leaves both as they are.
  escrever(f, "outro");
  EXPECT_EQ(restaurar_do_lixo(onde, f), Erro::sistema(EEXIST));
  EXPECT_EQ(ler(f), "outro");
  EXPECT_EQ(ler(onde.caminho), "conteúdo");

  ASSERT_TRUE(QFile::remove(f));
  EXPECT_EQ(restaurar_do_lixo(onde, f), std::nullopt);
  EXPECT_EQ(ler(f), "conteúdo");
  EXPECT_TRUE(lixo.nomes().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(onde.info));
}

// Where the desktop's trash cannot be used, the run's own folder keeps the file, under a free name.
TEST_F(Lixo, SemLixoFicaNaPastaDaExecucaoSemSubstituirNada) {
  struct Caso {
    const char* nome;
    QByteArray ficheiro;  // the file's name as bytes
    bool sem_lixo;        // XDG_DATA_HOME unusable
  };
  const Caso casos[] = {{"nome com byte solto", QByteArray("Fatura \xe9.pdf"), false},
                        {"sem lixo", QByteArray("Fatura.pdf"), true}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    QTemporaryDir pasta;
    LixoTeste outro;
    if (c.sem_lixo) escrever(outro.dados() + QStringLiteral("/Trash"), "não é uma pasta");
    const QString reserva = pasta.filePath(QStringLiteral("temp/execucoes/20261217-223015-entrada"));
    const QString f = juntar_caminho(pasta.path(), caminho_de_bytes(c.ficheiro));
    const QByteArray nativo = caminho_nativo(f);
    escrever_nativo(nativo, "primeiro");
    const NoLixo a = enviar_para_lixo(f, reserva);
    ASSERT_FALSE(a.erro) << a.erro->toStdString();
    EXPECT_EQ(a.caminho, juntar_caminho(reserva, caminho_de_bytes(c.ficheiro)));
    EXPECT_TRUE(a.info.isEmpty());
    escrever_nativo(nativo, "segundo");
    const NoLixo b = enviar_para_lixo(f, reserva);
    ASSERT_FALSE(b.erro);
    EXPECT_TRUE(b.caminho.endsWith(QStringLiteral(" (2).pdf"))) << caminho_legivel(b.caminho).toStdString();
    EXPECT_EQ(ler_nativo(caminho_nativo(a.caminho)), "primeiro");
    EXPECT_EQ(ler_nativo(caminho_nativo(b.caminho)), "segundo");
    EXPECT_EQ(ler_nativo(nativo), kSemFicheiro);
    struct stat st {};
    ASSERT_EQ(::stat(caminho_nativo(reserva).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_EQ(restaurar_do_lixo(b, f), std::nullopt);
    EXPECT_EQ(restaurar_do_lixo(a, f), Erro::sistema(EEXIST));
    EXPECT_EQ(ler_nativo(nativo), "segundo");
    EXPECT_EQ(ler_nativo(caminho_nativo(a.caminho)), "primeiro");
    // QTemporaryDir cannot remove a name that is not UTF-8.
    ::unlink(caminho_nativo(a.caminho).constData());
    ::unlink(nativo.constData());
  }
}

}  // namespace
}  // namespace corvinel::teste
