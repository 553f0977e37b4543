#include "runs/listagem_local.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "common/ficheiros.h"
#include "runs/sistema_ficheiros.h"

namespace corvinel {

namespace {

std::runtime_error falha(const QString& caminho, const QString& texto) {
  return std::runtime_error(QStringLiteral("%1: %2").arg(caminho, texto).toStdString());
}

// The names as the system gives them, any bytes at all (see caminho_de_bytes).
QStringList nomes_na_pasta(const QString& pasta) {
  QStringList nomes;
  std::error_code ec;
  std::filesystem::directory_iterator it(caminho_nativo(pasta).toStdString(), ec);
  if (ec) throw falha(pasta, QString::fromLocal8Bit(ec.message()));
  for (; it != std::filesystem::directory_iterator(); it.increment(ec))
    nomes << caminho_de_bytes(QByteArray::fromStdString(it->path().filename().native()));
  if (ec) throw falha(pasta, QString::fromLocal8Bit(ec.message()));
  return nomes;
}

}  // namespace

std::vector<PdfEntry> listar_pdfs_da_pasta_local(const QString& pasta) {
  const QStringList nomes = nomes_na_pasta(pasta);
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
