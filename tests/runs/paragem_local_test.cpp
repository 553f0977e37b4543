// SPDX-License-Identifier: AGPL-3.0-or-later
// Stopping a local run, and one run per origin folder: real PDFs with fiscal QR codes, real
// folders, a second process holding the lock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <atomic>

#include "qr/scanner.h"
#include "runs/execucao_local.h"
#include "runs/pedido_paragem.h"
#include "runs/textos_execucao.h"
#include "runs/trinco_origem.h"
#include "support/desktop_registo.h"
#include "support/dialogos_roteiro.h"
#include "support/ficheiros_teste.h"
#include "support/fixtures_pdf.h"
#include "support/janela_roteiro.h"
#include "support/pasta_trabalho.h"

using namespace corvinel;
using teste::CABECALHO_LOCAL;
using teste::ler;

namespace {

constexpr int MOVER = 0, GUARDAR = 4;

const QString EMPRESA = QStringLiteral("111111111_Empresa");
const QStringList NOMES = {QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.pdf")};

class ParagemLocal : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir(pasta.caminho()).mkpath(QStringLiteral("origem"));
    QDir(pasta.caminho()).mkpath(QStringLiteral("base/") + EMPRESA);
    janela.pasta_base = base();
    janela.pasta_origem = origem();
    // Three invoices of one buyer, each with its own number (so its own final name).
    for (int k = 0; k < NOMES.size(); ++k) {
      teste::PaginaFixture pagina;
      teste::CodigoQr qr;
      qr.dados = teste::payload_fiscal(QStringLiteral("598765431"), QStringLiteral("111111111"),
                                       QStringLiteral("FT A/%1").arg(k + 1),
                                       QStringLiteral("2024030%1").arg(k + 1), QStringLiteral("10.00"));
      pagina.codigos.push_back(qr);
      pagina.texto = NOMES[k];
      teste::escrever_pdf_fixture(origem(NOMES[k]), {pagina});
      bytes[NOMES[k]] = ler(origem(NOMES[k]));
    }
  }

  QString origem(const QString& nome = {}) const {
    return pasta.caminho(QStringLiteral("origem") + (nome.isEmpty() ? QString() : QLatin1Char('/') + nome));
  }
  QString base(const QString& rel = {}) const {
    return pasta.caminho(QStringLiteral("base") + (rel.isEmpty() ? QString() : QLatin1Char('/') + rel));
  }
  // Where the k-th file (0-based) ends up when filed.
  QString arquivado(int k) const {
    return base(EMPRESA + QStringLiteral("/2024/2024_03/598765431_FT_A_%1.pdf").arg(k + 1));
  }
  QByteArray linha(int k) const {
    return QStringLiteral("598765431,111111111,FT A/%1,2024-03-0%1,10.00,").arg(k + 1).toUtf8() +
           arquivado(k).toUtf8() + "\r\n";
  }

  void listar(int acao) {
    std::vector<PdfEntry> entradas;
    for (const auto& n : NOMES)
      entradas.push_back({origem(n), n, QString::number(QFileInfo(origem(n)).size())});
    janela.listar(entradas, acao);
  }

  ResultadoExecucao correr(int em_paralelo = 0, const ObservadorExecucao& observador = {},
                           std::function<void(const QString&)> ao_ler = {}) {
    ContextoLocal ctx{janela, dialogos, desktop, semqr, [ao_ler](const QString& c) {
                        if (ao_ler) ao_ler(c);
                        return decode_qr_fiscais(c, 1);
                      }};
    ctx.leituras_em_paralelo = em_paralelo;
    ctx.paragem = &paragem;
    return processar_outweb(ctx, observador);
  }

