// SPDX-License-Identifier: AGPL-3.0-or-later
// Stopping a Drive run: the Drive emulator behind the real authorisation flow, the real main
// window, real PDFs with fiscal QR codes downloaded and read ahead of the run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "drive/operacoes.h"
#include "runs/execucao_drive.h"
#include "runs/janela_com_gancho.h"
#include "runs/pedido_paragem.h"
#include "runs/textos_execucao.h"
#include "support/apoio_execucao_drive.h"
#include "support/ficheiros_teste.h"

using namespace corvinel;
using namespace corvinel::teste;

namespace {

constexpr int MOVER = 0, GUARDAR = 4;

// Waits, with the event loop running, until `condicao` holds; false after 20 s.
bool esperar_ate(const std::function<bool()>& condicao) {
  QDeadlineTimer limite(20'000);
  while (!condicao()) {
    if (limite.hasExpired()) return false;
    QCoreApplication::processEvents();
    QThread::msleep(5);
  }
  return true;
}

// The PDFs anywhere under temp (downloads read ahead each sit in a folder of their own).
QStringList pdfs_em_temp() {
  QStringList nomes;
  QDirIterator it(QStringLiteral("temp"), {QStringLiteral("*.pdf"), QStringLiteral("*.PDF")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) nomes << QFileInfo(it.next()).fileName();
  return nomes;
}

struct ParagemDrive : ::testing::Test {
  void SetUp() override {
    e.adicionar_pasta("Entrada", "root", "ORIGEM");
    e.adicionar_pasta("Arquivo", "root", "BASE");
    empresa = e.adicionar_pasta("111111111_Empresa", "BASE");
    for (int k = 0; k < 4; ++k) {
      const std::string tipo = "FT A/" + std::to_string(k + 1);
      const std::string data = "2024030" + std::to_string(k + 1);
      conteudos.push_back(
          pdf_fatura({{"598765431", "111111111", tipo.c_str(), data.c_str(), "10.00"}}, QString::number(k))
              .toStdString());
      ids.push_back(e.adicionar_ficheiro(std::string(1, char('a' + k)) + ".pdf", "ORIGEM", conteudos.back()));
    }
    a.definir_pastas("BASE", "ORIGEM");
    a.carregar_e_marcar();
    ASSERT_EQ(a.janela->ficheiros_selecionados().size(), 4u);
  }

  ResultadoExecucao correr(JanelaExecucao& janela, const ObservadorExecucao& observador = {}) {
    ContextoDrive ctx{janela, a.dialogos, a.corvinel->get_drive_service, a.corvinel->atualizar_origem_cliente,
                      a.corvinel->leitor};
    ctx.adiante = 2;
    ctx.paragem = &paragem;
    return processar_drive(ctx, observador);
  }

  AmbienteDrive a;
  EmuladorDrive& e = a.emulador;
  std::string empresa;
  std::vector<std::string> conteudos, ids;
  PedidoParagem paragem;
};

}  // namespace

TEST_F(ParagemDrive, MoverInterrompidoAcabaOFicheiroEmCursoEnviaORegistoELimpaAsDescargas) {
  a.escolher_acao(MOVER);
  a.dialogos.respostas_pergunta.push_back(false);  // no local copy of the register
  // The last file's download is slow, so that it is still under way when the run stops.
  e.atrasar("GET", ids[3], std::chrono::milliseconds(1500));
  bool adiantados = false;

  const ResultadoExecucao r = correr(*a.janela, [&](const FicheiroTratado& f) {
    if (f.indice != 2) return;
    // Files 3 and 4 are being fetched ahead: 3 downloaded, 4 at least begun.
    adiantados = esperar_ate([] {
      const QStringList l = pdfs_em_temp();
      return l.contains(QStringLiteral("c.pdf")) && l.contains(QStringLiteral("d.pdf"));
    });
    paragem.pedir();
  });

  EXPECT_TRUE(adiantados);
  EXPECT_TRUE(r.interrompida);
  EXPECT_EQ(r.feitos, 2);
  const auto mes = filho(e, empresa, "2024");
  ASSERT_TRUE(mes);
  const auto pasta_mes = filho(e, mes->id, "2024_03");
  ASSERT_TRUE(pasta_mes);
  EXPECT_EQ(nomes_filhos(e, pasta_mes->id),
            (std::vector<std::string>{"598765431_FT_A_1.pdf", "598765431_FT_A_2.pdf"}));
  for (int k = 0; k < 4; ++k) {
    const auto item = e.item(ids[static_cast<size_t>(k)]);
    ASSERT_TRUE(item);
    EXPECT_EQ(*item->conteudo, conteudos[static_cast<size_t>(k)]);
    if (k < 2) continue;
    // Untouched: its own name, still in the origin folder.
    EXPECT_EQ(item->nome, std::string(1, char('a' + k)) + ".pdf");
    EXPECT_EQ(item->pais, std::vector<std::string>{"ORIGEM"});
  }
  const QByteArray registo =
      CABECALHO_DRIVE + "598765431,111111111,FT A/1,2024-03-01,10.00," + drive_link(qs(ids[0])).toUtf8() +
      "\r\n" + "598765431,111111111,FT A/2,2024-03-02,10.00," + drive_link(qs(ids[1])).toUtf8() + "\r\n";
  EXPECT_EQ(ler(QStringLiteral("temp/111111111_2024_03.csv")), registo);
  const auto enviado = filho(e, "ORIGEM", "111111111_2024_03.csv");
  ASSERT_TRUE(enviado);
  EXPECT_EQ(*enviado->conteudo, registo.toStdString());
  // What was fetched ahead is gone from temp, the slow download included.
  EXPECT_EQ(pdfs_em_temp(), QStringList());
  EXPECT_EQ(
      a.ultimo_info(),
      QStringLiteral("Processamento interrompido.\n• Com QR: 2\n• Sem QR: 0\n• Renomeados: 2\n• Movidos: "
                     "2\n• Copiados: 0\n"
                     "• Ignorados (origem=destino com duplicado): 0\nInterrompido após 2 de 4 ficheiros.\n\n"
                     "Registo CSV criado localmente: temp/111111111_2024_03.csv"));
}

TEST_F(ParagemDrive, GuardarNoDiscoParaDepoisDoFicheiroEmCurso) {
  a.escolher_acao(GUARDAR);
  const QString destino = a.pasta.caminho(QStringLiteral("copias"));
  QDir().mkpath(destino);
  a.dialogos.respostas_pasta.push_back(destino);
  JanelaComGancho gancho(*a.janela, [&](int v) {
    if (v == 2) paragem.pedir();  // the second copy is done
  });

  correr(gancho);

  EXPECT_EQ(QDir(destino).entryList(QDir::Files),
            (QStringList{QStringLiteral("a.pdf"), QStringLiteral("b.pdf")}));
  EXPECT_EQ(ler(destino + QStringLiteral("/b.pdf")).toStdString(), conteudos[1]);
  EXPECT_EQ(a.ultimo_info(), QStringLiteral("Processamento interrompido.\n2 ficheiro(s) guardado(s) "
                                            "em:\n%1\nInterrompido após 2 de 4 ficheiros.")
                                 .arg(destino));
  EXPECT_EQ(pdfs_em_temp(), QStringList());
  EXPECT_EQ(nomes_filhos(e, "ORIGEM"), (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf", "d.pdf"}));
}
