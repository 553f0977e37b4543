// SPDX-License-Identifier: AGPL-3.0-or-later
// "Desfazer última execução" in the main window: a journal of real steps on real files in this
// working folder, then the button: what the question shows, the files back, the summary.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <functional>

#include "app/corvinel.h"
#include "app/janela_principal.h"
#include "common/ficheiros.h"
#include "common/lixo.h"
#include "common/pasta_temp.h"
#include "diario/diario.h"
#include "support/desktop_registo.h"
#include "support/dialogos_roteiro.h"
#include "support/ficheiros_teste.h"
#include "support/instantaneo_pasta.h"
#include "support/lixo_teste.h"
#include "support/operacao_teste.h"
#include "support/pasta_trabalho.h"

namespace corvinel::teste {
namespace {

const QString kTitulo = QStringLiteral("Desfazer última execução");

// Scripted dialogs that let the test look at the window while a question is open.
class DialogosComGancho : public DialogosRoteiro {
 public:
  std::function<void()> ao_perguntar;
  bool pergunta(const QString& titulo, const QString& texto) override {
    if (ao_perguntar) ao_perguntar();
    return DialogosRoteiro::pergunta(titulo, texto);
  }
};

class DesfazerJanela : public ::testing::Test {
 protected:
  LixoTeste lixo;
  PastaTrabalho trabalho;
  const QString origem = trabalho.caminho(QStringLiteral("Entrada"));
  const QString base = trabalho.caminho(QStringLiteral("Arquivo"));
  const QString mes = base + QStringLiteral("/245678905/2026/12");
  const QString nova = base + QStringLiteral("/999999990");
  DialogosComGancho dialogos;
  DesktopRegisto desktop;
  JanelaPrincipal janela{dialogos, desktop};
  Corvinel app{janela, dialogos, desktop};
  QPushButton* botao = nullptr;

