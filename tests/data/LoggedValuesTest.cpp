// Tape columns over real tapes written by the test: loading through the
// sheet's state machine with a calculated column and a constant, row offsets,
// cumulative sums, channel names, daylight-saving changes and the tape index
// stored in presentations.
#include "data/Constants.h"
#include "data/TCalcValues.h"
#include "data/TDataSheet.h"
#include "data/TLoggedValues.h"
#include "data/TTimeValues.h"
#include "platform/DateTime.h"
#include "tape/LongNameFile.h"
#include "tape/TLogFile.h"
#include "tape/TLogFileCluster.h"
#include "tape/TLogFileStream.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

/// Readable QString values in failure messages.
inline void PrintTo(const QString &text, std::ostream *os) {
  *os << '"' << text.toStdString() << '"';
}

using namespace kv;

namespace {

constexpr double kMinute = 60.0;
constexpr double kHour = 3600.0;

struct Channel {
  QString name;
  QString unit;
  std::vector<std::pair<double, float>> values; ///< system time (UTC), value
};

/// Writes dir/<title>.!ld with the channels; the tape starts at `start`.
QString makeTape(const QString &dir, const QString &title, const std::vector<Channel> &channels,
                 double start) {
  TLogFile tape;
  tape.setFileName(dir + "/placeholder");
  tape.setTitle(title);
  EXPECT_TRUE(tape.createTape());
  for (const Channel &channel : channels) {
    const int index = tape.addChannel(channel.name);
    EXPECT_GE(index, 0);
    tape.channel(index)->unit = channel.unit;
    if (channel.name == "Temp")
      tape.channel(index)->limits.add(ltHigh, 30.0f);
  }
  tape.saveChannels();
  for (const Channel &channel : channels)
    for (const auto &[time, value] : channel.values)
      tape.addValue(tape.indexOf(channel.name), value, time);
  tape.stream()->setStartTime(start);
  const QString path = tape.fullName();
  tape.setActive(false);
  return path;
}

/// Counts the sheet notices.
class CountingLink : public TDataSheetLink {
public:
  void sheetChanged(TDataSheet &) override { ++changed; }
  void sheetChanging(TDataSheet &) override { ++changing; }
  int changed = 0;
  int changing = 0;
};

class LoggedValues : public testing::Test {
protected:
  kvtest::ScopedTimeZone zone{"UTC"};
  kvtest::TempDir dir;
  const TDateTime day = encodeDate(2026, 6, 1);
  const double t0 = dateTimeToSystemTime(day);

  /// Samples every 15 minutes: bucket 0 1,2,3,4; bucket 1 5,6,7,8; bucket 2
  /// only 10 and 20; bucket 3 none; bucket 4 3,3,3,3.
  std::vector<std::pair<double, float>> tempValues() const {
    std::vector<std::pair<double, float>> v;
    for (int i = 0; i < 8; ++i)
      v.emplace_back(t0 + i * 15 * kMinute, static_cast<float>(i + 1));
    v.emplace_back(t0 + 120 * kMinute, 10.0f);
    v.emplace_back(t0 + 135 * kMinute, 20.0f);
    for (int i = 0; i < 4; ++i)
      v.emplace_back(t0 + (240 + i * 15) * kMinute, 3.0f);
    return v;
  }
};

} // namespace

