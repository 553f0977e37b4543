// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The settings file web_config.txt: the two folder fields and the last client.
#include <QString>
#include <optional>

#include "common/erro.h"

namespace corvinel {

inline const QString FICHEIRO_CONFIGURACAO = QStringLiteral("web_config.txt");

struct Configuracao {
  QString pasta_base;
  QString pasta_origem;
  QString ultimo_cliente;
};

struct LeituraConfiguracao {
  enum class Forma { Ausente, Json, Simples, Ilegivel };
  Forma forma = Forma::Ausente;
  Configuracao valores;
  QString erro;  // the system's description when unreadable
};

// Reads the settings: JSON object form, the older one-line plain form, or unreadable
// (including text that is not valid UTF-8).
LeituraConfiguracao ler_configuracao(const QString& caminho);
// The same reading on the file's bytes (never Ausente).
LeituraConfiguracao interpretar_configuracao(const QByteArray& bytes);

// The exact bytes written: two-space indent, keys in order, ASCII only, no final line end.
QByteArray serializar_configuracao(const Configuracao& c);

// Replaces the file atomically; the system's error text on failure.
Erro escrever_configuracao(const QString& caminho, const Configuracao& c);

}  // namespace corvinel
