// SPDX-License-Identifier: AGPL-3.0-or-later
// Every kind of Drive request a filing run makes, failing once: the run still ends with its
// summary, the failure is counted where it belongs, and no PDF is lost on Drive or left in temp.
// Writes the resulting table to falhas-execucao-drive.md in the test's working folder.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <map>
#include <mutex>
#include <set>

#include "qr/scanner.h"
#include "support/apoio_execucao_drive.h"

using namespace corvinel;
using namespace corvinel::teste;

namespace {

constexpr int MOVER = 0, COPIAR = 1;

struct Contagem {
  int com_qr, sem_qr, renomeados, movidos, copiados, falhas;
  int linhas;  // register rows
  bool operator==(const Contagem&) const = default;
};

// The tree of every case: A's month folder exists and already holds an item of A's final name
// (with A's bytes, so deleting it loses nothing); B's buyer has no folder yet; S has no QR.
struct Cenario {
  std::string ida, idb, ids, mes_a, igual_a;
};

Cenario montar(EmuladorDrive& e) {
  e.adicionar_pasta("Clientes", "root", "MAE");
  e.adicionar_pasta("Entrada", "MAE", "ORIGEM");
  e.adicionar_pasta("Arquivo", "root", "BASE");
  const std::string empresa = e.adicionar_pasta("298765430_Empresa", "BASE");
  const std::string ano = e.adicionar_pasta("2024", empresa);
  Cenario c;
  c.mes_a = e.adicionar_pasta("2024_03", ano);
  const QByteArray pa = pdf_fatura({{"598765431", "298765430", "FT A/1", "20240315", "1.00"}}, "A");
  c.igual_a = e.adicionar_ficheiro("598765431_FT_A_1.pdf", c.mes_a, pa.toStdString());
  c.ida = e.adicionar_ficheiro("A.pdf", "ORIGEM", pa.toStdString());
  c.idb = e.adicionar_ficheiro(
      "B.pdf", "ORIGEM",
      pdf_fatura({{"501234567", "111111111", "FR B/9", "20231201", "2.00"}}, "B").toStdString());
  c.ids = e.adicionar_ficheiro("S.pdf", "ORIGEM", pdf_fatura({}, "S").toStdString());
  return c;
}

using Criterio = std::function<bool(const PedidoRegistado&, const Cenario&)>;

bool lista(const PedidoRegistado& p) { return p.metodo == "GET" && p.caminho == "/drive/v3/files"; }
std::string q(const PedidoRegistado& p) { return p.param("q").value_or(""); }
bool comeca(const std::string& s, const std::string& prefixo) { return s.rfind(prefixo, 0) == 0; }
bool contem(const std::string& s, const std::string& parte) { return s.find(parte) != std::string::npos; }

struct Tipo {
  const char* nome;
  int acao;
  Criterio criterio;
  Contagem esperado;  // after one failure that is not renewed away
  bool aviso_envio = false;
};

const Contagem LIMPA_MOVER{2, 1, 2, 3, 0, 0, 2};
const Contagem LIMPA_COPIAR{2, 1, 0, 0, 3, 0, 2};

const std::vector<Tipo>& tipos() {
  static const std::vector<Tipo> t = {
      {"descarga (A)",
       MOVER,
       [](const PedidoRegistado& p, const Cenario& c) {
         return p.param("alt") == "media" && p.caminho == "/drive/v3/files/" + c.ida;
       },
       {1, 1, 1, 2, 0, 1, 1}},
      {"pasta-mãe da origem (S)",
       MOVER,
       [](const PedidoRegistado& p, const Cenario&) {
         return p.caminho == "/drive/v3/files/ORIGEM" && p.param("fields") == "parents";
       },
       {2, 1, 2, 2, 0, 1, 2}},
      {"pasta sem QR, procura (S)",
       MOVER,
       [](const PedidoRegistado& p, const Cenario&) {
         return lista(p) && contem(q(p), "Ficheiros sem QRcod em: ");
       },
       {2, 1, 2, 2, 0, 1, 2}},
      {"pasta, procura do ano (B)",
       MOVER,
       [](const PedidoRegistado& p, const Cenario&) { return lista(p) && comeca(q(p), "name = '2023'"); },
       {2, 1, 2, 2, 0, 1, 1}},
      {"pasta, criação (pasta de B)",
       MOVER,
       [](const PedidoRegistado& p, const Cenario&) {
         return p.metodo == "POST" && p.caminho == "/drive/v3/files";
       },
       {2, 1, 2, 2, 0, 1, 1}},
      {"pasta do adquirente, procura (A)",
       MOVER,
       [](const PedidoRegistado& p, const Cenario&) {
         return lista(p) && comeca(q(p), "name contains '298765430'");
       },
       {2, 1, 2, 2, 0, 1, 1}},
      {"mesmo nome no mês, procura (A)",
       MOVER,
       [](const PedidoRegistado& p, const Cenario& c) {
         return lista(p) && q(p) == "'" + c.mes_a + "' in parents and trashed = false";
       },
       {2, 1, 2, 2, 0, 1, 1}},
      // The item of the final name is read to tell whether it holds A's document.
      {"descarga do do mesmo nome (A)",
       MOVER,
       [](const PedidoRegistado& p, const Cenario& c) {
         return p.param("alt") == "media" && p.caminho == "/drive/v3/files/" + c.igual_a;
       },
       {2, 1, 2, 2, 0, 1, 1}},
      {"apagar o do mesmo nome (A)", MOVER,
       [](const PedidoRegistado& p, const Cenario&) {
         return p.metodo == "PATCH" && p.corpo.find("\"trashed\"") != std::string::npos;
       },
       LIMPA_MOVER},
      // A's rename and move are one update: failed, A stays in the origin under its name.
      {"renomear e mover, atualização (A)",
       MOVER,
       [](const PedidoRegistado& p, const Cenario& c) {
         return p.metodo == "PATCH" && p.caminho == "/drive/v3/files/" + c.ida && p.param("addParents");
       },
       {2, 1, 1, 2, 0, 1, 2}},
      {"copiar (A)",
       COPIAR,
       [](const PedidoRegistado& p, const Cenario&) {
         return p.metodo == "POST" && contem(p.caminho, "/copy");
       },
       {2, 1, 0, 0, 2, 1, 2}},
      {"enviar o registo", MOVER,
       [](const PedidoRegistado& p, const Cenario&) {
         return p.metodo == "POST" && contem(p.caminho, "/upload/");
       },
       LIMPA_MOVER, true},
  };
  return t;
}

// The real reader, once per distinct file: the sweep runs the same three documents many times.
std::vector<FiscalFields> ler_com_memoria(const QString& caminho) {
  static std::mutex m;
  static std::map<QByteArray, std::vector<FiscalFields>> lidos;
  QFile f(caminho);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("ilegível");
  const QByteArray chave = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
  {
    std::lock_guard l(m);
    if (auto it = lidos.find(chave); it != lidos.end()) return it->second;
  }
  auto r = decode_qr_fiscais(caminho);
  std::lock_guard l(m);
  return lidos[chave] = r;
}

struct Observado {
  Contagem contagem{};
  bool resumo = false;
  QStringList avisos;
  std::set<std::string> pdfs_antes, pdfs_depois;
  bool temp_sem_pdf = false;
  std::string csv_enviado, csv_local;
  size_t itens_mes_a = 0;
  QStringList estado;  // where each document ended, as the table shows it
};

// Where A, B and S ended, the item of A's final name, and the register on Drive.
QStringList descrever(const EmuladorDrive& e, const Cenario& c, const std::string& csv_enviado) {
  QStringList r;
  auto ficheiro = [&](const char* nome, const std::string& id, const std::string& nome_final) {
    const auto i = e.item(id);
    QString t = QString::fromUtf8(nome) + (i->pais == std::vector<std::string>{"ORIGEM"}
                                               ? QStringLiteral(" na origem")
                                               : QStringLiteral(" arquivado"));
    if (!nome_final.empty())
      t += i->nome == nome_final ? QStringLiteral(" com o nome final")
                                 : QStringLiteral(" com o nome de antes");
    r << t;
  };
  ficheiro("A", c.ida, "598765431_FT_A_1.pdf");
  ficheiro("B", c.idb, "501234567_FR_B_9.pdf");
  ficheiro("S", c.ids, "");
  int copias = 0;
  for (const auto& i : e.filhos(c.mes_a))
    if (i.id != c.ida && i.id != c.igual_a) ++copias;
  r << QStringLiteral("%1 cópia(s) de A no mês").arg(copias);
  r << (e.item(c.igual_a) ? QStringLiteral("o do mesmo nome fica")
                          : QStringLiteral("o do mesmo nome apagado"));
  r << (csv_enviado.empty() ? QStringLiteral("registo não enviado") : QStringLiteral("registo enviado"));
  return r;
}

int numero(const QString& resumo, const QString& rotulo) {
  for (const QString& l : resumo.split(QLatin1Char('\n')))
    if (l.startsWith(rotulo)) return l.mid(rotulo.size()).toInt();
  return 0;
}

Observado correr(const Tipo* tipo, int status, int acao, bool hostil) {
  AmbienteDrive a;
  auto& e = a.emulador;
  e.definir_hostil(hostil);
  const Cenario c = montar(e);
  a.corvinel->leitor = ler_com_memoria;
  a.definir_pastas("BASE", "ORIGEM");
  a.carregar_e_marcar_por_ordem("ORIGEM");
  a.escolher_acao(acao);
  a.dialogos.respostas_pergunta.push_back(false);
  Observado o;
  for (const auto& s : conteudos_pdf(e)) o.pdfs_antes.insert(s);
  if (tipo) e.falhar_se([c, crit = tipo->criterio](const PedidoRegistado& p) { return crit(p, c); }, status);

  a.processar();

  EXPECT_EQ(pastas_gemeas(e), std::vector<std::string>{});
  for (const auto& s : conteudos_pdf(e)) o.pdfs_depois.insert(s);
  const auto infos = a.dialogos.do_tipo(QStringLiteral("info"));
  o.resumo = !infos.empty() && infos.back().titulo == QStringLiteral("Resumo");
  const QString r = o.resumo ? infos.back().texto : QString();
  o.contagem = {numero(r, QStringLiteral("• Com QR: ")),
                numero(r, QStringLiteral("• Sem QR: ")),
                numero(r, QStringLiteral("• Renomeados: ")),
                numero(r, QStringLiteral("• Movidos: ")),
                numero(r, QStringLiteral("• Copiados: ")),
                numero(r, QStringLiteral("• Falhas: ")),
                0};
  for (const auto& d : a.dialogos.do_tipo(QStringLiteral("aviso"))) o.avisos << d.texto;
  o.temp_sem_pdf = QDir(QStringLiteral("temp")).entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty();
  // The register's name depends on which files were read; a fresh working folder holds one.
  const QStringList csvs = QDir(QStringLiteral("temp")).entryList({QStringLiteral("*.csv")}, QDir::Files);
  if (csvs.size() == 1) {
    QFile f(QStringLiteral("temp/") + csvs[0]);
    if (f.open(QIODevice::ReadOnly)) o.csv_local = f.readAll().toStdString();
    if (const auto enviado = filho(e, "ORIGEM", csvs[0].toStdString())) o.csv_enviado = *enviado->conteudo;
  }
  o.contagem.linhas = o.csv_local.empty()
                          ? 0
                          : static_cast<int>(std::count(o.csv_local.begin(), o.csv_local.end(), '\n')) - 1;
  o.itens_mes_a = e.filhos(c.mes_a).size();
  o.estado = descrever(e, c, o.csv_enviado);
  if (!o.avisos.isEmpty())
    o.estado << QStringLiteral("aviso \"") + o.avisos.join(QStringLiteral("; ")) + QLatin1Char('"');
  EXPECT_TRUE(a.janela->botao_processar()->isEnabled());
  return o;
}

QString diferenca(const Contagem& limpa, const Contagem& vista) {
  if (vista == limpa) return QStringLiteral("nada");
  QStringList partes;
  auto par = [&](const char* nome, int antes, int depois) {
    if (antes != depois)
      partes << QStringLiteral("%1 %2%3")
                    .arg(QString::fromUtf8(nome), depois > antes ? QStringLiteral("+") : QStringLiteral("−"))
                    .arg(std::abs(depois - antes));
  };
  par("Falhas", limpa.falhas, vista.falhas);
  par("Com QR", limpa.com_qr, vista.com_qr);
  par("Sem QR", limpa.sem_qr, vista.sem_qr);
  par("Renomeados", limpa.renomeados, vista.renomeados);
  par("Movidos", limpa.movidos, vista.movidos);
  par("Copiados", limpa.copiados, vista.copiados);
  par("linhas", limpa.linhas, vista.linhas);
  return partes.join(QStringLiteral(", "));
}

// On a kind Drive and on an unkind one (search-index lag, short and empty pages, shuffled order,
// compressed answers, all at once): the same table.
class FalhasExecucaoDrive : public ::testing::TestWithParam<bool> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(, FalhasExecucaoDrive, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "hostil" : "gentil";
                         });

