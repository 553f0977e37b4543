// SPDX-License-Identifier: AGPL-3.0-or-later
// The Drive run end to end: the Drive emulator behind the real authorisation flow, the real main
// window with its client row, scripted dialogs, real PDFs with fiscal QR codes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include "common/configuracao.h"
#include "drive/operacoes.h"
#include "runs/textos_execucao.h"
#include "support/apoio_execucao_drive.h"
#include "support/ficheiros_teste.h"

using namespace corvinel;
using namespace corvinel::teste;

namespace {

constexpr int MOVER = 0, COPIAR = 1, RENOMEAR = 2, SO_CSV = 3, GUARDAR = 4;

QByteArray link(const std::string& id) { return drive_link(qs(id)).toUtf8(); }
std::string hoje() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString(); }
std::string pasta_sem_qr() { return "Ficheiros_sem_QRcod_em_" + hoje(); }

std::string conteudo(const EmuladorDrive& e, const std::string& id) {
  const auto i = e.item(id);
  return i && i->conteudo ? *i->conteudo : std::string("<ausente>");
}

// The id of the item found by following names from `pai`; empty when a step is missing.
std::string caminho_drive(const EmuladorDrive& e, std::string pai, std::initializer_list<std::string> nomes) {
  for (const auto& n : nomes) {
    const auto f = filho(e, pai, n);
    if (!f) return {};
    pai = f->id;
  }
  return pai;
}

std::vector<std::string> v(std::initializer_list<std::string> l) {
  std::vector<std::string> r(l);
  std::sort(r.begin(), r.end());
  return r;
}

std::string bytes(const QByteArray& b) { return b.toStdString(); }

// Every case runs on a kind Drive and on an unkind one (search-index lag, short and empty pages,
// shuffled order, compressed answers, all at once), and must end the same way on both.
class ExecucaoDrive : public ::testing::TestWithParam<bool> {
 protected:
  bool hostil() const { return GetParam(); }
  void preparar(AmbienteDrive& a) const { a.emulador.definir_hostil(hostil()); }
  // "Processar Selecionados", then no folder may have a twin of the same name beside it.
  static void processar(AmbienteDrive& a) {
    a.processar();
    EXPECT_EQ(pastas_gemeas(a.emulador), std::vector<std::string>{});
  }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(, ExecucaoDrive, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& i) {
  return i.param ? "hostil" : "gentil";
});