TEST_F(LoggedValues, SheetLoadsTapeCalculatedColumnAndConstant) {
  const QString path = makeTape(dir.path(), "Run", {{"Temp", "\u00b0C", tempValues()}}, t0);
  TLogFileCluster cluster;
  TLogFile *tape = cluster.tape(cluster.addTape(path));
  tape->setQualifyAtLeast(3);
  TConstantList constants;
  constants.add("k", "", 2.0f);

  TDataSheet sheet;
  sheet.setConstants(&constants);
  CountingLink link;
  sheet.registerLink(&link);
  TTimeValues *time = sheet.timeColumn();
  time->setStartTime(day);
  time->setEndTime(day + 0.25);
  time->setInterval(1.0 / 24);
  ASSERT_EQ(time->size(), 6);
  auto *temp = sheet.addColumn<TLoggedValues>();
  temp->setDataFile(tape);
  temp->setLogChannel("temp");
  EXPECT_EQ(temp->title(), "temp");
  EXPECT_EQ(temp->valueUnit(), "\u00b0C");
  auto *calc = sheet.addColumn<TCalcValues>();
  calc->setTitle("Double");
  calc->setExpression("Temp*k");

  sheet.recalculate();
  EXPECT_EQ(link.changing, 1);
  EXPECT_EQ(link.changed, 1);
  EXPECT_FALSE(tape->active());
  EXPECT_EQ(sheet.rowLimit(), TLoggedValues::kMaxRows);

  // The window ends after the tape: the report stops one interval after it.
  EXPECT_EQ(temp->firstRowOffset(), 0);
  EXPECT_EQ(temp->size(), 5);
  struct Row {
    int state;
    double average;
    double calcValue;
    int calcState;
  };
  // Averages are time weighted with the held value: samples on the quarter
  // hours from the bucket start give their mean; bucket 2 holds 10 for 15
  // minutes and 20 for 45. Bucket 2 has too few samples (not qualified),
  // bucket 3 none (no value).
  const Row rows[] = {
      {2, 2.5, 5.0, 2}, {2, 6.5, 13.0, 2}, {3, 17.5, 35.0, 3},
      {1, 0.0, 0.0, 0}, {2, 3.0, 6.0, 2},  {0, 0.0, 0.0, 0},
  };
  for (int row = 0; row < 6; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(temp->rowState(row), rows[row].state);
    EXPECT_DOUBLE_EQ(temp->value(row), rows[row].average);
    EXPECT_EQ(calc->rowState(row), rows[row].calcState);
    if (rows[row].calcState >= 2) {
      EXPECT_DOUBLE_EQ(calc->value(row), rows[row].calcValue);
    }
  }
  EXPECT_DOUBLE_EQ(temp->rowMax(1), 8.0);
  EXPECT_DOUBLE_EQ(temp->rowLast(2), 20.0);
  EXPECT_EQ(temp->valueText(2), "! 17.500");

  EXPECT_EQ(temp->statisticCount(), 3);
  EXPECT_DOUBLE_EQ(temp->sum(), 12.0);
  EXPECT_DOUBLE_EQ(temp->average(), 4.0);
  EXPECT_DOUBLE_EQ(temp->maximum(), 8.0);
  EXPECT_DOUBLE_EQ(temp->minimum(), 1.0);
  EXPECT_EQ(calc->statisticCount(), 3);
  EXPECT_DOUBLE_EQ(calc->sum(), 24.0);
  EXPECT_DOUBLE_EQ(calc->average(), 8.0);
  EXPECT_DOUBLE_EQ(calc->maximum(), 13.0);
  EXPECT_DOUBLE_EQ(calc->minimum(), 5.0);
  // The channel's alarm limits come with the data.
  ASSERT_EQ(temp->limits().count(), 1);
  EXPECT_EQ(temp->limits()[0].level, 30.0f);

  // Rows before the first bucket: a window starting three hours early.
  time->setStartTime(day - 3.0 / 24);
  time->setInterval(1.0 / 24);
  sheet.recalculate();
  const int offset = temp->firstRowOffset();
  EXPECT_GE(offset, 2);
  EXPECT_EQ(temp->size(), temp->bucketCount() + offset);
  for (int row = 0; row < offset; ++row)
    EXPECT_EQ(temp->rowState(row), TValues::kNoRow) << row;
  // Whatever the report's own start, the row at the tape start shows bucket 0.
  EXPECT_EQ(temp->rowState(3), TValues::kValid);
  EXPECT_DOUBLE_EQ(temp->value(3), 2.5);
  EXPECT_DOUBLE_EQ(calc->value(3), 5.0);
  EXPECT_EQ(temp->rowState(temp->size()), TValues::kNoRow);

  // The data range is the tape's span.
  double start = 0;
  double end = 0;
  double duration = 0;
  ASSERT_TRUE(sheet.dataRange(start, end, duration));
  EXPECT_NEAR(start, day, 1e-9);
  EXPECT_NEAR(end, day + 285.0 / 1440, 1e-9);
  EXPECT_NEAR(duration, 285.0 / 1440, 1e-9);
  sheet.resetTimeRange();
  EXPECT_NEAR(time->startTime(), day, 1e-9);
  EXPECT_FALSE(tape->active());
}

