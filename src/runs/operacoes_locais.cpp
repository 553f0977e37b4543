// SPDX-License-Identifier: AGPL-3.0-or-later
#include "operacoes_locais.h"

#include <QDir>
#include <QFileInfo>

#include "common/esperar.h"
#include "common/ficheiros.h"
#include "common/texto.h"

namespace corvinel {

namespace {

const QString kOrigem = QStringLiteral("\n\nOrigem:\n");
const QString kDestino = QStringLiteral("\n\nDestino:\n");
const QString kErro = QStringLiteral("\n\nErro:\n");

}  // namespace

void abrir_pdf_local(const QString& caminho, Desktop& desktop) {
  if (erro_se_nao_ficheiro(caminho)) return;
  (void)desktop.abrir_ficheiro(caminho);  // a viewer that cannot start is not worth a box
}

std::optional<QString> criar_pasta_local(const QString& caminho, Dialogos& dialogos) {
  if (auto erro = criar_pastas(caminho)) {
    dialogos.erro(QStringLiteral("OUTWEB - Erro pasta"),
                  QStringLiteral("Não foi possível criar a pasta local:\n") + caminho + kErro + *erro);
    return std::nullopt;
  }
  return caminho;
}

std::optional<QString> renomear_local(const QString& origem, const QString& novo_nome, Dialogos& dialogos) {
  QString pasta = QFileInfo(origem).path();
  if (!origem.contains(QLatin1Char('/'))) pasta = QDir::currentPath();
  const QString destino = juntar_caminho(pasta, novo_nome);
  if (caminho_absoluto(origem) == caminho_absoluto(destino)) return destino;
  if (auto erro = renomear_sem_substituir(origem, destino)) {
    dialogos.erro(QStringLiteral("Erro OUTWEB - Renomear"),
                  QStringLiteral("Não foi possível renomear o ficheiro.") + kOrigem + origem + kDestino +
                      destino + kErro + *erro);
    return std::nullopt;
  }
  return destino;
}

std::optional<QString> mover_local(const QString& origem, const QString& destino, Dialogos& dialogos) {
  if (mesmo_ficheiro(origem, destino)) return destino;
  auto erro = erro_se_nao_ficheiro(origem);
  // A move across volumes copies the bytes: off the GUI thread, so the window keeps painting.
  if (!erro) erro = em_fundo([origem, destino] { return mover_ficheiro(origem, destino); });
  if (erro) {
    dialogos.erro(QStringLiteral("Erro OUTWEB - Mover"), QStringLiteral("Erro ao mover ficheiro:") + kOrigem +
                                                             origem + kDestino + destino + kErro + *erro);
    return std::nullopt;
  }
  return destino;
}

Erro copiar_com_tempos(const QString& origem, const QString& destino) {
  return em_fundo([origem, destino] { return copiar_ficheiro(origem, destino); });
}

std::optional<QString> copiar_local(const QString& origem, const QString& destino, Dialogos& dialogos) {
  if (mesmo_ficheiro(origem, destino)) return destino;
  auto erro = erro_se_nao_ficheiro(origem);
  if (!erro) erro = copiar_com_tempos(origem, destino);
  if (erro) {
    dialogos.erro(
        QStringLiteral("Erro OUTWEB - Copiar"),
        QStringLiteral("Erro ao copiar ficheiro:") + kOrigem + origem + kDestino + destino + kErro + *erro);
    return std::nullopt;
  }
  return destino;
}

std::optional<QString> encontrar_pasta_do_nif(const QString& pasta_base, const QString& nif) {
  // In the file system's own order, any bytes at all: a folder the listing shows is found here.
  const auto nomes = listar_pasta(pasta_base);
  if (!nomes) return std::nullopt;
  for (const QString& nome : *nomes) {
    if (!nome.startsWith(nif)) continue;
    const QString caminho = juntar_caminho(pasta_base, nome);
    if (e_pasta(caminho)) return caminho;
  }
  return std::nullopt;
}

QString normalizar_nome_para_nif(const QString& entrada) {
  const QString decomposto = entrada.normalized(QString::NormalizationForm_KD);
  QString ascii;
  ascii.reserve(decomposto.size());
  for (QChar c : decomposto)
    if (c.unicode() < 0x80) ascii += c;
  const QString juntos = colapsar_espacos(aparar(ascii), QStringLiteral("_"));
  QString out;
  out.reserve(juntos.size());
  for (QChar c : juntos) {
    const char16_t u = c.unicode();
    if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_')
      out += c;
  }
  return out;
}

std::optional<QString> pedir_nome_para_nif(const QString& nif, Dialogos& dialogos) {
  const auto entrada = dialogos.pedir_texto(QStringLiteral("Nome para NIF"),
                                            QStringLiteral("Não existe pasta para o NIF ") + nif +
                                                QStringLiteral(".\nIntroduza o nome a associar:"));
  if (!entrada || entrada->isEmpty()) return std::nullopt;
  return normalizar_nome_para_nif(*entrada);
}

}  // namespace corvinel