TEST_P(ExecucaoDrive, MoverArquivaRegistaEnviaEUmaSegundaExecucaoReusaAPastaSemQr) {
  AmbienteDrive a(R"({"Outro": {"base": "x", "origem": "y"}, "Cliente Um": "BASE"})");
  preparar(a);
  auto& e = a.emulador;
  e.adicionar_pasta("Clientes", "root", "MAE");
  e.adicionar_pasta("Entrada", "MAE", "ORIGEM");
  e.adicionar_pasta("Arquivo", "root", "BASE");
  const std::string empresa = e.adicionar_pasta("298765430_Empresa Um", "BASE");
  const QByteArray pa = pdf_fatura({{"598765431", "298765430", "FT A/1", "20240315", "123.00"}}, "a");
  const QByteArray pb = pdf_fatura({{"501234567", "", "FS Z/3", "20240101", "1,50"}}, "b");
  const QByteArray ps = pdf_fatura({}, "sem");
  const std::string ida = e.adicionar_ficheiro("a.pdf", "ORIGEM", bytes(pa));
  const std::string idb = e.adicionar_ficheiro("b.pdf", "ORIGEM", bytes(pb));
  const std::string ids = e.adicionar_ficheiro("sem.pdf", "ORIGEM", bytes(ps));

  // The client stored as a bare text gives both fields; the user then names the origin.
  a.escolher_cliente(QStringLiteral("Cliente Um"));
  ASSERT_EQ(a.janela->texto_pasta_base(), QStringLiteral("BASE"));
  a.janela->definir_pasta_origem(QStringLiteral("ORIGEM"));
  a.carregar_e_marcar_por_ordem("ORIGEM");
  ASSERT_EQ(a.janela->ficheiros_selecionados().size(), 3u);
  a.escolher_acao(MOVER);
  QFile::remove(QStringLiteral("web_config.txt"));
  const QString pasta_csv = a.pasta.caminho(QStringLiteral("copia_csv"));
  QDir().mkpath(pasta_csv);
  a.dialogos.respostas_pergunta.push_back(true);
  a.dialogos.respostas_pasta.push_back(pasta_csv);

  processar(a);

  const std::string mes_a = caminho_drive(e, empresa, {"2024", "2024_03"});
  const std::string mes_b = caminho_drive(e, "BASE", {"desconhecido", "2024", "2024_01"});
  const std::string sem_qr = caminho_drive(e, "MAE", {pasta_sem_qr()});
  ASSERT_FALSE(mes_a.empty() || mes_b.empty() || sem_qr.empty());
  EXPECT_EQ(e.item(ida)->nome, "598765431_FT_A_1.pdf");
  EXPECT_EQ(e.item(ida)->pais, std::vector<std::string>{mes_a});
  EXPECT_EQ(e.item(idb)->nome, "501234567_FS_Z_3.pdf");
  EXPECT_EQ(e.item(idb)->pais, std::vector<std::string>{mes_b});
  EXPECT_EQ(e.item(ids)->nome, "sem.pdf");
  EXPECT_EQ(e.item(ids)->pais, std::vector<std::string>{sem_qr});
  EXPECT_EQ(nomes_filhos(e, "MAE"), v({"Entrada", pasta_sem_qr()}));
  EXPECT_EQ(nomes_filhos(e, "BASE"), v({"298765430_Empresa Um", "desconhecido"}));

  const QString csv = QStringLiteral("temp/298765430_2024_03.csv");
  const QByteArray registo = CABECALHO_DRIVE + "598765431,298765430,FT A/1,2024-03-15,123.00," + link(ida) +
                             "\r\n" + "501234567,,FS Z/3,2024-01-01,\"1,50\"," + link(idb) + "\r\n";
  EXPECT_EQ(ler(csv), registo);
  const auto enviado = filho(e, "ORIGEM", "298765430_2024_03.csv");
  ASSERT_TRUE(enviado);
  EXPECT_EQ(*enviado->conteudo, bytes(registo));
  EXPECT_EQ(nomes_filhos(e, "ORIGEM"), v({"298765430_2024_03.csv"}));
  EXPECT_EQ(ler(pasta_csv + QStringLiteral("/298765430_2024_03.csv")), registo);
  EXPECT_EQ(a.dialogos.chamadas,
            (std::vector<ChamadaDialogo>{
                {QStringLiteral("pergunta"), QStringLiteral("Guardar CSV"),
                 QStringLiteral("Deseja também guardar o ficheiro CSV noutra pasta local?")},
                {QStringLiteral("pasta"), QStringLiteral("Selecione a pasta para guardar o CSV"), QString()},
                {QStringLiteral("info"), QStringLiteral("CSV Guardado"),
                 QStringLiteral("Ficheiro CSV copiado para:\n") + pasta_csv},
                {QStringLiteral("info"), QStringLiteral("Resumo"), resumo_drive(2, 1, 2, 3, 0, 0, 0, csv)},
            }));
  // The bare text became an object: that text as base, the run's origin as origin.
  EXPECT_EQ(ler(QStringLiteral("clientes.json")),
            QByteArray("{\n  \"Outro\": {\n    \"base\": \"x\",\n    \"origem\": \"y\"\n  },\n"
                       "  \"Cliente Um\": {\n    \"base\": \"BASE\",\n    \"origem\": \"ORIGEM\"\n  }\n}"));
  const LeituraConfiguracao cfg = ler_configuracao(QStringLiteral("web_config.txt"));
  EXPECT_EQ(cfg.forma, LeituraConfiguracao::Forma::Json);
  EXPECT_EQ(cfg.valores.pasta_base, QStringLiteral("BASE"));
  EXPECT_EQ(cfg.valores.pasta_origem, QStringLiteral("ORIGEM"));
  EXPECT_EQ(cfg.valores.ultimo_cliente, QStringLiteral("Cliente Um"));
  EXPECT_TRUE(a.janela->checklist()->vazia());
  EXPECT_EQ(a.janela->estado(), QStringLiteral("0 PDF(s) listados."));
  EXPECT_EQ(a.janela->progresso(), 0);
  EXPECT_TRUE(a.janela->botao_processar()->isEnabled());
  EXPECT_TRUE(QDir(QStringLiteral("temp")).entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty());

  // The run's own queries, as sent.
  std::vector<std::string> consultas;
  bool mae_pedida = false;
  for (const auto& p : e.pedidos_drive()) {
    // One lookup, however many pages it reads.
    if (p.caminho == "/drive/v3/files" && p.param("q") && !p.param("pageToken"))
      consultas.push_back(*p.param("q"));
    if (p.caminho == "/drive/v3/files/ORIGEM" && p.param("fields") == "parents")
      mae_pedida = p.param("supportsAllDrives") == "true";
  }
  EXPECT_TRUE(mae_pedida);
  auto enviada = [&](const std::string& q) { return std::count(consultas.begin(), consultas.end(), q); };
  EXPECT_EQ(
      enviada(
          "name = 'Ficheiros sem QRcod em: " + hoje() +
          "' and mimeType = 'application/vnd.google-apps.folder' and trashed = false and 'MAE' in parents"),
      1);
  EXPECT_EQ(enviada("name contains '298765430' and mimeType = 'application/vnd.google-apps.folder' and "
                    "trashed = false and 'BASE' in parents"),
            1);
  EXPECT_EQ(enviada("name contains 'desconhecido' and mimeType = 'application/vnd.google-apps.folder' and "
                    "trashed = false and 'BASE' in parents"),
            1);

  // A second run the same day finds the no-QR folder it made, and leaves a second register of
  // the same name beside the first. (A later run: Drive's search has caught up with the first.)
  if (hostil()) {
    e.definir_atraso_indice(std::chrono::milliseconds(0));
    e.definir_atraso_indice(EmuladorDrive::kLagHostil);
  }
  const std::string ide = e.adicionar_ficheiro(
      "e.pdf", "ORIGEM", bytes(pdf_fatura({{"598765431", "298765430", "FT A/2", "20240320", "9.99"}}, "e")));
  const std::string ids2 = e.adicionar_ficheiro("sem2.pdf", "ORIGEM", bytes(pdf_fatura({}, "sem2")));
  a.carregar_e_marcar_por_ordem("ORIGEM");
  ASSERT_EQ(a.janela->ficheiros_selecionados().size(), 2u);
  a.dialogos.respostas_pergunta.push_back(false);
  processar(a);

  EXPECT_EQ(nomes_filhos(e, "MAE"), v({"Entrada", pasta_sem_qr()}));
  EXPECT_EQ(nomes_filhos(e, sem_qr), v({"sem.pdf", "sem2.pdf"}));
  EXPECT_EQ(e.item(ide)->pais, std::vector<std::string>{mes_a});
  EXPECT_EQ(nomes_filhos(e, mes_a), v({"598765431_FT_A_1.pdf", "598765431_FT_A_2.pdf"}));
  EXPECT_EQ(nomes_filhos(e, "ORIGEM"), v({"298765430_2024_03.csv", "298765430_2024_03.csv"}));
  const QByteArray registo2 =
      CABECALHO_DRIVE + "598765431,298765430,FT A/2,2024-03-20,9.99," + link(ide) + "\r\n";
  EXPECT_EQ(ler(csv), registo2);
  EXPECT_EQ(conteudo(e, e.filhos("ORIGEM").back().id), bytes(registo2));
  EXPECT_EQ(conteudo(e, e.filhos("ORIGEM").front().id), bytes(registo));
  EXPECT_EQ(a.ultimo_info(), resumo_drive(1, 1, 1, 2, 0, 0, 0, csv));
  EXPECT_TRUE(a.dialogos.respostas_esgotadas());
}