TEST_F(LoggedValues, RowsReadWhileLoadingAreComputedAgain) {
  const QString path = makeTape(dir.path(), "Run", {{"Temp", "", tempValues()}}, t0);
  TLogFileCluster cluster;
  TLogFile *tape = cluster.tape(cluster.addTape(path));
  TDataSheet sheet;
  TTimeValues *time = sheet.timeColumn();
  time->setStartTime(day);
  time->setEndTime(day + 1.0 / 24);
  time->setInterval(1.0 / 24);
  // The formula comes before the column it reads, and a view paints while loading.
  auto *calc = sheet.addColumn<TCalcValues>();
  calc->setTitle("Plus");
  auto *temp = sheet.addColumn<TLoggedValues>();
  temp->setDataFile(tape);
  temp->setLogChannel("Temp");
  calc->setExpression("Temp+1");
  int painted = 0;
  sheet.OnStatusChange = [&](TDataSheet &) {
    (void)calc->valueText(0);
    ++painted;
  };
  sheet.recalculate();
  EXPECT_GT(painted, 2);
  ASSERT_EQ(time->size(), 1);
  EXPECT_EQ(calc->rowState(0), TValues::kValid);
  EXPECT_DOUBLE_EQ(calc->value(0), 3.5);
  EXPECT_DOUBLE_EQ(calc->sum(), 3.5);
}

TEST_F(LoggedValues, CumulativeSumAddsTheLastQualifiedValueForOtherBuckets) {
  // Bucket 0: 1.5 then 2.5 at half past (average 2, last 2.5); bucket 1 empty;
  // bucket 2: 3.
  const QString path = makeTape(
      dir.path(), "Cum", {{"Cum", "", {{t0, 1.5f}, {t0 + 30 * kMinute, 2.5f}, {t0 + 2 * kHour, 3.0f}}}}, t0);
  TLogFileCluster cluster;
  TLogFile *tape = cluster.tape(cluster.addTape(path));
  TDataSheet sheet;
  sheet.timeColumn()->setStartTime(day);
  sheet.timeColumn()->setEndTime(day + 3.0 / 24);
  sheet.timeColumn()->setInterval(1.0 / 24);
  auto *column = sheet.addColumn<TLoggedValues>();
  column->setDataFile(tape);
  column->setLogChannel("Cum");
  sheet.recalculate();
  ASSERT_EQ(column->size(), 3);
  EXPECT_EQ(column->rowState(1), TValues::kNoValue);
  EXPECT_DOUBLE_EQ(column->cumulativeSum(0), 2.0);
  EXPECT_DOUBLE_EQ(column->cumulativeSum(1), 4.5);
  EXPECT_DOUBLE_EQ(column->cumulativeSum(2), 7.5);
  EXPECT_DOUBLE_EQ(column->cumulativeSum(50), 7.5);
  EXPECT_DOUBLE_EQ(column->cumulativeSum(-1), 0.0);
}

