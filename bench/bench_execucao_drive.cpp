// SPDX-License-Identifier: AGPL-3.0-or-later
// A `mover` run on Drive with every request delayed, side by side with its yardstick: the plain run
// re-enacted here (each file downloaded, read, renamed, its three folders searched for or made, the
// month folder searched for an item of the final name and that item deleted, the file's parents
// asked for and the file moved: one request after another) against the program's run. For each
// delay: requests per file, wall time, and latency units per file (wall time / (files x delay)), the
// requests per file by kind, whether both filed the same tree, and the run's floor (the longer of one
// request per file one after another and reading the files alone on every core).
//   bench_execucao_drive [FILES=60] [DELAY_MS ...=100 20 300]
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/ficheiros.h"
#include "common/pasta_temp.h"
#include "drive/operacoes.h"
#include "qr/scanner.h"
#include "runs/execucao_drive.h"
#include "runs/registo.h"
#include "support/apoio_drive.h"
#include "support/apoio_execucao_drive.h"

using namespace corvinel;
using namespace corvinel::teste;

namespace {

struct Medida {
  double segundos = 0;
  int pedidos = 0;
  std::map<std::string, int> por_tipo;
  std::set<std::string> arvore;  // the filed tree by names, registers left out
};

// The kind of a Drive request.
std::string tipo_de(const PedidoRegistado& p) {
  const bool ficheiros = p.caminho == "/drive/v3/files";
  if (p.metodo == "GET" && ficheiros) return "list";
  if (p.metodo == "GET" && p.param("alt") == "media") return "download";
  if (p.metodo == "GET") return "get";
  if (p.metodo == "POST" && ficheiros) return "create folder";
  if (p.metodo == "POST" && p.caminho.find("/upload/") == 0) return "upload";
  if (p.metodo == "POST") return "copy";
  const bool nome = p.corpo.find("\"name\"") != std::string::npos;
  if (p.metodo == "PATCH" && p.param("addParents")) return nome ? "rename+move" : "move";
  if (p.metodo == "PATCH") return "rename";
  if (p.metodo == "DELETE") return "delete";
  return p.metodo;
}

// The origin's one-page invoices, all of one buyer, over one month.
QByteArray fatura(int i) {
  const QByteArray tipo = "FT A/" + QByteArray::number(i);
  const QByteArray data = "202403" + QByteArray::number(10 + i % 18);
  return pdf_fatura({{"598765431", "298765430", tipo.constData(), data.constData(), "10.00"}},
                    QStringLiteral("documento %1").arg(i));
}

// Listed and ticked before the delay.
void montar(AmbienteDrive& a, int ficheiros) {
  auto& e = a.emulador;
  e.adicionar_pasta("Clientes", "root", "MAE");
  e.adicionar_pasta("Entrada", "MAE", "ORIGEM");
  e.adicionar_pasta("Arquivo", "root", "BASE");
  e.adicionar_pasta("298765430_Empresa", "BASE");
  for (int i = 1; i <= ficheiros; ++i)
    e.adicionar_ficheiro(QStringLiteral("doc_%1.pdf").arg(i, 3, 10, QLatin1Char('0')).toStdString(), "ORIGEM",
                         fatura(i).toStdString());
  a.definir_pastas("BASE", "ORIGEM");
  a.carregar_e_marcar_por_ordem("ORIGEM");  // authorises (browser flow) and lists
  a.escolher_acao(0);
  a.dialogos.respostas_pergunta.push_back(false);
}

Medida medir(AmbienteDrive& a, int atraso_ms, const std::function<void()>& execucao) {
  auto& e = a.emulador;
  e.limpar_pedidos();
  e.atrasar("", "", std::chrono::milliseconds(atraso_ms), 1'000'000'000);
  QElapsedTimer relogio;
  relogio.start();
  execucao();
  Medida m;
  m.segundos = static_cast<double>(relogio.nsecsElapsed()) / 1e9;
  const auto pedidos = e.pedidos_drive();
  m.pedidos = static_cast<int>(pedidos.size());
  for (const auto& p : pedidos) ++m.por_tipo[tipo_de(p)];
  for (const auto& [caminho, conteudo] : arvore_drive(e)) {
    const std::string nome = caminho.substr(0, caminho.find(" #"));
    if (nome.find(".csv") == std::string::npos) m.arvore.insert(nome);
  }
  return m;
}

// The plain run's filing of one ticked file under `mover`, one request after another.
void arquivar_como_a_execucao_simples(DriveService& s, const ItemDrive& item,
                                      const LeituraAntecipada::Leitor& ler, EstadoRegisto& registo) {
  const auto pasta = nova_pasta_descargas();
  if (!pasta) throw std::runtime_error("temp");
  const QString caminho = download_pdf_temporario(s, item.id, item.name, *pasta);
  const std::vector<FiscalFields> lidos = ler(caminho);
  (void)apagar_arvore(*pasta);
  if (lidos.empty()) throw std::runtime_error("sem registos");
  const QList<FiscalFields> documentos(lidos.begin(), lidos.end());
  registo.anotar_documentos(documentos);
  const QString nome_final = nome_final_pdf(lidos.front());
  renomear_no_drive(s, item.id, nome_final);
  const PastaMensal onde = pasta_mensal(lidos.front());
  QString adquirente = procurar_pasta_contendo(s, onde.adquirente, QStringLiteral("BASE"));
  if (adquirente.isEmpty())
    adquirente = procurar_ou_criar_pasta(s, onde.adquirente, QStringLiteral("BASE")).id;
  const QString ano = procurar_ou_criar_pasta(s, onde.ano, adquirente).id;
  const QString mes = procurar_ou_criar_pasta(s, onde.mes, ano).id;
  const auto duplicados = itens_com_nome_no_drive(s, nome_final, mes);
  if (!duplicados.empty())
    s.pedir("DELETE", QStringLiteral("/drive/v3/files/") + duplicados.front().id,
            {{QStringLiteral("supportsAllDrives"), QStringLiteral("true")}});
  mover_no_drive(s, item.id, mes);
  registo.adicionar_linhas(documentos, drive_link(item.id));
}

Medida execucao_simples(int ficheiros, int atraso_ms) {
  AmbienteDrive a;
  montar(a, ficheiros);
  DriveService s = servico_para(a.emulador);
  const std::vector<ItemDrive> itens = listar_pdfs_na_pasta(s, QStringLiteral("ORIGEM"));
  return medir(a, atraso_ms, [&] {
    EstadoRegisto registo;
    for (const ItemDrive& i : itens) arquivar_como_a_execucao_simples(s, i, a.corvinel->leitor, registo);
    const QString csv = escrever_registo_csv(
        registo.linhas, nome_ficheiro_csv(registo.nifs_adq, registo.primeira_data, Lugar::drive),
        Lugar::drive);
    (void)upload_csv_to_drive(s, csv, QStringLiteral("ORIGEM"));
  });
}

Medida execucao_do_programa(int ficheiros, int atraso_ms) {
  AmbienteDrive a;
  montar(a, ficheiros);
  ContextoDrive ctx{*a.janela, a.dialogos, a.corvinel->get_drive_service,
                    a.corvinel->atualizar_origem_cliente, a.corvinel->leitor};
  return medir(a, atraso_ms, [&] { processar_drive(ctx); });
}

// The other floor of a run: reading the same files from the disk, one per core at a time.
double leitura_so(int ficheiros) {
  QTemporaryDir pasta;
  QStringList caminhos;
  for (int i = 1; i <= ficheiros; ++i) {
    caminhos << pasta.filePath(QStringLiteral("%1.pdf").arg(i));
    QFile f(caminhos.back());
    if (!f.open(QIODevice::WriteOnly) || f.write(fatura(i)) < 0) throw std::runtime_error("temp");
  }
  QElapsedTimer relogio;
  relogio.start();
  QtConcurrent::blockingMap(caminhos, [](const QString& c) { (void)decode_qr_fiscais(c); });
  return static_cast<double>(relogio.nsecsElapsed()) / 1e9;
}

void linha(const char* nome, const Medida& m, int ficheiros, int atraso_ms) {
  std::printf("  %-28s %8.2f %9.2f %12.2f\n", nome, static_cast<double>(m.pedidos) / ficheiros, m.segundos,
              m.segundos / (ficheiros * (atraso_ms / 1000.0)));
}

int medir_todos(int argc, char** argv) {
  const int ficheiros = argc > 1 ? std::atoi(argv[1]) : 60;
  std::vector<int> atrasos;
  for (int k = 2; k < argc; ++k) atrasos.push_back(std::atoi(argv[k]));
  if (atrasos.empty()) atrasos = {100, 20, 300};

  bool iguais = true;
  std::printf("mover, %d one-page PDFs; latency units per file = wall / (files x delay)\n", ficheiros);
  const double leitura = leitura_so(ficheiros);
  std::printf("reading them alone, %d at a time: %.2f s\n", QThread::idealThreadCount(), leitura);
  for (const int atraso : atrasos) {
    const Medida simples = execucao_simples(ficheiros, atraso);
    const Medida programa = execucao_do_programa(ficheiros, atraso);
    std::printf("%d ms per Drive request:\n", atraso);
    std::printf("  %-28s %8s %9s %12s\n", "", "req/file", "wall s", "units/file");
    linha("plain run re-enacted", simples, ficheiros, atraso);
    linha("program's run", programa, ficheiros, atraso);
    std::printf("  speed-up: %.2fx\n", simples.segundos / programa.segundos);
    std::printf(
        "  floor, the longer of one request per file after another and the reading alone: %.2f units/file\n",
        std::max(1.0, leitura / (ficheiros * (atraso / 1000.0))));
    for (const auto* m : {&simples, &programa}) {
      std::printf("  %s per file by kind: ", m == &simples ? "plain run" : "program's run");
      const char* separador = "";
      for (const auto& [tipo, n] : m->por_tipo) {
        std::printf("%s%s %.2f", separador, tipo.c_str(), static_cast<double>(n) / ficheiros);
        separador = ", ";
      }
      std::printf("\n");
    }
    const bool mesma = simples.arvore == programa.arvore;
    std::printf("  same filed tree: %s\n", mesma ? "yes" : "NO");
    iguais = iguais && mesma;
  }
  return iguais ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  try {
    return medir_todos(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_execucao_drive: %s\n", e.what());
    return 2;
  }
}