TEST_P(ExecucaoDrive, CopiarNaPastaDoMesQueEAOrigemMesmoNomeFinalEDesconhecidoPorContains) {
  AmbienteDrive a;
  preparar(a);
  auto& e = a.emulador;
  e.adicionar_pasta("Arquivo", "root", "BASE");
  e.adicionar_pasta("298765430", "BASE", "ADQ");
  e.adicionar_pasta("2024", "ADQ", "ANO");
  e.adicionar_pasta("2024_03", "ANO", "ORIGEM");  // the month folder of March 2024 is the origin
  e.adicionar_pasta("Adquirente desconhecido", "BASE", "DESC");
  const QByteArray px = pdf_fatura({{"598765431", "298765430", "FT A/1", "20240315", "10.00"}}, "x");
  const QByteArray pp = pdf_fatura({{"501234567", "298765430", "FR B/9", "20231201", "5.00"}}, "p");
  const QByteArray pq = pdf_fatura({{"501234567", "298765430", "FR B/9", "20231202", "7.00"}}, "q");
  const QByteArray pr = pdf_fatura({{"598765431", "", "FS Z/3", "20240101", "1.00"}}, "r");
  const QByteArray ps = pdf_fatura({}, "sem");
  const std::string idx = e.adicionar_ficheiro("x.pdf", "ORIGEM", bytes(px));
  const std::string idp = e.adicionar_ficheiro("p.pdf", "ORIGEM", bytes(pp));
  const std::string idq = e.adicionar_ficheiro("q.pdf", "ORIGEM", bytes(pq));
  const std::string idr = e.adicionar_ficheiro("r.pdf", "ORIGEM", bytes(pr));
  const std::string ids = e.adicionar_ficheiro("sem.pdf", "ORIGEM", bytes(ps));
  a.definir_pastas("BASE", "ORIGEM");
  a.carregar_e_marcar_por_ordem("ORIGEM");
  a.escolher_acao(COPIAR);
  a.dialogos.respostas_pergunta.push_back(false);

  processar(a);

  // The originals keep their names and places; x's copy lands beside it under its final name.
  const auto copia_x = filho(e, "ORIGEM", "598765431_FT_A_1.pdf");
  ASSERT_TRUE(copia_x);
  EXPECT_EQ(*copia_x->conteudo, bytes(px));
  EXPECT_EQ(nomes_filhos(e, "ORIGEM"), v({"x.pdf", "p.pdf", "q.pdf", "r.pdf", "sem.pdf",
                                          "598765431_FT_A_1.pdf", "298765430_2024_03.csv"}));
  // Two files of one final name: only the second's copy stays.
  const std::string dez = caminho_drive(e, "ADQ", {"2023", "2023_12"});
  ASSERT_EQ(e.filhos(dez).size(), 1u);
  const ItemEmulado copia_q = e.filhos(dez).front();
  EXPECT_EQ(copia_q.nome, "501234567_FR_B_9.pdf");
  EXPECT_EQ(*copia_q.conteudo, bytes(pq));
  const std::string jan = caminho_drive(e, "DESC", {"2024", "2024_01"});
  ASSERT_EQ(e.filhos(jan).size(), 1u);
  const ItemEmulado copia_r = e.filhos(jan).front();
  EXPECT_EQ(copia_r.nome, "598765431_FS_Z_3.pdf");
  EXPECT_EQ(nomes_filhos(e, "BASE"), v({"298765430", "Adquirente desconhecido"}));
  const std::string sem_qr = caminho_drive(e, "ANO", {pasta_sem_qr()});
  ASSERT_EQ(e.filhos(sem_qr).size(), 1u);
  EXPECT_EQ(e.filhos(sem_qr).front().nome, "sem.pdf");
  EXPECT_EQ(*e.filhos(sem_qr).front().conteudo, bytes(ps));

  // Rows carry the copies' links; p's copy went to Drive's trash as q's duplicate, its row stays.
  std::string copia_p;
  for (const auto& pedido : e.pedidos_drive())
    if (pedido.metodo == "PATCH" && pedido.corpo.find("\"trashed\"") != std::string::npos)
      copia_p = pedido.caminho.substr(std::string("/drive/v3/files/").size());
  ASSERT_FALSE(copia_p.empty());
  EXPECT_TRUE(e.esta_no_lixo(copia_p));
  const QString csv = QStringLiteral("temp/298765430_2024_03.csv");
  const QByteArray registo = CABECALHO_DRIVE + "598765431,298765430,FT A/1,2024-03-15,10.00," +
                             link(copia_x->id) + "\r\n" + "501234567,298765430,FR B/9,2023-12-01,5.00," +
                             link(copia_p) + "\r\n" + "501234567,298765430,FR B/9,2023-12-02,7.00," +
                             link(copia_q.id) + "\r\n" + "598765431,,FS Z/3,2024-01-01,1.00," +
                             link(copia_r.id) + "\r\n";
  EXPECT_EQ(ler(csv), registo);
  EXPECT_EQ(conteudo(e, filho(e, "ORIGEM", "298765430_2024_03.csv")->id), bytes(registo));
  EXPECT_EQ(a.ultimo_info(), resumo_drive(4, 1, 0, 0, 5, 0, 0, csv));
  for (const auto& id : {idx, idp, idq, idr, ids})
    EXPECT_EQ(e.item(id)->pais, std::vector<std::string>{"ORIGEM"});
}

