// SPDX-License-Identifier: AGPL-3.0-or-later
// What the checks find, as a run shows it: a month of documents, one for each fault and two clean
// ones, filed by corvinel-arquivar and by the window. Each finding shows once in the run's result
// (the summary's count in the JSON), the file's JSON line, the plain output and the findings' CSV;
// a clean document shows none. The same invoice filed in another month is reported by the run that files
// the second copy, and neither file is touched because of it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <map>

#include "app/janela_principal.h"
#include "cli/apoio_cli.h"
#include "qr/scanner.h"
#include "runs/execucao_local.h"
#include "runs/listagem_local.h"
#include "support/desktop_registo.h"
#include "support/dialogos_roteiro.h"
#include "support/ficheiros_teste.h"
#include "support/fixtures_pdf.h"
#include "support/pasta_trabalho.h"

using namespace corvinel;
using namespace corvinel::teste;

namespace {

const QString kCliente = QStringLiteral("Empresa Um");
const char* const kNifCliente = "298765438";

QString ymd(const QDate& d) { return d.toString(QStringLiteral("yyyyMMdd")); }

// A day of last month: the documents of "a month", whenever the test runs.
QDate dia_do_mes(int dia) {
  const QDate m = QDate::currentDate().addMonths(-1);
  return {m.year(), m.month(), dia};
}

struct Documento {
  const char* ficheiro;
  QByteArray codigo;
  const char* constatacao;  // the one finding it gives; empty: a clean document
  const char* gravidade;
};

QByteArray fatura(const char* emissor, const char* adquirente, const char* numero, const QDate& data,
                  const char* valor = "123.00") {
  return payload_fiscal(QString::fromLatin1(emissor), QString::fromLatin1(adquirente),
                        QString::fromLatin1(numero), ymd(data), QString::fromLatin1(valor));
}

QByteArray trocar(QByteArray codigo, const char* de, const char* para) { return codigo.replace(de, para); }

// One document for each fault, each giving exactly one finding, and two clean ones.
std::vector<Documento> mes_de_documentos() {
  const QDate d = dia_do_mes(10);
  return {
      {"limpa_1.pdf", fatura("598765433", kNifCliente, "FT A/1", d), "", ""},
      {"limpa_2.pdf", fatura("501234560", kNifCliente, "FR B/2", dia_do_mes(20), "45.10"), "", ""},
      {"outro_nif.pdf", fatura("598765433", "501234560", "FT A/3", d), "emitida_a_outro_nif", "aviso"},
      {"consumidor.pdf", fatura("598765433", "999999990", "FT A/4", d), "adquirente_consumidor_final",
       "aviso"},
      {"anulado.pdf", trocar(fatura("598765433", kNifCliente, "FT A/5", d), "*E:N*", "*E:A*"),
       "documento_anulado", "erro"},
      {"nif_invalido.pdf", fatura("598765431", kNifCliente, "FT A/6", d), "nif_emissor_invalido", "erro"},
      {"sem_atcud.pdf", trocar(fatura("598765433", kNifCliente, "FT A/7", d), "*H:JFR8ZT9M-7", ""),
       "atcud_em_falta", "erro"},
      {"totais.pdf", trocar(fatura("598765433", kNifCliente, "FT A/8", d), "*O:123.00", "*O:150.00"),
       "total_documento", "erro"},
      {"futura.pdf", fatura("598765433", kNifCliente, "FT A/9", QDate::currentDate().addDays(40)),
       "data_futura", "erro"},
      {"antiga.pdf", fatura("598765433", kNifCliente, "FT A/10", QDate::currentDate().addYears(-5)),
       "data_antiga", "aviso"},
  };
}

int com_falta() {
  int n = 0;
  for (const auto& d : mes_de_documentos()) n += *d.constatacao ? 1 : 0;
  return n;
}

void escrever_documento(const QString& caminho, const QByteArray& codigo) {
  PaginaFixture pagina;
  pagina.codigos.push_back(CodigoQr{codigo});
  escrever_pdf_fixture(caminho, {pagina});
}

class ConstatacoesNumMes : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir d(pasta.caminho());
    // A folder for every buyer, so that no run asks for a name.
    for (const char* p : {"origem", "copias", "base/298765438_Empresa Um", "base/501234560_Outra",
                          "base/999999990_Consumidor"})
      ASSERT_TRUE(d.mkpath(QString::fromLatin1(p)));
    for (const auto& doc : mes_de_documentos())
      escrever_documento(c(QStringLiteral("origem/") + QString::fromLatin1(doc.ficheiro)), doc.codigo);
    escrever(
        c(QStringLiteral("clientes.json")),
        QStringLiteral(
            "{\n  \"%1\": {\n    \"base\": \"%2\",\n    \"origem\": \"%3\",\n    \"nif\": \"%4\"\n  }\n}")
            .arg(kCliente, c(QStringLiteral("base")), c(QStringLiteral("origem")),
                 QString::fromLatin1(kNifCliente))
            .toUtf8());
  }
  QString c(const QString& rel) const { return pasta.caminho(rel); }

  // The findings' CSV: one row per finding after its header, each code in it once.
  void verificar_csv(const QString& relativo) const {
    const QByteArray csv = ler(c(relativo));
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF")) << relativo.toStdString();
    const QString texto = QString::fromUtf8(csv.mid(3));
    EXPECT_EQ(texto.count(QStringLiteral("\r\n")), com_falta() + 1) << texto.toStdString();
    EXPECT_TRUE(
        texto.startsWith(QStringLiteral("NIF Emissor,Tipo e Número,Código,Gravidade,Descrição,Localização")))
        << texto.toStdString();
    for (const auto& d : mes_de_documentos()) {
      if (*d.constatacao) {
        EXPECT_EQ(texto.count(QLatin1Char(',') + QString::fromLatin1(d.constatacao) + QLatin1Char(',')), 1)
            << d.constatacao;
      }
    }
  }

  PastaTrabalho pasta;
};

