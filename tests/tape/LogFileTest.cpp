#include "tape/TLogFile.h"

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "tape/TLogFileStream.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <optional>

using kv::TFileExistAction;
using kv::TLargeDataArray;
using kv::TLogFile;

namespace {

constexpr double kHour = 3600.0;

struct TestChannel {
  QString name;
  QString unit;
  bool digital = false;
  std::vector<std::pair<double, float>> values; ///< system time, value
};

/// Creates dir/<title>.!ld through TLogFile with the channels and values given.
QString makeTape(const QString &dir, const QString &title, const std::vector<TestChannel> &channels,
                 std::optional<double> tapeStart = std::nullopt) {
  TLogFile tape;
  tape.setFileName(dir + "/placeholder");
  tape.setTitle(title);
  EXPECT_TRUE(tape.createTape());
  for (const TestChannel &channel : channels) {
    const int index = tape.addChannel(channel.name);
    EXPECT_GE(index, 0) << channel.name.toStdString();
    tape.channel(index)->unit = channel.unit;
    tape.channel(index)->digital = channel.digital;
  }
  tape.saveChannels();
  double first = 1e300;
  for (const TestChannel &channel : channels)
    for (const auto &[time, value] : channel.values) {
      tape.addValue(tape.indexOf(channel.name), value, time);
      first = std::min(first, time);
    }
  if (first < 1e300 || tapeStart)
    tape.stream()->setStartTime(tapeStart ? *tapeStart : first);
  const QString path = tape.fullName();
  tape.setActive(false);
  return path;
}

std::vector<std::pair<double, float>> hourly(double from, int count) {
  std::vector<std::pair<double, float>> values;
  for (int h = 0; h < count; ++h)
    values.emplace_back(from + h * kHour, static_cast<float>(h));
  return values;
}

class LogFile : public testing::Test {
protected:
  kvtest::TempDir dir;
  const double t0 = kv::dateTimeToSystemTime(kv::encodeDate(2024, 3, 4));
};

TEST_F(LogFile, ReadOnlyTapesListOnlyChannelsWithData) {
  const QString path = makeTape(dir.path(), "Fridge",
                                {{"Temp", "°C", false, hourly(t0, 3)},
                                 {" Humidity ", "%RH", false, {}},
                                 {"door", "", true, {{t0, 1}}}});
  TLogFile tape;
  tape.setFileName(path);
  tape.setActive(true);
  EXPECT_EQ(tape.channelNames(), QStringList({"door", "Temp"}));
  EXPECT_EQ(tape.unit(tape.indexOf("temp")), QString::fromUtf8("°C"));
  EXPECT_TRUE(tape.channel(tape.indexOf("DOOR"))->digital);
  EXPECT_TRUE(tape.channel(0)->hasData);
  EXPECT_EQ(tape.title(), "Fridge");
  EXPECT_EQ(tape.identifier().size(), 8);
  // In the setup but not listed: refused like a listed name, an empty one and a closed tape.
  EXPECT_EQ(tape.addChannel("humidity"), -1);
  EXPECT_EQ(tape.addChannel(" TEMP "), -1);
  EXPECT_EQ(tape.addChannel("   "), -1);

  tape.setActive(false);
  EXPECT_EQ(tape.channelCount(), 2) << "the list stays after closing";
  EXPECT_EQ(tape.addChannel("New"), -1);
  tape.setReadOnly(false);
  tape.setActive(true);
  EXPECT_EQ(tape.channelNames(), QStringList({"door", "Humidity", "Temp"}));
  EXPECT_FALSE(tape.channel(tape.indexOf("humidity"))->hasData);
  EXPECT_EQ(tape.channel(tape.indexOf("humidity"))->number, 2);
}

TEST_F(LogFile, NamesAreFoundWithoutRegardToCaseAndBlanks) {
  const QString path =
      makeTape(dir.path(), "Names", {{"Alpha", "", false, {{t0, 1}}}, {"beta", "", false, {{t0, 2}}}});
  TLogFile tape;
  tape.setFileName(path);
  tape.setActive(true);
  struct Case {
    const char *name;
    int index;
  } cases[] = {{"Alpha", 0},  {"ALPHA", 0},  {"  alpha\t", 0}, {"Beta", 1},
               {" BETA ", 1}, {"gamma", -1}, {"", -1}};
  for (const Case &c : cases)
    EXPECT_EQ(tape.indexOf(c.name), c.index) << c.name;
  int offset = 0;
  EXPECT_TRUE(tape.startReport(" BETA ", offset, 1.0 / 24,
                               kv::utcToLocal(kv::systemTimeToDateTime(t0 + kHour)),
                               kv::utcToLocal(kv::systemTimeToDateTime(t0))));
  EXPECT_FALSE(tape.startReport("gamma", offset, 1.0 / 24, 2, 1));
  EXPECT_TRUE(tape.startReportAll("alpha "));
  EXPECT_FALSE(tape.startReportAll("gamma"));
}

TEST_F(LogFile, PropertyRules) {
  TLogFile tape;
  EXPECT_EQ(tape.fileExt(), ".!ld");
  EXPECT_TRUE(tape.readOnly());
  tape.setFileExt("abc");
  EXPECT_EQ(tape.fileExt(), ".abc");
  tape.setFileExt(".xyz");
  EXPECT_EQ(tape.fileExt(), ".xyz");
  struct Case {
    int set, spread, atLeast;
  } cases[] = {{150, 100, 150}, {-5, 0, 0}, {0, 0, 0}, {55, 55, 55}, {100, 100, 100}};
  for (const Case &c : cases) {
    tape.setQualifySpreadTime(c.set);
    tape.setQualifyAtLeast(c.set);
    EXPECT_EQ(tape.qualifySpreadTime(), c.spread) << c.set;
    EXPECT_EQ(tape.qualifyAtLeast(), c.atLeast) << c.set;
  }
  // Closed: the times of 1900-01-01, shown as no time.
  EXPECT_EQ(tape.startTime(), -36524.0 * 86400);
  EXPECT_EQ(tape.displayTime(0), 0);
  EXPECT_TRUE(tape.fullName().isEmpty());
}

TEST_F(LogFile, FileNameKeepsFolderAndFirstName) {
  TLogFile tape;
  tape.setFileName(dir.file("a.!ld"));
  EXPECT_EQ(tape.fileName(), "a.!ld");
  EXPECT_EQ(tape.filePath(), dir.path() + "/");
  tape.setFileName("b.!ld");
  EXPECT_EQ(tape.fullName(), dir.path() + "/b.!ld");
  EXPECT_EQ(tape.firstName(), dir.file("a.!ld"));
}

TEST_F(LogFile, TemporaryTapeIsDeletedWhenLeft) {
  const QString temporary = dir.file("~LOG.TMP");
  {
    TLogFile tape;
    tape.setFileName(dir.path() + "/x");
    tape.setTemporary(true);
    tape.setTitle("Ignored");
    ASSERT_TRUE(tape.createTape());
    EXPECT_EQ(tape.fileName(), "~LOG.TMP");
    EXPECT_TRUE(QFile::exists(temporary));
    tape.setActive(false);
    tape.setFileName("Other.!ld");
    EXPECT_FALSE(QFile::exists(temporary));
  }
  {
    // While open: closed, deleted, and the new name opened.
    const QString other = makeTape(dir.path(), "Other", {{"T", "", false, hourly(t0, 1)}});
    TLogFile tape;
    tape.setFileName(dir.path() + "/x");
    tape.setTemporary(true);
    ASSERT_TRUE(tape.createTape());
    tape.setFileName(other);
    EXPECT_FALSE(QFile::exists(temporary));
    EXPECT_TRUE(tape.active());
    EXPECT_EQ(tape.title(), "Other");
  }
  {
    TLogFile tape;
    tape.setFileName(dir.path() + "/x");
    tape.setTemporary(true);
    ASSERT_TRUE(tape.createTape());
    tape.reset();
    EXPECT_FALSE(QFile::exists(temporary));
    EXPECT_FALSE(tape.temporary());
  }
  {
    kvtest::writeFile(dir.file("~log.tmp"), "x");
    EXPECT_TRUE(TLogFile::isTemporaryFile(dir.file("~log.tmp")));
    TLogFile tape;
    tape.setFileName(dir.file("~log.tmp"));
  } // destroyed: deleted
  EXPECT_FALSE(QFile::exists(dir.file("~log.tmp")));
}

TEST_F(LogFile, CreateOverAnExistingFileFollowsTheAnswer) {
  const QString path = makeTape(dir.path(), "Existing", {{"Temp", "", false, hourly(t0, 2)}});
  const QByteArray original = kvtest::readFile(path);
  const auto prepare = [&](TLogFile &tape) {
    tape.setFileName(dir.path() + "/any");
    tape.setTitle("Existing");
    tape.setText(0, {"[Logger]", "Name=KV"});
  };
  {
    TLogFile tape;
    prepare(tape);
    try {
      tape.createTape();
      ADD_FAILURE() << "no exception";
    } catch (const kv::Exception &e) {
      EXPECT_EQ(e.message(), "Log File already exists!\r\nAction aborted.");
    }
    EXPECT_FALSE(tape.active());
  }
  EXPECT_EQ(kvtest::readFile(path), original);
  struct Case {
    TFileExistAction answer;
    bool open;
    int channels;
  } cases[] = {{kv::feaAbort, false, 0}, {kv::feaAppend, true, 1}, {kv::feaReplace, true, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "answer " << c.answer);
    TLogFile tape;
    prepare(tape);
    int asked = 0;
    tape.OnFileExist = [&](TLogFile &sender, TFileExistAction &result) {
      EXPECT_EQ(&sender, &tape);
      EXPECT_EQ(result, kv::feaAbort);
      ++asked;
      result = c.answer;
    };
    EXPECT_EQ(tape.createTape(), c.open);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(tape.active(), c.open);
    EXPECT_EQ(tape.channelCount(), c.channels);
    if (c.answer == kv::feaAbort) {
      EXPECT_TRUE(tape.fileName().isEmpty());
      EXPECT_EQ(kvtest::readFile(path), original);
    } else if (c.answer == kv::feaAppend) {
      EXPECT_TRUE(tape.readOnly()) << "opened as it is";
      EXPECT_EQ(kvtest::readFile(path), original);
    } else {
      EXPECT_FALSE(tape.readOnly());
      EXPECT_EQ(tape.text(0), QStringList({"[Logger]", "Name=KV"}))
          << "the logger text is stored at creation";
    }
  }
}

TEST_F(LogFile, MissingFolderLeavesTheTapeClosed) {
  TLogFile tape;
  tape.setFileName(dir.path() + "/missing/Tape.!ld");
  tape.setActive(true);
  EXPECT_FALSE(tape.active());
  tape.setTitle("New");
  EXPECT_FALSE(tape.createTape());
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/missing"));
}

TEST_F(LogFile, InfoAndTextsReachTheFile) {
  TLogFile tape;
  tape.setFileName(dir.path() + "/x");
  tape.setTitle("Texts");
  tape.setInfo(2, "ignored while closed");
  ASSERT_TRUE(tape.createTape());
  tape.setInfo(0, "First");
  tape.setInfo(1, "Second");
  tape.setInfo(2, "KV-Type");
  tape.setText(1, {"user line 1", "user line 2"});
  tape.setText(0, {"[Logger]"});
  tape.setActive(false);
  {
    kv::TLogFileStream stream(tape.fullName(), kv::TLogFileStream::smRead);
    EXPECT_EQ(stream.infoText(3), "First");
    EXPECT_EQ(stream.infoText(4), "Second");
    EXPECT_EQ(stream.infoText(1), "KV-Type");
  }
  TLogFile reader;
  reader.setFileName(tape.fullName());
  reader.setActive(true);
  EXPECT_EQ(reader.text(1), QStringList({"user line 1", "user line 2"}));
  EXPECT_EQ(reader.text(0), QStringList({"[Logger]"}));
  EXPECT_EQ(reader.identifier(), tape.identifier());
  // A read-only tape keeps its texts in memory only.
  const QByteArray before = kvtest::readFile(tape.fullName());
  reader.setText(1, {"changed"});
  reader.setActive(false);
  EXPECT_EQ(kvtest::readFile(tape.fullName()), before);
  EXPECT_EQ(reader.size(), before.size());
}

TEST_F(LogFile, DisplayTimesAreLocalAndNothingBefore1980) {
  kvtest::ScopedTimeZone zone("Europe/Berlin");
  const QString path = makeTape(dir.path(), "Times", {{"T", "", false, hourly(t0, 3)}});
  TLogFile tape;
  tape.setFileName(path);
  tape.setActive(true);
  EXPECT_DOUBLE_EQ(tape.displayTime(0), kv::encodeDate(2024, 3, 4) + 1.0 / 24); // CET = UTC + 1
  EXPECT_DOUBLE_EQ(tape.displayTime(1), kv::encodeDate(2024, 3, 4) + 3.0 / 24);
  tape.setActive(false);

  const double early = kv::dateTimeToSystemTime(kv::encodeDate(1979, 12, 31));
  const QString old = makeTape(dir.path(), "Old", {{"T", "", false, hourly(t0, 1)}}, early);
  TLogFile oldTape;
  oldTape.setFileName(old);
  oldTape.setActive(true);
  EXPECT_EQ(oldTape.startTime(), early);
  EXPECT_EQ(oldTape.displayTime(0), 0);
  EXPECT_NE(oldTape.displayTime(1), 0);
}

TEST_F(LogFile, DigitalValuesAreStoredAsStates) {
  const QString path =
      makeTape(dir.path(), "Dig", {{"Door", "", true, {{t0, 0.5f}, {t0 + 60, 0.0f}, {t0 + 120, -2}}}});
  TLogFile tape;
  tape.setFileName(path);
  tape.setActive(true);
  ASSERT_TRUE(tape.startReportAll("Door"));
  kv::TLargeTimedArray values;
  int count = 0;
  while (!tape.fetchAll(values, count)) {
  }
  ASSERT_EQ(count, 3);
  EXPECT_EQ(+values[1].Value, 1.0f);
  EXPECT_EQ(+values[2].Value, 0.0f);
  EXPECT_EQ(+values[3].Value, 1.0f);
  EXPECT_EQ(+values[1].Time, t0);
}

TEST_F(LogFile, SavedChannelsCarryUnitLimitsAndDigitalFlag) {
  QString path;
  {
    TLogFile tape;
    tape.setFileName(dir.path() + "/x");
    tape.setTitle("Setup");
    ASSERT_TRUE(tape.createTape());
    const int index = tape.addChannel("Temp");
    tape.channel(index)->unit = "K";
    tape.channel(index)->limits.add(kv::ltHigh, 30.5f);
    tape.channel(index)->secondText = "second";
    tape.saveChannels();
    tape.addValue(index, 1, t0);
    path = tape.fullName();
  }
  TLogFile tape;
  tape.setFileName(path);
  tape.setActive(true);
  ASSERT_EQ(tape.channelCount(), 1);
  const kv::TFileChannel *channel = tape.channel(0);
  EXPECT_EQ(channel->unit, "K");
  EXPECT_EQ(channel->secondText, "second");
  ASSERT_EQ(channel->limits.count(), 1);
  EXPECT_EQ(channel->limits[0].level, 30.5f);
}

TEST_F(LogFile, AssignTakesNameAndOpenState) {
  const QString path = makeTape(dir.path(), "Source", {{"T", "", false, hourly(t0, 2)}});
  TLogFile source;
  source.setFileName(path);
  source.setActive(true);
  TLogFile copy;
  copy.assign(source);
  EXPECT_TRUE(copy.active());
  EXPECT_EQ(copy.fullName(), path);
  EXPECT_EQ(copy.channelNames(), QStringList({"T"}));

  TLogFile broken;
  kvtest::writeFile(dir.file("broken.!ld"), QByteArray(100, 'x'));
  broken.setFileName(dir.file("broken.!ld"));
  TLogFile target;
  target.assign(broken);
  EXPECT_FALSE(target.active());
  target.assign(source);
  EXPECT_TRUE(target.active());
  // An open that fails: the tape ends closed, without an exception.
  TLogFile openBroken;
  openBroken.setFileName(dir.file("broken.!ld"));
  EXPECT_THROW(openBroken.setActive(true), kv::Exception);
  EXPECT_FALSE(openBroken.active());
}

// Reports asked for in local time across the daylight-saving changes land on the right UTC samples.
TEST_F(LogFile, LocalTimeReportsAcrossDaylightSavingChanges) {
  kvtest::ScopedTimeZone zone("Europe/Berlin");
  struct Case {
    const char *name;
    int year, month, day;
    double utcFirstHour; ///< UTC hour (counted from the local day's start date) of the report's first bucket
    int buckets;
  } cases[] = {
      // 31 March 2024: 02:00 CET jumps to 03:00 CEST; local 00:00-06:00 is 23:00-04:00 UTC.
      {"spring", 2024, 3, 31, -1, 5},
      // 27 October 2024: 03:00 CEST falls back to 02:00 CET; local 00:00-06:00 is 22:00-05:00 UTC.
      {"autumn", 2024, 10, 27, -2, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const double midnightUtc = kv::dateTimeToSystemTime(kv::encodeDate(c.year, c.month, c.day));
    // One value an hour from 20:00 UTC the evening before; the value is the UTC hour counted from midnight.
    std::vector<std::pair<double, float>> values;
    for (int h = -4; h <= 8; ++h)
      values.emplace_back(midnightUtc + h * kHour, static_cast<float>(h));
    const QString path = makeTape(dir.path(), c.name, {{"T", "", false, values}});
    TLogFile tape;
    tape.setFileName(path);
    tape.setActive(true);
    const kv::TDateTime day = kv::encodeDate(c.year, c.month, c.day);
    int offset = -1;
    ASSERT_TRUE(tape.startReport("T", offset, 1.0 / 24, day + 6.0 / 24, day));
    EXPECT_EQ(offset, 0);
    TLargeDataArray buckets;
    int count = 0;
    while (!tape.fetchReport(buckets, count)) {
    }
    ASSERT_EQ(count, c.buckets);
    for (int b = 0; b < count; ++b) {
      const float expected = static_cast<float>(c.utcFirstHour + b);
      EXPECT_EQ(+buckets[static_cast<std::size_t>(b) + 1].Average, expected) << "bucket " << b;
      EXPECT_EQ(+buckets[static_cast<std::size_t>(b) + 1].Minimum, expected - (b > 0 ? 1 : 0))
          << "bucket " << b;
    }
  }
}

TEST_F(LogFile, BucketOffsetCountsFromTheRequestedStart) {
  kvtest::ScopedTimeZone zone("UTC");
  const QString path = makeTape(dir.path(), "Offset", {{"T", "", false, hourly(t0, 5)}});
  TLogFile tape;
  tape.setFileName(path);
  tape.setActive(true);
  tape.setQualifyAtLeast(2);
  const kv::TDateTime day = kv::encodeDate(2024, 3, 4);
  int offset = -1;
  // Three and a half hours before the tape: the start moves by three whole hours to 23:30;
  // 4.5 buckets round to 4 (half to even), the last one taking the value at the end.
  ASSERT_TRUE(tape.startReport("T", offset, 1.0 / 24, day + 4.0 / 24, day - 3.5 / 24));
  EXPECT_EQ(offset, 3);
  TLargeDataArray buckets;
  int count = 0;
  while (!tape.fetchReport(buckets, count)) {
  }
  ASSERT_EQ(count, 4);
  // 00:30 to 01:30: 0 held for half an hour, then 1; a single sample is not enough.
  EXPECT_EQ(+buckets[2].Average, 0.5f);
  EXPECT_EQ(buckets[2].Quality, 2) << "at-least count passed to the stream";
  // 02:30 to 03:30 and the value at 04:00 = the end.
  EXPECT_EQ(+buckets[4].Average, 2.5f);
  EXPECT_EQ(+buckets[4].Last, 4.0f);
  EXPECT_EQ(buckets[4].Quality, 1);
}

} // namespace
