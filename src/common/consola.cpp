// SPDX-License-Identifier: AGPL-3.0-or-later
#include "common/consola.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace corvinel {

void escrever_consola(const QString& linha, CanalConsola canal) {
  std::FILE* destino = canal == CanalConsola::erros ? stderr : stdout;
  const QByteArray b = linha.toUtf8() + '\n';
  std::fwrite(b.constData(), 1, static_cast<size_t>(b.size()), destino);
  std::fflush(destino);
}

void avisar_consola(const QString& texto, CanalConsola canal) {
  escrever_consola(QStringLiteral("⚠️ ") + texto, canal);
}

std::optional<QString> perguntar_consola(const QString& pedido) {
  std::cout << pedido.toStdString() << std::flush;
  std::string linha;
  if (!std::getline(std::cin, linha)) return std::nullopt;
  return QString::fromStdString(linha);
}

}  // namespace corvinel