TEST_F(ConstatacoesNumMes, CorvinelArquivarTextoJsonECsv) {
  // Only the register first: one line per finding, after its file's line.
  const SaidaProcesso texto = correr_arquivar(
      {QStringLiteral("--cliente"), kCliente, QStringLiteral("--acao"), QStringLiteral("so_csv")},
      pasta.caminho());
  ASSERT_EQ(texto.estado, 0) << texto.erros.toStdString();
  const QString saida = QString::fromUtf8(texto.saida);
  for (const auto& d : mes_de_documentos()) {
    const QString prefixo = QString::fromLatin1(d.ficheiro) + QStringLiteral(": ");
    const QStringList linhas =
        saida.split(QLatin1Char('\n'))
            .filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(prefixo) +
                                       QStringLiteral("(erro|aviso) ")));
    if (!*d.constatacao) {
      EXPECT_TRUE(linhas.isEmpty()) << d.ficheiro << "\n" << saida.toStdString();
      continue;
    }
    ASSERT_EQ(linhas.size(), 1) << d.ficheiro << "\n" << saida.toStdString();
    EXPECT_TRUE(linhas[0].startsWith(prefixo + QString::fromLatin1(d.gravidade) + QLatin1Char(' ') +
                                     QString::fromLatin1(d.constatacao) + QStringLiteral(": ")))
        << linhas[0].toStdString();
  }

  // Filed, with --json: "findings" in every file's line, the count and the CSV in the summary.
  const SaidaProcesso json = correr_arquivar({QStringLiteral("--cliente"), kCliente, QStringLiteral("--acao"),
                                              QStringLiteral("copiar"), QStringLiteral("--json")},
                                             pasta.caminho());
  ASSERT_EQ(json.estado, 0) << json.erros.toStdString();
  const auto linhas = json.linhas_json();
  ASSERT_EQ(linhas.size(), mes_de_documentos().size() + 1) << json.saida.toStdString();
  std::map<std::string, nlohmann::json> por_nome;
  for (size_t i = 0; i + 1 < linhas.size(); ++i) por_nome[linhas[i]["file"].get<std::string>()] = linhas[i];
  for (const auto& d : mes_de_documentos()) {
    const nlohmann::json& achadas = por_nome[d.ficheiro]["findings"];
    ASSERT_TRUE(achadas.is_array()) << d.ficheiro;
    if (!*d.constatacao) {
      EXPECT_TRUE(achadas.empty()) << d.ficheiro << ": " << achadas.dump();
      continue;
    }
    ASSERT_EQ(achadas.size(), 1u) << d.ficheiro << ": " << achadas.dump();
    EXPECT_EQ(achadas[0]["record"], 0);
    EXPECT_EQ(achadas[0]["code"], d.constatacao);
    EXPECT_EQ(achadas[0]["severity"], d.gravidade);
    EXPECT_FALSE(achadas[0]["text"].get<std::string>().empty());
  }
  const auto& s = linhas.back()["summary"];
  EXPECT_EQ(s["com_avisos"], com_falta());
  EXPECT_EQ(s["falhas"], 0);
  const QString registo = QString::fromStdString(s["register"].get<std::string>());
  const QString verificacao = QString::fromStdString(s["findings_register"].get<std::string>());
  EXPECT_EQ(verificacao, registo.chopped(4) + QStringLiteral("_verificacao.csv"));
  verificar_csv(verificacao);
  // Nothing was held back for a finding: every document was filed.
  EXPECT_EQ(s["copiados"], static_cast<int>(mes_de_documentos().size()));
}

