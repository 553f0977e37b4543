// SPDX-License-Identifier: AGPL-3.0-or-later
#include "common/sanitize.h"

#include <gtest/gtest.h>

#include <string_view>

using corvinel::sanitize_filename;
using namespace std::string_view_literals;

TEST(SanitizeFilename, Casos) {
  // string_view literals, so that a NUL inside an input stays part of it.
  const struct {
    std::string_view entrada;
    std::string_view esperado;
  } casos[] = {
      {"  FT A/2024:15  "sv, "FT_A_2024_15"sv},
      {"a: b"sv, "a_b"sv},
      {"a*?b"sv, "a_b"sv},
      {"x<>y"sv, "x_y"sv},
      {"_*"sv, "__"sv},
      {"a//b"sv, "a__b"sv},
      {"a\\|b"sv, "a__b"sv},
      {"   "sv, ""sv},
      {"\u00A0 \u00A0"sv, ""sv},
      {"a\u00A0b"sv, "a_b"sv},
      {"Ficheiros sem QRcod em: 2024-05-01"sv, "Ficheiros_sem_QRcod_em_2024-05-01"sv},
      {"x\t\n y"sv, "x_y"sv},
      {"q\"r"sv, "q_r"sv},
      {"S\u00E9rie_1.pdf"sv, "S\u00E9rie_1.pdf"sv},
      {""sv, ""sv},
      // Control characters that are not white space vanish, before anything else is done.
      {"598765431 FT A\0/1"sv, "598765431_FT_A_1"sv},
      {"598765431 FT\u0000A"sv, "598765431_FTA"sv},
      {"FT 1 \0"sv, "FT_1"sv},  // removed before trimming: no "_" left at the end
      {"a \x01 b"sv, "a_b"sv},  // and before collapsing: the two gaps become one
      {"\0\x01\x1B\x7F"sv, ""sv},
      {"a\x1B[31mb\x1B[0m"sv, "a[31mb[0m"sv},
      {"a\u0007\u0008\u000E\u001A\u007Fb"sv, "ab"sv},
      {"a\u0080\u009B\u009Fb"sv, "ab"sv},  // C1, the CSI among them
      // Control characters that are white space separate words, as before.
      {"a\u001Fb"sv, "a_b"sv},
      {"a\u0085b"sv, "a_b"sv},
      {"a\rb\vc\fd"sv, "a_b_c_d"sv},
      // Bidirectional controls vanish: the name cannot display reversed.
      {"x\u202Efdp.exe.pdf"sv, "xfdp.exe.pdf"sv},
      {"a\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069b"sv, "ab"sv},
      // Their neighbours stay.
      {"a\u200D\u206A\u00A1\u061Bb"sv, "a\u200D\u206A\u00A1\u061Bb"sv},
  };
  for (const auto& c : casos) {
    const QString entrada = QString::fromUtf8(c.entrada.data(), static_cast<qsizetype>(c.entrada.size()));
    EXPECT_EQ(sanitize_filename(entrada).toStdString(), c.esperado)
        << entrada.toUtf8().toPercentEncoding().toStdString();
  }
}

TEST(NomePortavel, NomesValidosFicamIguaisOsOutrosPassamEmTodoOLado) {
  using corvinel::nome_portavel;
  // Names the program makes today that every file system takes: byte for byte the same.
  const char* const validos[] = {"598765431_FT_A_2024_15.pdf",
                                 "598765431_FT_A_2024_15 (2).pdf",
                                 "123456789_Padaria_Central",
                                 "2024",
                                 "2024_05",
                                 "Documentos sem QRcod",
                                 "123456789_2024_05.csv",
                                 "MULTIADQ_2024_05.csv",
                                 "desconhecido.csv",
                                 "S\u00E9rie_\u00C7_1.pdf",
                                 ".corvinel-tmp-host-12-abc",
                                 "CONSUMO_1.pdf",
                                 "COM10.pdf",
                                 "LPT0",
                                 "a.b.c",
                                 "\U0001F600.pdf",
                                 "CON_1.pdf",
                                 "xCON.pdf"};
  for (const char* n : validos) EXPECT_EQ(nome_portavel(QString::fromUtf8(n)), QString::fromUtf8(n)) << n;

  const struct {
    QString entrada;
    QString esperado;
  } casos[] = {
      {QStringLiteral("a<b>c:d\"e/f\\g|h?i*j.pdf"), QStringLiteral("a_b_c_d_e_f_g_h_i_j.pdf")},
      {QStringLiteral("a\u0001b\u001Fc"), QStringLiteral("a_b_c")},
      {QStringLiteral("FT 1."), QStringLiteral("FT 1")},
      {QStringLiteral("FT 1 . . "), QStringLiteral("FT 1")},
      {QStringLiteral("..."), QStringLiteral("_")},
      {QStringLiteral(""), QStringLiteral("")},
      {QStringLiteral("CON"), QStringLiteral("_CON")},
      {QStringLiteral("con.pdf"), QStringLiteral("_con.pdf")},
      {QStringLiteral("Nul.tar.gz"), QStringLiteral("_Nul.tar.gz")},
      {QStringLiteral("AUX .pdf"), QStringLiteral("_AUX .pdf")},
      {QStringLiteral("PRN."), QStringLiteral("_PRN")},
      {QStringLiteral("com1.pdf"), QStringLiteral("_com1.pdf")},
      {QStringLiteral("LPT9"), QStringLiteral("_LPT9")},
      {QString(300, QLatin1Char('a')) + QStringLiteral(".pdf"),
       QString(251, QLatin1Char('a')) + QStringLiteral(".pdf")},
      // Two bytes each: 125 of them and ".pdf" make 254 bytes; a pair is never split.
      {QString(200, QChar(0x00E9)) + QStringLiteral(".pdf"),
       QString(125, QChar(0x00E9)) + QStringLiteral(".pdf")},
      {QString::fromUtf8("\U0001F600").repeated(70), QString::fromUtf8("\U0001F600").repeated(63)},
  };
  for (const auto& c : casos) {
    const QString r = nome_portavel(c.entrada);
    EXPECT_EQ(r, c.esperado) << c.entrada.toStdString();
    EXPECT_LE(r.toUtf8().size(), 255);
    EXPECT_EQ(nome_portavel(r), r) << "stable";
  }
  // What sanitize_filename gives is portable too.
  EXPECT_EQ(corvinel::sanitize_filename(QStringLiteral(" CON ")), QStringLiteral("_CON"));
  EXPECT_EQ(corvinel::sanitize_filename(QStringLiteral("FT A/1.")), QStringLiteral("FT_A_1"));
}
