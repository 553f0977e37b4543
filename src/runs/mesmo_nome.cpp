// SPDX-License-Identifier: AGPL-3.0-or-later
#include "runs/mesmo_nome.h"

#include <algorithm>
#include <stdexcept>

#include "common/ficheiros.h"

namespace corvinel {

namespace {

// More than any folder will hold of one document number; a bound so a loop cannot run away.
constexpr int kUltimoNumero = 9999;

}  // namespace

bool mesmo_documento(const FiscalFields& primeiro, bool bytes_iguais,
                     const std::vector<FiscalFields>& registos_do_ocupante) {
  if (bytes_iguais) return true;
  return std::ranges::any_of(registos_do_ocupante, [&](const FiscalFields& r) {
    return r.nif_emissor == primeiro.nif_emissor && r.tipo_num == primeiro.tipo_num;
  });
}

bool ocupante_e_o_mesmo_documento(const QString& ocupante, const QByteArray& resumo,
                                  const FiscalFields* primeiro,
                                  const std::function<std::vector<FiscalFields>(const QString&)>& ler) {
  if (!resumo.isEmpty() && resumo_ficheiro(ocupante).resumo == resumo) return true;
  if (!primeiro) return false;
  std::vector<FiscalFields> registos;
  try {
    registos = ler(ocupante);
  } catch (const std::exception&) {
    // unreadable: not known to be the same document, so it is kept
  }
  return mesmo_documento(*primeiro, false, registos);
}

QString nome_numerado(const QString& nome, int k) {
  if (k <= 1) return nome;
  const QString sufixo = QStringLiteral(" (%1)").arg(k);
  if (!nome.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) return nome + sufixo;
  return nome.left(nome.size() - 4) + sufixo + nome.right(4);
}

NomeEscolhido escolher_nome(const QString& nome,
                            const std::function<std::optional<QString>(const QString&)>& ocupante,
                            const std::function<bool(const QString&)>& mesmo) {
  for (int k = 1; k <= kUltimoNumero; ++k) {
    const QString candidato = nome_numerado(nome, k);
    const std::optional<QString> quem = ocupante(candidato);
    if (!quem) return {candidato, std::nullopt};
    if (mesmo(*quem)) return {candidato, quem};
  }
  throw std::runtime_error("No free name left for " + nome.toStdString());
}

bool pode_ser_documento(const QString& mime) {
  return !mime.startsWith(QLatin1String("application/vnd.google-apps."));
}

}  // namespace corvinel
