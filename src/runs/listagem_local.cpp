#include "runs/listagem_local.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace corvinel {

namespace {

std::runtime_error falha(const QString& caminho, const QString& texto) {
  return std::runtime_error(QStringLiteral("%1: %2").arg(caminho, texto).toStdString());
}

QStringList nomes_na_pasta(const QString& pasta) {
  QStringList nomes;
  std::error_code ec;
  std::filesystem::directory_iterator it(QFile::encodeName(pasta).toStdString(), ec);
  if (ec) throw falha(pasta, QString::fromLocal8Bit(ec.message()));
  for (; it != std::filesystem::directory_iterator(); it.increment(ec))
    nomes << QFile::decodeName(it->path().filename().c_str());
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
    if (::stat(QFile::encodeName(id).constData(), &st) != 0)
      throw falha(id, QString::fromLocal8Bit(std::strerror(errno)));
    entradas.push_back({id, nome, QString::number(static_cast<qint64>(st.st_size))});
  }
  return entradas;
}

}  // namespace corvinel
