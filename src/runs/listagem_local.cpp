// SPDX-License-Identifier: AGPL-3.0-or-later
#include "runs/listagem_local.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/ficheiros.h"

namespace corvinel {

namespace {

std::runtime_error falha(const QString& caminho, const QString& texto) {
  return std::runtime_error(QStringLiteral("%1: %2").arg(caminho, texto).toStdString());
}

}  // namespace

std::vector<PdfEntry> listar_pdfs_da_pasta_local(const QString& pasta) {
  const auto listados = listar_pasta(pasta);
  if (!listados) throw falha(pasta, *listados.erro());
  const QStringList& nomes = *listados;
  const QString sep = QDir::separator();
  const QString prefixo = pasta.endsWith(QLatin1Char('/')) || pasta.endsWith(sep) ? pasta : pasta + sep;
  std::vector<PdfEntry> entradas;
  for (const QString& nome : nomes) {
    if (!nome.toLower().endsWith(QLatin1String(".pdf"))) continue;
    const QString id = prefixo + nome;
    struct stat st {};
    if (::stat(caminho_nativo(id).constData(), &st) != 0)
      throw falha(caminho_legivel(id), texto_erro_sistema(errno));
    // A FIFO, device, socket or folder named .pdf is no document, and reading it could block a run.
    if (!S_ISREG(st.st_mode)) continue;
    // The id keeps the name's bytes for the file work; the row shows a readable name.
    entradas.push_back({id, caminho_legivel(nome), QString::number(static_cast<qint64>(st.st_size))});
  }
  return entradas;
}

}  // namespace corvinel
