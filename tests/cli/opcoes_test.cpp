// SPDX-License-Identifier: AGPL-3.0-or-later
// The command line of corvinel-arquivar: what it accepts, its defaults, and the mistakes it refuses.
#include "cli/opcoes.h"

#include <gtest/gtest.h>

using namespace corvinel;
using namespace corvinel::cli;

namespace {

// Feeds argument lists to ler_opcoes and checks which result comes back: the options read, a usage
// error with its message, or the help text. The tests go through ler(), which supplies the program
// name, and assert the alternative held before reading it, since std::get throws on the wrong one.
// The test of the action codes is the exception and calls the two conversion functions directly.
// Nothing is shared between tests, so their order does not matter.
LeituraOpcoes ler(QStringList args) {
  // The first element stands for the program's name, as in argv, so the cases below list only what
  // a user would type. The list is taken by value, which leaves the caller's own untouched.
  args.prepend(QStringLiteral("corvinel-arquivar"));
  return ler_opcoes(args);
}

TEST(OpcoesArquivar, ClientesRepetidosEPredefinicoesDaJanela) {
  const auto r = ler({QStringLiteral("--cliente"), QStringLiteral("Padaria"), QStringLiteral("--cliente"),
                      QStringLiteral("Oficina Horizonte")});
  ASSERT_TRUE(std::holds_alternative<OpcoesArquivar>(r));
  const auto& o = std::get<OpcoesArquivar>(r);
  EXPECT_EQ(o.clientes, (QStringList{QStringLiteral("Padaria"), QStringLiteral("Oficina Horizonte")}));
  EXPECT_EQ(o.acao, Acao::mover);  // the action box's first entry
  EXPECT_FALSE(o.incluir_sem_qr);
  // These are tested for presence, not for text: an option that was not given must stay absent
  // rather than become an empty path.
  EXPECT_FALSE(o.pasta_sem_qr || o.sem_qr_individual || o.guardar_csv || o.guardar_pdfs);
  EXPECT_FALSE(o.json || o.nao_interativo || o.todos || o.sem_cache);
}

TEST(OpcoesArquivar, CadaRespostaDaJanela) {
  const auto r = ler({QStringLiteral("--origem"),
                      QStringLiteral("/o"),
                      QStringLiteral("--base"),
                      QStringLiteral("/b"),
                      QStringLiteral("--acao"),
                      QStringLiteral("so_csv"),
                      QStringLiteral("--incluir-sem-qr"),
                      QStringLiteral("--ficheiro"),
                      QStringLiteral("a.pdf"),
                      QStringLiteral("--ficheiro"),
                      QStringLiteral("b.pdf"),
                      QStringLiteral("--pasta-sem-qr"),
                      QStringLiteral("/s"),
                      QStringLiteral("--nome-adquirente"),
                      QStringLiteral("298765430=João Silva, Lda"),
                      QStringLiteral("--nome-adquirente"),
                      QStringLiteral("111111111="),
                      QStringLiteral("--guardar-csv"),
                      QStringLiteral("/c"),
                      QStringLiteral("--json"),
                      QStringLiteral("--nao-interativo"),
                      QStringLiteral("--sem-cache")});
  ASSERT_TRUE(std::holds_alternative<OpcoesArquivar>(r)) << std::get<ErroUso>(r).mensagem.toStdString();
  const auto& o = std::get<OpcoesArquivar>(r);
  EXPECT_TRUE(o.sem_cache);
  EXPECT_EQ(o.origem, QStringLiteral("/o"));
  EXPECT_EQ(o.base, QStringLiteral("/b"));
  EXPECT_EQ(o.acao, Acao::so_csv);
  EXPECT_TRUE(o.incluir_sem_qr && o.json && o.nao_interativo);
  EXPECT_EQ(o.ficheiros, (QStringList{QStringLiteral("a.pdf"), QStringLiteral("b.pdf")}));
  EXPECT_EQ(o.pasta_sem_qr, QStringLiteral("/s"));
  EXPECT_EQ(o.nomes_adquirente.value(QStringLiteral("298765430")), QStringLiteral("João Silva, Lda"));
  // The fallback "x" tells the two cases apart: a missing key would return "x", while "111111111="
  // must be kept as an entry whose name is empty.
  EXPECT_EQ(o.nomes_adquirente.value(QStringLiteral("111111111"), QStringLiteral("x")), QString());
  EXPECT_EQ(o.guardar_csv, QStringLiteral("/c"));
}

TEST(OpcoesArquivar, CodigosDasAcoes) {
  for (const char* c : {"mover", "copiar", "renomear", "so_csv", "guardar_local"}) {
    const auto a = acao_de_codigo(QString::fromLatin1(c));
    ASSERT_TRUE(a) << c;
    // Converting back must give the same text, so a code that mapped to the wrong action would
    // fail here even though it was accepted.
    EXPECT_EQ(codigo_acao(*a), QString::fromLatin1(c));
  }
  // Codes are case-sensitive: "mover" is accepted and "Mover" is not.
  EXPECT_FALSE(acao_de_codigo(QStringLiteral("Mover")));
}

TEST(OpcoesArquivar, UtilizacaoErradaERecusada) {
  const std::vector<QStringList> casos = {
      {},
      {QStringLiteral("--todos"), QStringLiteral("--cliente"), QStringLiteral("A")},
      {QStringLiteral("--cliente"), QStringLiteral("A"), QStringLiteral("--origem"), QStringLiteral("/o")},
      {QStringLiteral("--cliente"), QStringLiteral("A"), QStringLiteral("--base"), QStringLiteral("/b")},
      {QStringLiteral("--origem"), QStringLiteral(" ")},
      {QStringLiteral("--todos"), QStringLiteral("--acao"), QStringLiteral("arquivar")},
      {QStringLiteral("--todos"), QStringLiteral("--acao"), QStringLiteral("guardar_local")},
      {QStringLiteral("--todos"), QStringLiteral("--ficheiro"), QStringLiteral("a.pdf")},
      {QStringLiteral("--todos"), QStringLiteral("--nome-adquirente"), QStringLiteral("sem-igual")},
      {QStringLiteral("--todos"), QStringLiteral("--pasta-sem-qr"), QStringLiteral("/a"),
       QStringLiteral("--sem-qr-individual"), QStringLiteral("/b")},
      {QStringLiteral("--todos"), QStringLiteral("extra")},
      {QStringLiteral("--todos"), QStringLiteral("--desconhecida")},
      {QStringLiteral("--cliente")},
  };
  for (const auto& c : casos) {
    const auto r = ler(c);
    ASSERT_TRUE(std::holds_alternative<ErroUso>(r)) << c.join(u' ').toStdString();
    EXPECT_FALSE(std::get<ErroUso>(r).mensagem.isEmpty());
  }
}

TEST(OpcoesArquivar, AjudaEmPortugues) {
  const auto r = ler({QStringLiteral("--ajuda")});
  ASSERT_TRUE(std::holds_alternative<PedidoAjuda>(r));
  const QString& t = std::get<PedidoAjuda>(r).texto;
  // The fragments hold accented letters, so they are decoded as UTF-8; Latin-1 would turn
  // "Utilização" into other characters and the search would fail.
  for (const char* parte :
       {"Utilização:", "--cliente NOME", "--todos", "--nao-interativo", "Estados de saída"})
    EXPECT_TRUE(t.contains(QString::fromUtf8(parte))) << parte;
}

// --vigiar: the delays in seconds to the millisecond, the defaults, and nobody asked anything.
TEST(OpcoesArquivar, VigiarIntervalosEmSegundos) {
  // Options are typed in seconds and held in milliseconds: "0.05" gives 50 and "1,5" gives 1500,
  // so both the point and the comma work as decimal mark. With nothing typed the values are 30 s
  // and 5 s, and setting one leaves the other at its default, as the third case shows.
  const struct {
    QStringList mais;
    long long intervalo_ms;
    long long estabilidade_ms;
  } casos[] = {
      {{}, 30'000, 5'000},
      {{QStringLiteral("--intervalo"), QStringLiteral("0.05"), QStringLiteral("--estabilidade"),
        QStringLiteral("2")},
       50,
       2'000},
      {{QStringLiteral("--intervalo"), QStringLiteral("1,5")}, 1'500, 5'000},
  };
  for (const auto& caso : casos) {
    const auto r = ler(QStringList{QStringLiteral("--vigiar"), QStringLiteral("--todos"),
                                   QStringLiteral("--acao"), QStringLiteral("copiar")} +
                       caso.mais);
    ASSERT_TRUE(std::holds_alternative<OpcoesArquivar>(r)) << std::get<ErroUso>(r).mensagem.toStdString();
    const auto& o = std::get<OpcoesArquivar>(r);
    // The command line never names --nao-interativo, so --vigiar must switch it on by itself.
    EXPECT_TRUE(o.vigiar && o.nao_interativo);
    EXPECT_EQ(o.intervalo.count(), caso.intervalo_ms);
    EXPECT_EQ(o.estabilidade.count(), caso.estabilidade_ms);
  }
  // "0.0001" is a tenth of a millisecond, finer than the unit held, and "1e3" is refused although
  // it would read as a number in exponent form.
  for (const char* mau : {"-1", "0.0001", "abc", "1e3"}) {
    const auto r = ler({QStringLiteral("--vigiar"), QStringLiteral("--todos"),
                        QStringLiteral("--estabilidade"), QString::fromLatin1(mau)});
    ASSERT_TRUE(std::holds_alternative<ErroUso>(r)) << mau;
  }
}

}  // namespace
