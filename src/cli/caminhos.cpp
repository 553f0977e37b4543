// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/caminhos.h"

#include <QFileInfo>

#include "common/pasta_trabalho.h"

namespace corvinel::cli {

namespace {

QString absoluto(const QDir& inicio, const QString& caminho) {
  return QDir::cleanPath(inicio.absoluteFilePath(caminho));
}

void resolver_local(QString& valor, const QDir& inicio) {
  if (valor.isEmpty() || !QDir::isRelativePath(valor)) return;
  if (valor.contains(u'/') || QFileInfo::exists(inicio.filePath(valor))) valor = absoluto(inicio, valor);
}

}  // namespace

void resolver_caminhos(OpcoesArquivar& o, const QDir& inicio) {
  resolver_local(o.origem, inicio);
  resolver_local(o.base, inicio);
  for (std::optional<QString>* pasta :
       {&o.pasta_sem_qr, &o.sem_qr_individual, &o.guardar_csv, &o.guardar_pdfs})
    if (*pasta && !(*pasta)->isEmpty()) **pasta = absoluto(inicio, **pasta);
  for (QString& f : o.ficheiros)
    if (QDir::isRelativePath(f) && f.contains(u'/')) f = absoluto(inicio, f);
}

Erro entrar_na_pasta_de_trabalho(OpcoesArquivar& o) {
  if (!o.pasta) return {};
  const QDir inicio = QDir::current();
  resolver_caminhos(o, inicio);
  return entrar_na_pasta(*o.pasta);
}

}  // namespace corvinel::cli
