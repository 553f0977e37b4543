// SPDX-License-Identifier: AGPL-3.0-or-later
// A `mover` run on Drive with every request delayed: the program's way (files downloaded and read
// ahead of the run) against one file at a time (both remember folders and their contents for the
// run). Prints both
// times, their ratio, and the Drive requests per file by kind.
//   bench_execucao_drive [FILES=60] [DELAY_MS=50]
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "runs/execucao_drive.h"
#include "support/apoio_execucao_drive.h"

using namespace corvinel;
using namespace corvinel::teste;

namespace {

struct Medida {
  double segundos = 0;
  QString resumo;
  int pedidos = 0;
  std::map<std::string, int> por_tipo;
};

// The kind of a Drive request, as the run uses it.
std::string tipo_de(const PedidoRegistado& p) {
  const bool ficheiros = p.caminho == "/drive/v3/files";
  if (p.metodo == "GET" && ficheiros) return "list";
  if (p.metodo == "GET" && p.param("alt") == "media") return "download";
  if (p.metodo == "GET") return "get";
  if (p.metodo == "POST" && ficheiros) return "create folder";
  if (p.metodo == "POST" && p.caminho.find("/upload/") == 0) return "upload";
  if (p.metodo == "POST") return "copy";
  if (p.metodo == "PATCH" && p.param("addParents")) return "move";
  if (p.metodo == "PATCH") return "rename";
  if (p.metodo == "DELETE") return "delete";
  return p.metodo;
}

Medida medir(int ficheiros, int atraso_ms, int adiante) {
  AmbienteDrive a;
  auto& e = a.emulador;
  e.adicionar_pasta("Clientes", "root", "MAE");
  e.adicionar_pasta("Entrada", "MAE", "ORIGEM");
  e.adicionar_pasta("Arquivo", "root", "BASE");
  e.adicionar_pasta("298765438_Empresa", "BASE");
  for (int i = 1; i <= ficheiros; ++i) {
    const QByteArray tipo = "FT A/" + QByteArray::number(i);
    const QByteArray data = "202403" + QByteArray::number(10 + i % 18);
    const QByteArray pdf =
        pdf_fatura({{"598765433", "298765438", tipo.constData(), data.constData(), "10.00"}},
                   QStringLiteral("documento %1").arg(i));
    e.adicionar_ficheiro(QStringLiteral("doc_%1.pdf").arg(i, 3, 10, QLatin1Char('0')).toStdString(), "ORIGEM",
                         pdf.toStdString());
  }
  a.definir_pastas("BASE", "ORIGEM");
  a.carregar_e_marcar();  // authorises (browser flow) and lists, before the delay
  a.escolher_acao(0);
  a.dialogos.respostas_pergunta.push_back(false);
  e.limpar_pedidos();
  e.atrasar("", "", std::chrono::milliseconds(atraso_ms), 1'000'000'000);

  ContextoDrive ctx{*a.janela, a.dialogos, a.corvinel->get_drive_service,
                    a.corvinel->atualizar_origem_cliente, a.corvinel->leitor};
  ctx.adiante = adiante;
  QElapsedTimer relogio;
  relogio.start();
  processar_drive(ctx);
  Medida m;
  m.segundos = relogio.nsecsElapsed() / 1e9;
  m.resumo = a.ultimo_info();
  const auto pedidos = e.pedidos_drive();
  m.pedidos = static_cast<int>(pedidos.size());
  for (const auto& p : pedidos) ++m.por_tipo[tipo_de(p)];
  return m;
}

void mostrar(const char* nome, const Medida& m, int ficheiros) {
  std::printf("  %s: %7.2f s, %d Drive requests, %.2f per file\n", nome, m.segundos, m.pedidos,
              static_cast<double>(m.pedidos) / ficheiros);
  std::printf("    per file by kind: ");
  const char* separador = "";
  for (const auto& [tipo, n] : m.por_tipo) {
    std::printf("%s%s %.2f", separador, tipo.c_str(), static_cast<double>(n) / ficheiros);
    separador = ", ";
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int ficheiros = argc > 1 ? std::atoi(argv[1]) : 60;
  const int atraso = argc > 2 ? std::atoi(argv[2]) : 50;

  const Medida programa = medir(ficheiros, atraso, -1);
  const Medida uma_a_uma = medir(ficheiros, atraso, 0);
  std::printf("mover, %d one-page PDFs, %d ms per Drive request\n", ficheiros, atraso);
  mostrar("read ahead (adiante=-1)", programa, ficheiros);
  mostrar("one at a time (adiante=0)", uma_a_uma, ficheiros);
  std::printf("ratio: %.2fx\n", uma_a_uma.segundos / programa.segundos);
  std::printf("requests per file: %.2f\n", static_cast<double>(programa.pedidos) / ficheiros);
  const bool iguais = programa.resumo == uma_a_uma.resumo;
  std::printf("same summary: %s\n", iguais ? "yes" : "NO");
  if (!iguais)
    std::printf("%s\n---\n%s\n", programa.resumo.toUtf8().constData(), uma_a_uma.resumo.toUtf8().constData());
  return iguais ? 0 : 1;
}
