// SPDX-License-Identifier: AGPL-3.0-or-later
// A second program saving the client registry, for the tests of saves made at the same moment:
// auxiliar_clientes <clientes.json> <prefix> <count> adds the clients "<prefix> 0" .. "<prefix>
// count-1", one save each, then records "<prefix> 0"'s origin as "origem <prefix>".
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "clients/clientes.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 4) {
    std::fprintf(stderr, "usage: auxiliar_clientes <clientes.json> <prefix> <count>\n");
    return 2;
  }
  const QString& caminho = args[1];
  const QString& prefixo = args[2];
  const int n = args[3].toInt();
  try {
    for (int i = 0; i < n; ++i) {
      const QString nome = prefixo + QLatin1Char(' ') + QString::number(i);
      corvinel::guardar_alteracoes(caminho, {[nome](corvinel::ClientRegistry& c) {
                                     c.definir(nome, corvinel::ClientEntry::objeto(nome, QString()));
                                   }});
    }
    const QString primeiro = prefixo + QStringLiteral(" 0");
    corvinel::guardar_alteracoes(caminho, {[&](corvinel::ClientRegistry& c) {
                                   if (auto* e = c.entrada(primeiro))
                                     e->definir_origem(QStringLiteral("origem ") + prefixo);
                                 }});
  } catch (const corvinel::ErroClientes& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
