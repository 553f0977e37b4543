// SPDX-License-Identifier: AGPL-3.0-or-later
// corvinel-demo-amostras: writes everything the offline demonstration starts from.
//
//   corvinel-demo-amostras DEMO_DIR
//   corvinel-demo-amostras --credenciais DEMO_DIR PORT
//
// The first form writes:
// DEMO_DIR/amostras/semente.json   the Drive emulator's starting tree (corvinel-drive-emulador)
// DEMO_DIR/amostras/drive/*.pdf    the files of the client's Drive origin folder
// DEMO_DIR/Oficina Horizonte/...   a local origin folder of PDFs and an empty local base folder
// DEMO_DIR/clientes.json           two clients: one on Drive, one on local folders
// DEMO_DIR/web_config.txt          the Drive client as the last one chosen
//
// The second form writes DEMO_DIR/credentials_V5.json: an installed-application OAuth client whose
// consent and token endpoints are those of the emulator listening on 127.0.0.1:PORT.
//
// The sample PDFs carry real AT fiscal QR codes: several buyers and months, a duplicate, a
// document without QR code, a QR code that is not fiscal, a scanned page.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "clients/clientes.h"
#include "common/configuracao.h"
#include "demo/dados_demo.h"
#include "support/fixtures_pdf.h"