  QString resumo(int feitos, bool com_csv) const {
    QString s = QStringLiteral(
                    "Processamento interrompido.\n• PDFs COM QR: %1\n• PDFs SEM QR: 0\n• Renomeados: %1\n"
                    "• Movidos: %1\n• Copiados: 0\n• Ignorados: 0\n• Falhas: 0\n"
                    "Interrompido após %1 de 3 ficheiros.")
                    .arg(feitos);
    if (com_csv) s += QStringLiteral("\n\nCSV criado em: temp/111111111_2024_03.csv");
    return s;
  }
  QString ultimo_info() const {
    const auto infos = dialogos.do_tipo(QStringLiteral("info"));
    return infos.empty() ? QString() : infos.back().texto;
  }
  // Every file now in the base folder's tree.
  QStringList ficheiros_na_base() const {
    QStringList r;
    QDirIterator it(base(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) r << it.next();
    r.sort();
    return r;
  }

  teste::PastaTrabalho pasta;
  teste::DialogosRoteiro dialogos;
  teste::DesktopRegisto desktop;
  teste::JanelaRoteiro janela;
  std::optional<QString> semqr;
  PedidoParagem paragem;
  std::map<QString, QByteArray> bytes;
};

}  // namespace

// Whenever the requests come, every file is either filed whole or left as it was, and the
// register holds exactly the files filed.
TEST_F(ParagemLocal, MoverInterrompidoDeixaCadaFicheiroInteiroOuIntacto) {
  struct Caso {
    const char* nome;
    int apos_ficheiro;  // requests made once this file (1-based) is done; 0: none
    int ao_ler;         // requests made while this file (1-based) is being read; 0: none
    int pedidos;
    int feitos;  // files filed
  };
  const Caso casos[] = {
      {"um pedido entre ficheiros", 1, 0, 1, 1},
      {"um pedido a meio do ficheiro: este acaba", 0, 2, 1, 2},
      {"dois pedidos a meio do ficheiro: este fica intacto", 0, 2, 2, 1},
      {"um pedido durante o ultimo ficheiro: nada fica por fazer", 0, 3, 1, 3},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    if (&caso != &casos[0]) SetUp();  // a fresh folder each time
    listar(MOVER);
    paragem.limpar();
    dialogos.respostas_pasta.push_back(std::nullopt);  // the register is not saved elsewhere
    const auto pedir = [&] {
      for (int p = 0; p < caso.pedidos; ++p) paragem.pedir();
    };
    const ResultadoExecucao r = correr(
        caso.ao_ler ? 1 : 0,  // reading one file at a time, so that "while reading" is exact
        [&](const FicheiroTratado& f) {
          if (f.indice == caso.apos_ficheiro) pedir();
        },
        [&](const QString& c) {
          if (caso.ao_ler && c == origem(NOMES[caso.ao_ler - 1])) pedir();
        });

    const bool interrompida = caso.feitos < 3;
    EXPECT_EQ(r.interrompida, interrompida);
    EXPECT_EQ(r.feitos, caso.feitos);
    EXPECT_EQ(r.total, 3);
    EXPECT_EQ(r.contadores.total_qr, caso.feitos);
    QStringList esperados;
    QByteArray registo = CABECALHO_LOCAL;
    for (int k = 0; k < 3; ++k) {
      if (k < caso.feitos) {
        EXPECT_EQ(ler(arquivado(k)), bytes[NOMES[k]]) << k;
        EXPECT_FALSE(QFileInfo::exists(origem(NOMES[k]))) << k;
        esperados << arquivado(k);
        registo += linha(k);
      } else {
        EXPECT_EQ(ler(origem(NOMES[k])), bytes[NOMES[k]]) << k;  // untouched, same name, same bytes
      }
    }
    esperados.sort();
    EXPECT_EQ(ficheiros_na_base(), esperados);
    EXPECT_EQ(ler(pasta.caminho(QStringLiteral("temp/111111111_2024_03.csv"))), registo);
    if (interrompida)
      EXPECT_EQ(ultimo_info(), resumo(caso.feitos, true));
    else
      EXPECT_FALSE(ultimo_info().contains(QStringLiteral("Interrompido")));
    QDir(pasta.caminho(QStringLiteral("temp"))).removeRecursively();
    QDir(origem()).removeRecursively();
    QDir(base()).removeRecursively();
    dialogos.chamadas.clear();
  }
}

