// SPDX-License-Identifier: AGPL-3.0-or-later
#include "common/janela.h"

#include <gtest/gtest.h>

using corvinel::offset_centrado;

TEST(CentralizarJanela, OffsetsPorEcra) {
  EXPECT_EQ(offset_centrado({1920, 1080}, {920, 740}), QPoint(500, 170));
  EXPECT_EQ(offset_centrado({1366, 768}, {920, 740}), QPoint(223, 14));
  EXPECT_EQ(offset_centrado({800, 600}, {920, 740}), QPoint(-60, -70));  // smaller screen: negative
  EXPECT_EQ(offset_centrado({1920, 1080}, {750, 400}), QPoint(585, 340));
}
