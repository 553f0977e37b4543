// SPDX-License-Identifier: AGPL-3.0-or-later
// The run's journal: lines on disk as the steps go, owner-only, locked while the run lives, read
// back whole or with the last line cut short, paths that are not UTF-8 kept exactly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "common/ficheiros.h"
#include "common/linha_comando.h"
#include "diario/desfazer.h"
#include "diario/diario.h"
#include "support/ficheiros_teste.h"
#include "support/operacao_teste.h"

namespace corvinel::teste {
namespace {

// Writes journals with Diario in a temporary folder and checks them both as raw JSON lines,
// through linhas(), and as the reader returns them. A step is announced first, and the number this
// returns ties the later feita or falhou to it; terminar closes the run. Most steps here are only
// recorded, not performed, since the journal itself is under test. The fixed start time from
// execucao() makes file names predictable, and the lock lasts as long as the Diario object.
class DiarioTeste : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // Neither folder exists at first, so Diario::criar has to make them.
  QString pasta() const { return dir.filePath(QStringLiteral("temp/execucoes")); }
  Execucao execucao() const {
    Execucao e;
    e.acao = QStringLiteral("mover");
    e.origem = dir.filePath(QStringLiteral("Entrada do scanner"));
    e.base = dir.filePath(QStringLiteral("Arquivo"));
    // Date, time and origin give the journal its name: 20261217-223015-Entrada_do_scanner, with
    // the spaces turned into underscores.
    e.inicio = QDateTime(QDate(2026, 12, 17), QTime(22, 30, 15));
    return e;
  }
  std::vector<nlohmann::json> linhas(const QString& caminho) const {
    std::vector<nlohmann::json> r;
    // The text ends in a newline, so split leaves an empty last piece, skipped here. A malformed
    // line makes parse throw, which fails the test.
    for (const QByteArray& l : ler(caminho).split('\n'))
      if (!l.isEmpty()) r.push_back(nlohmann::json::parse(l.toStdString()));
    return r;
  }
};

TEST_F(DiarioTeste, CadaPassoNoDiscoAntesDoSeguinteELidoDeVolta) {
  const QString a = dir.filePath(QStringLiteral("a.pdf"));
  // The file must exist before the announcement, which reads its bytes for the fingerprint.
  escrever(a, "bytes de a");
  auto aberto = Diario::criar(pasta(), execucao());
  ASSERT_TRUE(aberto.diario) << aberto.erro->toStdString();
  Diario& d = *aberto.diario;
  EXPECT_EQ(QFileInfo(d.caminho()).fileName(), QStringLiteral("20261217-223015-Entrada_do_scanner.jsonl"));
  // The reserve folder is the journal's path without its extension.
  EXPECT_EQ(d.pasta_reserva(), pasta() + QStringLiteral("/20261217-223015-Entrada_do_scanner"));

  const Operacao mover = op(TipoOperacao::movido, dir.path(), QStringLiteral("a.pdf"),
                            dir.filePath(QStringLiteral("Arquivo")), QStringLiteral("A.pdf"));
  const Anuncio anuncio = d.anunciar(mover);
  ASSERT_FALSE(anuncio.erro);
  // The announcement is on disk before the step, with the bytes' fingerprint.
  auto ls = linhas(d.caminho());
  // The header and the announcement. They are read from the file while the Diario is still open,
  // so nothing may be waiting for it to close.
  ASSERT_EQ(ls.size(), 2u);
  EXPECT_EQ(ls[1]["estado"], "anunciada");
  // sha256 of "bytes de a", written out: the fingerprint is of the bytes, not of the name.
  EXPECT_EQ(ls[1]["sha256"],
            QCryptographicHash::hash("bytes de a", QCryptographicHash::Sha256).toHex().toStdString());
  EXPECT_EQ(ls[1]["tamanho"], 10);
  // The file was never moved; feita only records. The confirmation still has to carry the
  // announcement's fingerprint, compared further down.
  ASSERT_FALSE(d.feita(anuncio.seq, mover));
  Operacao ignorado;
  ignorado.tipo = TipoOperacao::ignorado;
  ignorado.pasta_de = dir.path();
  ignorado.nome_de = QStringLiteral("b.pdf");
  // registar adds a step in a single line, with no announcement, which gives five lines in all:
  // header, announcement, confirmation, ignored step and end.
  ASSERT_FALSE(d.registar(ignorado));
  ASSERT_FALSE(d.terminar(false));

  ls = linhas(d.caminho());
  ASSERT_EQ(ls.size(), 5u);
  EXPECT_EQ(ls[0]["linha"], "execucao");
  EXPECT_EQ(ls[0]["tipo"], "execucao");
  EXPECT_EQ(ls[0]["acao"], "mover");
  EXPECT_EQ(ls[0]["lugar"], "local");
  EXPECT_EQ(ls[0]["versao"], versao_corvinel().toStdString());
  EXPECT_EQ(ls[2]["estado"], "feita");
  EXPECT_EQ(ls[2]["tipo"], "movido");
  EXPECT_EQ(ls[2]["sha256"], ls[1]["sha256"]);
  EXPECT_EQ(ls[4]["linha"], "fim");
  EXPECT_EQ(ls[4]["feitas"], (nlohmann::json{{"ignorado", 1}, {"movido", 1}}));
  EXPECT_EQ(ls[4]["interrompida"], false);

  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(d.caminho()).constData(), &st), 0);
  // The mask drops the file type bits and leaves only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(QFile::encodeName(pasta()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const LeituraDiario lido = ler_diario(d.caminho());
  ASSERT_TRUE(lido.diario) << lido.erro->toStdString();
  EXPECT_EQ(lido.diario->execucao.origem, execucao().origem);
  EXPECT_EQ(lido.diario->execucao.inicio, execucao().inicio);
  // Five lines give two steps: the announcement and its confirmation merge into one that keeps the
  // later state, and the header and end lines are not steps.
  ASSERT_EQ(lido.diario->passos.size(), 2u);
  const PassoDiario& p = lido.diario->passos[0];
  EXPECT_EQ(p.estado, "feita");
  EXPECT_EQ(p.operacao.tipo, TipoOperacao::movido);
  EXPECT_EQ(p.operacao.pasta_para, dir.filePath(QStringLiteral("Arquivo")));
  EXPECT_EQ(p.operacao.nome_para, QStringLiteral("A.pdf"));
  EXPECT_TRUE(lido.diario->terminado);
  EXPECT_FALSE(lido.diario->cortado);
  // The ignored step is left out of this count, although the end line counts it.
  EXPECT_EQ(contagem_por_tipo(*lido.diario), (std::map<QString, int>{{QStringLiteral("movido"), 1}}));
}