  void SetUp() override {
    ASSERT_TRUE(QDir().mkpath(origem));
    ASSERT_TRUE(QDir().mkpath(mes));
    for (const char* n : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"})
      escrever(juntar_caminho(origem, QString::fromLatin1(n)), QByteArray("%PDF- ") + n);
    escrever(mes + QStringLiteral("/Existente.pdf"), "%PDF- o que lá estava");
    janela.arrancar();
    app.ligar();
    botao = janela.botao_desfazer();
    ASSERT_TRUE(botao);
  }

  std::unique_ptr<Diario> abrir(const QTime& hora = QTime(9, 30, 5)) {
    Execucao e;
    e.acao = QStringLiteral("mover");
    e.origem = origem;
    e.base = base;
    e.inicio = QDateTime(QDate(2026, 12, 3), hora);
    auto aberto = Diario::criar(*pasta_diarios(), e);
    EXPECT_TRUE(aberto.diario) << aberto.erro.value_or(QString()).toStdString();
    return std::move(aberto.diario);
  }

  // A mover run: a new folder, a move, a copy, a same-name replacement, a rename, a file ignored.
  QString executar() {
    auto d = abrir();
    passo(*d, op(TipoOperacao::pasta_criada, {}, {}, base, QStringLiteral("999999990")),
          [&](Operacao&) { return criar_pastas(nova); });
    passo(*d, op(TipoOperacao::movido, origem, QStringLiteral("a.pdf"), nova, QStringLiteral("A final.pdf")),
          [&](Operacao&) { return mover_ficheiro(origem + "/a.pdf", nova + "/A final.pdf"); });
    passo(*d, op(TipoOperacao::copiado, origem, QStringLiteral("b.pdf"), nova, QStringLiteral("B final.pdf")),
          [&](Operacao&) { return copiar_ficheiro(origem + "/b.pdf", nova + "/B final.pdf"); });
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
    EXPECT_FALSE(d->registar(op(TipoOperacao::ignorado, origem, QStringLiteral("e.pdf"), {}, {})));
    EXPECT_FALSE(d->terminar(false));
    return d->caminho();
  }

  Instantaneo arvore() const { return instantaneo(trabalho.caminho(), {QStringLiteral("temp")}); }

  // The journal of the newest undo.
  static std::optional<DiarioLido> ultimo_desfazer() {
    for (DiarioLido& d : diarios_da_pasta(caminho_pasta_diarios()))
      if (d.execucao.desfazer) return std::move(d);
    return std::nullopt;
  }

  QString confirmacao(const QString& acao, const QString& contagens) const {
    return QStringLiteral(
               "Vai ser desfeita a execução de 03/12/2026 09:30:05.\n\nAção: %1\nOrigem: %2\n"
               "Base: %3\n\nPassos a desfazer:\n%4\nCada passo é verificado antes de ser "
               "desfeito: um ficheiro alterado depois da execução ou um nome entretanto "
               "ocupado fica como está, e nada é substituído.\n\nDesfazer esta execução?")
        .arg(acao, origem, base, contagens);
  }
};

const QString kContagens = QStringLiteral(
    "• Ficheiros movidos: 2\n• Ficheiros renomeados: 1\n• Cópias feitas: 1\n• Ficheiros substituídos: 1\n"
    "• Pastas criadas: 1\n");

TEST_F(DesfazerJanela, MostraAExecucaoDesfazComProgressoEResume) {
  EXPECT_EQ(botao->text(), kTitulo);
  EXPECT_FALSE(botao->isEnabled());  // no journal yet

  const auto antes = arvore();
  executar();
  ASSERT_NE(arvore(), antes);
  app.atualizar_desfazer();  // as after a run
  ASSERT_TRUE(botao->isEnabled());

  // While the question is open nothing else can start.
  bool outras_desligadas = false;
  dialogos.ao_perguntar = [&] {
    outras_desligadas = !botao->isEnabled() && !janela.botao_processar()->isEnabled() &&
                        !janela.botao_carregar()->isEnabled() && !janela.botao_cancelar()->isEnabled();
  };
  std::vector<int> progresso;
  QObject::connect(janela.findChild<QProgressBar*>(QStringLiteral("barra_progresso")),
                   &QProgressBar::valueChanged, [&](int v) { progresso.push_back(v); });
  dialogos.respostas_pergunta.push_back(true);
  botao->click();

  EXPECT_TRUE(outras_desligadas);
  EXPECT_EQ(progresso, (std::vector<int>{1, 2, 3, 4, 5, 6}));  // one step at a time
  ASSERT_EQ(dialogos.do_tipo(QStringLiteral("pergunta")).size(), 1U);
  EXPECT_EQ(dialogos.chamadas.front(), (ChamadaDialogo{QStringLiteral("pergunta"), kTitulo,
                                                       confirmacao(QStringLiteral("mover"), kContagens)}));
  EXPECT_TRUE(mesmo_conteudo(antes, arvore()));
  EXPECT_EQ(lixo.nomes(), QStringList{QStringLiteral("B final.pdf")});  // the copy, not destroyed
  EXPECT_EQ(janela.progresso_maximo(), 6);
  EXPECT_EQ(janela.progresso(), 6);
  EXPECT_EQ(janela.estado(),
            QStringLiteral("Desfazer concluído: 6 desfeitos, 0 nada a fazer, 0 não desfeitos."));

  // The undo journaled itself, and goes no further back than the run it undid: with no older run,
  // there is nothing left to undo (an undo is never offered to be undone here).
  const auto desfazer = ultimo_desfazer();
  ASSERT_TRUE(desfazer);
  ASSERT_EQ(dialogos.chamadas.size(), 2U);
  EXPECT_EQ(dialogos.chamadas[1],
            (ChamadaDialogo{QStringLiteral("info"), kTitulo,
                            QStringLiteral("Execução desfeita.\n\n• Desfeitos: 6\n• Nada a fazer: 0\n"
                                           "• Não desfeitos: 0\n\nDiário deste desfazer: ") +
                                desfazer->caminho}));
  EXPECT_FALSE(diario_por_desfazer(caminho_pasta_diarios()));
  EXPECT_FALSE(botao->isEnabled());
  EXPECT_TRUE(janela.botao_processar()->isEnabled());
  EXPECT_TRUE(mesmo_conteudo(antes, arvore()));
  EXPECT_TRUE(dialogos.respostas_esgotadas());
}

// Each undo goes one run further back, the newest first; an undo is never offered to be undone.
TEST_F(DesfazerJanela, CadaDesfazerVoltaUmaExecucaoAtras) {
  escrever(origem + "/e.pdf", "%PDF- e.pdf");
  const auto antes = arvore();
  {
    auto cedo = abrir(QTime(8, 0, 0));
    passo(*cedo,
          op(TipoOperacao::renomeado, origem, QStringLiteral("e.pdf"), origem, QStringLiteral("E.pdf")),
          [&](Operacao&) { return renomear_sem_substituir(origem + "/e.pdf", origem + "/E.pdf"); });
    EXPECT_FALSE(cedo->terminar(false));
  }
  executar();
  app.atualizar_desfazer();
  dialogos.respostas_pergunta = {true, true};
  for (const char* hora : {"09:30:05", "08:00:00"}) {
    SCOPED_TRACE(hora);
    ASSERT_TRUE(botao->isEnabled());
    botao->click();
    EXPECT_TRUE(
        dialogos.do_tipo(QStringLiteral("pergunta"))
            .back()
            .texto.startsWith(QStringLiteral("Vai ser desfeita a execução de 03/12/2026 %1.\n\nAção: mover\n")
                                  .arg(QString::fromLatin1(hora))));
  }
  EXPECT_TRUE(mesmo_conteudo(antes, arvore()));
  EXPECT_FALSE(botao->isEnabled());
  EXPECT_TRUE(dialogos.respostas_esgotadas());
}

TEST_F(DesfazerJanela, PassosAlteradosDepoisFicamEListadosComOMotivo) {
  executar();
  escrever(nova + "/A final.pdf", "%PDF- anotado depois");
  escrever(nova + "/B final.pdf", "%PDF- cópia alterada");
  app.atualizar_desfazer();
  dialogos.respostas_pergunta.push_back(true);
  botao->click();

  const auto desfazer = ultimo_desfazer();
  ASSERT_TRUE(desfazer);
  const QString alterado = QStringLiteral("o ficheiro foi alterado depois da execução");
  const auto avisos = dialogos.do_tipo(QStringLiteral("aviso"));
  ASSERT_EQ(avisos.size(), 1U);
  EXPECT_EQ(avisos[0].titulo, kTitulo);
  EXPECT_EQ(avisos[0].texto,
            QStringLiteral("Execução desfeita em parte: alguns passos ficaram como estavam.\n\n"
                           "• Desfeitos: 3\n• Nada a fazer: 0\n• Não desfeitos: 3\n\nNão desfeitos:\n"
                           "• cópia %1/B final.pdf posta no lixo (%2)\n"
                           "• %1/A final.pdf → %3/a.pdf (%2)\n"
                           "• pasta %1 removida (a pasta não está vazia)\n\nDiário deste desfazer: %4")
                .arg(nova, alterado, origem, desfazer->caminho));
  EXPECT_EQ(janela.estado(),
            QStringLiteral("Desfazer concluído: 3 desfeitos, 0 nada a fazer, 3 não desfeitos."));
  // The changed files stay; the rest came back.
  EXPECT_EQ(ler(nova + "/A final.pdf"), QByteArray("%PDF- anotado depois"));
  EXPECT_EQ(ler(nova + "/B final.pdf"), QByteArray("%PDF- cópia alterada"));
  EXPECT_EQ(ler(origem + "/c.pdf"), QByteArray("%PDF- c.pdf"));
  EXPECT_EQ(ler(origem + "/d.pdf"), QByteArray("%PDF- d.pdf"));
  EXPECT_EQ(ler(mes + "/Existente.pdf"), QByteArray("%PDF- o que lá estava"));
  EXPECT_FALSE(QFileInfo::exists(origem + "/a.pdf"));
}

TEST_F(DesfazerJanela, ExecucaoAindaADecorrerNaoEDesfeita) {
  auto d = abrir();
  passo(*d, op(TipoOperacao::pasta_criada, {}, {}, base, QStringLiteral("999999990")),
        [&](Operacao&) { return criar_pastas(nova); });
  const auto antes = arvore();
  app.atualizar_desfazer();
  ASSERT_TRUE(botao->isEnabled());
  botao->click();

  EXPECT_EQ(dialogos.chamadas,
            (std::vector<ChamadaDialogo>{
                {QStringLiteral("aviso"), kTitulo,
                 QStringLiteral("A execução de 03/12/2026 09:30:05 ainda está a decorrer (diário %1).\n"
                                "Só pode ser desfeita depois de terminar.")
                     .arg(d->caminho())}}));
  EXPECT_TRUE(mesmo_conteudo(antes, arvore()));
  EXPECT_FALSE(ler_diario(d->caminho()).diario->desfeito);
  EXPECT_TRUE(botao->isEnabled());
}

}  // namespace
}  // namespace corvinel::teste
