// Test entry: a QApplication for widget tests and a private HOME and
// XDG_CONFIG_HOME, so that no test reads or writes the user's settings. A run
// in which tests were skipped and none failed ends with kSkippedExitCode, which
// ctest reports as skipped rather than passed.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

#include <cstdlib>

int main(int argc, char **argv) {
  QTemporaryDir home;
  setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit().constData(), 1);
  setenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit().constData(), 1);
  if (!getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (result == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0)
    return kvtest::kSkippedExitCode;
  return result;
}