// A failed step keeps its cause beside the text: the system's errno, or Drive's status and reason.
TEST_F(DiarioTeste, UmPassoFalhadoGuardaACausa) {
  auto aberto = Diario::criar(pasta(), execucao());
  ASSERT_TRUE(aberto.diario);
  Operacao copia =
      op(TipoOperacao::copiado, dir.path(), QStringLiteral("a.pdf"), dir.path(), QStringLiteral("b.pdf"));
  // Only the step's number is needed, to tie the failure to its announcement.
  const int s1 = aberto.diario->anunciar(copia).seq;
  copia.erro = Erro::sistema(ENOSPC);
  ASSERT_FALSE(aberto.diario->falhou(s1, copia));
  // With six arguments op takes an item id first, and the folders are Drive ids instead of paths.
  Operacao mover = op(TipoOperacao::movido, QStringLiteral("id-a"), QStringLiteral("pai"),
                      QStringLiteral("a.pdf"), QStringLiteral("mes"), QStringLiteral("a.pdf"));
  const int s2 = aberto.diario->anunciar(mover).seq;
  mover.erro = Erro::drive(QStringLiteral("Backend Error (HTTP 503)"), 503, QStringLiteral("backendError"));
  ASSERT_FALSE(aberto.diario->falhou(s2, mover));

  // Reading works while the Diario is still open: the lock does not keep readers out.
  const LeituraDiario lido = ler_diario(aberto.diario->caminho());
  ASSERT_TRUE(lido.diario);
  ASSERT_EQ(lido.diario->passos.size(), 2u);
  // Errors compare equal after the round trip, so the code is kept as data and not only as text.
  EXPECT_EQ(lido.diario->passos[0].operacao.erro, Erro::sistema(ENOSPC));
  EXPECT_EQ(lido.diario->passos[1].operacao.erro, mover.erro);
  EXPECT_EQ(lido.diario->passos[1].operacao.erro.razao(), QStringLiteral("backendError"));
}

