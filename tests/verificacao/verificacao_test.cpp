// SPDX-License-Identifier: AGPL-3.0-or-later
// The checks of a fiscal record: one table of codes, each rule found and not found, and the tax
// authority's own example codes.
#include "verificacao/verificacao.h"

#include <gtest/gtest.h>

#include "qr/parser.h"
#include "support/ficheiros_teste.h"

namespace corvinel {

void PrintTo(const Constatacao& c, std::ostream* os) {
  *os << c.codigo.toStdString() << " (" << texto_gravidade(c.gravidade).toStdString()
      << "): " << c.texto.toStdString();
}

namespace {

Constatacao E(const char* codigo, const char* texto) {
  return {QString::fromLatin1(codigo), Gravidade::erro, QString::fromUtf8(texto)};
}
Constatacao A(const char* codigo, const char* texto) {
  return {QString::fromLatin1(codigo), Gravidade::aviso, QString::fromUtf8(texto)};
}

// The authority's four example codes.
const QString kExemploFatura = QStringLiteral(
    "A:123456789*B:999999990*C:PT*D:FT*E:N*F:20191231*G:FT AB2019/0035*H:CSDF7T5H-0035*I1:PT*I2:12000.00*"
    "I3:15000.00*I4:900.00*I5:50000.00*I6:6500.00*I7:80000.00*I8:18400.00*J1:PT-AC*J2:10000.00*J3:25000.56*"
    "J4:1000.02*J5:75000.00*J6:6750.00*J7:100000.00*J8:18000.00*K1:PT-MA*K2:5000.00*K3:12500.00*K4:625.00*"
    "K5:25000.00*K6:3000.00*K7:40000.00*K8:8800.00*L:100.00*M:25.00*N:64000.02*O:513600.58*P:100.00*Q:kLp0*"
    "R:9999*S:TB;PT00000000000000000000000;513500.58");
const QString kExemploSimplificada = QStringLiteral(
    "A:123456789*B:999999990*C:PT*D:FS*E:N*F:20190812*G:FS CDVF/12345*H:CDF7T5HD-12345*I1:PT*I7:0.65*I8:0.15*"
    "N:0.15*O:0.80*Q:YhGV*R:9999*S:NU;0.80");
const QString kExemploProForma = QStringLiteral(
    "A:500000000*B:123456789*C:PT*D:PF*E:N*F:20190123*G:PF "
    "G2019CB/145789*H:HB6FT7RV-145789*I1:PT*I2:12345.34*"
    "I3:12532.65*I4:751.96*I5:52789.00*I6:6862.57*I7:32425.69*I8:7457.91*N:15072.44*O:125165.12*Q:r/"
    "fY*R:9999");
const QString kExemploTransporte = QStringLiteral(
    "A:500000000*B:123456789*C:PT*D:GT*E:N*F:20190720*G:GT G234CB/50987*H:GTVX4Y8B-50987*I1:0*N:0.00*O:0.00*"
    "Q:5uIg*R:9999");

// A purchase invoice with nothing to report: valid NIFs, ATCUD of its number, totals that add up.
const QString kLimpa = QStringLiteral(
    "A:598765433*B:501234560*C:PT*D:FT*E:N*F:20240315*G:FT A2024/117*H:JJ3XY2KD-117*I1:PT*I3:100.00*I4:6.00*"
    "I7:200.00*I8:46.00*N:52.00*O:352.00*Q:Ab1z*R:1234");

QString com(QString texto, std::initializer_list<std::pair<const char*, const char*>> trocas) {
  for (const auto& [de, para] : trocas) {
    const QString antes = texto;
    texto.replace(QString::fromUtf8(de), QString::fromUtf8(para));
    EXPECT_NE(texto, antes) << "nothing to replace: " << de;
  }
  return texto;
}

RegrasVerificacao regras_de(const char* nif_cliente = "", int anos = 4) {
  RegrasVerificacao r;
  r.hoje = QDate(2024, 6, 15);
  r.anos_maximos = anos;
  r.nif_cliente = QString::fromLatin1(nif_cliente);
  return r;
}

struct Caso {
  const char* nome;
  QString texto;
  std::vector<Constatacao> esperado;
  RegrasVerificacao regras = regras_de();
};

TEST(Verificacao, TabelaDeRegras) {
  const auto antiga = [](const char* data) {
    return A("data_antiga", (std::string("documento com mais de 4 anos: ") + data).c_str());
  };
  const Constatacao consumidor =
      A("adquirente_consumidor_final", "emitida a consumidor final (999999990): o IVA não é dedutível");
  const std::vector<Caso> casos = {
      // The authority's examples: old, and two to the final consumer, but never an erro.
      {"exemplo AT fatura", kExemploFatura, {consumidor, antiga("2019-12-31")}},
      {"exemplo AT fatura simplificada", kExemploSimplificada, {consumidor, antiga("2019-08-12")}},
      {"exemplo AT fatura pró-forma", kExemploProForma, {antiga("2019-01-23")}},
      {"exemplo AT guia de transporte sem IVA", kExemploTransporte, {antiga("2019-07-20")}},
      {"limpa", kLimpa, {}},

      // Issuer's NIF (A): check digit, prefixes, length.
      {"emissor: dígito de controlo",
       com(kLimpa, {{"A:598765433", "A:598765431"}}),
       {E("nif_emissor_invalido", "NIF do emissor 598765431 inválido: o dígito de controlo não confere")}},
      {"emissor: prefixo 45 de não residente é válido", com(kLimpa, {{"A:598765433", "A:451234561"}}), {}},
      {"emissor: prefixo 73",
       com(kLimpa, {{"A:598765433", "A:731234561"}}),
       {E("nif_emissor_invalido", "NIF do emissor 731234561 inválido: nenhum NIF começa por 73")}},
      {"emissor: prefixo 92",
       com(kLimpa, {{"A:598765433", "A:921234562"}}),
       {E("nif_emissor_invalido", "NIF do emissor 921234562 inválido: nenhum NIF começa por 92")}},
      {"emissor: prefixo 0",
       com(kLimpa, {{"A:598765433", "A:012345679"}}),
       {E("nif_emissor_invalido", "NIF do emissor 012345679 inválido: nenhum NIF começa por 0")}},
      {"emissor: oito algarismos",
       com(kLimpa, {{"A:598765433", "A:59876543"}}),
       {E("nif_emissor_invalido", "NIF do emissor 59876543 inválido: não tem 9 algarismos")}},
      {"emissor: com PT à frente vale o número", com(kLimpa, {{"A:598765433", "A:PT598765433"}}), {}},

      // Buyer's NIF (B), checked only for a Portuguese buyer (C).
      {"adquirente PT: dígito de controlo",
       com(kLimpa, {{"B:501234560", "B:501234567"}}),
       {E("nif_adquirente_invalido",
          "NIF do adquirente 501234567 inválido: o dígito de controlo não confere")}},
      {"adquirente estrangeiro não se verifica",
       com(kLimpa, {{"B:501234560*C:PT", "B:ESB12345678*C:ES"}}),
       {}},
      {"adquirente: consumidor final", com(kLimpa, {{"B:501234560", "B:999999990"}}), {consumidor}},
      {"adquirente: sem NIF",
       com(kLimpa, {{"B:501234560*", ""}}),
       {A("adquirente_sem_nif", "sem NIF do adquirente: o IVA não é dedutível")}},

      // The client's own NIF.
      {"cliente: emitida a outro NIF",
       kLimpa,
       {A("emitida_a_outro_nif", "emitida a outro NIF: 501234560 (o NIF do cliente é 509876544)")},
       regras_de("509876544")},
      {"cliente: o próprio NIF, escrito com espaços", kLimpa, {}, regras_de("PT 501 234 560")},
      {"cliente: a consumidor final não repete",
       com(kLimpa, {{"B:501234560", "B:999999990"}}),
       {consumidor},
       regras_de("509876544")},

      // Status (E).
      {"estado: anulado",
       com(kLimpa, {{"E:N", "E:A"}}),
       {E("documento_anulado", "documento anulado (estado A)")}},
      {"estado: autofaturação",
       com(kLimpa, {{"E:N", "E:S"}}),
       {A("estado_documento", "documento de autofaturação (estado S)")}},
      {"estado: faturado",
       com(kLimpa, {{"E:N", "E:F"}}),
       {A("estado_documento", "documento faturado (estado F)")}},
      {"estado: resumo",
       com(kLimpa, {{"E:N", "E:R"}}),
       {A("estado_documento", "documento de resumo de outros documentos (estado R)")}},
      {"estado: desconhecido",
       com(kLimpa, {{"E:N", "E:Z"}}),
       {A("estado_documento", "estado do documento desconhecido: «Z»")}},
      {"estado: em falta",
       com(kLimpa, {{"E:N*", ""}}),
       {A("estado_documento", "sem estado do documento (campo E)")}},

      // Date (F).
      {"data: hoje", com(kLimpa, {{"F:20240315", "F:20240615"}}), {}},
      {"data: amanhã",
       com(kLimpa, {{"F:20240315", "F:20240616"}}),
       {E("data_futura", "data do documento no futuro: 2024-06-16")}},
      {"data: há quatro anos certos", com(kLimpa, {{"F:20240315", "F:20200615"}}), {}},
      {"data: um dia mais", com(kLimpa, {{"F:20240315", "F:20200614"}}), {antiga("2020-06-14")}},
      {"data: dois anos de limite",
       com(kLimpa, {{"F:20240315", "F:20220614"}}),
       {A("data_antiga", "documento com mais de 2 anos: 2022-06-14")},
       regras_de("", 2)},
      {"data: limite desligado", com(kLimpa, {{"F:20240315", "F:20000101"}}), {}, regras_de("", 0)},

      // Identification (G) and type (D).
      {"identificação sem série",
       com(kLimpa, {{"G:FT A2024/117", "G:FT-117"}}),
       {E("identificacao_invalida",
          "identificação do documento «FT-117» inválida: deve ser TIPO SÉRIE/NÚMERO")}},
      {"identificação com espaço na série",
       com(kLimpa, {{"G:FT A2024/117", "G:FT A 2024/117"}}),
       {E("identificacao_invalida",
          "identificação do documento «FT A 2024/117» inválida: deve ser TIPO SÉRIE/NÚMERO")}},
      {"tipo de G diferente de D",
       com(kLimpa, {{"D:FT", "D:FS"}}),
       {E("tipo_diferente", "o documento é do tipo FT (campo G), mas o campo D diz FS")}},
      {"tipo em falta",
       com(kLimpa, {{"D:FT*", ""}}),
       {E("tipo_diferente", "o documento é do tipo FT (campo G), mas falta o tipo no campo D")}},

      // ATCUD (H).
      {"ATCUD em falta",
       com(kLimpa, {{"H:JJ3XY2KD-117*", ""}}),
       {E("atcud_em_falta", "sem ATCUD (campo H)")}},
      {"ATCUD 0 em 2024",
       com(kLimpa, {{"H:JJ3XY2KD-117", "H:0"}}),
       {E("atcud_zero", "ATCUD 0 num documento de 2024-03-15: desde 2023 o ATCUD é obrigatório")}},
      {"ATCUD 0 no primeiro dia de 2023",
       com(kLimpa, {{"H:JJ3XY2KD-117", "H:0"}, {"F:20240315", "F:20230101"}}),
       {E("atcud_zero", "ATCUD 0 num documento de 2023-01-01: desde 2023 o ATCUD é obrigatório")}},
      {"ATCUD 0 em 2022", com(kLimpa, {{"H:JJ3XY2KD-117", "H:0"}, {"F:20240315", "F:20221231"}}), {}},
      {"ATCUD com código curto",
       com(kLimpa, {{"H:JJ3XY2KD-117", "H:JJ3XY2K-117"}}),
       {E("atcud_invalido",
          "ATCUD «JJ3XY2K-117» inválido: deve ser o código de validação da série (8 ou mais "
          "carateres), um hífen e o número do documento")}},
      {"ATCUD sem hífen",
       com(kLimpa, {{"H:JJ3XY2KD-117", "H:JJ3XY2KD117"}}),
       {E("atcud_invalido",
          "ATCUD «JJ3XY2KD117» inválido: deve ser o código de validação da série (8 ou mais "
          "carateres), um hífen e o número do documento")}},
      {"ATCUD de outro número",
       com(kLimpa, {{"H:JJ3XY2KD-117", "H:JJ3XY2KD-118"}}),
       {E("atcud_outro_numero", "o ATCUD JJ3XY2KD-118 acaba no número 118, mas o documento é o n.º 117")}},
      {"ATCUD com zeros à esquerda", com(kLimpa, {{"H:JJ3XY2KD-117", "H:JJ3XY2KD-000117"}}), {}},

      // Totals (N, O) within a cent.
      {"N com um cêntimo a mais", com(kLimpa, {{"N:52.00", "N:52.01"}, {"O:352.00", "O:352.01"}}), {}},
      {"N com dois cêntimos a mais",
       com(kLimpa, {{"N:52.00", "N:52.02"}, {"O:352.00", "O:352.02"}}),
       {E("total_impostos",
          "o total de impostos (campo N) é 52.02, mas o IVA e o imposto do selo somam 52.00")}},
      {"imposto do selo conta em N",
       com(kLimpa, {{"N:52.00", "M:0.50*N:52.50"}, {"O:352.00", "O:352.50"}}),
       {}},
      {"O com um cêntimo a menos", com(kLimpa, {{"O:352.00", "O:351.99"}}), {}},
      {"O sem o valor não sujeito",
       com(kLimpa, {{"N:52.00", "L:10.00*N:52.00"}}),
       {E("total_documento",
          "o total do documento (campo O) é 352.00, mas as bases, o valor não sujeito e os "
          "impostos somam 362.00")}},
      {"O com o valor não sujeito",
       com(kLimpa, {{"N:52.00", "L:10.00*N:52.00"}, {"O:352.00", "O:362.00"}}),
       {}},
      {"montante com vírgula",
       com(kLimpa, {{"I7:200.00", "I7:200,00"}}),
       {E("montante_invalido", "o campo I7 não é um montante: «200,00»")}},
      {"N em falta",
       com(kLimpa, {{"N:52.00*", ""}}),
       {E("montante_invalido", "falta o total de impostos (campo N)")}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const FiscalFields documento = extract_fields_from_qr(c.texto);
    EXPECT_EQ(verificar_documento(documento, c.regras), c.esperado);
  }
}

TEST(Verificacao, ExemplosDaAutoridadeSemErroHojeEDepois) {
  for (const QString& texto : {kExemploFatura, kExemploSimplificada, kExemploProForma, kExemploTransporte}) {
    const auto constatacoes = verificar_documento(extract_fields_from_qr(texto), RegrasVerificacao{});
    EXPECT_FALSE(tem_erro(constatacoes)) << texto.toStdString();
  }
}

TEST(Verificacao, VariosAchadosPelaOrdemDosCampos) {
  const QString texto = com(
      kLimpa,
      {{"A:598765433", "A:598765431"}, {"E:N", "E:A"}, {"H:JJ3XY2KD-117", "H:0"}, {"O:352.00", "O:400.00"}});
  const auto r = verificar_documento(extract_fields_from_qr(texto), regras_de("509876544"));
  std::vector<QString> codigos;
  for (const auto& c : r) codigos.push_back(c.codigo);
  EXPECT_EQ(codigos, (std::vector<QString>{"nif_emissor_invalido", "emitida_a_outro_nif", "documento_anulado",
                                           "atcud_zero", "total_documento"}));
  EXPECT_TRUE(tem_erro(r));
}

TEST(Verificacao, SemOTextoDoCodigoSoOsCincoCampos) {
  // A record from elsewhere than a code just read: only what its five fields show.
  const FiscalFields d{QStringLiteral("598765431"), QString(), QStringLiteral("FT A/1"),
                       QStringLiteral("2030-01-01"), QStringLiteral("1.00")};
  EXPECT_EQ(
      verificar_documento(d, regras_de()),
      (std::vector<Constatacao>{
          E("nif_emissor_invalido", "NIF do emissor 598765431 inválido: o dígito de controlo não confere"),
          A("adquirente_sem_nif", "sem NIF do adquirente: o IVA não é dedutível"),
          E("data_futura", "data do documento no futuro: 2030-01-01")}));
  const std::vector<Constatacao> avisos{A("data_antiga", "documento com mais de 4 anos: 2019-01-01")};
  EXPECT_FALSE(tem_erro(avisos));
}

TEST(Verificacao, FaturaRepetida) {
  EXPECT_EQ(
      constatacao_fatura_repetida(
          {QStringLiteral("a/2024/2024_03/x.pdf"), QStringLiteral("a/2024/2024_04/x.pdf")}),
      A("fatura_repetida", "a mesma fatura já está arquivada: a/2024/2024_03/x.pdf; a/2024/2024_04/x.pdf"));
}

}  // namespace
}  // namespace corvinel
