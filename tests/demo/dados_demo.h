// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The fixed names of the offline demonstration, shared by its sample generator and its test.
#include <QString>

namespace corvinel::demo {

inline constexpr const char* kClienteId = "corvinel-demo.apps.googleusercontent.com";
inline constexpr const char* kClienteSegredo = "segredo-da-demonstracao";

// Drive folders of the Drive client.
inline constexpr const char* kIdPastaCliente = "1DemoPadariaLusitana";
inline constexpr const char* kIdOrigem = "1DemoFaturasRecebidas";
inline constexpr const char* kIdBase = "1DemoArquivo";

inline const QString kClienteDrive = QStringLiteral("Padaria Lusitana, Lda");
inline const QString kClienteLocal = QStringLiteral("Oficina Horizonte");
inline const QString kNifPadaria = QStringLiteral("509876544");
inline const QString kNifOficina = QStringLiteral("245678905");

// Local folders of the local client, inside the demo folder.
inline const QString kPastaLocalOrigem = QStringLiteral("Oficina Horizonte/Faturas");
inline const QString kPastaLocalBase = QStringLiteral("Oficina Horizonte/Arquivo");

}  // namespace corvinel::demo
