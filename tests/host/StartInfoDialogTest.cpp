// The start information shown after a logger was started: times, stop as a
// duration after a button start, endless logging, event logging, the
// pictures of the time line and the "start another" answer.
#include "host/TStartInfoDialog.h"
#include "platform/DateTime.h"
#include "platform/Format.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using namespace kv;

// Builds the logger record with every field zeroed first and then sets name, title and serial; the
// expected window title "Kalvor 18501 is started" and the label "S/N 10004711" are built from
// these three values.
TLoggerInfo logger() {
  TLoggerInfo info;
  std::memset(&info, 0, sizeof info);
  info.Name = QStringLiteral("Kalvor 18501");
  info.Title = QStringLiteral("Cold room");
  info.SerialNumber = QStringLiteral("10004711");
  return info;
}

// Builds a start record with every other field zeroed; times and interval are TDateTime day
// counts, so 1.0 / 1440 is one minute, 1.0 / 24 one hour and 1.5 a day and a half.
TStartInfo start(TDateTime startTime, TDateTime stopTime, TDateTime interval, bool startButton,
                 bool stopButton) {
  TStartInfo info;
  std::memset(&info, 0, sizeof info);
  info.StartTime = startTime;
  info.StopTime = stopTime;
  info.Interval = interval;
  info.StartButton = startButton;
  info.StopButton = stopButton;
  return info;
}

// In each case a day part "Nd" and two spaces appear only when withDays is set and at least one
// whole day is reached; 0.999988425925926 days is 86399 seconds, so it stays "23:59:59" without a
// day.
TEST(StartInfoDuration, DaysFromOneWholeDayOn) {
  // formatSettings() is shared by all tests, so the separator is set here and put back to ':' at
  // the end, after the '.' case has been checked.
  formatSettings().timeSeparator = QLatin1Char(':');
  struct Case {
    double days;
    bool withDays;
    const char *text;
  } cases[] = {
      {1.5, true, "1d  12:00:00"},
      {1.0, true, "1d  00:00:00"}, // exactly one day keeps its day
      {0.999988425925926, true, "23:59:59"},
      {2.0 + 1.0 / 86400, true, "2d  00:00:01"},
      {1.5, false, "12:00:00"}, // the interval never shows days
      {1.0 / 1440, false, "00:01:00"},
      {0, true, "00:00:00"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(StartInfoDuration(c.days, c.withDays), QString::fromLatin1(c.text)) << c.days;
  formatSettings().timeSeparator = QLatin1Char('.');
  EXPECT_EQ(StartInfoDuration(1.5, true), QStringLiteral("1d  12.00.00")) << "the locale's separator";
  formatSettings().timeSeparator = QLatin1Char(':');
}

// With the start button and a stop time of 1.5, the stop time is shown as a time span from the
// button press ("1d  12:00:00"), not as a date, and the start-time label stays hidden.
TEST(StartInfoDialog, ButtonStartWithAPeriodShowsTheDuration) {
  formatSettings().timeSeparator = QLatin1Char(':');
  TStartInfoDialog dialog(logger(), start(0, 1.5, 1.0 / 1440, true, false), false);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Kalvor 18501 is started"));
  EXPECT_EQ(dialog.Title->text(), QStringLiteral("Cold room"));
  EXPECT_TRUE(dialog.Title->font().bold());
  EXPECT_EQ(dialog.SerialNo->text(), QStringLiteral("S/N 10004711"));
  EXPECT_FALSE(dialog.StartTime->isVisibleTo(&dialog));
  EXPECT_TRUE(dialog.StopTime->isVisibleTo(&dialog));
  EXPECT_EQ(dialog.StopTime->text(), QStringLiteral("1d  12:00:00"));
  EXPECT_FALSE(dialog.Eternity->isVisibleTo(&dialog));
  EXPECT_EQ(dialog.Interval->text(), QStringLiteral("00:01:00"));
  EXPECT_TRUE(dialog.BmpStartBtn->isVisibleTo(&dialog));
  EXPECT_FALSE(dialog.BmpClock->isVisibleTo(&dialog));
  EXPECT_FALSE(dialog.BmpStopBtn->isVisibleTo(&dialog));
  // Visibility alone would pass with an empty label, so the picture must also hold a loaded
  // pixmap.
  EXPECT_FALSE(dialog.BmpStartBtn->pixmap().isNull());
}

TEST(StartInfoDialog, TimedStartEndlessAndEventLogging) {
  // Noon of the given date: the whole-day part is the date, and the 0.5 is twelve hours.
  const TDateTime startTime = encodeDate(2026, 3, 1) + 0.5;
  TStartInfoDialog dialog(logger(), start(startTime, 0, 0, false, true), false);
  EXPECT_TRUE(dialog.StartTime->isVisibleTo(&dialog));
  EXPECT_EQ(dialog.StartTime->text(), FormatDateTime(QStringLiteral("ddddd tt"), startTime));
  EXPECT_TRUE(dialog.Eternity->isVisibleTo(&dialog));
  // A stop time of 0 means endless logging: the infinity sign is shown and the stop label is
  // hidden.
  EXPECT_EQ(dialog.Eternity->text(), QStringLiteral("\u221e"));
  EXPECT_FALSE(dialog.StopTime->isVisibleTo(&dialog));
  // An interval of 0 is shown as event logging rather than as "00:00:00".
  EXPECT_EQ(dialog.Interval->text(), QStringLiteral("Eventlogging"));
  EXPECT_TRUE(dialog.BmpClock->isVisibleTo(&dialog));
  EXPECT_FALSE(dialog.BmpStartBtn->isVisibleTo(&dialog));
  EXPECT_TRUE(dialog.BmpStopBtn->isVisibleTo(&dialog));

  // Without the start button, the stop time is a date formatted like the start time, not the span
  // "2d  00:00:00".
  TStartInfoDialog timed(logger(), start(startTime, startTime + 2, 1.0 / 24, false, false), false);
  EXPECT_EQ(timed.StopTime->text(), FormatDateTime(QStringLiteral("ddddd tt"), startTime + 2));
}

TEST(StartInfoDialog, StartAnotherRenamesTheCloseButtonAndAnswers) {
  struct Case {
    bool preset;
    bool click;
    bool answer;
  } cases[] = {{false, false, false}, {false, true, true}, {true, false, true}, {true, true, false}};
  for (const Case &c : cases) {
    TStartInfoDialog dialog(logger(), start(0, 0, 1.0 / 1440, true, false), c.preset);
    EXPECT_EQ(dialog.AnotherChk->isChecked(), c.preset);
    if (c.click)
      dialog.AnotherChk->click();
    EXPECT_EQ(dialog.CloseBtn->text(), c.answer ? QStringLiteral("&Start") : QStringLiteral("&Close"));
    EXPECT_TRUE(dialog.CloseBtn->isDefault());
    dialog.reject(); // Escape answers as the close button
    // The result is Accepted exactly when the box ends checked, so the caller can read the "start
    // another" answer from the dialog result.
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.answer);
  }
}

} // namespace
