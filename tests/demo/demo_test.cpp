// SPDX-License-Identifier: AGPL-3.0-or-later
// The offline demonstration's pieces, as `make demo` puts them together: the sample generator's
// files, the emulator program seeded with them, the OAuth client file pointing at it, and the
// program's own Drive client authorising through the emulator's consent page and listing the
// client's origin folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <future>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "clients/clientes.h"
#include "common/configuracao.h"
#include "demo/dados_demo.h"
#include "drive/autorizacao.h"
#include "drive/operacoes.h"
#include "qr/scanner.h"
#include "support/apoio_drive.h"
#include "support/dialogos_roteiro.h"

namespace corvinel {
namespace {

using namespace corvinel::demo;

QString programa(const QString& nome) { return QCoreApplication::applicationDirPath() + u'/' + nome; }

// Runs the sample generator to its end; its standard error on failure.
void gerar(const QStringList& args) {
  QProcess p;
  p.start(programa("corvinel-demo-amostras"), args);
  ASSERT_TRUE(p.waitForFinished(120'000)) << p.errorString().toStdString();
  ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// What each sample PDF holds: the buyer NIF of its first fiscal record, or empty for none.
// The files are read side by side, as the runs read ahead.
std::map<QString, QString> nifs_por_ficheiro(const QString& pasta) {
  std::vector<std::pair<QString, std::future<std::vector<FiscalFields>>>> leituras;
  for (const QFileInfo& f : QDir(pasta).entryInfoList({"*.pdf", "*.PDF"}, QDir::Files))
    leituras.emplace_back(
        f.fileName(), std::async(std::launch::async, [c = f.filePath()] { return decode_qr_fiscais(c); }));
  std::map<QString, QString> r;
  for (auto& [nome, leitura] : leituras) {
    const auto registos = leitura.get();
    r[nome] = registos.empty() ? QString() : registos.front().nif_adq;
  }
  return r;
}

// The Drive sample: several buyers, a duplicate, one without QR code, a QR code that is not fiscal.
const std::map<QString, QString> kAmostrasDrive{{"Moagem FT 2025A-101.pdf", kNifPadaria},
                                                {"Moagem FT 2025A-134.pdf", kNifPadaria},
                                                {"Energia fevereiro.pdf", kNifPadaria},
                                                {"Papelaria recibo 77.pdf", "514222336"},
                                                {"Moagem FT 2025A-101 (reenvio).pdf", kNifPadaria},
                                                {"Carta do fornecedor.pdf", ""},
                                                {"Folheto promocional.pdf", ""}};

class Demo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_NO_FATAL_FAILURE(gerar({dir.path()}));
  }
  QString caminho(const QString& nome) const { return dir.filePath(nome); }
  QTemporaryDir dir;
};

TEST_F(Demo, FicheirosDaPastaDeTrabalhoEAmostras) {
  const ClientRegistry registo = carregar_clientes(caminho("clientes.json"));
  ASSERT_EQ(registo.tamanho(), 2);
  const ClientEntry* drive = registo.entrada(kClienteDrive);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->base(), kIdBase);
  EXPECT_EQ(drive->origem(), kIdOrigem);
  const ClientEntry* local = registo.entrada(kClienteLocal);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->origem(), caminho(kPastaLocalOrigem));
  EXPECT_TRUE(QFileInfo(local->base()).isDir());

  const LeituraConfiguracao conf = ler_configuracao(caminho(FICHEIRO_CONFIGURACAO));
  EXPECT_EQ(conf.forma, LeituraConfiguracao::Forma::Json);
  EXPECT_EQ(conf.valores.ultimo_cliente, kClienteDrive);

  // The local sample: three invoices of the local client, one document without QR code.
  const std::map<QString, QString> esperado{{"PA25-310.pdf", kNifOficina},
                                            {"Moagem 2025A-160.PDF", kNifOficina},
                                            {"Energia marco.pdf", kNifOficina},
                                            {"Orcamento sem QR.pdf", ""}};
  EXPECT_EQ(nifs_por_ficheiro(local->origem()), esperado);
  EXPECT_EQ(nifs_por_ficheiro(caminho("amostras/drive")), kAmostrasDrive);
}

TEST_F(Demo, EmuladorServeAPastaDeOrigemDoCliente) {
  QProcess emulador;
  emulador.start(programa("corvinel-drive-emulador"), {caminho("amostras/semente.json")});
  ASSERT_TRUE(emulador.waitForReadyRead(20'000)) << emulador.readAllStandardError().toStdString();
  const int porta = emulador.readLine().trimmed().toInt();
  ASSERT_GT(porta, 0);
  ASSERT_NO_FATAL_FAILURE(gerar({"--credenciais", dir.path(), QString::number(porta)}));

  // The program's own authorisation: consent page, redirect to the loopback listener, token.
  teste::DialogosRoteiro dialogos;
  teste::NavegadorEmulado navegador;
  OpcoesAutorizacao opcoes;
  opcoes.pasta = dir.path();
  opcoes.raiz_api = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(porta));
  opcoes.espera_navegador_ms = 20'000;
  DriveService servico = get_drive_service(dialogos, navegador, opcoes);
  EXPECT_EQ(navegador.abertos.size(), 1u);
  EXPECT_TRUE(QFileInfo::exists(caminho("token_V5.json")));

  EXPECT_TRUE(validar_id_drive(servico, kIdOrigem));
  EXPECT_TRUE(validar_id_drive(servico, kIdBase));
  std::set<QString> nomes;
  for (const ItemDrive& i : listar_pdfs_na_pasta(servico, kIdOrigem)) {
    nomes.insert(i.name);
    EXPECT_TRUE(i.size.has_value() && i.size->toLongLong() > 0) << i.name.toStdString();
  }
  std::set<QString> nomes_esperados;
  for (const auto& [nome, nif] : kAmostrasDrive) nomes_esperados.insert(nome);
  EXPECT_EQ(nomes, nomes_esperados);  // Notas.txt is not a PDF

  emulador.terminate();
  ASSERT_TRUE(emulador.waitForFinished(10'000));
  EXPECT_EQ(emulador.exitCode(), 0);
}

}  // namespace
}  // namespace corvinel
