// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Findings as the command-line tools write them in a file's JSON line, beside its "records".
#include <nlohmann/json.hpp>
#include <vector>

#include "qr/fiscal_fields.h"
#include "verificacao/verificacao.h"

namespace corvinel {

// {"record": i, "code": ..., "severity": "erro"|"aviso", "text": ...}: `registo` is the index of
// the record in the line's "records".
nlohmann::ordered_json constatacao_json(const Constatacao& constatacao, std::size_t registo);

// The "findings" array of a file: every record checked, in order. `com_erro` becomes true when a
// finding is an `erro` (and is left alone otherwise).
nlohmann::ordered_json constatacoes_json(const std::vector<FiscalFields>& documentos,
                                         const RegrasVerificacao& regras, bool& com_erro);

}  // namespace corvinel
