// SPDX-License-Identifier: AGPL-3.0-or-later
#include "runs/textos_lugar.h"

namespace corvinel {

namespace {

const TextosLugar& textos_local() {
  static const TextosLugar t{
      QStringLiteral("OUTWEB"),
      QStringLiteral("Nenhum PDF selecionado."),
      QStringLiteral("Processamento concluído!"),
      QStringLiteral("• PDFs COM QR: %1"),
      QStringLiteral("• PDFs SEM QR: %1"),
      QStringLiteral("• Ignorados: %1"),
      true,
      QStringLiteral("\nCSV criado em: "),
      true,
      QStringLiteral("Erro"),
      QStringLiteral("Não foi possível escrever o registo CSV:\n"),
      true,
      QStringLiteral("Erro OUTWEB - Guardar CSV"),
      QStringLiteral("Não foi possível guardar o CSV.\n\nErro:\n"),
      std::nullopt,
      std::nullopt,
      QStringLiteral("Ficheiros guardados."),
      false,
      std::nullopt,
  };
  return t;
}

const TextosLugar& textos_drive() {
  static const TextosLugar t{
      QStringLiteral("Aviso"),
      QStringLiteral("Selecione pelo menos um PDF."),
      QStringLiteral("Concluído!"),
      QStringLiteral("• Com QR: %1"),
      QStringLiteral("• Sem QR: %1"),
      QStringLiteral("• Ignorados (origem=destino com duplicado): %1"),
      false,
      QStringLiteral("\nRegisto CSV criado localmente: "),
      false,
      QStringLiteral("Aviso"),
      QStringLiteral("Falha ao criar CSV: "),
      false,
      QStringLiteral("Aviso"),
      QStringLiteral("Falha ao copiar CSV:\n"),
      QStringLiteral("Ficheiro CSV copiado para:\n%1"),
      QStringLiteral("Operação cancelada."),
      QStringLiteral("%1 ficheiro(s) guardado(s) em:\n%2"),
      true,
      QStringLiteral("Lista de PDFs limpa após guardar no disco."),
  };
  return t;
}

}  // namespace

const TextosLugar& textos_do_lugar(Lugar lugar) {
  return lugar == Lugar::local ? textos_local() : textos_drive();
}

}  // namespace corvinel
