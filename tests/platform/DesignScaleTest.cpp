// Sizes of the design scaled to the UI font, and dialogs as wide as their captions.
#include "platform/DesignScale.h"

#include <QApplication>
#include <QDialog>
#include <gtest/gtest.h>

using namespace kv;

TEST(DesignScale, SizesFollowTheFont) {
  QFont small = QApplication::font();
  small.setPixelSize(8);
  QFont large = small;
  large.setPixelSize(24);
  // Three times the font, about three times the size.
  EXPECT_NEAR(designWidth(120, large) / static_cast<double>(designWidth(120, small)), 3.0, 0.5);
  EXPECT_GT(designHeight(16, large), 2 * designHeight(16, small));
  EXPECT_EQ(designSize(80, 16, large), QSize(designWidth(80, large), designHeight(16, large)));
}

TEST(DesignScale, DialogsAreWidenedToTheirCaptions) {
  installCaptionFit(*qApp);
  QDialog dialog;
  dialog.setWindowTitle(QStringLiteral("Select the folder to store your Kalvor LT files in, a long caption"));
  dialog.resize(120, 80);
  dialog.show();
  EXPECT_GE(dialog.width(), captionWidth(dialog));
  EXPECT_EQ(dialog.height(), 80);
  // A dialog that cannot grow keeps its size.
  QDialog fixed;
  fixed.setWindowTitle(dialog.windowTitle());
  fixed.setFixedSize(100, 50);
  fixed.show();
  EXPECT_EQ(fixed.width(), 100);
}
