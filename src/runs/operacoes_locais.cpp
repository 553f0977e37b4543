// SPDX-License-Identifier: AGPL-3.0-or-later
#include "operacoes_locais.h"

#include <QDir>
#include <QFileInfo>

#include "common/esperar.h"
#include "common/ficheiros.h"
#include "common/texto.h"

namespace corvinel {

void abrir_pdf_local(const QString& caminho, Desktop& desktop) {
  if (erro_se_nao_ficheiro(caminho)) return;
  (void)desktop.abrir_ficheiro(caminho);  // a viewer that cannot start is not worth a box
}

Resultado<QString> criar_pasta_local(const QString& caminho) {
  if (Erro erro = criar_pastas(caminho)) return erro;
  return caminho;
}

QString destino_renomear(const QString& origem, const QString& novo_nome) {
  QString pasta = QFileInfo(origem).path();
  if (!origem.contains(QLatin1Char('/'))) pasta = QDir::currentPath();
  return juntar_caminho(pasta, novo_nome);
}

Resultado<QString> renomear_local(const QString& origem, const QString& novo_nome) {
  const QString destino = destino_renomear(origem, novo_nome);
  if (caminho_absoluto(origem) == caminho_absoluto(destino)) return destino;
  if (Erro erro = renomear_sem_substituir(origem, destino)) return erro;
  return destino;
}

Resultado<QString> mover_local(const QString& origem, const QString& destino) {
  if (mesmo_ficheiro(origem, destino)) return destino;
  Erro erro = erro_se_nao_ficheiro(origem);
  // A move across volumes copies the bytes: off the GUI thread, so the window keeps painting.
  if (!erro) erro = em_fundo([origem, destino] { return mover_ficheiro(origem, destino); });
  if (erro) return erro;
  return destino;
}

Erro copiar_com_tempos(const QString& origem, const QString& destino) {
  return em_fundo([origem, destino] { return copiar_ficheiro(origem, destino); });
}

Resultado<QString> copiar_local(const QString& origem, const QString& destino) {
  if (mesmo_ficheiro(origem, destino)) return destino;
  Erro erro = erro_se_nao_ficheiro(origem);
  if (!erro) erro = copiar_com_tempos(origem, destino);
  if (erro) return erro;
  return destino;
}

Resultado<QString> copiar_registo(const QString& caminho_csv, const QString& pasta) {
  const QString destino = juntar_caminho(pasta, QFileInfo(caminho_csv).fileName());
  if (Erro erro = copiar_com_tempos(caminho_csv, destino)) return erro;
  return destino;
}

Operacao etapa_local(TipoOperacao tipo, const QString& de, const QString& para) {
  Operacao o;
  o.tipo = tipo;
  if (!de.isEmpty()) {
    o.pasta_de = pasta_de(de);
    o.nome_de = QFileInfo(de).fileName();
  }
  if (!para.isEmpty()) {
    o.pasta_para = pasta_de(para);
    o.nome_para = QFileInfo(para).fileName();
  }
  return o;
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