TEST_F(ParagemLocal, GuardarNoDiscoParaDepoisDoFicheiroEmCurso) {
  listar(GUARDAR);
  const QString destino = pasta.caminho(QStringLiteral("copias"));
  QDir().mkpath(destino);
  dialogos.respostas_pasta.push_back(destino);
  janela.ao_progresso = [&](int v) {
    if (v == 1) paragem.pedir();  // the first copy is done
  };

  correr();

  EXPECT_EQ(QDir(destino).entryList(QDir::Files), QStringList{QStringLiteral("a.pdf")});
  EXPECT_EQ(ler(destino + QStringLiteral("/a.pdf")), bytes[QStringLiteral("a.pdf")]);
  for (const auto& n : NOMES) EXPECT_EQ(ler(origem(n)), bytes[n]);
  EXPECT_EQ(ultimo_info(),
            QStringLiteral("Processamento interrompido.\nInterrompido após 1 de 3 ficheiros."));
}

TEST_F(ParagemLocal, UmaExecucaoPorPastaDeOrigem) {
  listar(MOVER);
  const QString recusa = QStringLiteral(
      "A pasta de origem \"%1\" já está a ser processada por outra execução (processo %2).\n"
      "Aguarde que essa execução termine e tente de novo.");
  {
    // Another run in this process holds the folder, spelled another way.
    TrincoOrigem outra(origem() + QStringLiteral("/../origem/."));
    const ResultadoExecucao r = correr();
    dialogos.respostas_pasta.clear();
    EXPECT_TRUE(r.origem_ocupada());
    EXPECT_FALSE(r.percorrida);
    ASSERT_EQ(dialogos.chamadas.size(), 1u);
    EXPECT_EQ(dialogos.chamadas[0].tipo, QStringLiteral("aviso"));
    EXPECT_EQ(dialogos.chamadas[0].texto, recusa.arg(origem()).arg(QCoreApplication::applicationPid()));
    for (const auto& n : NOMES) EXPECT_EQ(ler(origem(n)), bytes[n]);
    // A Drive folder id is another folder.
    EXPECT_NO_THROW(TrincoOrigem(QStringLiteral("1AbCdEfG")));
  }
  dialogos.chamadas.clear();

  // Another process holds it: refused, with that process named.
  QProcess outro;
  outro.start(QStringLiteral(TRINCO_AUXILIAR), {origem()});
  ASSERT_TRUE(outro.waitForReadyRead(20'000)) << outro.readAllStandardError().toStdString();
  ASSERT_EQ(outro.readAllStandardOutput(), QByteArray("preso\n"));
  EXPECT_TRUE(correr().origem_ocupada());
  ASSERT_EQ(dialogos.do_tipo(QStringLiteral("aviso")).size(), 1u);
  EXPECT_EQ(dialogos.do_tipo(QStringLiteral("aviso"))[0].texto, recusa.arg(origem()).arg(outro.processId()));
  for (const auto& n : NOMES) EXPECT_EQ(ler(origem(n)), bytes[n]);

  // It crashes, leaving its lock file: the next run takes the lock over and files everything.
  const QString caminho = TrincoOrigem::caminho_trinco(origem(), TrincoOrigem::pasta_trincos());
  outro.kill();
  ASSERT_TRUE(outro.waitForFinished(20'000));
  ASSERT_TRUE(QFileInfo::exists(caminho));
  dialogos.chamadas.clear();
  dialogos.respostas_pasta.push_back(std::nullopt);  // the register is not saved elsewhere
  const ResultadoExecucao r = correr();
  EXPECT_TRUE(r.percorrida);
  EXPECT_FALSE(r.origem_ocupada());
  EXPECT_EQ(r.contadores.movidos, 3);
  EXPECT_TRUE(QDir(origem()).entryList(QDir::Files).isEmpty());
  // Released at the end of the run.
  EXPECT_FALSE(QFileInfo::exists(caminho));
  EXPECT_NO_THROW(TrincoOrigem{origem()});
}
