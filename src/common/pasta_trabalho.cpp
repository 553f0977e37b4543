// SPDX-License-Identifier: AGPL-3.0-or-later
#include "common/pasta_trabalho.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "common/ficheiros.h"

namespace corvinel {

std::optional<QString> opcao_pasta(const QStringList& argumentos) {
  const QString opcao = QStringLiteral("--pasta");
  std::optional<QString> pasta;
  for (qsizetype i = 1; i < argumentos.size(); ++i) {
    const QString& a = argumentos[i];
    if (a == QLatin1String("--")) break;
    if (a == opcao)
      pasta = i + 1 < argumentos.size() ? argumentos[++i] : QString();
    else if (a.startsWith(opcao + u'='))
      pasta = a.mid(opcao.size() + 1);
  }
  return pasta;
}

Erro entrar_na_pasta(const QString& pasta) {
  if (pasta.isEmpty()) return QStringLiteral("Indique a pasta de trabalho a seguir a --pasta.");
  const QString nome = QDir::toNativeSeparators(pasta);
  const QFileInfo info(pasta);
  if (!info.exists()) return QStringLiteral("A pasta de trabalho %1 não existe.").arg(nome);
  if (!info.isDir()) return QStringLiteral("%1 não é uma pasta.").arg(nome);
  if (::chdir(caminho_nativo(pasta).constData()) != 0)
    return QStringLiteral("Não foi possível entrar na pasta de trabalho %1: %2")
        .arg(nome, texto_erro_sistema(errno));
  return {};
}

}  // namespace corvinel
