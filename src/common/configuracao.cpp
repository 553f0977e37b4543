// SPDX-License-Identifier: AGPL-3.0-or-later
#include "common/configuracao.h"

#include <QFileInfo>

#include "common/ficheiros.h"
#include "common/json.h"
#include "common/texto.h"

namespace corvinel {

using nlohmann::ordered_json;

static QString texto_de(const ordered_json& objeto, const char* chave) {
  auto it = objeto.find(chave);
  if (it == objeto.end()) return {};
  // Anything but a string is taken as the plain form, as a failed read of the JSON form.
  return utf8_de_valor(it->get<std::string>());
}

LeituraConfiguracao ler_configuracao(const QString& caminho) {
  LeituraConfiguracao r;
  if (!QFileInfo::exists(caminho)) return r;
  const auto bytes = ler_ficheiro(caminho, TAMANHO_MAXIMO_JSON);
  if (!bytes) {
    r.forma = LeituraConfiguracao::Forma::Ilegivel;
    r.erro = *bytes.erro();
    return r;
  }
  return interpretar_configuracao(*bytes);
}

LeituraConfiguracao interpretar_configuracao(const QByteArray& bytes) {
  LeituraConfiguracao r;
  const auto texto = utf8_estrito(bytes);
  if (!texto) {
    r.forma = LeituraConfiguracao::Forma::Ilegivel;
    r.erro = QStringLiteral("o ficheiro não está em UTF-8 válido");
    return r;
  }
  const QString aparado = aparar(*texto);
  FalhaJson falha;
  const auto j = analisar_json(aparado.toUtf8(), PROFUNDIDADE_MAXIMA_JSON, &falha);
  if (falha.fundo_demais) {
    // JSON nested absurdly deep is no folder name typed in the older form.
    r.forma = LeituraConfiguracao::Forma::Ilegivel;
    r.erro = falha.texto;
    return r;
  }
  if (j && j->is_object()) {
    try {
      Configuracao c;
      c.pasta_base = texto_de(*j, "pasta_base");
      c.pasta_origem = texto_de(*j, "pasta_origem");
      c.ultimo_cliente = texto_de(*j, "ultimo_cliente");
      r.forma = LeituraConfiguracao::Forma::Json;
      r.valores = c;
      return r;
    } catch (const std::exception&) {
      // a value that is not text: the older plain form
    }
  }
  r.forma = LeituraConfiguracao::Forma::Simples;
  r.valores.pasta_base = aparado;
  return r;
}

QByteArray serializar_configuracao(const Configuracao& c) {
  ordered_json j;
  j["pasta_base"] = aparar(c.pasta_base).toStdString();
  j["pasta_origem"] = aparar(c.pasta_origem).toStdString();
  j["ultimo_cliente"] = aparar(c.ultimo_cliente).toStdString();
  return QByteArray::fromStdString(json_ascii(j));
}

Erro escrever_configuracao(const QString& caminho, const Configuracao& c) {
  return escrever_atomico(caminho, serializar_configuracao(c));
}

}  // namespace corvinel
