#include "common/sanitize.h"

#include <gtest/gtest.h>

using corvinel::sanitize_filename;

TEST(SanitizeFilename, Casos) {
  const struct {
    const char* entrada;
    const char* esperado;
  } casos[] = {
      {"  FT A/2024:15  ", "FT_A_2024_15"},
      {"a: b", "a_b"},
      {"a*?b", "a_b"},
      {"x<>y", "x_y"},
      {"_*", "__"},
      {"a//b", "a__b"},
      {"a\\|b", "a__b"},
      {"   ", ""},
      {"\xC2\xA0 \xC2\xA0", ""},
      {"a\xC2\xA0" "b", "a_b"},
      {"Ficheiros sem QRcod em: 2024-05-01", "Ficheiros_sem_QRcod_em_2024-05-01"},
      {"x\t\n y", "x_y"},
      {"q\"r", "q_r"},
      {"S\xC3\xA9rie_1.pdf", "S\xC3\xA9rie_1.pdf"},
      {"", ""},
  };
  for (const auto& c : casos)
    EXPECT_EQ(sanitize_filename(QString::fromUtf8(c.entrada)), QString::fromUtf8(c.esperado)) << c.entrada;
}
