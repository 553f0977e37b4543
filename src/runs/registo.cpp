// SPDX-License-Identifier: AGPL-3.0-or-later
#include "registo.h"

#include <QDate>
#include <QDir>

#include "common/ficheiros.h"
#include "common/pasta_temp.h"
#include "common/sanitize.h"
#include "common/texto.h"

namespace corvinel {

QString nome_final_pdf(const FiscalFields& primeiro) {
  return nome_portavel(sanitize_filename(primeiro.nif_emissor + QLatin1Char(' ') + primeiro.tipo_num) +
                       QStringLiteral(".pdf"));
}

PastaMensal pasta_mensal(const FiscalFields& primeiro) {
  const QString ano = primeiro.data.left(4);
  return {primeiro.nif_adq.isEmpty() ? QStringLiteral("desconhecido") : primeiro.nif_adq, ano,
          ano + QLatin1Char('_') + primeiro.data.mid(5, 2)};
}

RegisterRow linha_registo(const FiscalFields& documento, const QString& localizacao) {
  return {documento.nif_emissor, documento.nif_adq,     documento.tipo_num,
          documento.data,        documento.valor_total, localizacao};
}

RegisterRow linha_sem_qr(const QString& localizacao) {
  return {QString(), QStringLiteral("SEMQR"), QString(), QString(), QString(), localizacao};
}

void EstadoRegisto::anotar_documentos(const QList<FiscalFields>& documentos) {
  for (const auto& r : documentos) {
    const QString nif = aparar(r.nif_adq);
    if (!nif.isEmpty()) nifs_adq.insert(nif);
  }
  // Only a file's first record may name the month, and only the first file that has a date.
  if (primeira_data.isEmpty() && !documentos.isEmpty() && !documentos.front().data.isEmpty())
    primeira_data = documentos.front().data;
}

void EstadoRegisto::adicionar_linhas(const QList<FiscalFields>& documentos, const QString& localizacao) {
  for (const auto& r : documentos) linhas.append(linha_registo(r, localizacao));
}

void EstadoRegisto::adicionar_sem_qr(const QString& localizacao) { linhas.append(linha_sem_qr(localizacao)); }

QString nome_ficheiro_csv(const std::set<QString>& nifs_adq, const QString& primeira_data, Lugar modo) {
  QString parte_nif;
  if (nifs_adq.empty())
    parte_nif = QStringLiteral("desconhecido");
  else if (nifs_adq.size() == 1)
    parte_nif = *nifs_adq.begin();
  else
    parte_nif = QStringLiteral("MULTIADQ");

  QString parte_mes;
  if (!primeira_data.isEmpty()) {
    // Dates come from the QR reader as valid YYYY-MM-DD; anything else names no month.
    const QDate d = QDate::fromString(primeira_data, QStringLiteral("yyyy-MM-dd"));
    if (d.isValid()) parte_mes = d.toString(QStringLiteral("yyyy_MM"));
  }

  if (modo == Lugar::drive && parte_mes.isEmpty()) return nome_portavel(parte_nif + QStringLiteral(".csv"));
  return nome_portavel(parte_nif + QLatin1Char('_') + parte_mes + QStringLiteral(".csv"));
}

QStringList cabecalho_registo(Lugar modo) {
  return {QStringLiteral("NIF Emissor"),
          QStringLiteral("NIF Adquirente"),
          QStringLiteral("Tipo e Número"),
          QStringLiteral("Data Emissão"),
          QStringLiteral("Valor Total"),
          modo == Lugar::local ? QStringLiteral("Localização") : QStringLiteral("Link no Drive")};
}

namespace {

bool e_digito_ascii(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// An optional sign, digits, and at most one decimal point or comma among them: what a
// spreadsheet takes for a number rather than a formula ("-12.50", "+3", "-,5").
bool e_numero_simples(const QString& s) {
  qsizetype i = 0;
  if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) ++i;
  bool digitos = false;
  bool separador = false;
  for (; i < s.size(); ++i) {
    if (e_digito_ascii(s[i])) {
      digitos = true;
    } else if ((s[i] == QLatin1Char('.') || s[i] == QLatin1Char(',')) && !separador) {
      separador = true;
    } else {
      return false;
    }
  }
  return digitos;
}

QString campo_csv(const QString& campo) {
  const bool aspas = campo.contains(QLatin1Char(',')) || campo.contains(QLatin1Char('"')) ||
                     campo.contains(QLatin1Char('\r')) || campo.contains(QLatin1Char('\n'));
  if (!aspas) return campo;
  QString dentro = campo;
  dentro.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + dentro + QLatin1Char('"');
}

void acrescentar_linha(QString& out, const QStringList& campos) {
  for (qsizetype i = 0; i < campos.size(); ++i) {
    if (i) out += QLatin1Char(',');
    out += campo_csv(campos[i]);
  }
  out += QStringLiteral("\r\n");
}

}  // namespace

QString neutralizar_formula(const QString& campo) {
  if (campo.isEmpty()) return campo;
  static const QString inicios = QStringLiteral("=+-@\t\r");
  if (!inicios.contains(campo.front()) || e_numero_simples(campo)) return campo;
  return QLatin1Char('\'') + campo;
}

QByteArray conteudo_csv(const QList<QStringList>& linhas) {
  QString texto;
  for (const auto& campos : linhas) acrescentar_linha(texto, campos);
  return QByteArray("\xEF\xBB\xBF") + texto.toUtf8();
}

QByteArray conteudo_registo_csv(const QList<RegisterRow>& linhas, Lugar modo) {
  QList<QStringList> todas{cabecalho_registo(modo)};
  for (const auto& r : linhas) {
    todas.append({neutralizar_formula(r.nif_emissor), neutralizar_formula(r.nif_adq),
                  neutralizar_formula(r.tipo_num), neutralizar_formula(r.data),
                  neutralizar_formula(r.valor_total), neutralizar_formula(caminho_legivel(r.localizacao))});
  }
  return conteudo_csv(todas);
}

QString escrever_em_temp(const QByteArray& conteudo, const QString& nome) {
  const auto pasta = pasta_temp();
  if (!pasta) throw ErroRegisto(pasta.erro());
  QString caminho = *pasta + QDir::separator() + nome;
  // Replaced whole: an earlier file of the same name is never left half-written. Owner-only,
  // like everything in temp: it lists the office's invoices.
  if (auto erro = escrever_atomico(caminho, conteudo, MODO_SO_DONO)) throw ErroRegisto(erro);
  return caminho;
}

QString escrever_registo_csv(const QList<RegisterRow>& linhas, const QString& nome, Lugar modo) {
  return escrever_em_temp(conteudo_registo_csv(linhas, modo), nome);
}

QString acrescentar_registo_csv(const QList<RegisterRow>& linhas, const QString& nome, Lugar modo) {
  const QByteArray cabecalho = conteudo_registo_csv({}, modo);
  QByteArray conteudo = conteudo_registo_csv(linhas, modo);
  const auto pasta = pasta_temp();
  if (pasta) {
    // Rows go after whole lines only: a file that is no register of this place is written anew.
    const auto antes = ler_ficheiro(*pasta + QDir::separator() + nome);
    if (antes && antes->startsWith(cabecalho) && antes->endsWith("\r\n"))
      conteudo = *antes + conteudo.mid(cabecalho.size());
  }
  return escrever_em_temp(conteudo, nome);
}

}  // namespace corvinel