// Several files of one buyer into year and month folders the run makes, two of them with one
// final name: each folder is made once and looked up once, and the second file of the name
// finds the first (just filed, maybe not yet in Drive's search) and replaces it.
TEST_P(ExecucaoDrive, MoverVariosDoMesmoAdquirenteParaPastasNovas) {
  AmbienteDrive a;
  preparar(a);
  auto& e = a.emulador;
  e.adicionar_pasta("Entrada", "root", "ORIGEM");
  e.adicionar_pasta("Arquivo", "root", "BASE");
  const std::string empresa = e.adicionar_pasta("298765430 - Empresa", "BASE");
  std::vector<std::string> ids;
  const std::vector<Fatura> faturas = {{"598765431", "298765430", "FT A/1", "20240305", "1.00"},
                                       {"598765431", "298765430", "FT A/2", "20240306", "2.00"},
                                       {"598765431", "298765430", "FT A/3", "20240407", "3.00"},
                                       {"598765431", "298765430", "FT A/1", "20240308", "4.00"},
                                       {"598765431", "298765430", "FT A/4", "20240309", "5.00"}};
  std::vector<QByteArray> pdfs;
  for (size_t i = 0; i < faturas.size(); ++i) {
    pdfs.push_back(pdf_fatura({faturas[i]}, QStringLiteral("v%1").arg(i)));
    ids.push_back(e.adicionar_ficheiro("f" + std::to_string(i) + ".pdf", "ORIGEM", bytes(pdfs.back())));
  }
  a.definir_pastas("BASE", "ORIGEM");
  a.carregar_e_marcar_por_ordem("ORIGEM");
  a.escolher_acao(MOVER);
  a.dialogos.respostas_pergunta.push_back(false);

  processar(a);

  EXPECT_EQ(nomes_filhos(e, "BASE"), v({"298765430 - Empresa"}));
  EXPECT_EQ(nomes_filhos(e, empresa), v({"2024"}));
  const std::string ano = caminho_drive(e, empresa, {"2024"});
  EXPECT_EQ(nomes_filhos(e, ano), v({"2024_03", "2024_04"}));
  const std::string marco = caminho_drive(e, ano, {"2024_03"});
  EXPECT_EQ(nomes_filhos(e, marco),
            v({"598765431_FT_A_1.pdf", "598765431_FT_A_2.pdf", "598765431_FT_A_4.pdf"}));
  EXPECT_EQ(filho(e, marco, "598765431_FT_A_1.pdf")->id, ids[3]);  // the second of the name
  EXPECT_TRUE(e.esta_no_lixo(ids[0]));                             // replaced: in Drive's trash, not deleted
  EXPECT_EQ(e.item(ids[2])->pais, std::vector<std::string>{caminho_drive(e, ano, {"2024_04"})});
  EXPECT_EQ(a.ultimo_info(), resumo_drive(5, 0, 5, 5, 0, 0, 0, QStringLiteral("temp/298765430_2024_03.csv")));

  // One lookup of the buyer folder and of each folder under it, one creation of each new one.
  int procuras_adquirente = 0, procuras_ano = 0, procuras_mes = 0, criacoes = 0;
  for (const auto& p : e.pedidos_drive()) {
    const std::string q = p.param("q").value_or("");
    if (p.param("pageToken")) continue;
    procuras_adquirente += q.rfind("name contains '298765430'", 0) == 0;
    procuras_ano += q.rfind("name = '2024' ", 0) == 0;
    procuras_mes += q.rfind("name = '2024_0", 0) == 0;
    criacoes += p.metodo == "POST" && p.caminho == "/drive/v3/files";
  }
  EXPECT_EQ(procuras_adquirente, 1);
  EXPECT_EQ(procuras_ano, 1);
  EXPECT_EQ(procuras_mes, 2);
  EXPECT_EQ(criacoes, 3);
}

