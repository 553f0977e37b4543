// SPDX-License-Identifier: AGPL-3.0-or-later
#include "qr/parser.h"

#include "common/texto.h"

namespace corvinel {

namespace {

bool e_alfanumerico_ascii(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

// Reads one trimmed piece as `code[ws]:value`; false when it is not one.
bool ler_campo(const QString& peca, QString& codigo, QString& valor) {
  qsizetype i = 0;
  const qsizetype n = peca.size();
  while (i < n && e_alfanumerico_ascii(peca.at(i))) ++i;
  if (i == 0) return false;
  const qsizetype fim_codigo = i;
  // Every Unicode white space character lies in the Basic Multilingual Plane.
  while (i < n && e_espaco(peca.at(i).unicode())) ++i;
  if (i >= n || peca.at(i) != u':') return false;
  valor = peca.mid(i + 1);
  if (valor.contains(u'\n')) return false;
  codigo = peca.left(fim_codigo).toUpper();  // the code is ASCII, so this only touches a-z
  valor = aparar(valor);
  return true;
}

// The first run of nine consecutive Unicode decimal digits, as found; empty when there is none.
QString nove_digitos(const QString& valor) {
  qsizetype inicio = 0;
  int digitos = 0;
  qsizetype i = 0;
  while (i < valor.size()) {
    char32_t cp = valor.at(i).unicode();
    qsizetype largura = 1;
    if (valor.at(i).isHighSurrogate() && i + 1 < valor.size() && valor.at(i + 1).isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(valor.at(i), valor.at(i + 1));
      largura = 2;
    }
    if (QChar::isDigit(cp)) {
      if (digitos == 0) inicio = i;
      if (++digitos == 9) return valor.mid(inicio, i + largura - inicio);
    } else {
      digitos = 0;
    }
    i += largura;
  }
  return {};
}

bool ano_bissexto(int ano) { return (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0; }

// YYYYMMDD from the ASCII digits of the value, written YYYY-MM-DD; empty when no real date.
QString data_iso(const QString& valor) {
  QString d;
  for (QChar c : valor) {
    if (c >= u'0' && c <= u'9') d += c;
    if (d.size() == 8) break;
  }
  if (d.size() < 8) return {};
  const int ano = QStringView(d).mid(0, 4).toInt();
  const int mes = QStringView(d).mid(4, 2).toInt();
  const int dia = QStringView(d).mid(6, 2).toInt();
  static constexpr int dias_no_mes[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (ano < 1 || mes < 1 || mes > 12 || dia < 1) return {};
  const int maximo = dias_no_mes[mes - 1] + (mes == 2 && ano_bissexto(ano) ? 1 : 0);
  if (dia > maximo) return {};
  return d.left(4) + u'-' + d.mid(4, 2) + u'-' + d.mid(6, 2);
}

}  // namespace

QMap<QString, QString> parse_qr_text(const QString& qr_text) {
  QMap<QString, QString> campos;
  qsizetype inicio = 0;
  const qsizetype n = qr_text.size();
  for (qsizetype i = 0; i <= n; ++i) {
    if (i < n && qr_text.at(i) != u'*' && qr_text.at(i) != u';') continue;
    const QString peca = aparar(qr_text.mid(inicio, i - inicio));
    inicio = i + 1;
    if (peca.isEmpty()) continue;
    QString codigo;
    QString valor;
    if (ler_campo(peca, codigo, valor)) campos.insert(codigo, valor);
  }
  return campos;
}

FiscalFields extract_fields_from_qr(const QString& qr_text) {
  const QMap<QString, QString> campos = parse_qr_text(qr_text);
  const auto valor = [&](const char* codigo) { return aparar(campos.value(QString::fromLatin1(codigo))); };
  FiscalFields f;
  f.nif_emissor = nove_digitos(valor("A"));
  f.nif_adq = nove_digitos(valor("B"));
  f.tipo_num = colapsar_espacos(valor("G"), QStringLiteral(" "));
  f.data = data_iso(valor("F"));
  f.valor_total = valor("O");
  f.texto_qr = qr_text;
  return f;
}

}  // namespace corvinel