TEST_F(LoggedValues, StatisticsOverTheBucketsAreThoseOfTheRows) {
  // The window starts two hours before the tape: rows without buckets first.
  const QString path =
      makeTape(dir.path(), "Stat",
               {{"Stat", "", {{t0, 1.5f}, {t0 + 30 * kMinute, 2.5f}, {t0 + 2 * kHour, 3.0f}}}}, t0);
  TLogFileCluster cluster;
  TLogFile *tape = cluster.tape(cluster.addTape(path));
  TDataSheet sheet;
  sheet.timeColumn()->setStartTime(day - 2.0 / 24);
  sheet.timeColumn()->setEndTime(day + 3.0 / 24);
  sheet.timeColumn()->setInterval(1.0 / 24);
  auto *column = sheet.addColumn<TLoggedValues>();
  column->setDataFile(tape);
  column->setLogChannel("Stat");
  sheet.recalculate();
  ASSERT_GT(column->firstRowOffset(), 0);
  EXPECT_EQ(column->statisticCount(), 2);
  EXPECT_DOUBLE_EQ(column->sum(), 5.0);
  EXPECT_DOUBLE_EQ(column->maximum(), 3.0);
  EXPECT_DOUBLE_EQ(column->minimum(), 1.5);
  const double sum = column->sum();
  const double maximum = column->maximum();
  const double minimum = column->minimum();
  column->TValues::computeStatistics(); // row by row through the row operations
  EXPECT_EQ(column->statisticCount(), 2);
  EXPECT_EQ(column->sum(), sum);
  EXPECT_EQ(column->maximum(), maximum);
  EXPECT_EQ(column->minimum(), minimum);
}

TEST_F(LoggedValues, ChannelNamesFirstChannelAndMissingTapes) {
  const QString path =
      makeTape(dir.path(), "Two", {{"Temp", "\u00b0C", tempValues()}, {"Humidity", "%", {{t0, 40.0f}}}}, t0);
  TLogFileCluster cluster;
  TLogFile *tape = cluster.tape(cluster.addTape(path));
  TDataSheet sheet;
  sheet.timeColumn()->setStartTime(day);
  sheet.timeColumn()->setEndTime(day + 0.25);
  auto *column = sheet.addColumn<TLoggedValues>();
  column->setDataFile(tape);
  EXPECT_EQ(column->tapeIndex(), 0);

  const QString longName = QString(45, QLatin1Char('x'));
  column->setLogChannel(longName);
  EXPECT_EQ(column->logChannel(), longName.left(40));
  EXPECT_EQ(column->title().size(), 40);
  sheet.recalculate();
  EXPECT_EQ(column->size(), 0); // no such channel

  // The first channel in name order, whatever LogChannel says.
  column->setFirstChannel(true);
  sheet.recalculate();
  EXPECT_EQ(column->logChannel(), "Humidity");
  EXPECT_EQ(column->valueUnit(), "%");
  EXPECT_GT(column->size(), 0);
  EXPECT_DOUBLE_EQ(column->value(0), 40.0);

  // A second column of the same channel gets a title of its own.
  auto *second = sheet.addColumn<TLoggedValues>();
  second->setDataFile(tape);
  second->setLogChannel("Humidity");
  EXPECT_EQ(second->title(), "Humidity1");

  // A tape gone from disk loads nothing and is not opened.
  QFile::remove(path);
  sheet.recalculate();
  EXPECT_EQ(column->size(), 0);
  EXPECT_EQ(column->rowState(0), TValues::kNoRow);
  EXPECT_FALSE(tape->active());
}

TEST_F(LoggedValues, DamagedTapeStopsLoadingWithItsError) {
  const QString path = makeTape(dir.path(), "Bad", {{"Temp", "", tempValues()}}, t0);
  TLogFileCluster cluster;
  TLogFile *tape = cluster.tape(cluster.addTape(path));
  kvtest::writeFile(path, QByteArray(600, '\x5a'));
  TDataSheet sheet;
  sheet.timeColumn()->setStartTime(day);
  sheet.timeColumn()->setEndTime(day + 0.25);
  auto *column = sheet.addColumn<TLoggedValues>();
  column->setDataFile(tape);
  column->setLogChannel("Temp");
  CountingLink link;
  sheet.registerLink(&link);
  EXPECT_THROW(sheet.recalculate(), Exception);
  EXPECT_EQ(sheet.status(), TDataSheet::dsIdle);
  EXPECT_EQ(link.changed, 0);
  // Without the tape the sheet loads again and tells its views.
  sheet.removeColumn(column);
  sheet.recalculate();
  EXPECT_EQ(link.changed, 1);
  EXPECT_FALSE(sheet.updating());
}

