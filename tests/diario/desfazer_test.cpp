// SPDX-License-Identifier: AGPL-3.0-or-later
// Undoing local runs: journals written with the Diario as the engine writes them, describing real
// steps done here on real files, then undone; the folders must come back exactly as they were.
#include <gtest/gtest.h>

#include <QDir>
#include <functional>

#include "common/ficheiros.h"
#include "common/lixo.h"
#include "common/pasta_temp.h"
#include "diario/desfazer.h"
#include "diario/diario.h"
#include "support/ficheiros_teste.h"
#include "support/instantaneo_pasta.h"
#include "support/lixo_teste.h"
#include "support/operacao_teste.h"
#include "support/pasta_trabalho.h"

namespace corvinel::teste {
namespace {

class DesfazerLocal : public ::testing::Test {
 protected:
  LixoTeste lixo;
  PastaTrabalho trabalho;
  const QString origem = trabalho.caminho(QStringLiteral("Entrada"));
  const QString base = trabalho.caminho(QStringLiteral("Arquivo"));
  const QString mes = base + QStringLiteral("/245678905/2026/12");
  const QString nova = base + QStringLiteral("/999999990");
  const QString ano_novo = nova + QStringLiteral("/2026");

  void SetUp() override {
    ASSERT_TRUE(QDir().mkpath(origem));
    ASSERT_TRUE(QDir().mkpath(mes));
    for (const char* n : {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"})
      escrever(juntar_caminho(origem, QString::fromLatin1(n)), QByteArray("%PDF- ") + n);
    escrever(mes + QStringLiteral("/Existente.pdf"), "%PDF- o que lá estava");
  }

  std::unique_ptr<Diario> abrir() {
    Execucao e;
    e.acao = QStringLiteral("mover");
    e.origem = origem;
    e.base = base;
    auto aberto = Diario::criar(*pasta_diarios(), e);
    EXPECT_TRUE(aberto.diario) << aberto.erro.value_or(QString()).toStdString();
    return std::move(aberto.diario);
  }

  // A mover run over the origin: two new folders, a move, a copy, a same-name replacement, a rename.
  QString executar() {
    auto d = abrir();
    passo(*d, op(TipoOperacao::pasta_criada, {}, {}, base, QStringLiteral("999999990")),
          [&](Operacao&) { return criar_pastas(nova); });
    passo(*d, op(TipoOperacao::pasta_criada, {}, {}, nova, QStringLiteral("2026")),
          [&](Operacao&) { return criar_pastas(ano_novo); });
    passo(*d,
          op(TipoOperacao::movido, origem, QStringLiteral("a.pdf"), ano_novo, QStringLiteral("A final.pdf")),
          [&](Operacao&) { return mover_ficheiro(origem + "/a.pdf", ano_novo + "/A final.pdf"); });
    passo(*d,
          op(TipoOperacao::copiado, origem, QStringLiteral("b.pdf"), ano_novo, QStringLiteral("B final.pdf")),
          [&](Operacao&) { return copiar_ficheiro(origem + "/b.pdf", ano_novo + "/B final.pdf"); });
    passo(*d, op(TipoOperacao::substituido, mes, QStringLiteral("Existente.pdf"), {}, {}), [&](Operacao& o) {
      const NoLixo l = enviar_para_lixo(mes + "/Existente.pdf", d->pasta_reserva());
      o.lixo = l.caminho;
      o.lixo_info = l.info;
      return l.erro;
    });
    passo(*d, op(TipoOperacao::movido, origem, QStringLiteral("c.pdf"), mes, QStringLiteral("Existente.pdf")),
          [&](Operacao&) { return mover_ficheiro(origem + "/c.pdf", mes + "/Existente.pdf"); });
    passo(*d,
          op(TipoOperacao::renomeado, origem, QStringLiteral("d.pdf"), origem, QStringLiteral("D novo.pdf")),
          [&](Operacao&) { return renomear_sem_substituir(origem + "/d.pdf", origem + "/D novo.pdf"); });
    Operacao ignorado = op(TipoOperacao::ignorado, origem, QStringLiteral("e.pdf"), {}, {});
    EXPECT_FALSE(d->registar(ignorado));
    EXPECT_FALSE(d->terminar(false));
    return d->caminho();
  }

  teste::Instantaneo arvore() const {
    return teste::instantaneo(trabalho.caminho(), {QStringLiteral("temp")});
  }
};

std::vector<EstadoDesfeito> estados(const ResultadoDesfazer& r) {
  std::vector<EstadoDesfeito> v;
  for (const auto& p : r.passos) v.push_back(p.estado);
  return v;
}

TEST_F(DesfazerLocal, ExecucaoDesfeitaEODesfazerDesfeito) {
  const auto antes = arvore();
  const QString diario = executar();
  const auto depois = arvore();
  ASSERT_NE(antes, depois);
  EXPECT_EQ(lixo.nomes(), QStringList{QStringLiteral("Existente.pdf")});

  std::vector<int> avisos;
  const ResultadoDesfazer r =
      desfazer_execucao(diario, nullptr, [&](const PassoDesfeito&, int feitos, int total) {
        avisos.push_back(feitos);
        EXPECT_EQ(total, 7);
      });
  ASSERT_FALSE(r.erro) << r.erro->toStdString();
  EXPECT_EQ(r.contar(EstadoDesfeito::desfeito), 7);
  EXPECT_EQ(avisos, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(r.passos.front().descricao, origem + "/D novo.pdf → " + origem + "/d.pdf");
  EXPECT_EQ(r.passos.back().descricao, QStringLiteral("pasta %1 removida").arg(nova));
  EXPECT_EQ(arvore(), antes);
  // The copy went to the trash; what was replaced came out of it.
  EXPECT_EQ(lixo.nomes(), QStringList{QStringLiteral("B final.pdf")});
  EXPECT_TRUE(ler_diario(diario).diario->desfeito);
  EXPECT_TRUE(ler_diario(r.diario_desfazer).diario->execucao.desfazer);
  // An undo's journal is no run to undo next, and a run undone is not undone twice.
  EXPECT_FALSE(diario_por_desfazer(caminho_pasta_diarios()));
  const ResultadoDesfazer outra_vez = desfazer_execucao(diario, nullptr);
  EXPECT_TRUE(outra_vez.ja_desfeito);
  EXPECT_TRUE(outra_vez.passos.empty());
  EXPECT_EQ(arvore(), antes);

  // The undo undone, when asked for by its journal: the run's result again, the copy back from the
  // trash; the run stands done again, the one to undo next.
  const ResultadoDesfazer de_novo = desfazer_execucao(r.diario_desfazer, nullptr);
  ASSERT_FALSE(de_novo.erro);
  EXPECT_EQ(de_novo.contar(EstadoDesfeito::desfeito), 7);
  EXPECT_EQ(arvore(), depois);
  EXPECT_EQ(lixo.nomes(), QStringList{QStringLiteral("Existente.pdf")});
  EXPECT_EQ(diario_por_desfazer(caminho_pasta_diarios())->caminho, diario);
}

TEST_F(DesfazerLocal, FicheiroAlteradoOuNomeOcupadoFicaComoEsta) {
  executar();
  escrever(ano_novo + "/A final.pdf", "%PDF- anotado depois");
  escrever(ano_novo + "/B final.pdf", "%PDF- cópia alterada");
  escrever(origem + "/d.pdf", "%PDF- um novo d");
  const auto antes = arvore();

  const ResultadoDesfazer r =
      desfazer_execucao(diario_por_desfazer(caminho_pasta_diarios())->caminho, nullptr);
  ASSERT_FALSE(r.erro);
  using E = EstadoDesfeito;
  EXPECT_EQ(estados(r), (std::vector<E>{E::nao_desfeito, E::desfeito, E::desfeito, E::nao_desfeito,
                                        E::nao_desfeito, E::nao_desfeito, E::nao_desfeito}));
  const QString alterado = QStringLiteral("o ficheiro foi alterado depois da execução");
  EXPECT_EQ(r.passos[0].motivo, QStringLiteral("o nome %1/d.pdf já está ocupado").arg(origem));
  EXPECT_EQ(r.passos[3].motivo, alterado);
  EXPECT_EQ(r.passos[4].motivo, alterado);
  EXPECT_EQ(r.passos[5].motivo, QStringLiteral("a pasta não está vazia"));
  // What was skipped is untouched; c went back and what it replaced came out of the trash.
  auto esperado = antes;
  esperado.erase("Arquivo/245678905/2026/12/Existente.pdf");
  esperado["Arquivo/245678905/2026/12/Existente.pdf"] = "%PDF- o que lá estava";
  esperado["Entrada/c.pdf"] = "%PDF- c.pdf";
  EXPECT_EQ(arvore(), esperado);
}

// A run killed half-way: a move done but never confirmed, a move between file systems stopped
// after its copy, and the last announcement cut short; the undo looks at the files.
TEST_F(DesfazerLocal, ExecucaoMortaAMeio) {
  const auto antes = arvore();
  auto d = abrir();
  passo(*d, op(TipoOperacao::pasta_criada, {}, {}, base, QStringLiteral("999999990")),
        [&](Operacao&) { return criar_pastas(nova); });
  ASSERT_FALSE(d->anunciar(op(TipoOperacao::movido, origem, "a.pdf", nova, "A.pdf")).erro);
  ASSERT_FALSE(mover_ficheiro(origem + "/a.pdf", nova + "/A.pdf"));
  ASSERT_FALSE(d->anunciar(op(TipoOperacao::movido, origem, "b.pdf", nova, "B.pdf")).erro);
  ASSERT_FALSE(copiar_ficheiro(origem + "/b.pdf", nova + "/B.pdf"));  // the source not yet removed
  ASSERT_FALSE(d->anunciar(op(TipoOperacao::movido, origem, "c.pdf", nova, "C.pdf")).erro);
  const QString caminho = d->caminho();

  // While the run lives its journal cannot be undone.
  const ResultadoDesfazer cedo = desfazer_execucao(caminho, nullptr);
  EXPECT_TRUE(cedo.em_curso);
  EXPECT_EQ(cedo.erro, QStringLiteral("a execução do diário %1 ainda está a decorrer").arg(caminho));
  d.reset();  // killed

  const QByteArray texto = ler(caminho);
  escrever(caminho, texto.left(texto.size() - 30));
  const ResultadoDesfazer r = desfazer_execucao(caminho, nullptr);
  ASSERT_FALSE(r.erro) << r.erro->toStdString();
  using E = EstadoDesfeito;
  EXPECT_EQ(estados(r), (std::vector<E>{E::desfeito, E::desfeito, E::desfeito}));
  EXPECT_EQ(arvore(), antes);
  EXPECT_TRUE(ler_diario(caminho).diario->cortado);
  EXPECT_TRUE(ler_diario(caminho).diario->desfeito);
}

}  // namespace
}  // namespace corvinel::teste
