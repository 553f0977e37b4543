// SPDX-License-Identifier: AGPL-3.0-or-later
#include "runs/mesma_fatura.h"

#include <QRegularExpression>
#include <algorithm>

#include "common/caminhos.h"
#include "common/ficheiros.h"
#include "runs/mesmo_nome.h"
#include "runs/registo.h"

namespace corvinel {

namespace {

// The folders in `pasta`; none when it cannot be listed (a check never stops a run).
QStringList subpastas(const QString& pasta) {
  QStringList r;
  const auto nomes = listar_pasta(pasta);
  if (!nomes) return r;
  for (const QString& n : *nomes)
    if (e_pasta(juntar_caminho(pasta, n))) r << juntar_caminho(pasta, n);
  return r;
}

bool e_pdf(const QString& nome) { return nome.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive); }

}  // namespace

QString nome_sem_numero(const QString& nome) {
  static const QRegularExpression numerado(QStringLiteral("^(.*) \\(([0-9]{1,4})\\)(\\.[pP][dD][fF])?$"));
  const auto m = numerado.match(nome);
  if (!m.hasMatch()) return nome;
  const QString raiz = m.captured(1) + m.captured(3);
  const int k = m.captured(2).toInt();
  // Only what the numbering itself makes: "X (1).pdf" or "X (02).pdf" are names of their own.
  return k >= 2 && nome_numerado(raiz, k) == nome ? raiz : nome;
}

FaturasArquivadas::FaturasArquivadas(QString pasta_base) : pasta_base_(std::move(pasta_base)) {}

void FaturasArquivadas::listar() {
  listada_ = true;
  for (const QString& adquirente : subpastas(pasta_base_))
    for (const QString& ano : subpastas(adquirente))
      for (const QString& mes : subpastas(ano)) {
        const auto nomes = listar_pasta(mes);
        if (!nomes) continue;
        for (const QString& n : *nomes)
          if (e_pdf(n)) por_nome_[nome_sem_numero(n)].append(juntar_caminho(mes, n));
      }
}

void FaturasArquivadas::acrescentar(const QString& caminho) {
  if (!listada_) return;  // the listing to come will find it
  const QString nome = caminho.section(u'/', -1);
  QStringList& lista = por_nome_[nome_sem_numero(nome)];
  if (!lista.contains(caminho)) lista.append(caminho);
}

QStringList FaturasArquivadas::mesma_fatura(const FiscalFields& primeiro, const QString& proprio,
                                            const LerRegistos& ler) {
  if (!listada_) listar();
  QStringList r;
  for (const QString& caminho : por_nome_.value(nome_final_pdf(primeiro))) {
    // Listed before and gone since (moved, undone), or the document's own file.
    if (erro_se_nao_ficheiro(caminho) || (!proprio.isEmpty() && mesmo_ficheiro(caminho, proprio))) continue;
    bool mesma = false;
    if (!proprio.isEmpty()) {
      const ResumoFicheiro este = resumo_ficheiro(caminho);
      mesma = !este.resumo.isEmpty() && este.resumo == resumo_ficheiro(proprio).resumo;
    }
    if (!mesma) {
      std::vector<FiscalFields> registos;
      try {
        registos = ler(caminho);
      } catch (const std::exception&) {
        registos.clear();  // unreadable now: its name stands
      }
      mesma = registos.empty() || mesmo_documento(primeiro, false, registos);
    }
    if (mesma) r << caminho;
  }
  std::sort(r.begin(), r.end());
  return r;
}

}  // namespace corvinel
