// corvinel-arquivar: files the PDFs of one client, several or all of them without a person at the
// window, as "Processar Selecionados" does; for scripts and nightly jobs.
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <exception>

#include "cli/arquivar.h"
#include "cli/caminhos.h"

namespace {

int executar(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("corvinel-arquivar"));
  using namespace corvinel::cli;
  const LeituraOpcoes lidas = ler_opcoes(QCoreApplication::arguments());
  if (const auto* ajuda = std::get_if<PedidoAjuda>(&lidas)) {
    std::fputs(ajuda->texto.toUtf8().constData(), stdout);
    return kTudoTratado;
  }
  if (const auto* erro = std::get_if<ErroUso>(&lidas)) {
    std::fprintf(stderr, "corvinel-arquivar: %s\nVeja corvinel-arquivar --ajuda.\n",
                 erro->mensagem.toUtf8().constData());
    return kNaoExecutado;
  }
  auto opcoes = std::get<OpcoesArquivar>(lidas);
  if (const corvinel::Erro erro = entrar_na_pasta_de_trabalho(opcoes)) {
    std::fprintf(stderr, "corvinel-arquivar: %s\n", erro->toUtf8().constData());
    return kNaoExecutado;
  }
  Saida saida(opcoes.json, isatty(STDOUT_FILENO) != 0);
  return arquivar(opcoes, saida);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return executar(argc, argv);
  } catch (const std::exception& e) {
    // The runs report their own failures; this is the last word on anything else, instead of an abort.
    std::fprintf(stderr, "corvinel-arquivar: %s\n", e.what());
    return corvinel::cli::kComFalhas;
  }
}
