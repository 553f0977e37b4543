// SPDX-License-Identifier: AGPL-3.0-or-later
#include "common/texto.h"

#include <gtest/gtest.h>

using namespace corvinel;

TEST(Texto, AparaEspacosUnicode) {
  EXPECT_EQ(aparar(QString::fromUtf8("\t\u00a0 ab c\u2003\n\r\v\f")), QStringLiteral("ab c"));
  EXPECT_EQ(aparar(QString::fromUtf8("\u00a0\u3000")), QString());
  EXPECT_EQ(aparar(QStringLiteral("x")), QStringLiteral("x"));
}

TEST(Texto, ColapsaCadaCorridaDeEspacos) {
  EXPECT_EQ(colapsar_espacos(QString::fromUtf8("FT\t \u00a0A/7  x"), QStringLiteral(" ")),
            QStringLiteral("FT A/7 x"));
  EXPECT_EQ(colapsar_espacos(QStringLiteral("a b"), QStringLiteral("_")), QStringLiteral("a_b"));
}

TEST(Texto, Utf8DescartaSequenciasInvalidas) {
  struct Caso {
    QByteArray entrada;
    QString esperado;
  } casos[] = {
      {QByteArray("abc"), QStringLiteral("abc")},
      {QByteArray("S\xC3\xA9rie"), QString::fromUtf8("Série")},
      {QByteArray("A\xC9Z"), QStringLiteral("AZ")},          // lone Latin-1 byte
      {QByteArray("A\xE2\x82Z"), QStringLiteral("AZ")},      // truncated sequence
      {QByteArray("A\xC0\xAFZ"), QStringLiteral("AZ")},      // overlong
      {QByteArray("A\xED\xA0\x80Z"), QStringLiteral("AZ")},  // surrogate
      {QByteArray("\xF0\x9F\x98\x80"), QString::fromUtf8("😀")},
      {QByteArray("\xEF\xBF\xBD"), QString::fromUtf8("\uFFFD")},  // a real U+FFFD stays
  };
  for (const auto& c : casos)
    EXPECT_EQ(utf8_descartando_invalidos(c.entrada), c.esperado) << c.entrada.toHex().toStdString();
}

TEST(Texto, Utf8EstritoRecusaBytesInvalidos) {
  EXPECT_EQ(utf8_estrito(QByteArray("ol\xC3\xA1")), QString::fromUtf8("olá"));
  EXPECT_FALSE(utf8_estrito(QByteArray("ol\xE1")).has_value());
}
