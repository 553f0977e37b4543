// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dialogos_roteiro.h"

#include <gtest/gtest.h>

namespace corvinel::teste {

void DialogosRoteiro::info(const QString& titulo, const QString& texto) {
  // The journal's line, last in a run's closing box, names a file new each run: kept apart.
  static const QString marca = QStringLiteral("\n\nDiário da execução: ");
  const qsizetype onde = texto.lastIndexOf(marca);
  if (onde < 0) {
    chamadas.push_back({QStringLiteral("info"), titulo, texto});
    return;
  }
  diarios.push_back(texto.mid(onde + marca.size()));
  chamadas.push_back({QStringLiteral("info"), titulo, texto.left(onde)});
}
void DialogosRoteiro::aviso(const QString& titulo, const QString& texto) {
  chamadas.push_back({QStringLiteral("aviso"), titulo, texto});
}
void DialogosRoteiro::erro(const QString& titulo, const QString& texto) {
  chamadas.push_back({QStringLiteral("erro"), titulo, texto});
}

bool DialogosRoteiro::pergunta(const QString& titulo, const QString& texto) {
  chamadas.push_back({QStringLiteral("pergunta"), titulo, texto});
  if (respostas_pergunta.empty()) {
    ADD_FAILURE() << "pergunta sem resposta: " << titulo.toStdString() << " / " << texto.toStdString();
    return false;
  }
  const bool r = respostas_pergunta.front();
  respostas_pergunta.pop_front();
  return r;
}

std::optional<QString> DialogosRoteiro::escolher_pasta(const QString& titulo, const QString& inicio) {
  chamadas.push_back({QStringLiteral("pasta"), titulo, QString()});
  inicios_pasta.push_back(inicio);
  if (respostas_pasta.empty()) {
    ADD_FAILURE() << "escolha de pasta sem resposta: " << titulo.toStdString();
    return std::nullopt;
  }
  auto r = respostas_pasta.front();
  respostas_pasta.pop_front();
  return r;
}

std::optional<QString> DialogosRoteiro::pedir_texto(const QString& titulo, const QString& texto) {
  chamadas.push_back({QStringLiteral("texto"), titulo, texto});
  if (respostas_texto.empty()) {
    ADD_FAILURE() << "pedido de texto sem resposta: " << titulo.toStdString();
    return std::nullopt;
  }
  auto r = respostas_texto.front();
  respostas_texto.pop_front();
  return r;
}

std::vector<ChamadaDialogo> DialogosRoteiro::do_tipo(const QString& tipo) const {
  std::vector<ChamadaDialogo> r;
  for (const auto& c : chamadas)
    if (c.tipo == tipo) r.push_back(c);
  return r;
}

bool DialogosRoteiro::respostas_esgotadas() const {
  return respostas_pergunta.empty() && respostas_pasta.empty() && respostas_texto.empty();
}

}  // namespace corvinel::teste

// Readable failure messages for recorded calls.
namespace corvinel::teste {
void PrintTo(const ChamadaDialogo& c, std::ostream* os) {
  *os << "{" << c.tipo.toStdString() << ", \"" << c.titulo.toStdString() << "\", \"" << c.texto.toStdString()
      << "\"}";
}
}  // namespace corvinel::teste