TEST_P(ExecucaoDrive, MoverNaPastaDoMesComDescargaEAtualizacaoFalhadas) {
  AmbienteDrive a;
  preparar(a);
  auto& e = a.emulador;
  e.adicionar_pasta("Arquivo", "root", "BASE");
  e.adicionar_pasta("298765430", "BASE", "ADQ");
  e.adicionar_pasta("2024", "ADQ", "ANO");
  e.adicionar_pasta("2024_03", "ANO", "ORIGEM");
  const std::string idm = e.adicionar_ficheiro(
      "m.pdf", "ORIGEM", bytes(pdf_fatura({{"598765431", "298765430", "FT A/1", "20240315", "1.00"}}, "m")));
  const std::string idf = e.adicionar_ficheiro("f.pdf", "ORIGEM", bytes(pdf_fatura({}, "f")));
  const std::string idn = e.adicionar_ficheiro(
      "n.pdf", "ORIGEM", bytes(pdf_fatura({{"598765431", "298765430", "FT A/2", "20240410", "2.00"}}, "n")));
  a.definir_pastas("BASE", "ORIGEM");
  a.carregar_e_marcar_por_ordem("ORIGEM");
  a.escolher_acao(MOVER);
  e.falhar("GET", "/drive/v3/files/" + idf, 500);    // f's download
  e.falhar("PATCH", "/drive/v3/files/" + idn, 403);  // n's update: its rename and move in one
  a.dialogos.respostas_pergunta.push_back(false);

  processar(a);

  // m got its final name in its own month folder and was skipped; f was not counted at all; n,
  // renamed and moved by the one update that failed, is where it was, as it was, and registered there.
  EXPECT_EQ(e.item(idm)->nome, "598765431_FT_A_1.pdf");
  EXPECT_EQ(e.item(idm)->pais, std::vector<std::string>{"ORIGEM"});
  EXPECT_EQ(e.item(idf)->pais, std::vector<std::string>{"ORIGEM"});
  EXPECT_EQ(e.item(idn)->nome, "n.pdf");
  EXPECT_EQ(e.item(idn)->pais, std::vector<std::string>{"ORIGEM"});
  const QString csv = QStringLiteral("temp/298765430_2024_03.csv");
  EXPECT_EQ(ler(csv), CABECALHO_DRIVE + "598765431,298765430,FT A/2,2024-04-10,2.00," + link(idn) + "\r\n");
  EXPECT_EQ(a.ultimo_info(), resumo_drive(2, 0, 1, 0, 0, 1, 2, csv));
  EXPECT_TRUE(QDir(QStringLiteral("temp")).entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty());
}

