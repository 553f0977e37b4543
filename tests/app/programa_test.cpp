// SPDX-License-Identifier: AGPL-3.0-or-later
// Corvinel assembled as main() does, with scripted dialogs: the buttons reach their handlers.
#include "app/programa.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "support/desktop_registo.h"
#include "support/dialogos_roteiro.h"
#include "support/ficheiros_teste.h"
#include "support/pasta_trabalho.h"

using namespace corvinel;
using teste::ChamadaDialogo;

TEST(Programa, ArranqueEBotoesLigados) {
  teste::PastaTrabalho pasta;
  teste::escrever(pasta.caminho(QStringLiteral("clientes.json")),
                  "{\n  \"Ana\": {\n    \"base\": \"B\",\n    \"origem\": \"\"\n  }\n}");
  teste::escrever(pasta.caminho(QStringLiteral("web_config.txt")),
                  "{\"pasta_base\": \"x\", \"pasta_origem\": \"y\", \"ultimo_cliente\": \"Ana\"}");
  teste::DialogosRoteiro dialogos;
  teste::DesktopRegisto desktop;
  Programa p(dialogos, desktop, pasta.caminho(QStringLiteral("sem_programas")));
  p.arrancar();
  EXPECT_EQ(p.janela.texto_cliente(), QStringLiteral("Ana"));
  EXPECT_EQ(p.janela.texto_pasta_base(), QStringLiteral("B"));
  EXPECT_EQ(p.janela.texto_pasta_origem(), QString());

  // The origin field is empty: both "Carregar lista de PDFs" and "Processar Selecionados" say so.
  QTest::mouseClick(p.janela.botao_carregar(), Qt::LeftButton);
  QTest::mouseClick(p.janela.botao_processar(), Qt::LeftButton);
  const ChamadaDialogo aviso{QStringLiteral("aviso"), QStringLiteral("Aviso"),
                             QStringLiteral("Indique o ID da pasta de origem.")};
  ASSERT_EQ(dialogos.chamadas.size(), 2u);
  EXPECT_EQ(dialogos.chamadas[0], aviso);
  EXPECT_EQ(dialogos.chamadas[1], aviso);

  // "Gerir Clientes" without the client manager beside the program: the error box, and the
  // controls come back.
  QTest::mouseClick(p.janela.botao_gerir_clientes(), Qt::LeftButton);
  ASSERT_EQ(dialogos.chamadas.size(), 3u);
  EXPECT_EQ(dialogos.chamadas[2].titulo, QStringLiteral("Erro"));
  EXPECT_TRUE(dialogos.chamadas[2].texto.startsWith(QStringLiteral("Falha ao abrir gestor de clientes:\n")));
  EXPECT_TRUE(p.janela.botao_processar()->isEnabled());
  EXPECT_TRUE(p.janela.isEnabled());
}