TEST_P(FalhasExecucaoDrive, CadaPedidoFalhadoUmaVez) {
  const bool hostil = GetParam();
  const std::map<int, Contagem> limpas = {{MOVER, LIMPA_MOVER}, {COPIAR, LIMPA_COPIAR}};
  std::map<int, QStringList> estados_limpos;
  for (const auto& [acao, limpa] : limpas) {
    SCOPED_TRACE(acao);
    const Observado o = correr(nullptr, 0, acao, hostil);
    estados_limpos[acao] = o.estado;
    ASSERT_TRUE(o.resumo);
    EXPECT_EQ(o.contagem, limpa);
    EXPECT_EQ(o.pdfs_depois, o.pdfs_antes);
    EXPECT_EQ(o.itens_mes_a, 1u);  // the item of A's final name was replaced by A
  }

  QString tabela = QStringLiteral("Sem falha, `mover`: %1.\nSem falha, `copiar`: %2.\n\n")
                       .arg(estados_limpos[MOVER].join(QStringLiteral("; ")),
                            estados_limpos[COPIAR].join(QStringLiteral("; ")));
  tabela += QStringLiteral(
      "| Pedido | Falha | Contado como | Resultado (o que difere da execução sem falha) "
      "|\n|---|---|---|---|\n");
  for (const Tipo& t : tipos()) {
    for (const int status : {401, 403, 404, 429, 500, 0}) {
      const QString falha =
          status == 0 ? QStringLiteral("ligação cortada") : QStringLiteral("HTTP %1").arg(status);
      SCOPED_TRACE(std::string(t.nome) + " / " + falha.toStdString());
      const Observado o = correr(&t, status, t.acao, hostil);
      ASSERT_TRUE(o.resumo);
      // Nothing lost: every PDF's bytes are still somewhere on Drive, and no download stays in temp.
      EXPECT_EQ(o.pdfs_depois, o.pdfs_antes);
      EXPECT_TRUE(o.temp_sem_pdf);
      const Contagem& limpa = limpas.at(t.acao);
      // A refused token is renewed once and the request repeated: as if nothing had failed.
      const bool renovado = status == 401;
      EXPECT_EQ(o.contagem, renovado ? limpa : t.esperado);
      const bool aviso = t.aviso_envio && !renovado;
      ASSERT_EQ(o.avisos.size(), aviso ? 1 : 0);
      if (aviso) {
        EXPECT_TRUE(o.avisos[0].startsWith(QStringLiteral("Falha ao enviar CSV: ")))
            << o.avisos[0].toStdString();
      } else {
        EXPECT_EQ(o.csv_enviado, o.csv_local);  // the register on Drive is the local one
      }
      // What differs from the same run without the failure.
      QStringList diferente;
      for (const QString& parte : o.estado)
        if (!estados_limpos.at(t.acao).contains(parte)) diferente << parte;
      const QString resultado =
          diferente.isEmpty() ? QStringLiteral("como sem falha") : diferente.join(QStringLiteral("; "));
      if (renovado) {
        EXPECT_TRUE(diferente.isEmpty()) << resultado.toStdString();
      }
      if (status != 401 && contem(t.nome, "apagar")) {
        EXPECT_EQ(o.itens_mes_a, status == 0 ? 1u : 2u);
      }
      tabela += QStringLiteral("| %1 | %2 | %3 | %4 |\n")
                    .arg(QString::fromUtf8(t.nome), falha, diferenca(limpa, o.contagem), resultado);
    }
  }
  // Both instances may run at once in the same folder.
  QFile saida(hostil ? QStringLiteral("falhas-execucao-drive-hostil.md")
                     : QStringLiteral("falhas-execucao-drive.md"));
  ASSERT_TRUE(saida.open(QIODevice::WriteOnly | QIODevice::Truncate));
  saida.write(tabela.toUtf8());
}
