// SPDX-License-Identifier: AGPL-3.0-or-later
// A Drive run after another over the same origin: what the first read is not downloaded again.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "runs/textos_execucao.h"
#include "support/apoio_execucao_drive.h"

using namespace corvinel;
using namespace corvinel::teste;

namespace {

constexpr int MOVER = 0, SO_CSV = 3;

int descargas(const EmuladorDrive& e) {
  int n = 0;
  for (const auto& p : e.pedidos_drive()) n += p.param("alt") == "media" ? 1 : 0;
  return n;
}

std::string bytes(const QByteArray& b) { return b.toStdString(); }

}  // namespace

TEST(CacheDrive, MoverDepoisDeSoCsvNaoDescarregaParaLerOQueJaLeu) {
  AmbienteDrive a;
  auto& e = a.emulador;
  e.adicionar_pasta("Clientes", "root", "MAE");
  e.adicionar_pasta("Entrada", "MAE", "ORIGEM");
  e.adicionar_pasta("Arquivo", "root", "BASE");
  const std::string ida = e.adicionar_ficheiro(
      "a.pdf", "ORIGEM", bytes(pdf_fatura({{"598765431", "298765430", "FT A/1", "20240315", "10.00"}}, "a")));
  const std::string idb = e.adicionar_ficheiro(
      "b.pdf", "ORIGEM", bytes(pdf_fatura({{"598765431", "298765430", "FT A/2", "20240316", "20.00"}}, "b")));
  e.adicionar_ficheiro("sem.pdf", "ORIGEM", bytes(pdf_fatura({}, "sem")));
  a.definir_pastas("BASE", "ORIGEM");

  a.carregar_e_marcar_por_ordem("ORIGEM");
  a.escolher_acao(SO_CSV);
  a.dialogos.respostas_pergunta = {true, false};
  a.processar();
  const QString csv = QStringLiteral("temp/298765430_2024_03.csv");
  ASSERT_EQ(a.ultimo_info(), resumo_drive(2, 1, 0, 0, 0, 0, 0, csv));
  EXPECT_EQ(descargas(e), 3);
  EXPECT_TRUE(QFileInfo(QStringLiteral("temp/leituras.sqlite")).isFile());

  // The same files, and one the first run never saw: only that one is downloaded.
  const std::string idc = e.adicionar_ficheiro(
      "c.pdf", "ORIGEM", bytes(pdf_fatura({{"598765431", "298765430", "FT A/3", "20240317", "30.00"}}, "c")));
  e.limpar_pedidos();
  a.carregar_e_marcar_por_ordem("ORIGEM");
  ASSERT_EQ(a.janela->ficheiros_selecionados().size(), 4u);
  a.escolher_acao(MOVER);
  a.dialogos.respostas_pergunta = {false};
  a.processar();
  EXPECT_EQ(a.ultimo_info(), resumo_drive(3, 1, 3, 4, 0, 0, 0, csv));
  EXPECT_EQ(descargas(e), 1);
  EXPECT_EQ(e.item(ida)->nome, "598765431_FT_A_1.pdf");
  EXPECT_EQ(e.item(idb)->nome, "598765431_FT_A_2.pdf");
  EXPECT_EQ(e.item(idc)->nome, "598765431_FT_A_3.pdf");
  EXPECT_EQ(e.item(ida)->pais, e.item(idc)->pais);
  EXPECT_TRUE(a.dialogos.respostas_esgotadas());
}