TEST_F(DiarioTeste, TrancadoEnquantoAExecucaoVive) {
  QString caminho;
  {
    auto aberto = Diario::criar(pasta(), execucao());
    ASSERT_TRUE(aberto.diario);
    caminho = aberto.diario->caminho();
    // The question is asked by the process that holds the lock. A traditional POSIX record lock
    // would look free from here, since it never conflicts within one process.
    EXPECT_TRUE(diario_em_uso(caminho));
    // A second run of the same second and origin gets a name of its own.
    auto outro = Diario::criar(pasta(), execucao());
    ASSERT_TRUE(outro.diario);
    // The first journal is still open under the plain name, so the second gets "-2" and neither
    // overwrites the other.
    EXPECT_EQ(QFileInfo(outro.diario->caminho()).fileName(),
              QStringLiteral("20261217-223015-Entrada_do_scanner-2.jsonl"));
  }
  // Both objects were destroyed at the end of the block, and the file itself remains, so only the
  // lock has gone.
  EXPECT_FALSE(diario_em_uso(caminho));
}

TEST_F(DiarioTeste, CaminhosComBytesSoltosVoltamIguais) {
  // The bytes e7 and e3 are not valid UTF-8 in this position, so an ordinary conversion to text
  // would lose them.
  const QString pasta_solta = juntar_caminho(dir.path(), caminho_de_bytes("Fornecedor \xe7\xe3o"));
  auto aberto = Diario::criar(pasta(), execucao());
  ASSERT_TRUE(aberto.diario);
  Operacao o =
      op(TipoOperacao::renomeado, pasta_solta, caminho_de_bytes("f\xe9.pdf"), {}, QStringLiteral("F.pdf"));
  const Anuncio a = aberto.diario->anunciar(o);
  ASSERT_FALSE(a.erro);
  const auto ls = linhas(aberto.diario->caminho());  // valid JSON, every line
  // The readable field holds U+FFFD (ef bf bd) in place of the stray byte e9, which keeps the line
  // valid JSON. The exact bytes travel beside it in base64, and the reader must prefer those.
  EXPECT_EQ(ls[1]["nome_de"], "f\xef\xbf\xbd.pdf");
  EXPECT_EQ(ls[1]["nome_de_bytes"], QByteArray("f\xe9.pdf").toBase64().toStdString());
  const LeituraDiario lido = ler_diario(aberto.diario->caminho());
  ASSERT_TRUE(lido.diario);
  // Compared as native bytes, because that is the form in which the file system knows the name.
  EXPECT_EQ(caminho_nativo(lido.diario->passos[0].operacao.pasta_de), caminho_nativo(pasta_solta));
  EXPECT_EQ(caminho_nativo(lido.diario->passos[0].operacao.nome_de), QByteArray("f\xe9.pdf"));
}

