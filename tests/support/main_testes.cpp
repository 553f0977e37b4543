// SPDX-License-Identifier: AGPL-3.0-or-later
// Test entry point: a QApplication on the offscreen platform, so GUI tests need no display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Runs lock their origin folder in the user's runtime folder: each test process gets its own,
  // so that tests running side by side on the same folder names never refuse each other (and
  // never meet a real run's locks). Helper processes inherit it.
  QTemporaryDir runtime;
  if (runtime.isValid()) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
