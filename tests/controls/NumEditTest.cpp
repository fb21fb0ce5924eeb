#include "LanguageGuard.h"
#include "controls/TNumEdit.h"
#include "platform/DesignScale.h"
#include "platform/Format.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace kv;

namespace {

class NumEditTest : public ::testing::Test {
protected:
  void SetUp() override {
    saved_ = formatSettings();
    formatSettings().decimalSeparator = '.';
  }
  void TearDown() override { formatSettings() = saved_; }
  TFormatSettings saved_;
};

TEST_F(NumEditTest, NewControlShowsZeroAndIs45PixelsWide) {
  TNumEdit edit;
  EXPECT_EQ(edit.width(), designWidth(45)); // the design's 45 pixels, scaled to the font
  EXPECT_EQ(edit.text(), "0");
  EXPECT_EQ(edit.mode(), neFloat);
  EXPECT_EQ(edit.decimals(), -1);
}

TEST_F(NumEditTest, SettingTheValueFormatsAndClamps) {
  struct Case {
    TNumEditMode mode;
    int decimals;
    double min, max, value;
    const char *text;
  };
  const Case cases[] = {
      {neFloat, -1, 0, 0, 123456789.0, "1.2346E8"}, // no range: nothing clamped
      {neFloat, -1, 0, 0, -5.0, "-5"},
      {neFloat, -1, 1, 10, 20.0, "10"},
      {neFloat, -1, 1, 10, -3.0, "1"},
      {neFloat, 3, 0, 0, 2.5, "2.500"},
      {neFloat, -1, 0, 0, 1e-9, "0"},
      {neFloat, 2, 0, 0, -1e-9, "0.00"},
      {neFloat, -1, 0, 0, 3.14159265, "3.1416"},
      {neInteger, -1, 0, 0, 2.5, "2"}, // halves to even
      {neInteger, -1, 0, 0, 3.5, "4"},
      {neInteger, 4, 1, 10, 20.0, "10"},
  };
  for (const Case &c : cases) {
    TNumEdit edit;
    edit.setMode(c.mode);
    edit.setDecimals(c.decimals);
    edit.setMax(c.max);
    edit.setMin(c.min);
    edit.setValue(c.value);
    EXPECT_EQ(edit.text(), QString::fromLatin1(c.text)) << c.value;
  }
}

TEST_F(NumEditTest, KeysAcceptedAndDroppedByMode) {
  struct Case {
    TNumEditMode mode;
    const char *typed;
    const char *shown;
  };
  const Case cases[] = {
      {neFloat, "-1.5e3", "-1.5E3"},   {neFloat, "+2x,y", "+2"}, {neFloat, "12a b", "12"},
      {neInteger, "-12.5E3", "-1253"}, {neInteger, "+7", "7"},
  };
  for (const Case &c : cases) {
    TNumEdit edit;
    edit.setMode(c.mode);
    edit.clear();
    QTest::keyClicks(&edit, QString::fromLatin1(c.typed));
    EXPECT_EQ(edit.text(), QString::fromLatin1(c.shown)) << c.typed;
  }
  TNumEdit edit;
  edit.setText("123");
  QTest::keyClick(&edit, Qt::Key_Backspace);
  EXPECT_EQ(edit.text(), "12");
}

TEST_F(NumEditTest, LocaleDecimalSeparatorIsTheAcceptedOne) {
  formatSettings().decimalSeparator = ',';
  TNumEdit edit;
  edit.clear();
  QTest::keyClicks(&edit, "1.2,5");
  EXPECT_EQ(edit.text(), "12,5");
  EXPECT_DOUBLE_EQ(edit.value(), 12.5);
}

TEST_F(NumEditTest, ReadingOnScreenRaisesWithTheTextAndTakesFocus) {
  QWidget window;
  auto *edit = new TNumEdit(&window);
  auto *other = new QLineEdit(&window);
  other->move(0, 40);
  window.show();
  other->setFocus();
  edit->setText("abc");
  try {
    edit->value();
    FAIL() << "no conversion error";
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.message(), "abc is not a valid value!");
  }
  EXPECT_EQ(edit->selectedText(), "abc");
  EXPECT_FALSE(edit->isValid());

  edit->setMin(1);
  edit->setMax(10);
  edit->setText("11");
  try {
    edit->value();
    FAIL() << "no range error";
  } catch (const EInputError &e) {
    EXPECT_EQ(e.message(), "Value must be in range 1 to 10");
  }
  edit->setText("7");
  EXPECT_DOUBLE_EQ(edit->value(), 7.0);
  EXPECT_TRUE(edit->isValid());
  EXPECT_EQ(edit->asInteger(), 7);
}

TEST_F(NumEditTest, ReadingOffScreenOrDisabledGivesZeroAndInvalid) {
  TNumEdit hidden;
  hidden.setText("1..2");
  EXPECT_EQ(hidden.value(), 0.0);
  EXPECT_FALSE(hidden.isValid());

  QWidget window;
  auto *disabled = new TNumEdit(&window);
  window.show();
  disabled->setEnabled(false);
  disabled->setMin(0);
  disabled->setMax(5);
  disabled->setText("6");
  EXPECT_EQ(disabled->value(), 0.0);
  EXPECT_FALSE(disabled->isValid());
}

TEST_F(NumEditTest, ModeDecimalsAndRangeChangesKeepTheValue) {
  TNumEdit edit;
  edit.setValue(2.75);
  edit.setMode(neInteger);
  EXPECT_EQ(edit.text(), "3");
  edit.setMode(neFloat);
  edit.setDecimals(12); // clamped to 8
  EXPECT_EQ(edit.decimals(), 8);
  EXPECT_EQ(edit.text(), "3.00000000");
  edit.setDecimals(-5);
  EXPECT_EQ(edit.decimals(), -1);

  edit.setValue(50);
  edit.setMin(100); // above Max 0: Max follows, the value is clamped
  EXPECT_EQ(edit.max(), 100.0);
  EXPECT_EQ(edit.text(), "100");
  edit.setMax(20); // below Min: Min follows
  EXPECT_EQ(edit.min(), 20.0);
  EXPECT_EQ(edit.text(), "20");
}

TEST_F(NumEditTest, GermanMessages) {
  kvtest::GermanLanguage german;
  ASSERT_TRUE(german.loaded());
  formatSettings().decimalSeparator = '.';
  QWidget window;
  auto *edit = new TNumEdit(&window);
  window.show();
  edit->setText("x");
  try {
    edit->value();
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.message(), QString::fromUtf8("x ist kein gültiger Wert!"));
  }
  edit->setMin(-1.5);
  edit->setMax(2);
  edit->setText("3");
  try {
    edit->value();
    FAIL();
  } catch (const EInputError &e) {
    EXPECT_EQ(e.message(), "Der Wert muss im Bereich -1.5 bis 2 liegen");
  }
}

} // namespace
