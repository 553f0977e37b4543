// SPDX-License-Identifier: AGPL-3.0-or-later
// corvinel-arquivar: files the PDFs of one client, several or all of them without a person at the
// window, as "Processar Selecionados" does; for scripts and nightly jobs.
#include <QCoreApplication>
#include <cstdio>
#include <exception>

#include "cli/arquivar.h"
#include "cli/caminhos.h"
#include "cli/clientes_cli.h"
#include "cli/desfazer_cli.h"
#include "cli/vigiar.h"
#include "common/linha_comando.h"
#include "common/pasta_trabalho.h"

namespace {

using namespace corvinel;
using namespace corvinel::cli;

void erro(const QString& texto) {
  std::fprintf(stderr, "corvinel-arquivar: %s\n", texto.toUtf8().constData());
}

// The client names for the shell's completion; nothing when there are none to give.
int listar_clientes(const PedidoListaClientes& pedido) {
  if (pedido.pasta && entrar_na_pasta(*pedido.pasta)) return kNaoExecutado;
  const auto lido = ler_clientes_da_pasta();
  const auto* registo = std::get_if<ClientRegistry>(&lido);
  if (!registo) return kNaoExecutado;
  const QString nomes = lista_clientes_ordenada(*registo).join(QLatin1Char('\n'));
  return escrever_e_fechar_saida(nomes.isEmpty() ? nomes : nomes + QLatin1Char('\n')) ? kComFalhas
                                                                                      : kTudoTratado;
}

int executar(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("corvinel-arquivar"));
  const LeituraOpcoes lidas = ler_opcoes(QCoreApplication::arguments());
  if (const auto* ajuda = std::get_if<PedidoAjuda>(&lidas)) {
    if (const auto falha = escrever_e_fechar_saida(ajuda->texto)) {
      erro(*falha);
      return kComFalhas;
    }
    return kTudoTratado;
  }
  if (const auto* lista = std::get_if<PedidoListaClientes>(&lidas)) return listar_clientes(*lista);
  if (const auto* pedido = std::get_if<PedidoDesfazer>(&lidas)) return executar_desfazer(*pedido);
  if (const auto* uso = std::get_if<ErroUso>(&lidas)) {
    erro(uso->mensagem);
    std::fputs("Veja corvinel-arquivar --ajuda.\n", stderr);
    return kNaoExecutado;
  }
  auto opcoes = std::get<OpcoesArquivar>(lidas);
  if (const Erro falha = entrar_na_pasta_de_trabalho(opcoes)) {
    erro(*falha);
    return kNaoExecutado;
  }
  Saida saida(opcoes.json, terminal_de_erros());
  int estado = opcoes.vigiar ? vigiar(opcoes, saida) : arquivar(opcoes, saida);
  // A report that did not reach its reader is a failure, also when every file was filed.
  Erro falha = saida.falha_saida();
  if (const auto fecho = fechar_saida(); !falha) falha = fecho;
  if (falha) {
    erro(*falha);
    estado = std::max(estado, static_cast<int>(kComFalhas));
  }
  return estado;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return executar(argc, argv);
  } catch (const std::exception& e) {
    // The runs report their own failures; this is the last word on anything else, instead of an abort.
    erro(QString::fromUtf8(e.what()));
    return corvinel::cli::kComFalhas;
  }
}