// The run renames and moves each file in one update from the origin where the listing found it:
// a file another run took away since then is refused by Drive and left where that run put it,
// under its name, counted as a failure; the others are filed.
TEST_P(ExecucaoDrive, MoverFicheiroLevadoPorOutraExecucaoFicaOndeEsta) {
  AmbienteDrive a;
  preparar(a);
  auto& e = a.emulador;
  e.adicionar_pasta("Entrada", "root", "ORIGEM");
  e.adicionar_pasta("Arquivo", "root", "BASE");
  e.adicionar_pasta("Outra", "root", "OUTRA");
  const std::string ida = e.adicionar_ficheiro(
      "a.pdf", "ORIGEM", bytes(pdf_fatura({{"598765431", "298765430", "FT A/1", "20240315", "1.00"}}, "a")));
  const std::string idb = e.adicionar_ficheiro(
      "b.pdf", "ORIGEM", bytes(pdf_fatura({{"598765431", "298765430", "FT A/2", "20240316", "2.00"}}, "b")));
  a.definir_pastas("BASE", "ORIGEM");
  a.carregar_e_marcar_por_ordem("ORIGEM");
  a.escolher_acao(MOVER);
  a.dialogos.respostas_pergunta.push_back(false);
  DriveService outra = servico_para(e);
  mover_no_drive(outra, qs(idb), QStringLiteral("OUTRA"));
  e.limpar_pedidos();

  processar(a);

  EXPECT_EQ(e.item(idb)->nome, "b.pdf");
  EXPECT_EQ(e.item(idb)->pais, std::vector<std::string>{"OUTRA"});
  const std::string marco = caminho_drive(e, "BASE", {"298765430", "2024", "2024_03"});
  EXPECT_EQ(e.item(ida)->nome, "598765431_FT_A_1.pdf");
  EXPECT_EQ(e.item(ida)->pais, std::vector<std::string>{marco});
  EXPECT_EQ(a.ultimo_info(), resumo_drive(2, 0, 1, 1, 0, 0, 1, QStringLiteral("temp/298765430_2024_03.csv")));
  // No file's parents were asked for: the listing said where each one was.
  for (const auto& p : e.pedidos_drive()) {
    EXPECT_FALSE(p.caminho == "/drive/v3/files/" + ida && p.param("fields") == "parents");
    EXPECT_FALSE(p.caminho == "/drive/v3/files/" + idb && p.param("fields") == "parents");
  }
}

TEST_P(ExecucaoDrive, OrigemSemPastaMaeFalhaCadaFicheiroSemQr) {
  AmbienteDrive a;
  preparar(a);
  auto& e = a.emulador;
  const std::string topo = e.id_raiz();  // My Drive's top folder has no parent
  e.adicionar_pasta("Arquivo", "root", "BASE");
  const std::string id1 = e.adicionar_ficheiro("s1.pdf", topo, bytes(pdf_fatura({}, "s1")));
  const std::string id2 = e.adicionar_ficheiro("s2.pdf", topo, bytes(pdf_fatura({}, "s2")));
  a.definir_pastas("BASE", topo);
  a.carregar_e_marcar_por_ordem(topo);
  a.escolher_acao(MOVER);

  processar(a);

  EXPECT_EQ(e.item(id1)->pais, std::vector<std::string>{topo});
  EXPECT_EQ(e.item(id2)->pais, std::vector<std::string>{topo});
  int pedidos_mae = 0;
  for (const auto& p : e.pedidos_drive())
    if (p.caminho == "/drive/v3/files/" + topo && p.param("fields") == "parents") ++pedidos_mae;
  EXPECT_EQ(pedidos_mae, 2);  // looked up again for the second file
  // No rows: no register, no offer to copy it.
  EXPECT_EQ(a.dialogos.chamadas,
            (std::vector<ChamadaDialogo>{
                {QStringLiteral("info"), QStringLiteral("Resumo"), resumo_drive(0, 2, 0, 0, 0, 0, 2)}}));
  EXPECT_FALSE(QFile::exists(QStringLiteral("temp/desconhecido.csv")));
}

