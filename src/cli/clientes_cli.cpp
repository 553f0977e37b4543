// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/clientes_cli.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/ficheiros.h"
#include "common/json.h"

namespace corvinel::cli {

namespace {

const QString kClientes = QStringLiteral("clientes.json");
constexpr int kNomesSugeridos = 6;

// Walks JSON text without building it (a deep file costs no stack), keeping where it failed.
struct ErroSintaxe : nlohmann::json::json_sax_t {
  std::size_t posicao = 0;
  std::string simbolo;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t onde, const std::string& ultimo, const nlohmann::json::exception&) override {
    posicao = onde;
    simbolo = ultimo;
    return false;
  }
};

QString caminho_mostrado() { return QDir::toNativeSeparators(QFileInfo(kClientes).absoluteFilePath()); }

// Why bytes that gave no clients are not a registry; empty when they are one without clients.
QString motivo_invalido(const QByteArray& dados) {
  if (analisar_json(dados, PROFUNDIDADE_MAXIMA_CLIENTES)) {
    if (clientes_de_bytes(dados).tamanho() > 0 || dados.trimmed().startsWith('{')) return {};
    return QStringLiteral(
               "clientes.json inválido: devia ser um objeto JSON com um membro por cliente; "
               "corrija %1 ou grave os clientes de novo no Pelvaro")
        .arg(caminho_mostrado());
  }
  ErroSintaxe erro;
  if (nlohmann::json::sax_parse(dados.constData(), dados.constData() + dados.size(), &erro))
    return QStringLiteral("clientes.json inválido: encaixado em mais de %1 níveis; corrija %2")
        .arg(PROFUNDIDADE_MAXIMA_CLIENTES)
        .arg(caminho_mostrado());
  const qsizetype ate = std::min<qsizetype>(static_cast<qsizetype>(erro.posicao), dados.size());
  const qsizetype linha = dados.left(std::max<qsizetype>(ate - 1, 0)).count('\n') + 1;
  const QString perto = QString::fromUtf8(erro.simbolo).left(30).trimmed();
  return QStringLiteral(
             "clientes.json inválido (linha %1): JSON mal formado%2; corrija %3 ou grave os "
             "clientes de novo no Pelvaro")
      .arg(linha)
      .arg(perto.isEmpty()                      ? QString()
           : perto.startsWith(QLatin1Char('"')) ? QStringLiteral(" junto a %1").arg(perto)
                                                : QStringLiteral(" junto a \"%1\"").arg(perto),
           caminho_mostrado());
}

}  // namespace

std::variant<ClientRegistry, QString> ler_clientes_da_pasta() {
  if (!QFileInfo::exists(kClientes))
    return QStringLiteral(
               "não há clientes.json na pasta atual (%1): corra o programa na pasta do Corvinel, "
               "ou indique --origem PASTA e --base PASTA")
        .arg(QDir::toNativeSeparators(QDir::currentPath()));
  const auto dados = ler_ficheiro(kClientes, TAMANHO_MAXIMO_CLIENTES);
  if (!dados) return QStringLiteral("não foi possível ler %1: %2").arg(caminho_mostrado(), *dados.erro());
  ClientRegistry registo = clientes_de_bytes(*dados);
  if (registo.tamanho() == 0)
    if (const QString motivo = motivo_invalido(*dados); !motivo.isEmpty()) return motivo;
  return registo;
}

QString texto_cliente_inexistente(const ClientRegistry& registo, const QString& nome) {
  const QStringList todos = lista_clientes_ordenada(registo);
  if (todos.isEmpty())
    return QStringLiteral("cliente \"%1\" não existe: %2 não tem clientes (crie-os no Pelvaro)")
        .arg(nome, caminho_mostrado());
  // Names that begin with what was typed, whatever the case, come first.
  QStringList nomes;
  for (const QString& n : todos)
    if (corresponde_prefixo(n, nome)) nomes << n;
  for (const QString& n : todos)
    if (!nomes.contains(n)) nomes << n;
  QString lista = QStringList(nomes.mid(0, kNomesSugeridos)).join(QStringLiteral(", "));
  if (nomes.size() > kNomesSugeridos) lista += QStringLiteral(", …");
  return QStringLiteral("cliente \"%1\" não existe em clientes.json; clientes: %2").arg(nome, lista);
}

}  // namespace corvinel::cli
