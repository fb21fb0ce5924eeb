#include "LanguageGuard.h"
#include "controls/TTimeEdit.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

#include <QLocale>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kv;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os) {
  *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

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

/// Types a text key by key, letters beyond ASCII (as "ä") included.
void typeText(QWidget *widget, const QString &text) {
  for (QChar c : text) {
    if (c.unicode() < 128)
      QTest::keyClick(widget, c.toLatin1());
    else
      QTest::sendKeyEvent(QTest::Click, widget, static_cast<Qt::Key>(c.toUpper().unicode()), QString(c),
                          Qt::NoModifier);
  }
}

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
      {teDate, "2026-12-24", encodeDate(2026, 12, 24)}, // pasted in ISO order
      {teDateTime, "2026-12-24 18:05", encodeDate(2026, 12, 24) + encodeTime(18, 5, 0, 0)},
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

TEST_F(TimeEditTest, ReadsBackWhatItShowsInEveryLocale) {
  std::vector<TDateTime> moments = {at(2026, 10, 13), at(2026, 10, 13, 14, 30, 5),
                                    at(2024, 2, 29, 23, 59, 59), at(1999, 12, 31, 0, 0, 1)};
  for (int month = 1; month <= 12; ++month)
    moments.push_back(at(2026, month, month + 10, month, 5, 7));
  for (const char *locale : {"C", "en_US", "de_DE", "en_GB", "fr_FR", "ru_RU", "ja_JP"}) {
    loadFormatSettings(QLocale(QString::fromLatin1(locale)));
    for (TTimeEditMode mode : {teTime, teDate, teDateTime}) {
      for (bool relative : {false, true}) {
        TTimeEdit edit;
        edit.setMode(mode);
        edit.setRelativeTime(relative);
        for (TDateTime moment : moments) {
          edit.setValue(moment);
          const QString shown = edit.text();
          const double day = std::floor(moment);
          const TDateTime expected = mode == teTime ? moment - day : mode == teDate ? day : moment;
          EXPECT_NEAR(edit.value(), expected, 1e-9) << locale << " " << shown.toStdString();
          EXPECT_TRUE(edit.isValid()) << locale << " " << shown.toStdString();
          EXPECT_EQ(edit.text(), shown) << locale; // nothing to clean
          EXPECT_GT(edit.sizeHint().width(), edit.fontMetrics().horizontalAdvance(shown)) << locale;
        }
      }
    }
  }
  loadFormatSettings(QLocale::c());
  TTimeEdit edit;
  edit.setMode(teDateTime);
  edit.setValue(at(2026, 10, 13));
  EXPECT_EQ(edit.text(), "13 OCT 2026 00:00:00");
  EXPECT_EQ(edit.value(), at(2026, 10, 13));
}

TEST_F(TimeEditTest, MonthNamesCanBeTyped) {
  struct Case {
    const char *locale;
    TTimeEditMode mode;
    const char *typed; // UTF-8
    const char *shown; // after the value was read
    double expected;
  };
  const Case cases[] = {
      {"C", teDateTime, "13 Nov 2026 14:30:00", "13 NOV 2026 14:30:00", at(2026, 11, 13, 14, 30)},
      {"C", teDateTime, "13 nov 2026 14", "13 NOV 2026 14:0", at(2026, 11, 13, 14)},
      {"C", teDateTime, "2 December 2026", "2 DECEMBER 2026", at(2026, 12, 2)},
      {"C", teDate, "7 Sept 2026", "7 SEPT 2026", at(2026, 9, 7)},
      {"en_US", teDateTime, "Nov 13 2026 2:30:00 PM", "NOV 13 2026 2:30:00 PM", at(2026, 11, 13, 14, 30)},
      {"en_US", teDateTime, "10/13/2026 2 pm", "10/13/2026 2:0 PM", at(2026, 10, 13, 14)},
      {"de_DE", teDateTime, "1.Okt.2026 08:00:00", "1.OKT.2026 08:00:00", at(2026, 10, 1, 8)},
      {"de_DE", teDateTime, "15.m\xc3\xa4rz.2026 8", "15.M\xc3\x84RZ.2026 8:0", at(2026, 3, 15, 8)},
  };
  for (const Case &c : cases) {
    loadFormatSettings(QLocale(QString::fromLatin1(c.locale)));
    TTimeEdit edit;
    edit.setMode(c.mode);
    edit.clear();
    typeText(&edit, QString::fromUtf8(c.typed));
    EXPECT_NEAR(edit.value(), c.expected, 1e-9) << c.locale << " " << c.typed;
    EXPECT_TRUE(edit.isValid()) << c.typed;
    EXPECT_EQ(edit.text(), QString::fromUtf8(c.shown)) << c.typed;
  }
  // Letters that are in no month name stay refused.
  loadFormatSettings(QLocale::c());
  TTimeEdit edit;
  edit.setMode(teDate);
  edit.clear();
  QTest::keyClicks(&edit, "1 Qxz");
  EXPECT_EQ(edit.text(), "1 ");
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
