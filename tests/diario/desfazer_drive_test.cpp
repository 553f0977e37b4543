// SPDX-License-Identifier: AGPL-3.0-or-later
// Undoing Drive runs against the emulator: journals describing real steps made here through the
// Drive operations, undone by id; the tree outside the bin comes back with the same ids.
#include <gtest/gtest.h>

#include <functional>

#include "common/ficheiros.h"
#include "common/pasta_temp.h"
#include "diario/desfazer.h"
#include "diario/diario.h"
#include "drive/operacoes.h"
#include "support/apoio_drive.h"
#include "support/ficheiros_teste.h"
#include "support/lixo_teste.h"
#include "support/operacao_teste.h"

namespace corvinel::teste {
namespace {

// Performs Drive steps against an emulated Drive while journalling them, then undoes the journal
// and compares the tree, the bin and each step's state. executar() writes a seven-step journal
// through passo(), which announces a step, performs it and confirms it. Tests that announce
// without confirming and then drop the Diario stand for a run killed mid-step. A Diario must be
// destroyed before its journal is undone, because a live one keeps it locked. Fixture members
// initialise in declaration order, so emulador has to precede servico and the folder ids.
class DesfazerDrive : public ::testing::Test {
 protected:
  LixoTeste lixo;
  EmuladorDrive emulador;
  PastaTrabalho trabalho;
  DriveService servico = servico_para(emulador);
  const QString origem = qs(emulador.adicionar_pasta("Entrada"));
  const QString base = qs(emulador.adicionar_pasta("Arquivo"));
  // The innermost call runs first, so this builds Arquivo/245678905/2026/12 from the top down and
  // mes holds the id of the last folder, "12".
  const QString mes = qs(emulador.adicionar_pasta(
      "12", emulador.adicionar_pasta("2026", emulador.adicionar_pasta("245678905", ss(base)))));
  std::map<std::string, QString> ids;