TEST_P(ExecucaoDrive, RenomearDepoisSoCsvComSemQr) {
  AmbienteDrive a;
  preparar(a);
  auto& e = a.emulador;
  e.adicionar_pasta("Entrada", "root", "ORIGEM");
  const QByteArray pq = pdf_fatura({{"598765431", "298765430", "FT A/1", "20240315", "1.00"}}, "q");
  const std::string idq = e.adicionar_ficheiro("q.pdf", "ORIGEM", bytes(pq));
  const std::string ids = e.adicionar_ficheiro("s.pdf", "ORIGEM", bytes(pdf_fatura({}, "s")));
  a.definir_pastas("", "ORIGEM");  // the base folder is not needed here
  a.carregar_e_marcar_por_ordem("ORIGEM");
  a.escolher_acao(RENOMEAR);
  a.dialogos.respostas_pergunta.push_back(false);
  processar(a);

  EXPECT_EQ(e.item(idq)->nome, "598765431_FT_A_1.pdf");
  EXPECT_EQ(e.item(ids)->nome, "s.pdf");
  const QString csv = QStringLiteral("temp/298765430_2024_03.csv");
  const QByteArray linha_q = "598765431,298765430,FT A/1,2024-03-15,1.00," + link(idq) + "\r\n";
  EXPECT_EQ(ler(csv), CABECALHO_DRIVE + linha_q);
  EXPECT_EQ(a.ultimo_info(), resumo_drive(1, 1, 1, 0, 0, 0, 0, csv));

  // so_csv with the files without QR: nothing changes on Drive but a second register of the
  // same name.
  a.carregar_e_marcar_por_ordem("ORIGEM");
  a.escolher_acao(SO_CSV);
  a.dialogos.chamadas.clear();
  a.dialogos.respostas_pergunta = {true, false};
  processar(a);
  const QByteArray registo = CABECALHO_DRIVE + linha_q + ",SEMQR,,,," + link(ids) + "\r\n";
  EXPECT_EQ(ler(csv), registo);
  EXPECT_EQ(
      a.dialogos.chamadas.front(),
      (ChamadaDialogo{QStringLiteral("pergunta"), QStringLiteral("CSV"),
                      QStringLiteral("Pretende incluir ficheiros sem QRcod no CSV?\n\n(Os ficheiros serão "
                                     "registados com NIF Adquirente = \"SEMQR\")")}));
  EXPECT_EQ(a.ultimo_info(), resumo_drive(1, 1, 0, 0, 0, 0, 0, csv));
  EXPECT_EQ(nomes_filhos(e, "ORIGEM"),
            v({"598765431_FT_A_1.pdf", "s.pdf", "298765430_2024_03.csv", "298765430_2024_03.csv"}));
  EXPECT_EQ(conteudo(e, e.filhos("ORIGEM").back().id), bytes(registo));

  // Only files without QR: a register with no month part.
  a.carregar_e_marcar_por_ordem("ORIGEM");
  a.janela->checklist()->load_items({{qs(ids), QStringLiteral("s.pdf"), QString()}});
  a.janela->checklist()->select_all(true);
  a.dialogos.respostas_pergunta = {true, false};
  processar(a);
  EXPECT_EQ(ler(QStringLiteral("temp/desconhecido.csv")),
            CABECALHO_DRIVE + ",SEMQR,,,," + link(ids) + "\r\n");
  EXPECT_EQ(a.ultimo_info(), resumo_drive(0, 1, 0, 0, 0, 0, 0, QStringLiteral("temp/desconhecido.csv")));
}

TEST_P(ExecucaoDrive, GuardarNoDisco) {
  AmbienteDrive a;
  preparar(a);
  auto& e = a.emulador;
  e.adicionar_pasta("Entrada", "root", "ORIGEM");
  const QByteArray p1 = pdf_fatura({}, "1"), p2 = pdf_fatura({}, "2");
  e.adicionar_ficheiro("Fatura 12.PDF", "ORIGEM", bytes(p1));
  const std::string id2 = e.adicionar_ficheiro("recibo", "ORIGEM", bytes(p2));
  a.definir_pastas("", "ORIGEM");
  a.escolher_acao(GUARDAR);
  const QString destino = a.pasta.caminho(QStringLiteral("guardados"));
  QDir().mkpath(destino);

  // Cancelled, then saved, then a download that fails.
  a.carregar_e_marcar_por_ordem("ORIGEM");
  a.dialogos.respostas_pasta = {std::nullopt, destino, destino};
  processar(a);
  EXPECT_EQ(a.dialogos.chamadas.back(), (ChamadaDialogo{QStringLiteral("info"), QStringLiteral("Cancelado"),
                                                        QStringLiteral("Operação cancelada.")}));
  EXPECT_FALSE(a.janela->checklist()->vazia());

  processar(a);
  EXPECT_EQ(ler(destino + QStringLiteral("/Fatura_12.PDF")), p1);
  EXPECT_EQ(ler(destino + QStringLiteral("/recibo.pdf")), p2);
  EXPECT_EQ(a.dialogos.chamadas.back(),
            (ChamadaDialogo{QStringLiteral("info"), QStringLiteral("Concluído"),
                            QStringLiteral("2 ficheiro(s) guardado(s) em:\n") + destino}));
  EXPECT_TRUE(a.janela->checklist()->vazia());
  EXPECT_EQ(a.janela->estado(), QStringLiteral("Lista de PDFs limpa após guardar no disco."));
  EXPECT_EQ(a.janela->progresso(), 0);

  a.carregar_e_marcar_por_ordem("ORIGEM");
  e.falhar("GET", "/drive/v3/files/" + id2, 500);
  processar(a);
  EXPECT_EQ(a.dialogos.chamadas.back(),
            (ChamadaDialogo{QStringLiteral("erro"), QStringLiteral("Erro"),
                            QStringLiteral("Falha ao guardar PDFs:\nInternal Error (HTTP 500)")}));
  EXPECT_FALSE(a.janela->checklist()->vazia());
  EXPECT_EQ(a.janela->progresso(), 1);
  EXPECT_TRUE(a.dialogos.respostas_esgotadas());
}

