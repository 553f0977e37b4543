// SPDX-License-Identifier: AGPL-3.0-or-later
#include "common/pasta_temp.h"

#include <unistd.h>

#include <QByteArray>
#include <cerrno>
#include <cstdlib>

#include "common/caminhos.h"
#include "common/ficheiros.h"
#include "common/temporario.h"

namespace corvinel {

namespace {

const QString kTemp = QStringLiteral("temp");

// "descargas-<machine>-<pid>-": how the download folders of process `pid` begin.
QString prefixo_descargas(qint64 pid) {
  return QStringLiteral("descargas-%1-%2-").arg(QString::fromLatin1(nome_maquina())).arg(pid);
}

// The process of this machine that made the download folder `nome`; 0 when it is none of ours.
qint64 dono_da_pasta(const QString& nome) {
  const QString prefixo = QStringLiteral("descargas-%1-").arg(QString::fromLatin1(nome_maquina()));
  if (!nome.startsWith(prefixo)) return 0;
  const QString resto = nome.mid(prefixo.size());
  const qsizetype hifen = resto.indexOf(QLatin1Char('-'));
  bool ok = false;
  const qint64 pid = resto.left(hifen).toLongLong(&ok);
  return hifen > 0 && ok ? pid : 0;
}

}  // namespace

QString caminho_temp(const QString& nome) { return nome.isEmpty() ? kTemp : juntar_caminho(kTemp, nome); }

QString caminho_pasta_diarios() { return caminho_absoluto(caminho_temp(QStringLiteral("execucoes"))); }

QString caminho_cache_leituras() { return caminho_temp(QStringLiteral("leituras.sqlite")); }

QString caminho_pastas_drive() { return caminho_temp(QStringLiteral("pastas-drive.json")); }

Resultado<QString> pasta_temp() {
  if (Erro erro = criar_pasta_privada(kTemp)) return erro;
  return kTemp;
}

Resultado<QString> pasta_diarios() {
  if (const auto temp = pasta_temp(); !temp) return temp.erro();
  const QString pasta = caminho_pasta_diarios();
  if (Erro erro = criar_pasta_privada(pasta)) return erro;
  return pasta;
}

Resultado<QString> nova_pasta_descargas() {
  const auto temp = pasta_temp();
  if (!temp) return temp.erro();
  (void)limpar_descargas_abandonadas();
  // mkdtemp makes it owner-only.
  QByteArray modelo =
      caminho_nativo(juntar_caminho(*temp, prefixo_descargas(::getpid()) + QStringLiteral("XXXXXX")));
  if (!::mkdtemp(modelo.data())) return Erro::sistema(errno);
  return caminho_de_bytes(modelo);
}

int limpar_descargas_abandonadas() {
  const auto nomes = listar_pasta(kTemp);
  if (!nomes) return 0;
  int removidas = 0;
  for (const QString& nome : *nomes) {
    const qint64 pid = dono_da_pasta(nome);
    if (pid <= 0 || pid == ::getpid() || !processo_terminado(pid)) continue;
    if (!apagar_arvore(juntar_caminho(kTemp, nome))) ++removidas;
  }
  return removidas;
}

}  // namespace corvinel