TEST_F(ConstatacoesNumMes, JanelaGuardaCadaConstatacaoNoResultado) {
  DialogosRoteiro dialogos;
  DesktopRegisto desktop;
  ResultadoExecucao r;
  {
    JanelaPrincipal janela(dialogos, desktop);
    janela.nif_do_cliente = [](const QString& nome) {
      return nome == kCliente ? QString::fromLatin1(kNifCliente) : QString();
    };
    janela.arrancar();
    janela.caixa_cliente()->addItem(kCliente);
    janela.caixa_cliente()->setCurrentText(kCliente);
    janela.definir_pasta_origem(c(QStringLiteral("origem")));
    janela.definir_pasta_base(c(QStringLiteral("base")));
    janela.checklist()->load_items(listar_pdfs_da_pasta_local(c(QStringLiteral("origem"))));
    janela.checklist()->select_all(true);
    janela.findChild<QComboBox*>(QStringLiteral("caixa_acao"))->setCurrentIndex(0);  // mover
    dialogos.respostas_pasta.push_back(c(QStringLiteral("copias")));                 // a copy of the register
    std::optional<QString> semqr;
    ContextoLocal ctx{janela, dialogos, desktop, semqr,
                      [](const QString& f) { return decode_qr_fiscais(f, 1); }};
    r = processar_outweb(ctx);
  }
  EXPECT_TRUE(dialogos.respostas_esgotadas());
  EXPECT_EQ(r.contadores.movidos, static_cast<int>(mes_de_documentos().size()));
  EXPECT_EQ(r.com_constatacoes(), com_falta());
  std::map<QString, std::vector<ConstatacaoFicheiro>> por_nome;
  for (const FicheiroTratado& f : r.ficheiros) por_nome[f.entrada.name] = f.constatacoes;
  for (const auto& d : mes_de_documentos()) {
    const auto& achadas = por_nome[QString::fromLatin1(d.ficheiro)];
    ASSERT_EQ(achadas.size(), *d.constatacao ? 1u : 0u) << d.ficheiro;
    if (achadas.empty()) continue;
    EXPECT_EQ(achadas[0].registo, 0);
    EXPECT_EQ(achadas[0].constatacao.codigo, QString::fromLatin1(d.constatacao));
    EXPECT_EQ(texto_gravidade(achadas[0].constatacao.gravidade), QString::fromLatin1(d.gravidade));
  }
  // The findings' CSV went with the register: in temp and in the folder chosen for its copy.
  EXPECT_EQ(r.caminho_verificacao, r.caminho_csv.chopped(4) + QStringLiteral("_verificacao.csv"));
  const QStringList copias = QDir(c(QStringLiteral("copias"))).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(copias.size(), 2) << copias.join(u' ').toStdString();
  EXPECT_EQ(copias[1], copias[0].chopped(4) + QStringLiteral("_verificacao.csv"));
  verificar_csv(QStringLiteral("copias/") + copias[1]);
  EXPECT_EQ(ler(c(QStringLiteral("copias/") + copias[1])), ler(c(QStringLiteral("temp/") + copias[1])));
}

// The same invoice (issuer and number) received again a month later, with other bytes: the second
// run files it in its own month and reports the first copy; both stay as they are.
TEST_F(ConstatacoesNumMes, MesmaFaturaNoutroMesNaSegundaExecucao) {
  esvaziar(c(QStringLiteral("origem")));
  const QString primeiro = c(QStringLiteral("origem/fatura.pdf"));
  escrever_documento(primeiro, fatura("598765433", kNifCliente, "FT A/1", dia_do_mes(5).addMonths(-1)));
  const QStringList args = {QStringLiteral("--cliente"), kCliente, QStringLiteral("--json")};
  const SaidaProcesso r1 = correr_arquivar(args, pasta.caminho());
  ASSERT_EQ(r1.estado, 0) << r1.erros.toStdString();
  ASSERT_EQ(r1.linhas_json().size(), 2u) << r1.saida.toStdString();
  EXPECT_EQ(r1.linhas_json()[0]["findings"], nlohmann::json::array());
  const QString arquivado = QString::fromStdString(r1.linhas_json()[0]["location"].get<std::string>());
  const QByteArray bytes_arquivado = ler(arquivado);

  escrever_documento(c(QStringLiteral("origem/de_novo.pdf")),
                     fatura("598765433", kNifCliente, "FT A/1", dia_do_mes(5)));
  const SaidaProcesso r2 = correr_arquivar(args, pasta.caminho());
  ASSERT_EQ(r2.estado, 0) << r2.erros.toStdString();
  const auto linhas = r2.linhas_json();
  ASSERT_EQ(linhas.size(), 2u) << r2.saida.toStdString();
  const nlohmann::json& achadas = linhas[0]["findings"];
  ASSERT_EQ(achadas.size(), 1u) << achadas.dump();
  EXPECT_EQ(achadas[0]["code"], "fatura_repetida");
  EXPECT_EQ(achadas[0]["severity"], "aviso");
  EXPECT_TRUE(QString::fromStdString(achadas[0]["text"].get<std::string>()).contains(arquivado))
      << achadas.dump();
  EXPECT_EQ(linhas[1]["summary"]["com_avisos"], 1);
  EXPECT_EQ(linhas[0]["outcome"], "movido");
  const QString segundo = QString::fromStdString(linhas[0]["location"].get<std::string>());
  EXPECT_NE(QFileInfo(segundo).path(), QFileInfo(arquivado).path());
  EXPECT_EQ(ler(arquivado), bytes_arquivado);
  EXPECT_TRUE(QFileInfo::exists(segundo));
}

}  // namespace
