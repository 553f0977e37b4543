// A `mover` run on Drive with every request delayed, files downloaded and read ahead of the run
// (the program's way) against one file at a time. Prints both times and their ratio.
//   bench_execucao_drive [FILES=60] [DELAY_MS=50]
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "runs/apoio_execucao_drive.h"
#include "runs/execucao_drive.h"

using namespace corvinel;
using namespace corvinel::teste;

namespace {

struct Medida {
  double segundos = 0;
  QString resumo;
  int pedidos = 0;
};

Medida medir(int ficheiros, int atraso_ms, int adiante) {
  AmbienteDrive a;
  auto& e = a.emulador;
  e.adicionar_pasta("Clientes", "root", "MAE");
  e.adicionar_pasta("Entrada", "MAE", "ORIGEM");
  e.adicionar_pasta("Arquivo", "root", "BASE");
  e.adicionar_pasta("298765430_Empresa", "BASE");
  for (int i = 1; i <= ficheiros; ++i) {
    const QByteArray tipo = "FT A/" + QByteArray::number(i);
    const QByteArray data = "202403" + QByteArray::number(10 + i % 18);
    const QByteArray pdf = pdf_fatura({{"598765431", "298765430", tipo.constData(), data.constData(), "10.00"}},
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

  ContextoDrive ctx{*a.janela, a.dialogos, a.corvinel->get_drive_service, a.corvinel->atualizar_origem_cliente,
                    a.corvinel->leitor};
  ctx.adiante = adiante;
  QElapsedTimer relogio;
  relogio.start();
  processar_drive(ctx);
  Medida m;
  m.segundos = relogio.nsecsElapsed() / 1e9;
  m.resumo = a.ultimo_info();
  m.pedidos = static_cast<int>(e.pedidos_drive().size());
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int ficheiros = argc > 1 ? std::atoi(argv[1]) : 60;
  const int atraso = argc > 2 ? std::atoi(argv[2]) : 50;

  const Medida antecipada = medir(ficheiros, atraso, -1);
  const Medida uma_a_uma = medir(ficheiros, atraso, 0);
  std::printf("mover, %d one-page PDFs, %d ms per Drive request\n", ficheiros, atraso);
  std::printf("  read ahead (adiante=-1): %7.2f s  (%d Drive requests)\n", antecipada.segundos, antecipada.pedidos);
  std::printf("  one at a time (adiante=0): %7.2f s  (%d Drive requests)\n", uma_a_uma.segundos, uma_a_uma.pedidos);
  std::printf("  ratio: %.2fx\n", uma_a_uma.segundos / antecipada.segundos);
  const bool iguais = antecipada.resumo == uma_a_uma.resumo && antecipada.pedidos == uma_a_uma.pedidos;
  std::printf("  same summary and requests: %s\n", iguais ? "yes" : "NO");
  if (!iguais)
    std::printf("%s\n---\n%s\n", antecipada.resumo.toUtf8().constData(), uma_a_uma.resumo.toUtf8().constData());
  return iguais ? 0 : 1;
}