namespace {

using namespace corvinel;
using namespace corvinel::teste;
using namespace corvinel::demo;

struct Fatura {
  QString nif_emissor, emissor, nif_adq, adquirente, tipo_num, data, total;
};

QString data_iso(const QString& yyyymmdd) {
  return yyyymmdd.left(4) + u'-' + yyyymmdd.mid(4, 2) + u'-' + yyyymmdd.mid(6, 2);
}

PaginaFixture pagina_fatura(const Fatura& f, bool digitalizada = false, bool com_qr = true) {
  PaginaFixture p;
  const QString tipo = f.tipo_num.section(u' ', 0, 0);
  const QString titulo = tipo == u"FR" ? QStringLiteral("FATURA-RECIBO") : QStringLiteral("FATURA");
  p.texto = titulo + u' ' + f.tipo_num + u'\n' + f.emissor + u" - NIF " + f.nif_emissor + u'\n' +
            QStringLiteral("Cliente: ") + f.adquirente + u" - NIF " + f.nif_adq + u'\n' +
            QStringLiteral("Data: ") + data_iso(f.data) + u'\n' + QStringLiteral("Total: ") + f.total +
            QStringLiteral(" EUR");
  if (com_qr) {
    CodigoQr qr;
    qr.dados = payload_fiscal(f.nif_emissor, f.nif_adq, f.tipo_num, f.data, f.total);
    qr.x_mm = 150;
    qr.y_mm = 230;
    qr.lado_mm = 35;
    p.codigos.push_back(qr);
  }
  p.digitalizada = digitalizada;
  return p;
}

PaginaFixture pagina_texto(const QString& texto, std::vector<CodigoQr> codigos = {}) {
  PaginaFixture p;
  p.texto = texto;
  p.codigos = std::move(codigos);
  return p;
}

const Fatura kMoagem101{
    "501234560", "Moagem do Norte, S.A.", kNifPadaria, "Padaria Lusitana, Lda", "FT 2025A/101", "20250115",
    "1250.40"};
const Fatura kMoagem134{
    "501234560", "Moagem do Norte, S.A.", kNifPadaria, "Padaria Lusitana, Lda", "FT 2025A/134", "20250212",
    "980.00"};
const Fatura kEnergia{
    "500555664", "Energia Atlantica, S.A.", kNifPadaria, "Padaria Lusitana, Lda", "FT FAC25/2231", "20250228",
    "312.77"};
const Fatura kPapelaria{"519998880",  "Papelaria Central", "514222336", "Pastelaria Lusitana, Lda",
                        "FR FR25/77", "20250305",          "45.90"};
const Fatura kOficina1{
    "234567899", "Pecas Auto Lima, Lda", kNifOficina, "Oficina Horizonte", "FT PA25/310", "20250108",
    "418.20"};
const Fatura kOficina2{
    "501234560", "Moagem do Norte, S.A.", kNifOficina, "Oficina Horizonte", "FT 2025A/160", "20250226",
    "64.00"};
const Fatura kOficina3{
    "500555664", "Energia Atlantica, S.A.", kNifOficina, "Oficina Horizonte", "FT FAC25/2490", "20250331",
    "188.35"};

struct Documento {
  QString nome;
  std::vector<PaginaFixture> paginas;
};

// The Drive client's origin folder.
std::vector<Documento> documentos_drive() {
  CodigoQr promo;
  promo.dados = "https://www.exemplo.pt/promocao-primavera";
  promo.x_mm = 80;
  promo.y_mm = 120;
  promo.lado_mm = 50;
  return {
      {"Moagem FT 2025A-101.pdf", {pagina_fatura(kMoagem101)}},
      {"Moagem FT 2025A-134.pdf", {pagina_fatura(kMoagem134)}},
      // Two pages, the second scanned: the QR code is only on the last page.
      {"Energia fevereiro.pdf",
       {pagina_texto("Energia Atlantica, S.A.\nFatura de fevereiro de 2025\nDetalhe do consumo na pagina 2"),
        pagina_fatura(kEnergia, true)}},
      {"Papelaria recibo 77.pdf", {pagina_fatura(kPapelaria)}},
      // The same invoice sent twice: both get the same final name.
      {"Moagem FT 2025A-101 (reenvio).pdf", {pagina_fatura(kMoagem101)}},
      {"Carta do fornecedor.pdf",
       {pagina_texto(
           "Moagem do Norte, S.A.\nAviso de alteracao de precos a partir de abril.\n(sem codigo QR)")}},
      {"Folheto promocional.pdf",
       {pagina_texto("Promocao de primavera\nLeia o codigo para saber mais.", {promo})}},
  };
}

// The local client's origin folder.
std::vector<Documento> documentos_locais() {
  return {
      {"PA25-310.pdf", {pagina_fatura(kOficina1)}},
      {"Moagem 2025A-160.PDF", {pagina_fatura(kOficina2)}},
      {"Energia marco.pdf", {pagina_fatura(kOficina3, true)}},
      {"Orcamento sem QR.pdf", {pagina_texto("Orcamento n. 14\nPecas Auto Lima, Lda\n(sem codigo QR)")}},
  };
}

// The file Google's console hands out for a Desktop app client, pointed at the emulator.
QByteArray credenciais_demo(int porta) {
  const std::string raiz = "http://127.0.0.1:" + std::to_string(porta);
  nlohmann::ordered_json c;
  c["client_id"] = kClienteId;
  c["project_id"] = "corvinel-demo";
  c["auth_uri"] = raiz + "/o/oauth2/auth";
  c["token_uri"] = raiz + "/token";
  c["client_secret"] = kClienteSegredo;
  c["redirect_uris"] = {"http://localhost"};
  nlohmann::ordered_json j;
  j["installed"] = c;
  return QByteArray::fromStdString(j.dump(2));
}

void escrever(const QString& caminho, const QByteArray& dados) {
  QFile f(caminho);
  if (!f.open(QIODevice::WriteOnly) || f.write(dados) != dados.size())
    throw std::runtime_error("cannot write " + caminho.toStdString());
}

void criar_pasta(const QString& caminho) {
  if (!QDir().mkpath(caminho)) throw std::runtime_error("cannot create " + caminho.toStdString());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  const bool credenciais = args.size() == 3 && args[0] == QLatin1String("--credenciais");
  if (args.size() != 1 && !credenciais) {
    std::fprintf(stderr,
                 "usage: corvinel-demo-amostras DEMO_DIR\n"
                 "       corvinel-demo-amostras --credenciais DEMO_DIR PORT\n");
    return 2;
  }
  try {
    if (credenciais) {
      bool ok = false;
      const int porta = args[2].toInt(&ok);
      if (!ok || porta <= 0 || porta > 65535) throw std::runtime_error("bad port " + args[2].toStdString());
      escrever(QDir(args[1]).filePath("credentials_V5.json"), credenciais_demo(porta));
      return 0;
    }
    const QDir demo(QDir(args[0]).absolutePath());
    criar_pasta(demo.path());
    const QDir amostras(demo.filePath("amostras"));
    criar_pasta(amostras.filePath("drive"));

    // Drive: My Drive / Padaria Lusitana / {Faturas recebidas, Arquivo}.
    nlohmann::ordered_json itens = nlohmann::ordered_json::array();
    itens.push_back(
        {{"id", kIdPastaCliente}, {"nome", "Padaria Lusitana"}, {"tipo", "pasta"}, {"pai", "root"}});
    itens.push_back(
        {{"id", kIdOrigem}, {"nome", "Faturas recebidas"}, {"tipo", "pasta"}, {"pai", kIdPastaCliente}});
    itens.push_back({{"id", kIdBase}, {"nome", "Arquivo"}, {"tipo", "pasta"}, {"pai", kIdPastaCliente}});
    for (const Documento& d : documentos_drive()) {
      escrever_pdf_fixture(amostras.filePath("drive/" + d.nome), d.paginas);
      itens.push_back({{"nome", d.nome.toStdString()},
                       {"pai", kIdOrigem},
                       {"ficheiro", QString("drive/" + d.nome).toStdString()}});
    }
    // Not a PDF: the listing leaves it out.
    itens.push_back({{"nome", "Notas.txt"},
                     {"pai", kIdOrigem},
                     {"texto", "Pedir 2.a via da fatura de janeiro.\n"},
                     {"mimeType", "text/plain"}});
    nlohmann::ordered_json semente;
    semente["clientes"] = {{{"client_id", kClienteId}, {"client_secret", kClienteSegredo}}};
    semente["consentimento"] = true;
    semente["itens"] = itens;
    escrever(amostras.filePath("semente.json"), QByteArray::fromStdString(semente.dump(2)));

    // Local folders.
    const QString origem_local = demo.filePath(kPastaLocalOrigem);
    const QString base_local = demo.filePath(kPastaLocalBase);
    criar_pasta(origem_local);
    criar_pasta(base_local);
    for (const Documento& d : documentos_locais())
      escrever_pdf_fixture(QDir(origem_local).filePath(d.nome), d.paginas);

    ClientRegistry registo;
    registo.definir(kClienteDrive, ClientEntry::objeto(kIdBase, kIdOrigem));
    registo.definir(kClienteLocal, ClientEntry::objeto(base_local, origem_local));
    guardar_clientes(registo, demo.filePath("clientes.json"));

    Configuracao c{kIdBase, kIdOrigem, kClienteDrive};
    if (auto erro = escrever_configuracao(demo.filePath(FICHEIRO_CONFIGURACAO), c))
      throw std::runtime_error(erro->toStdString());

  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvinel-demo-amostras: %s\n", e.what());
    return 1;
  }
  return 0;
}