TEST_F(LoggedValues, RowsMatchTheBucketsAcrossADaylightSavingChange) {
  kvtest::ScopedTimeZone berlin("Europe/Berlin");
  // Local midnight of the spring change is 23:00 UTC the day before; one
  // sample on every UTC hour, its value the hours since the tape start.
  const TDateTime localStart = encodeDate(2026, 3, 29);
  const double start = dateTimeToSystemTime(localToUtc(localStart));
  std::vector<std::pair<double, float>> values;
  for (int h = 0; h < 8; ++h)
    values.emplace_back(start + h * kHour, static_cast<float>(h));
  const QString path = makeTape(dir.path(), "Spring", {{"Temp", "", values}}, start);
  TLogFileCluster cluster;
  TLogFile *tape = cluster.tape(cluster.addTape(path));

  TDataSheet sheet;
  TTimeValues *time = sheet.timeColumn();
  time->setStartTime(localStart);
  time->setEndTime(localStart + 0.25);
  time->setInterval(1.0 / 24);
  auto *column = sheet.addColumn<TLoggedValues>();
  column->setDataFile(tape);
  column->setLogChannel("Temp");
  sheet.recalculate();
  ASSERT_EQ(time->size(), 5);
  ASSERT_GE(column->size(), 5);
  for (int row = 0; row < 5; ++row) {
    SCOPED_TRACE(row);
    // Each row shows the bucket of its own instant: the value is the hours
    // elapsed, and the row's local time converts back to that instant.
    EXPECT_EQ(column->rowState(row), TValues::kValid);
    EXPECT_DOUBLE_EQ(column->value(row), row);
    EXPECT_NEAR(dateTimeToSystemTime(localToUtc(time->value(row))), start + row * kHour, 1e-3);
  }

  // Relative: the window counts real hours from the tape start.
  time->setDataDuration(8.0 / 24);
  time->setRelative(true);
  time->setRelativeStart(3.0 / 24);
  time->setRelativeEnd(5.0 / 24);
  time->setInterval(1.0 / 24);
  sheet.recalculate();
  ASSERT_GE(column->size(), 2);
  EXPECT_DOUBLE_EQ(column->value(0), 3.0);
  EXPECT_DOUBLE_EQ(column->value(1), 4.0);
}

