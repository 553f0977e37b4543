// SPDX-License-Identifier: AGPL-3.0-or-later
#include "programa.h"

#include <QDir>
#include <QPushButton>
#include <cstdlib>

#include "qr/cache_leituras.h"
#include "qr/scanner.h"

namespace corvinel {

DriveService obter_servico_drive(Dialogos& dialogos, Desktop& desktop, const OpcoesAutorizacao& opcoes) {
  try {
    return get_drive_service(dialogos, desktop, opcoes);
  } catch (const ErroSemCredenciais& e) {
    dialogos.erro(QStringLiteral("Erro"), e.mensagem());
    std::exit(1);
  }
}

Programa::Programa(Dialogos& dialogos, Desktop& desktop, QString pasta_programa,
                   OpcoesAutorizacao autorizacao)
    : janela(dialogos, desktop), corvinel(janela, dialogos, desktop), dialogos_(dialogos), desktop_(desktop),
      pasta_programa_(std::move(pasta_programa)), autorizacao_(std::move(autorizacao)) {}

void Programa::arrancar() {
  clientes = carregar_clientes(QStringLiteral("clientes.json"));
  linha = std::make_unique<LinhaCliente>(*janela.caixa_cliente(), janela, clientes, dialogos_, desktop_,
                                         pasta_programa_, QDir::currentPath());
  linha->definir_gestor_na_pasta_trabalho(pasta_propria);
  janela.reselecionar_cliente = [this](const QString& nome) { linha->reselecionar_no_arranque(nome); };

  corvinel.get_drive_service = [this] {
    return std::make_unique<DriveService>(obter_servico_drive(dialogos_, desktop_, autorizacao_));
  };
  corvinel.atualizar_origem_cliente = [this] { linha->atualizar_origem_cliente(); };
  corvinel.cache = std::make_shared<const CacheLeituras>();
  corvinel.leitor = [cache = corvinel.cache](const QString& caminho) {
    return ler_com_cache(cache.get(), caminho, [](const QString& c) { return decode_qr_fiscais(c); });
  };

  janela.arrancar();

  // The buttons exist once the window is built.
  corvinel.ligar();
  QObject::connect(janela.botao_gerir_clientes(), &QPushButton::clicked, linha.get(), [this] {
    janela.bloquear_acoes(true);
    linha->gerir_clientes();
    janela.bloquear_acoes(false);
  });
}

}  // namespace corvinel