// A run killed while writing leaves its last line cut short: the reader leaves that line out, and
// an undo's mark may follow it. A damaged line anywhere else makes the journal unreadable.
TEST_F(DiarioTeste, UltimaLinhaCortadaAceiteOutrasNao) {
  auto aberto = Diario::criar(pasta(), execucao());
  ASSERT_TRUE(aberto.diario);
  Diario& d = *aberto.diario;
  const Operacao a = op(TipoOperacao::pasta_criada, {}, {}, dir.path(), QStringLiteral("A"));
  const Operacao b = op(TipoOperacao::pasta_criada, {}, {}, dir.path(), QStringLiteral("B"));
  ASSERT_FALSE(d.feita(d.anunciar(a).seq, a));
  const int seq_b = d.anunciar(b).seq;
  ASSERT_FALSE(d.feita(seq_b, b));
  const QByteArray inteiro = ler(d.caminho());
  // Searching from size - 2 skips the newline that ends the text and finds the one before the last
  // line. For "x\ny\n" the size is 4, the search starts at 2 and finds 1, and left(2) keeps "x\n".
  const QByteArray sem_fim = inteiro.left(inteiro.lastIndexOf('\n', inteiro.size() - 2) + 1);
  // Puts back the first 25 bytes of B's confirmation, with no newline, as a write stopped half-way
  // would leave them.
  const QByteArray cortado = sem_fim + inteiro.mid(sem_fim.size(), 25);
  const QByteArray mascara = "{\"linha\":\"desfeita\",\"diario\":\"/x.jsonl\"}\n";

  struct Caso {
    const char* nome;
    QByteArray texto;
    bool legivel;
    size_t passos;
    const char* estado_b;
  };
  const QList<QByteArray> ls = inteiro.split('\n');
  const Caso casos[] = {
      {"inteiro", inteiro, true, 2, "feita"},
      {"última linha cortada", cortado, true, 2, "anunciada"},
      {"cortada e marcada como desfeita", cortado + "\n" + mascara, true, 2, "anunciada"},
      {"linha do meio estragada", ls[0] + "\n" + ls[1].left(20) + "\n" + ls[2] + "\n" + ls[3] + "\n", false,
       0, ""},
      {"sem cabeçalho", ls[1] + "\n", false, 0, ""},
      {"vazio", "", false, 0, ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const LeituraDiario l = analisar_diario(c.texto, QStringLiteral("d.jsonl"));
    // Stops the case here on a mismatch, since the optional is dereferenced below.
    ASSERT_EQ(l.diario.has_value(), c.legivel);
    if (!c.legivel) {
      EXPECT_TRUE(l.erro.has_value());
      continue;
    }
    ASSERT_EQ(l.diario->passos.size(), c.passos);
    EXPECT_EQ(l.diario->passos[1].estado, QString::fromLatin1(c.estado_b));
    // Unreadable cases have already left the loop, so whatever differs from the whole text is one
    // of the two cut ones.
    EXPECT_EQ(l.diario->cortado, c.texto != inteiro);
  }
}

TEST_F(DiarioTeste, OMaisRecenteAindaPorDesfazer) {
  std::vector<QString> caminhos;
  // The latest run is created second, so neither the first nor the last journal created can pass
  // for the most recent.
  for (int minuto : {10, 30, 20}) {
    Execucao e = execucao();
    e.inicio = QDateTime(QDate(2026, 12, 17), QTime(22, minuto));
    auto aberto = Diario::criar(pasta(), e);
    ASSERT_TRUE(aberto.diario);
    ASSERT_FALSE(aberto.diario->terminar(false));
    caminhos.push_back(aberto.diario->caminho());
  }
  // A .jsonl file that is no journal must be passed over without stopping the search.
  escrever(pasta() + QStringLiteral("/lixo.jsonl"), "não é um diário\n");
  EXPECT_EQ(diario_por_desfazer(pasta())->caminho, caminhos[1]);
  // Append mode puts the mark after the end line, leaving what the run wrote as it was.
  const int fd = ::open(QFile::encodeName(caminhos[1]).constData(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(marcar_desfeito(fd, QStringLiteral("/outro.jsonl"), 3, 0));
  ::close(fd);
  const auto lido = ler_diario(caminhos[1]);
  ASSERT_TRUE(lido.diario);
  EXPECT_TRUE(lido.diario->desfeito);
  EXPECT_EQ(lido.diario->desfeito_por, QStringLiteral("/outro.jsonl"));
  // With 22:30 undone, the next most recent is 22:20, the third created.
  EXPECT_EQ(diario_por_desfazer(pasta())->caminho, caminhos[2]);
  // The undone journal is still listed and only lixo.jsonl is left out: four files, three
  // journals.
  EXPECT_EQ(diarios_da_pasta(pasta()).size(), 3u);
}

}  // namespace
}  // namespace corvinel::teste