// The checks before a run, in their order: which dialog stops it, and whether the settings were
// written and Drive was reached by then.
TEST_P(ExecucaoDrive, VerificacoesIniciais) {
  struct Caso {
    const char* nome;
    const char* base;
    const char* origem;
    int acao;
    bool outweb;
    std::vector<ChamadaDialogo> dialogos;
    bool configuracao_escrita;
    bool drive_contactado;
  };
  const ChamadaDialogo sem_selecao{QStringLiteral("aviso"), QStringLiteral("Aviso"),
                                   QStringLiteral("Selecione pelo menos um PDF.")};
  const std::vector<Caso> casos = {
      {"sem origem",
       "BASE",
       "  ",
       MOVER,
       false,
       {{QStringLiteral("aviso"), QStringLiteral("Aviso"),
         QStringLiteral("Indique o ID da pasta de origem.")}},
       false,
       false},
      {"mover sem base",
       "",
       "ORIGEM",
       MOVER,
       false,
       {{QStringLiteral("aviso"), QStringLiteral("Aviso"), QStringLiteral("Indique o ID da pasta base.")}},
       false,
       false},
      {"so_csv sem selecao",
       "",
       "ORIGEM",
       SO_CSV,
       false,
       {{QStringLiteral("pergunta"), QStringLiteral("CSV"),
         QStringLiteral(
             "Pretende incluir ficheiros sem QRcod no CSV?\n\n(Os ficheiros serão registados com NIF "
             "Adquirente = \"SEMQR\")")},
        sem_selecao},
       true,
       true},
      {"renomear sem selecao", "", "ORIGEM", RENOMEAR, false, {sem_selecao}, true, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    AmbienteDrive a;
    preparar(a);
    a.emulador.adicionar_pasta("Entrada", "root", "ORIGEM");
    a.definir_pastas(c.base, c.origem);
    a.escolher_acao(c.acao);
    QFile::remove(QStringLiteral("web_config.txt"));
    if (c.acao == SO_CSV) a.dialogos.respostas_pergunta.push_back(false);
    processar(a);
    EXPECT_EQ(a.dialogos.chamadas, c.dialogos);
    EXPECT_EQ(QFile::exists(QStringLiteral("web_config.txt")), c.configuracao_escrita);
    EXPECT_EQ(QFile::exists(QStringLiteral("token_V5.json")), c.drive_contactado);
    EXPECT_EQ(!a.emulador.pedidos().empty(), c.drive_contactado);
    EXPECT_TRUE(a.janela->botao_processar()->isEnabled());
  }
}

// In local mode the Drive run does not start: no settings write, no authorisation.
TEST_P(ExecucaoDrive, ModoLocalNaoTocaNoDrive) {
  AmbienteDrive a;
  preparar(a);
  const QString local = a.pasta.caminho(QStringLiteral("local"));
  QDir().mkpath(local);
  a.definir_pastas("", local.toStdString());
  a.corvinel->outweb = true;
  QFile::remove(QStringLiteral("web_config.txt"));
  processar(a);
  EXPECT_TRUE(a.emulador.pedidos().empty());
  EXPECT_FALSE(QFile::exists(QStringLiteral("web_config.txt")));
  EXPECT_FALSE(QFile::exists(QStringLiteral("token_V5.json")));
}

// The controls that could start another action are off while a run is under way, a second press
// of "Processar Selecionados" does nothing, and every way out switches them on again.
TEST_P(ExecucaoDrive, ControlosDesligadosDuranteAExecucaoEReligadosEmQualquerSaida) {
  AmbienteDrive a;
  preparar(a);
  auto& e = a.emulador;
  e.adicionar_pasta("Entrada", "root", "ORIGEM");
  e.adicionar_ficheiro("s.pdf", "ORIGEM", bytes(pdf_fatura({}, "s")));
  a.definir_pastas("", "ORIGEM");
  a.carregar_e_marcar();
  a.escolher_acao(RENOMEAR);

  std::vector<bool> ligados;
  QTimer::singleShot(0, a.janela, [&] {
    for (QWidget* w :
         std::initializer_list<QWidget*>{a.janela->botao_processar(), a.janela->botao_carregar(),
                                         a.janela->botao_pasta_base(), a.janela->caixa_cliente()})
      ligados.push_back(w->isEnabled());
    a.janela->botao_processar()->click();  // dropped: a run is under way
  });
  processar(a);
  EXPECT_EQ(ligados, std::vector<bool>(4, false));
  ASSERT_EQ(a.dialogos.do_tipo(QStringLiteral("info")).size(), 1u);  // one summary: one run
  EXPECT_TRUE(a.janela->botao_processar()->isEnabled());
  EXPECT_TRUE(a.janela->botao_carregar()->isEnabled());

  // A failing authorisation (a broken client file, no stored authorisation) ends the handler.
  QFile::remove(QStringLiteral("token_V5.json"));
  QFile f(QStringLiteral("credentials_V5.json"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("{ nao e json");
  f.close();
  a.carregar_e_marcar();  // fails the same way: the list stays as it was
  processar(a);
  EXPECT_EQ(a.dialogos.do_tipo(QStringLiteral("info")).size(), 1u);
  EXPECT_TRUE(a.janela->botao_processar()->isEnabled());
  EXPECT_TRUE(a.janela->botao_carregar()->isEnabled());
  EXPECT_TRUE(a.janela->caixa_cliente()->isEnabled());
}