TEST_F(LoggedValues, EveryRowShowsItsBucketOrNothing) {
  // Values every 7 minutes from the evening before the spring change to the
  // day after it, with a gap of seven hours, read over many windows and
  // intervals; each row must show the average of its own bucket, read here
  // straight from the tape's report, or nothing.
  kvtest::ScopedTimeZone berlin("Europe/Berlin");
  const TDateTime evening = encodeDate(2026, 3, 28) + 0.75;
  const double start = dateTimeToSystemTime(localToUtc(evening));
  std::mt19937 random(7);
  std::vector<std::pair<double, float>> values;
  for (int i = 0; i < 600; ++i)
    if (i < 200 || i >= 260)
      values.emplace_back(start + i * 7 * kMinute,
                          std::uniform_real_distribution<float>(-10.0f, 30.0f)(random));
  const QString path = makeTape(dir.path(), "Spring", {{"Temp", "", values}}, start);
  TLogFileCluster cluster;
  TLogFile *tape = cluster.tape(cluster.addTape(path));
  TDataSheet sheet;
  TTimeValues *time = sheet.timeColumn();
  auto *column = sheet.addColumn<TLoggedValues>();
  column->setDataFile(tape);
  column->setLogChannel("Temp");

  const double intervals[] = {1.0 / 24, 10.0 / 1440, 0.4 / 24, 45.5 / 86400, 1.0 / 96, 7.0 / 1440};
  for (int w = 0; w < 36; ++w) {
    const TDateTime from = evening + std::uniform_real_distribution<double>(-0.2, 1.2)(random);
    TDateTime to = from + std::uniform_real_distribution<double>(0.05, 1.5)(random);
    if (w % 3 == 0) // on a stored value, local time
      to = utcToLocal(systemTimeToDateTime(values[random() % values.size()].first));
    if (to <= from)
      continue;
    SCOPED_TRACE(testing::Message() << "window " << w);
    time->setStartTime(from);
    time->setEndTime(to);
    time->setInterval(intervals[w % std::size(intervals)]);
    sheet.recalculate();

    tape->setActive(true);
    int offset = 0;
    ASSERT_TRUE(tape->startReport("Temp", offset, time->interval(), time->endTime(), time->startTime()));
    TLargeDataArray buckets;
    int count = 0;
    while (!tape->fetchReport(buckets, count)) {
    }
    tape->setActive(false);

    for (int row = 0; row < time->size(); ++row) {
      SCOPED_TRACE(row);
      const int b = row - offset;
      const int quality = b >= 0 && b < count ? buckets[static_cast<std::size_t>(b) + 1].Quality : 0;
      const bool hasValue = quality != 0;
      ASSERT_EQ(column->rowState(row) >= TValues::kValid, hasValue);
      ASSERT_EQ(column->valueText(row).isEmpty(), !hasValue);
      if (!hasValue)
        continue;
      const float average = buckets[static_cast<std::size_t>(b) + 1].Average;
      ASSERT_EQ(column->value(row), average);
      ASSERT_LE(column->rowMin(row), column->value(row));
      ASSERT_LE(column->value(row), column->rowMax(row));
    }
  }
}

TEST_F(LoggedValues, BlockStoresTheTapesCurrentPositionInTheCluster) {
  const QString a = makeTape(dir.path(), "A", {{"Temp", "", tempValues()}}, t0);
  const QString b = makeTape(dir.path(), "B", {{"Temp", "", tempValues()}}, t0);
  const QString c = makeTape(dir.path(), "C", {{"Temp", "", tempValues()}, {"Rh", "%", {{t0, 1.0f}}}}, t0);
  TLogFileCluster cluster;
  cluster.addTape(a);
  cluster.addTape(b);
  TLogFile *tapeC = cluster.tape(cluster.addTape(c));
  const QString path = dir.file("p.kvp");
  {
    TDataSheet sheet;
    auto *column = sheet.addColumn<TLoggedValues>();
    column->setDataFile(tapeC);
    column->setLogChannel("Rh");
    column->setTitle("Humidity in C");
    column->setFirstChannel(true);
    EXPECT_EQ(column->tapeIndex(), 2);
    // Unused tapes dropped before saving: C is now the second tape.
    cluster.removeTape(cluster.tape(0));
    EXPECT_EQ(column->tapeIndex(), 1);
    TLongNameWriter writer(path);
    writer.setHeaderValue(hfFileType, fileTypeId("TEST"));
    writer.writeHeader();
    sheet.write(writer);
    writer.close();
  }
  TDataSheet sheet;
  TLongNameReader reader(path);
  sheet.read(reader);
  ASSERT_EQ(sheet.columnCount(), 2);
  auto *column = dynamic_cast<TLoggedValues *>(sheet.column(1));
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->dataFile(), nullptr);
  EXPECT_EQ(column->tapeIndex(), 1);
  EXPECT_EQ(column->logChannel(), "Rh");
  EXPECT_TRUE(column->firstChannel());
  EXPECT_EQ(column->title(), "Humidity in C");
  // The owner binds the tape by index.
  column->setDataFile(cluster.tape(column->tapeIndex()));
  EXPECT_EQ(column->dataFile(), tapeC);

  TDataSheet copy;
  copy.assign(sheet);
  auto *copied = dynamic_cast<TLoggedValues *>(copy.column(1));
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->dataFile(), tapeC);
  EXPECT_EQ(copied->logChannel(), "Rh");
  EXPECT_EQ(copied->title(), "Humidity in C");
  EXPECT_EQ(copied->size(), 0);
}
