// SPDX-License-Identifier: AGPL-3.0-or-later
// Fiscal QR text: the worked invoices and the edge cases of field reading.
#include "qr/parser.h"

#include <gtest/gtest.h>

#include "qr/impressao.h"

namespace corvinel {
namespace {

struct Caso {
  const char* nome;
  QString texto;
  FiscalFields esperado;  // nif_emissor, nif_adq, tipo_num, data, valor_total
};

QString u(const char* s) { return QString::fromUtf8(s); }

FiscalFields ff(const QString& a, const QString& b, const QString& g, const QString& f, const QString& o) {
  return {a, b, g, f, o};
}

TEST(QrExtrairCampos, TabelaDeCasos) {
  const QString nbsp = QString(QChar(0x00A0));
  const QString digitos_arabes = u("\u0665\u0669\u0668\u0667\u0666\u0665\u0664\u0663\u0661");  // ٥٩٨٧٦٥٤٣١
  const QString digitos_matematicos =
      u("\U0001D7DD\U0001D7DF\U0001D7DE\U0001D7DD\U0001D7DC\U0001D7DB"
        "\U0001D7DA\U0001D7D9\U0001D7D7");  // 𝟓𝟗𝟖𝟕𝟔𝟓𝟒𝟑𝟏 (outside the BMP)
  const std::vector<Caso> casos = {
      // Worked invoices.
      {"fatura_completa",
       u("A:598765431*B:298765430*C:PT*D:FT*E:N*F:20240315*G:FT 2024/117*H:0*I1:PT*I7:100.00*I8:23.00*N:23.00"
         "*O:123.00*Q:ab1C*R:0"),
       ff("598765431", "298765430", "FT 2024/117", "2024-03-15", "123.00")},
      {"minusculas_ponto_e_virgula_prefixo_pt",
       u("a : PT598765431 ; b: ; g: FT   A/7 ; F:15-03-2024 ; O: 12,50"),
       ff("598765431", "", "FT A/7", "", "12,50")},
      {"ultimo_a_ganha_data_com_hora", u("A:598765431*A:598765430*F:2024-02-29T10:15*G:FT X/1*O:5.00"),
       ff("598765430", "", "FT X/1", "2024-02-29", "5.00")},
      {"nif_curto_nif_longo_sem_29_fev", u("A:59876543*B:2987654301*F:20230229*G:*O:9.99"),
       ff("", "298765430", "", "", "9.99")},
      {"mes_13", u("A:598765431*F:20241301*G:NC B/2*O:1.00"), ff("598765431", "", "NC B/2", "", "1.00")},
      {"valor_e_campo_seguinte_separados_por_mudanca_de_linha",
       u("A:598765431*F:20240315*G:FT A/1*O:12.00\nQ:ab1C"), ff("598765431", "", "FT A/1", "2024-03-15", "")},
      // Not a fiscal code.
      {"vazio", QString(), ff("", "", "", "", "")},
      {"so_espacos", u(" \t\n "), ff("", "", "", "", "")},
      {"texto_livre", u("Obrigado pela sua visita"), ff("", "", "", "", "")},
      {"endereco_web", u("https://example.pt/fatura?id=7"), ff("", "", "", "", "")},
      {"endereco_web_que_comeca_por_codigo", u("A:598765431 https://x.pt"), ff("598765431", "", "", "", "")},
      // Codes, separators and values.
      {"ponto_e_virgula_corta_o_valor", u("A:598765431*G:FT A;7*O:1.00"),
       ff("598765431", "", "FT A", "", "1.00")},
      {"espaco_ou_hifen_no_codigo_ignorado", u("I 1:x*A-1:598765431*O:2.00"), ff("", "", "", "", "2.00")},
      {"espaco_antes_dos_dois_pontos_conta", u("A :598765431*G: FT 1/1"),
       ff("598765431", "", "FT 1/1", "", "")},
      {"separadores_nos_extremos_e_seguidos", u("**;A:598765431;;*O:3.00*;"),
       ff("598765431", "", "", "", "3.00")},
      {"peca_sem_dois_pontos", u("A 598765431*O:3.00"), ff("", "", "", "", "3.00")},
      {"peca_comeca_por_outro_caracter", u("-A:598765431*O:3.00"), ff("", "", "", "", "3.00")},
      {"campo_vazio_substitui_o_anterior", u("O:3.00*O:"), ff("", "", "", "", "")},
      // NIFs.
      {"nif_com_espacos", u("A:598 765 431*B:PT 298765430"), ff("", "298765430", "", "", "")},
      {"nif_primeira_corrida_de_nove", u("A:12-598765431987"), ff("598765431", "", "", "", "")},
      // Digits of other scripts count for NIFs and are kept as found.
      {"nif_digitos_arabes", u("A:") + digitos_arabes, ff(digitos_arabes, "", "", "", "")},
      {"nif_digitos_fora_do_bmp", u("B:PT") + digitos_matematicos, ff("", digitos_matematicos, "", "", "")},
      // Dates.
      {"data_compacta", u("F:20240315"), ff("", "", "", "2024-03-15", "")},
      {"data_com_hifens", u("F: 2024-03-15 "), ff("", "", "", "2024-03-15", "")},
      {"data_com_hora", u("F:2024-03-15T10:00"), ff("", "", "", "2024-03-15", "")},
      {"data_dia_mes_ano", u("F:15/03/2024"), ff("", "", "", "", "")},
      {"data_mes_sem_zero", u("F:2024-3-15"), ff("", "", "", "", "")},
      {"data_30_fev", u("F:20240230"), ff("", "", "", "", "")},
      {"data_ano_zero", u("F:00000101"), ff("", "", "", "", "")},
      {"data_sete_digitos", u("F:2024031"), ff("", "", "", "", "")},
      {"data_2000_bissexto", u("F:20000229"), ff("", "", "", "2000-02-29", "")},
      {"data_1900_nao_bissexto", u("F:19000229"), ff("", "", "", "", "")},
      {"data_dia_31_abril", u("F:20240431"), ff("", "", "", "", "")},
      {"data_digitos_arabes_nao_contam", u("F:\u0662\u0660\u0662\u0664\u0660\u0663\u0661\u0665"),
       ff("", "", "", "", "")},
      // Document identification and total.
      {"tipo_num_espacos_tabs_nbsp", u("G:\tFT\t\tA") + nbsp + nbsp + u("/9 \u2003 x "),
       ff("", "", "FT A /9 x", "", "")},
      {"valor_como_impresso", u("O:  1.234,56 \u20AC "), ff("", "", "", "", "1.234,56 \u20AC")},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(extract_fields_from_qr(c.texto), c.esperado);
  }
}

TEST(QrParseTexto, MapaDeCodigos) {
  const auto m = parse_qr_text(u(" s : a:b * i1:PT ; a:1*A:2 *B:* Q:x\ny*C:\u00A0PT\u00A0"));
  const QMap<QString, QString> esperado = {
      {u("S"), u("a:b")}, {u("I1"), u("PT")}, {u("A"), u("2")}, {u("B"), u("")}, {u("C"), u("PT")}};
  EXPECT_EQ(m, esperado);
  EXPECT_TRUE(parse_qr_text(QString()).isEmpty());
  EXPECT_TRUE(parse_qr_text(u("sem dois pontos")).isEmpty());
}

}  // namespace
}  // namespace corvinel