  void SetUp() override {
    // Each file holds its own name after the header, as in "%PDF- a.pdf", so the MD5 sums differ
    // and a copy can be told apart by its bytes.
    for (const char* n : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"})
      ids[n] = qs(emulador.adicionar_ficheiro(n, ss(origem), std::string("%PDF- ") + n));
    ids["Existente.pdf"] = qs(emulador.adicionar_ficheiro("Existente.pdf", ss(mes), "%PDF- o que lá estava"));
  }

  // The id must belong to an existing item, since the lookup's result is dereferenced directly.
  QString md5(const QString& id) { return estado_item_no_drive(servico, id)->md5Checksum; }

  std::unique_ptr<Diario> abrir() {
    Execucao e;
    e.acao = QStringLiteral("mover");
    e.lugar = Lugar::drive;
    e.origem = origem;
    e.base = base;
    auto aberto = Diario::criar(*pasta_diarios(), e);
    EXPECT_TRUE(aberto.diario);
    return std::move(aberto.diario);
  }

  // The operation is taken by value so that fazer can fill in what is known only after the step,
  // such as a new item's id, before feita records it under the announced number. An ASSERT failing
  // here leaves passo alone; the caller carries on.
  static void passo(Diario& d, Operacao o, const std::function<void(Operacao&)>& fazer) {
    const Anuncio a = d.anunciar(o);
    ASSERT_FALSE(a.erro);
    fazer(o);
    ASSERT_FALSE(d.feita(a.seq, o));
  }

  // A mover run: a new buyer folder, a move with a new name, a copy, a same-name replacement, a
  // rename in place and the register uploaded.
  QString executar() {
    auto d = abrir();
    QString nova;
    // The folder has no id when announced. The callback stores it in nova as well, and the next
    // two steps need it as their destination.
    passo(*d, op(TipoOperacao::pasta_criada, {}, {}, {}, base, "999999990"),
          [&](Operacao& o) { o.id = nova = procurar_ou_criar_pasta(servico, o.nome_para, base).id; });
    Operacao mover = op(TipoOperacao::movido, ids["a.pdf"], origem, "a.pdf", nova, "A final.pdf");
    mover.md5 = md5(ids["a.pdf"]);
    // Two requests, the new name and then the new parent, count as one journal step.
    passo(*d, mover, [&](Operacao& o) {
      renomear_no_drive(servico, o.id, o.nome_para);
      mover_no_drive(servico, o.id, nova);
    });
    // Drive gives the copy its id only once it is made, so the announcement carries the source's
    // id and MD5 instead.
    Operacao copia = op(TipoOperacao::copiado, {}, origem, "b.pdf", nova, "B final.pdf");
    copia.id_origem = ids["b.pdf"];
    copia.md5 = md5(ids["b.pdf"]);
    passo(*d, copia, [&](Operacao& o) { o.id = copiar_no_drive(servico, o.id_origem, o.nome_para, nova); });
    // The old file must go to the bin before the next step gives c.pdf its name; this pair of
    // steps is what a same-name replacement amounts to.
    passo(*d, op(TipoOperacao::substituido, ids["Existente.pdf"], mes, "Existente.pdf", {}, {}),
          [&](Operacao& o) { enviar_para_lixo_no_drive(servico, o.id); });
    passo(*d, op(TipoOperacao::movido, ids["c.pdf"], origem, "c.pdf", mes, "Existente.pdf"),
          [&](Operacao& o) {
            renomear_no_drive(servico, o.id, o.nome_para);
            mover_no_drive(servico, o.id, mes);
          });
    passo(*d, op(TipoOperacao::renomeado, ids["d.pdf"], origem, "d.pdf", origem, "D novo.pdf"),
          [&](Operacao& o) { renomear_no_drive(servico, o.id, o.nome_para); });
    escrever(QStringLiteral("registo.csv"), "NIF;Data\n");
    passo(*d, op(TipoOperacao::registo_enviado, {}, {}, {}, base, "registo.csv"),
          [&](Operacao& o) { o.id = upload_csv_to_drive(servico, QStringLiteral("registo.csv"), base); });
    EXPECT_FALSE(d->terminar(false));
    // The path is copied out before d is destroyed on return, which releases the journal for the
    // caller to undo.
    return d->caminho();
  }

  // The tree outside the bin, with each item's id.
  std::map<std::string, std::string> arvore() const {
    std::map<std::string, std::string> r;
    // Undoing bins what the run created, so without this filter those entries would stay in the
    // map and never match the tree taken before the run.
    for (const auto& [caminho, conteudo] : arvore_drive(emulador))
      if (caminho.find(" [lixo]") == std::string::npos) r[caminho] = conteudo;
    return r;
  }
};

TEST_F(DesfazerDrive, ExecucaoDesfeitaPorIdsEODesfazerDesfeito) {
  const auto antes = arvore();
  const QString diario = executar();
  const auto depois = arvore();
  // Guards against a run that changed nothing, which would let the comparison after the undo pass
  // for no reason.
  ASSERT_NE(antes, depois);

  const ResultadoDesfazer r = desfazer_execucao(diario, &servico);
  ASSERT_FALSE(r.erro) << r.erro->toStdString();
  EXPECT_EQ(r.contar(EstadoDesfeito::desfeito), 7);
  EXPECT_EQ(arvore(), antes);
  // Nothing was deleted for good: the copy, the register and the new folder are in the bin.
  const auto passos = ler_diario(diario).diario->passos;
  // The ids of the items created by the run are local to executar(), so they are read back from
  // the journal.
  for (const PassoDiario& p : passos) {
    const TipoOperacao t = p.operacao.tipo;
    const bool feito_pela_execucao =
        t == TipoOperacao::copiado || t == TipoOperacao::registo_enviado || t == TipoOperacao::pasta_criada;
    if (feito_pela_execucao) {
      EXPECT_TRUE(emulador.esta_no_lixo(ss(p.operacao.id))) << p.tipo.toStdString();
    }
  }
  EXPECT_FALSE(emulador.esta_no_lixo(ss(ids["Existente.pdf"])));

  // The undo wrote a journal of its own, and undoing that one brings the run's result back.
  // Entries carry ids, so equality with depois means the binned items were restored, not made
  // anew.
  const ResultadoDesfazer de_novo = desfazer_execucao(r.diario_desfazer, &servico);
  ASSERT_FALSE(de_novo.erro);
  EXPECT_EQ(de_novo.contar(EstadoDesfeito::desfeito), 7);
  EXPECT_EQ(arvore(), depois);
}

TEST_F(DesfazerDrive, AlteradoOcupadoOuNuncaConfirmado) {
  executar();
  const auto passos = ler_diario(diario_por_desfazer(caminho_pasta_diarios())->caminho).diario->passos;
  // Step 2 is the copy, after the folder (0) and the move of a.pdf (1). New bytes no longer match
  // what the run left there.
  emulador.substituir_conteudo(ss(passos[2].operacao.id), "%PDF- cópia alterada");  // the copy
  // Takes the name that undoing the rename of d.pdf would need.
  emulador.adicionar_ficheiro("d.pdf", ss(origem), "%PDF- outro d");

  // A copy whose answer never came (the run killed): found by its name and bytes.
  auto d = abrir();
  // Neither id nor id_origem is set, so the journal offers only the folder, the name and the MD5.
  // The MD5 is still found although executar() moved c.pdf, because the lookup goes by id.
  Operacao copia = op(TipoOperacao::copiado, {}, origem, "c.pdf", origem, "c copia.pdf");
  copia.md5 = md5(ids["c.pdf"]);
  ASSERT_FALSE(d->anunciar(copia).erro);
  const QString copia_id = copiar_no_drive(servico, ids["c.pdf"], copia.nome_para, origem);
  const QString morto = d->caminho();
  // Dropping the Diario without feita or terminar leaves the journal as a killed run would, and
  // unlocks it.
  d.reset();
  const ResultadoDesfazer m = desfazer_execucao(morto, &servico);
  ASSERT_EQ(m.passos.size(), 1u);
  EXPECT_EQ(m.passos[0].estado, EstadoDesfeito::desfeito);
  EXPECT_TRUE(emulador.esta_no_lixo(ss(copia_id)));

  QString primeiro;
  // Three journals exist by now: the first run, the killed one, already undone, and the undo of
  // that one. Only the first passes both conditions.
  for (const auto& l : diarios_da_pasta(caminho_pasta_diarios()))
    if (!l.execucao.desfazer && !l.desfeito) primeiro = l.caminho;
  const ResultadoDesfazer u = desfazer_execucao(primeiro, &servico);
  ASSERT_FALSE(u.erro);
  using E = EstadoDesfeito;
  std::vector<E> estados;
  for (const auto& p : u.passos) estados.push_back(p.estado);
  // Undoing goes from the last step to the first, so entry i is journal step 6 - i: register,
  // d.pdf, c.pdf, Existente.pdf, copy, a.pdf, folder. The altered copy (entry 4) stays where it
  // is, which in turn keeps its folder (entry 6) from being removed.
  EXPECT_EQ(estados, (std::vector<E>{E::desfeito, E::nao_desfeito, E::desfeito, E::desfeito, E::nao_desfeito,
                                     E::desfeito, E::nao_desfeito}));
  EXPECT_EQ(u.passos[1].motivo, QStringLiteral("o nome d.pdf já está ocupado nessa pasta"));
  EXPECT_EQ(u.passos[4].motivo, QStringLiteral("o ficheiro foi alterado depois da execução"));
  EXPECT_EQ(u.passos[6].motivo, QStringLiteral("a pasta não está vazia"));
  EXPECT_FALSE(emulador.esta_no_lixo(ss(passos[2].operacao.id)));
  EXPECT_EQ(emulador.item(ss(ids["d.pdf"]))->nome, "D novo.pdf");
}

// A mover run killed in the one update that renames and moves a file: the rename in place and the
// move were announced and never confirmed. Whether Drive made the update or not, the undo leaves the
// file where it was before the run, under its name, and refuses nothing.
TEST_F(DesfazerDrive, RenomeioEMovimentoDeUmSoPedidoNuncaConfirmados) {
  using E = EstadoDesfeito;
  for (const bool feito : {false, true}) {
    SCOPED_TRACE(feito ? "feito" : "não feito");
    const QString id = qs(emulador.adicionar_ficheiro(feito ? "e.pdf" : "f.pdf", ss(origem), "%PDF- e"));
    const QString nome = feito ? QStringLiteral("e.pdf") : QStringLiteral("f.pdf");
    auto d = abrir();
    // The two steps chain through "Final.pdf", a name Drive never shows: the single request goes
    // from the original name in origem straight to "Final (1).pdf" in mes.
    Operacao renomeio = op(TipoOperacao::renomeado, id, origem, nome, origem, "Final.pdf");
    Operacao mover = op(TipoOperacao::movido, id, origem, "Final.pdf", mes, "Final (1).pdf");
    mover.md5 = md5(id);
    ASSERT_FALSE(d->anunciar(renomeio).erro);
    ASSERT_FALSE(d->anunciar(mover).erro);
    if (feito) mover_e_renomear_no_drive(servico, id, mover.nome_para, origem, mes);
    const QString morto = d->caminho();
    d.reset();
    const ResultadoDesfazer r = desfazer_execucao(morto, &servico);
    ASSERT_FALSE(r.erro);
    std::vector<E> estados;
    for (const auto& p : r.passos) estados.push_back(p.estado);
    // Both steps get the same state: undone if the request was made, nothing to do if it was not.
    // Neither may come out as nao_desfeito.
    EXPECT_EQ(estados, feito ? (std::vector<E>{E::desfeito, E::desfeito})
                             : (std::vector<E>{E::nada_a_fazer, E::nada_a_fazer}));
    EXPECT_EQ(emulador.item(ss(id))->nome, ss(nome));
    EXPECT_EQ(emulador.item(ss(id))->pais, std::vector<std::string>{ss(origem)});
  }
}

// guardar_local from Drive: the PDFs saved into a local folder are the run's local steps, undone
// on the disk while their bytes are those the run wrote.
TEST_F(DesfazerDrive, GuardarLocalDoDrive) {
  const QString pdfs = trabalho.caminho(QStringLiteral("pdfs"));
  ASSERT_TRUE(QDir().mkpath(pdfs));
  auto d = abrir();
  for (const char* n : {"a.pdf", "b.pdf"}) {
    // The source folder is a Drive id while the destination is a path on disk, and id stays empty
    // because the copy is no Drive item.
    Operacao o = op(TipoOperacao::copiado, {}, origem, n, pdfs, n);
    o.id_origem = ids[n];
    const Anuncio a = d->anunciar(o);
    ASSERT_FALSE(a.erro);
    escrever(juntar_caminho(pdfs, QString::fromLatin1(n)), QByteArray("%PDF- ") + n);
    ASSERT_FALSE(d->feita(a.seq, o));
  }
  EXPECT_FALSE(d->terminar(false));
  const QString caminho = d->caminho();
  d.reset();
  // Altered only after the confirmation, so the bytes no longer are those the run wrote.
  escrever(pdfs + QStringLiteral("/b.pdf"), "%PDF- b, anotado");
  const ResultadoDesfazer r = desfazer_execucao(caminho, &servico);
  ASSERT_FALSE(r.erro);
  ASSERT_EQ(r.passos.size(), 2u);
  // The last step comes first, so entry 0 is b.pdf and entry 1 is a.pdf.
  EXPECT_EQ(r.passos[0].estado, EstadoDesfeito::nao_desfeito);
  EXPECT_EQ(r.passos[0].motivo, QStringLiteral("o ficheiro foi alterado depois da execução"));
  EXPECT_EQ(r.passos[1].estado, EstadoDesfeito::desfeito);
  EXPECT_EQ(r.passos[1].descricao, QStringLiteral("cópia %1/a.pdf posta no lixo").arg(pdfs));
  EXPECT_EQ(lixo.nomes(), QStringList{QStringLiteral("a.pdf")});
  EXPECT_EQ(ler(pdfs + QStringLiteral("/b.pdf")), "%PDF- b, anotado");
  // Only the local copy goes to the trash; the Drive original it came from is left alone.
  EXPECT_FALSE(emulador.esta_no_lixo(ss(ids["a.pdf"])));
}

}  // namespace
}  // namespace corvinel::teste
