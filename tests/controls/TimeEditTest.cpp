#include "LanguageGuard.h"
#include "controls/TTimeEdit.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

using namespace kv;

namespace {

class TimeEditTest : public ::testing::Test {
protected:
  void SetUp() override {
    saved_ = formatSettings();
    useGermanFormats();
  }
  void TearDown() override { formatSettings() = saved_; }
  static void useGermanFormats() {
    TFormatSettings &s = formatSettings();
    s.dateSeparator = '.';
    s.timeSeparator = ':';
    s.decimalSeparator = ',';
    s.shortDateFormat = "dd/mm/yyyy";
    s.longTimeFormat = "hh:nn:ss";
  }
  static TDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return encodeDate(y, mo, d) + encodeTime(h, mi, s, 0);
  }
  TFormatSettings saved_;
};

bool near(double a, double b) {
  return std::fabs(a - b) < 1e-9;
}

TEST_F(TimeEditTest, NewControlAndModeChangesShowTheDefaultMoment) {
  TTimeEdit edit;
  EXPECT_EQ(edit.text(), "12:00:00");
  edit.setValue(0.25);
  edit.setMode(teDate);
  EXPECT_EQ(edit.text(), "01.01.1995");
  edit.setValue(at(2026, 12, 24));
  edit.setMode(teDateTime);
  EXPECT_EQ(edit.text(), "01.01.1995 12:00:00");
  EXPECT_TRUE(near(edit.value(), at(1995, 1, 1, 12)));
}

TEST_F(TimeEditTest, ReadsEachModesText) {
  struct Case {
    TTimeEditMode mode;
    const char *text;
    double expected;
  };
  const Case cases[] = {
      {teTime, "8:30", 8.5 / 24},
      {teTime, "23:59:59", (86399.0) / 86400},
      {teTime, "7", 7.0 / 24},
      {teDate, "29.2.2024", encodeDate(2024, 2, 29)},
      {teDate, "1.1.95", encodeDate(1995, 1, 1)},
      {teDateTime, "24.12.2026 18:05:30", encodeDate(2026, 12, 24) + encodeTime(18, 5, 30, 0)},
      {teDateTime, "24.12.2026", encodeDate(2026, 12, 24)},
  };
  for (const Case &c : cases) {
    TTimeEdit edit;
    edit.setMode(c.mode);
    edit.setText(c.text);
    EXPECT_TRUE(near(edit.value(), c.expected)) << c.text;
    EXPECT_TRUE(edit.isValid()) << c.text;
  }
}

TEST_F(TimeEditTest, DateFollowedByAnHourReadsAsThatHour) {
  TTimeEdit edit;
  edit.setMode(teDateTime);
  edit.setText("24.12.2026 14  ");
  EXPECT_TRUE(near(edit.value(), at(2026, 12, 24, 14)));
  EXPECT_EQ(edit.text(), "24.12.2026 14:0"); // the cleaned text is written back

  // In date mode the blank is not completed as a time.
  edit.setMode(teDate);
  edit.setText("24.12.2026 14");
  EXPECT_EQ(edit.value(), 0.0);
  EXPECT_FALSE(edit.isValid());
}

TEST_F(TimeEditTest, UnreadableTextsRaiseOnScreenWithTheModesMessage) {
  QWidget window;
  auto *edit = new TTimeEdit(&window);
  window.show();
  const struct {
    TTimeEditMode mode;
    const char *text;
    const char *message;
  } cases[] = {
      {teTime, "25:00", "25:00 is not a valid time!"},
      {teDate, "30.02.2026", "30.02.2026 is not a valid date!"},
      {teDateTime, "1.13.2026 10:00", "1.13.2026 10:00 is not a valid date and time!"},
  };
  for (const auto &c : cases) {
    edit->setMode(c.mode);
    edit->setText(c.text);
    try {
      edit->value();
      ADD_FAILURE() << c.text;
    } catch (const EConvertError &e) {
      EXPECT_EQ(e.message(), QString::fromLatin1(c.message));
    }
    EXPECT_EQ(edit->selectedText(), QString::fromLatin1(c.text));
    EXPECT_FALSE(edit->isValid());
  }
}

TEST_F(TimeEditTest, UnreadableTextOffScreenGivesZero) {
  TTimeEdit edit;
  edit.setText("99:99");
  EXPECT_EQ(edit.value(), 0.0);
  EXPECT_FALSE(edit.isValid());
}

TEST_F(TimeEditTest, KeysByMode) {
  const struct {
    TTimeEditMode mode;
    const char *typed;
    const char *shown;
  } cases[] = {
      {teTime, "12:3a0.5 ", "12:305"},
      {teDate, "1.2:3/2026 ", "1.232026"}, // "/" is not this locale's date separator
      {teDateTime, "1.2.2026 10:15x", "1.2.2026 10:15"},
  };
  for (const auto &c : cases) {
    TTimeEdit edit;
    edit.setMode(c.mode);
    edit.clear();
    QTest::keyClicks(&edit, QString::fromLatin1(c.typed));
    EXPECT_EQ(edit.text(), QString::fromLatin1(c.shown)) << c.typed;
  }
}

TEST_F(TimeEditTest, RelativeTimeKeepsTheValueInItsOwnFormat) {
  formatSettings().longTimeFormat = "h:nn:ss AMPM";
  formatSettings().timeAMString = "AM";
  formatSettings().timePMString = "PM";
  TTimeEdit edit;
  edit.setValue(14.5 / 24);
  EXPECT_EQ(edit.text(), "2:30:00 PM");
  EXPECT_TRUE(near(edit.value(), 14.5 / 24));
  edit.setRelativeTime(true);
  EXPECT_EQ(edit.text(), "14:30:00");
  EXPECT_TRUE(near(edit.value(), 14.5 / 24));
}

TEST_F(TimeEditTest, GermanMessages) {
  kvtest::GermanLanguage german;
  ASSERT_TRUE(german.loaded());
  useGermanFormats();
  QWidget window;
  auto *edit = new TTimeEdit(&window);
  window.show();
  edit->setMode(teDate);
  edit->setText("31.04.2026");
  try {
    edit->value();
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.message(), QString::fromUtf8("31.04.2026 ist kein gültiges Datum!"));
  }
}

} // namespace
