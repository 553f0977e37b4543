// SPDX-License-Identifier: AGPL-3.0-or-later
#include "common/lixo.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "common/ficheiros.h"

namespace corvinel {

namespace {

// A name in `pasta` not yet held: `nome`, then "base (2).ext", "base (3).ext", ...
QString nome_livre(const QString& pasta, const QString& nome) {
  QString candidato = juntar_caminho(pasta, nome);
  const qsizetype ponto = nome.lastIndexOf(QLatin1Char('.'));
  const QString base = ponto > 0 ? nome.left(ponto) : nome;
  const QString extensao = ponto > 0 ? nome.mid(ponto) : QString();
  for (int n = 2; existe(candidato); ++n)
    candidato = juntar_caminho(pasta, QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(extensao));
  return candidato;
}

NoLixo guardar_na_reserva(const QString& caminho, const QString& pasta_reserva) {
  if (Erro erro = criar_pasta_privada(pasta_reserva)) return {{}, {}, erro};
  const QString nome = nome_de(caminho);
  // Another process may take the free name between the look and the move; then look again.
  for (int tentativa = 0; tentativa < 100; ++tentativa) {
    const QString destino = nome_livre(pasta_reserva, nome);
    Erro erro = mover_sem_substituir(caminho, destino);
    if (!erro) return {destino, {}, {}};
    if (erro.numero() != EEXIST) return {{}, {}, erro};
  }
  return {{}, {}, Erro::sistema(EEXIST)};
}

// Qt falls back on the home trash; where it cannot make that one, Qt 6.4 moves the file into
// "files" under the current folder instead of failing. So the home trash is made ready first.
bool lixo_de_casa_pronto() {
  const QString dados = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (dados.isEmpty()) return false;
  const QString lixo = dados + QStringLiteral("/Trash");
  if (!QFileInfo(lixo).isDir() && criar_pasta_privada(lixo)) return false;
  const QString partes[] = {lixo + QStringLiteral("/files"), lixo + QStringLiteral("/info")};
  return std::all_of(std::begin(partes), std::end(partes), [](const QString& parte) {
    return (QFileInfo(parte).isDir() || QDir().mkdir(parte)) && QFileInfo(parte).isWritable();
  });
}

}  // namespace

Erro mover_sem_substituir(const QString& origem, const QString& destino) {
  Erro erro = renomear_sem_substituir(origem, destino);
  if (!erro || erro.numero() != EXDEV) return erro;
  if (existe(destino)) return Erro::sistema(EEXIST);
  return mover_ficheiro(origem, destino);
}

QString info_do_lixo(const QString& caminho) {
  const QFileInfo f(caminho);
  const QDir ficheiros = f.dir();
  if (ficheiros.dirName() != QLatin1String("files")) return {};
  return QDir::cleanPath(
      ficheiros.absoluteFilePath(QStringLiteral("../info/%1.trashinfo").arg(f.fileName())));
}

NoLixo enviar_para_lixo(const QString& caminho, const QString& pasta_reserva) {
  // QFile spells paths with QFile::encodeName, which loses a byte that is not UTF-8.
  if (!tem_bytes_soltos(caminho) && lixo_de_casa_pronto()) {
    QFile ficheiro(caminho);
    if (ficheiro.moveToTrash()) {
      const QString onde = ficheiro.fileName();
      if (QFileInfo(onde).isAbsolute()) return {onde, info_do_lixo(onde), {}};
      // Not in a trash after all (see lixo_de_casa_pronto): into the run's folder with it.
      QFile::remove(info_do_lixo(caminho_absoluto(onde)));
      return guardar_na_reserva(caminho_absoluto(onde), pasta_reserva);
    }
  }
  return guardar_na_reserva(caminho, pasta_reserva);
}

Erro restaurar_do_lixo(const NoLixo& onde, const QString& destino) {
  if (Erro erro = mover_sem_substituir(onde.caminho, destino)) return erro;
  if (!onde.info.isEmpty()) QFile::remove(onde.info);  // a stale note only lists a file that is gone
  return std::nullopt;
}

}  // namespace corvinel
