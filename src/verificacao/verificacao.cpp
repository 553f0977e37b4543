// SPDX-License-Identifier: AGPL-3.0-or-later
#include "verificacao/verificacao.h"

#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <optional>
#include <tuple>

#include "common/nif.h"
#include "common/texto.h"
#include "qr/parser.h"

namespace corvinel {

namespace {

using Campos = QMap<QString, QString>;
using Constatacoes = std::vector<Constatacao>;

// Since this day every document carries its series' ATCUD; before it, "0" stood in its place.
const QDate kInicioAtcud(2023, 1, 1);

Constatacao erro(const char* codigo, QString texto) {
  return {QString::fromLatin1(codigo), Gravidade::erro, std::move(texto)};
}

Constatacao aviso(const char* codigo, QString texto) {
  return {QString::fromLatin1(codigo), Gravidade::aviso, std::move(texto)};
}

QString campo(const Campos& campos, const char* codigo) {
  return aparar(campos.value(QString::fromLatin1(codigo)));
}

void verificar_emissor(const QString& valor, Constatacoes& r) {
  if (valor.isEmpty()) {
    r.push_back(erro("nif_emissor_invalido", QStringLiteral("sem NIF do emissor (campo A)")));
    return;
  }
  const QString nif = normalizar_nif(valor);
  if (const auto falha = falha_nif(nif))
    r.push_back(erro("nif_emissor_invalido",
                     QStringLiteral("NIF do emissor %1 inválido: %2").arg(valor, motivo_nif(*falha, nif))));
}

// B as the code has it; the country C only when the code's text is known.
void verificar_adquirente(const QString& valor, const std::optional<QString>& pais, Constatacoes& r) {
  if (valor.isEmpty()) {
    r.push_back(aviso("adquirente_sem_nif", QStringLiteral("sem NIF do adquirente: o IVA não é dedutível")));
    return;
  }
  const QString nif = normalizar_nif(valor);
  if (nif == QLatin1String(NIF_CONSUMIDOR_FINAL)) {
    r.push_back(aviso("adquirente_consumidor_final",
                      QStringLiteral("emitida a consumidor final (999999990): o IVA não é dedutível")));
    return;
  }
  // A buyer from another country carries that country's tax number, which has rules of its own.
  if (!pais || *pais != QLatin1String("PT")) return;
  if (const auto falha = falha_nif(nif))
    r.push_back(
        erro("nif_adquirente_invalido",
             QStringLiteral("NIF do adquirente %1 inválido: %2").arg(valor, motivo_nif(*falha, nif))));
}

void verificar_cliente(const FiscalFields& d, const RegrasVerificacao& regras, Constatacoes& r) {
  const QString cliente = normalizar_nif(regras.nif_cliente);
  // A buyer without a NIF, or the final consumer, has its own finding already.
  if (cliente.isEmpty() || d.nif_adq.isEmpty() || d.nif_adq == QLatin1String(NIF_CONSUMIDOR_FINAL)) return;
  if (d.nif_adq != cliente)
    r.push_back(
        aviso("emitida_a_outro_nif",
              QStringLiteral("emitida a outro NIF: %1 (o NIF do cliente é %2)").arg(d.nif_adq, cliente)));
}

void verificar_estado(const Campos& campos, Constatacoes& r) {
  const QString e = campo(campos, "E");
  if (e == QLatin1String("N")) return;
  if (e == QLatin1String("A")) {
    r.push_back(erro("documento_anulado", QStringLiteral("documento anulado (estado A)")));
    return;
  }
  QString texto;
  if (e == QLatin1String("S"))
    texto = QStringLiteral("documento de autofaturação (estado S)");
  else if (e == QLatin1String("F"))
    texto = QStringLiteral("documento faturado (estado F)");
  else if (e == QLatin1String("R"))
    texto = QStringLiteral("documento de resumo de outros documentos (estado R)");
  else if (e == QLatin1String("T"))
    texto = QStringLiteral("documento por conta de terceiros (estado T)");
  else if (e.isEmpty())
    texto = QStringLiteral("sem estado do documento (campo E)");
  else
    texto = QStringLiteral("estado do documento desconhecido: «%1»").arg(e);
  r.push_back(aviso("estado_documento", texto));
}

void verificar_data(const FiscalFields& d, const RegrasVerificacao& regras, Constatacoes& r) {
  const QDate data = QDate::fromString(d.data, QStringLiteral("yyyy-MM-dd"));
  if (!data.isValid()) return;
  if (data > regras.hoje)
    r.push_back(erro("data_futura", QStringLiteral("data do documento no futuro: %1").arg(d.data)));
  else if (regras.anos_maximos > 0 && data < regras.hoje.addYears(-regras.anos_maximos))
    r.push_back(
        aviso("data_antiga",
              QStringLiteral("documento com mais de %1 anos: %2").arg(regras.anos_maximos).arg(d.data)));
}

// G as "TYPE SERIES/NUMBER": one space, a series without spaces or slashes, a number.
struct Identificacao {
  QString tipo;
  QString numero;
};

std::optional<Identificacao> ler_identificacao(const QString& g) {
  static const QRegularExpression forma(QStringLiteral("^([^ ]+) [^ /]+/([0-9]+)$"));
  const auto m = forma.match(g);
  if (!m.hasMatch()) return std::nullopt;
  return Identificacao{m.captured(1), m.captured(2)};
}

void verificar_identificacao(const Campos& campos, const std::optional<Identificacao>& id, Constatacoes& r) {
  const QString g = campo(campos, "G");
  if (!id) {
    r.push_back(erro("identificacao_invalida",
                     g.isEmpty() ? QStringLiteral("sem identificação do documento (campo G)")
                                 : QStringLiteral("identificação do documento «%1» inválida: deve ser "
                                                  "TIPO SÉRIE/NÚMERO")
                                       .arg(g)));
    return;
  }
  const QString d = campo(campos, "D");
  if (id->tipo != d)
    r.push_back(erro("tipo_diferente", d.isEmpty() ? QStringLiteral("o documento é do tipo %1 (campo G), "
                                                                    "mas falta o tipo no campo D")
                                                         .arg(id->tipo)
                                                   : QStringLiteral("o documento é do tipo %1 (campo G), "
                                                                    "mas o campo D diz %2")
                                                         .arg(id->tipo, d)));
}

QString sem_zeros_a_esquerda(const QString& numero) {
  qsizetype i = 0;
  while (i + 1 < numero.size() && numero.at(i) == u'0') ++i;
  return numero.mid(i);
}

void verificar_atcud(const Campos& campos, const FiscalFields& d, const std::optional<Identificacao>& id,
                     Constatacoes& r) {
  const QString h = campo(campos, "H");
  if (h.isEmpty()) {
    r.push_back(erro("atcud_em_falta", QStringLiteral("sem ATCUD (campo H)")));
    return;
  }
  if (h == QLatin1String("0")) {
    const QDate data = QDate::fromString(d.data, QStringLiteral("yyyy-MM-dd"));
    if (data.isValid() && data >= kInicioAtcud)
      r.push_back(
          erro("atcud_zero",
               QStringLiteral("ATCUD 0 num documento de %1: desde 2023 o ATCUD é obrigatório").arg(d.data)));
    return;
  }
  static const QRegularExpression forma(QStringLiteral("^[A-Za-z0-9]{8,}-([0-9]+)$"));
  const auto m = forma.match(h);
  if (!m.hasMatch()) {
    r.push_back(
        erro("atcud_invalido", QStringLiteral("ATCUD «%1» inválido: deve ser o código de validação da "
                                              "série (8 ou mais carateres), um hífen e o número do "
                                              "documento")
                                   .arg(h)));
    return;
  }
  if (id && sem_zeros_a_esquerda(m.captured(1)) != sem_zeros_a_esquerda(id->numero))
    r.push_back(
        erro("atcud_outro_numero", QStringLiteral("o ATCUD %1 acaba no número %2, mas o documento é o n.º %3")
                                       .arg(h, m.captured(1), id->numero)));
}

// An amount of the code in cents: an optional minus, digits, at most two decimals after a point.
std::optional<qint64> centimos(const QString& valor) {
  static const QRegularExpression forma(QStringLiteral("^(-?)([0-9]{1,13})(?:\\.([0-9]{1,2}))?$"));
  const auto m = forma.match(valor);
  if (!m.hasMatch()) return std::nullopt;
  const QString decimais = m.captured(3).leftJustified(2, u'0');
  const qint64 c = m.captured(2).toLongLong() * 100 + decimais.toLongLong();
  return m.captured(1).isEmpty() ? c : -c;
}

QString texto_montante(qint64 c) {
  const qint64 a = c < 0 ? -c : c;
  return QStringLiteral("%1%2.%3")
      .arg(c < 0 ? QStringLiteral("-") : QString())
      .arg(a / 100)
      .arg(a % 100, 2, 10, QLatin1Char('0'));
}

// Sums the amount fields named, those present; false (with a finding) when one is no amount.
bool somar(const Campos& campos, const QStringList& codigos, qint64& soma, Constatacoes& r) {
  bool bons = true;
  for (const QString& codigo : codigos) {
    if (!campos.contains(codigo)) continue;
    const QString valor = aparar(campos.value(codigo));
    if (const auto c = centimos(valor)) {
      soma += *c;
    } else {
      r.push_back(
          erro("montante_invalido", QStringLiteral("o campo %1 não é um montante: «%2»").arg(codigo, valor)));
      bons = false;
    }
  }
  return bons;
}

// N is the VAT of every fiscal space plus stamp duty (M); O the bases, the amount not subject to VAT
// (L) and N. A cent either way is rounding.
void verificar_totais(const Campos& campos, Constatacoes& r) {
  QStringList iva;
  QStringList bases;
  for (const QChar espaco : {u'I', u'J', u'K'}) {
    for (const int i : {4, 6, 8}) iva << QStringLiteral("%1%2").arg(espaco).arg(i);
    for (const int i : {2, 3, 5, 7}) bases << QStringLiteral("%1%2").arg(espaco).arg(i);
  }
  qint64 impostos = 0;
  qint64 total = 0;
  qint64 n = 0;
  qint64 o = 0;
  bool bons = somar(campos, iva << QStringLiteral("M"), impostos, r);
  bons = somar(campos, bases << QStringLiteral("L"), total, r) && bons;
  for (const auto& [codigo, valor, nome] :
       {std::tuple{"N", &n, "o total de impostos"}, std::tuple{"O", &o, "o total do documento"}}) {
    if (!campos.contains(QString::fromLatin1(codigo))) {
      r.push_back(erro(
          "montante_invalido",
          QStringLiteral("falta %1 (campo %2)").arg(QString::fromUtf8(nome), QString::fromLatin1(codigo))));
      bons = false;
    } else {
      bons = somar(campos, {QString::fromLatin1(codigo)}, *valor, r) && bons;
    }
  }
  if (!bons) return;
  if (qAbs(n - impostos) > 1)
    r.push_back(
        erro("total_impostos", QStringLiteral("o total de impostos (campo N) é %1, mas o IVA e o imposto do "
                                              "selo somam %2")
                                   .arg(texto_montante(n), texto_montante(impostos))));
  if (qAbs(o - (total + n)) > 1)
    r.push_back(
        erro("total_documento", QStringLiteral("o total do documento (campo O) é %1, mas as bases, o valor "
                                               "não sujeito e os impostos somam %2")
                                    .arg(texto_montante(o), texto_montante(total + n))));
}

}  // namespace

QString texto_gravidade(Gravidade gravidade) {
  return gravidade == Gravidade::erro ? QStringLiteral("erro") : QStringLiteral("aviso");
}

std::vector<Constatacao> verificar_documento(const FiscalFields& documento, const RegrasVerificacao& regras) {
  Constatacoes r;
  if (documento.texto_qr.isEmpty()) {
    verificar_emissor(documento.nif_emissor, r);
    verificar_adquirente(documento.nif_adq, std::nullopt, r);
    verificar_cliente(documento, regras, r);
    verificar_data(documento, regras, r);
    return r;
  }
  const Campos campos = parse_qr_text(documento.texto_qr);
  const std::optional<Identificacao> id = ler_identificacao(campo(campos, "G"));
  verificar_emissor(campo(campos, "A"), r);
  verificar_adquirente(campo(campos, "B"), campo(campos, "C"), r);
  verificar_cliente(documento, regras, r);
  verificar_estado(campos, r);
  verificar_data(documento, regras, r);
  verificar_identificacao(campos, id, r);
  verificar_atcud(campos, documento, id, r);
  verificar_totais(campos, r);
  return r;
}

bool tem_erro(const std::vector<Constatacao>& constatacoes) {
  return std::any_of(constatacoes.begin(), constatacoes.end(),
                     [](const Constatacao& c) { return c.gravidade == Gravidade::erro; });
}

Constatacao constatacao_fatura_repetida(const QStringList& onde) {
  return aviso("fatura_repetida",
               QStringLiteral("a mesma fatura já está arquivada: %1").arg(onde.join(QStringLiteral("; "))));
}

}  // namespace corvinel
