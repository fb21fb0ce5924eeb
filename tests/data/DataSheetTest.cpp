// The data sheet and its in-memory, time and calculated columns: rows and
// intervals, decimals, statistics over row states, titles, links, copy as
// text and the data-sheet block of presentations.
#include "data/Constants.h"
#include "data/TCalcValues.h"
#include "data/TDataSheet.h"
#include "data/TDataValues.h"
#include "data/TTimeValues.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "tape/LongNameFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

/// Readable QString values in failure messages.
inline void PrintTo(const QString &text, std::ostream *os) {
  *os << '"' << text.toStdString() << '"';
}

using namespace kv;

namespace {

/// A column with a chosen state per row (the states a tape column answers).
class TStateValues : public TDataValues {
public:
  explicit TStateValues(TDataSheet *sheet) : TDataValues(sheet) {}
  QString className() const override { return QStringLiteral("TStateValues"); }
  void setRows(const std::vector<std::pair<double, int>> &rows) {
    setSize(static_cast<int>(rows.size()));
    states_.clear();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      setValue(static_cast<int>(i), rows[i].first);
      states_.push_back(rows[i].second);
    }
  }
  int rowState(int row) const override {
    return row >= 0 && row < static_cast<int>(states_.size()) ? states_[static_cast<std::size_t>(row)]
                                                              : kNoRow;
  }

private:
  std::vector<int> states_;
};

/// A column that allows few rows.
class TSmallValues : public TValues {
public:
  explicit TSmallValues(TDataSheet *sheet) : TValues(sheet) {}
  QString className() const override { return QStringLiteral("TSmallValues"); }
  void limitRows(int &limit) const override { limit = std::min(limit, 100); }
};

/// Counts the notices of a sheet.
class CountingLink : public TDataSheetLink {
public:
  void sheetChanged(TDataSheet &) override { ++changed; }
  void sheetChanging(TDataSheet &) override { ++changing; }
  void columnChanged(TValues &column, int operation) override {
    operations.push_back(operation);
    if (sheet())
      columnInSheetAtNotice = sheet()->indexOf(&column) >= 0;
  }
  int changed = 0;
  int changing = 0;
  std::vector<int> operations;
  bool columnInSheetAtNotice = false;
};

/// A relative time column over [0, days] with a fixed interval.
void setRelativeWindow(TDataSheet &sheet, double days, double interval, TRelativeFormat format) {
  TTimeValues *time = sheet.timeColumn();
  time->setDataDuration(days);
  time->setRelative(true);
  time->setRelativeFormat(format);
  time->setRelativeStart(0.0);
  time->setRelativeEnd(days);
  time->setInterval(interval);
}

} // namespace

TEST(DataSheet, NewSheetHasTheTimeColumnWith400RowsOverOneDay) {
  kvtest::ScopedTimeZone zone("UTC");
  TDataSheet sheet;
  ASSERT_EQ(sheet.columnCount(), 1);
  TTimeValues *time = sheet.timeColumn();
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->className(), "TTimeValues");
  EXPECT_EQ(time->title(), "Time");
  EXPECT_EQ(time->size(), 400);
  EXPECT_DOUBLE_EQ(time->interval(), 1.0 / 400);
  EXPECT_TRUE(time->autoInterval());
  EXPECT_FALSE(time->relative());
  EXPECT_EQ(time->relativeFormat(), rfDays);
  EXPECT_EQ(time->printOptions(), 0);
  EXPECT_DOUBLE_EQ(time->endTime() - time->startTime(), 1.0);
  EXPECT_DOUBLE_EQ(time->startTime(), std::floor(nowLocal()));
  EXPECT_EQ(sheet.rowLimit(), TDataSheet::kMaxRows);
}

TEST(DataSheet, IntervalSetsTheRowsOrFailsAboveTheRowLimit) {
  kvtest::ScopedTimeZone zone("UTC");
  TDataSheet sheet;
  TTimeValues *time = sheet.timeColumn();
  time->setStartTime(encodeDate(2026, 1, 10));
  time->setEndTime(encodeDate(2026, 1, 20));
  EXPECT_DOUBLE_EQ(time->interval(), 10.0 / 400);

  time->setInterval(1.0 / 24);
  EXPECT_EQ(time->size(), 240);
  EXPECT_FALSE(time->autoInterval());
  // Moving the end keeps the interval and changes the rows.
  time->setEndTime(encodeDate(2026, 1, 15));
  EXPECT_EQ(time->size(), 120);
  time->setAutoInterval(true);
  EXPECT_EQ(time->size(), 400);
  EXPECT_DOUBLE_EQ(time->interval(), 5.0 / 400);

  time->setEndTime(encodeDate(2026, 1, 20));
  sheet.addColumn<TSmallValues>();
  EXPECT_EQ(sheet.rowLimit(), 100);
  try {
    time->setInterval(1.0 / 24);
    FAIL() << "no exception";
  } catch (const Exception &e) {
    EXPECT_EQ(e.message(), "Interval to small");
  }
  EXPECT_TRUE(time->autoInterval());
  EXPECT_EQ(time->size(), 400);
  EXPECT_THROW(time->setInterval(0.0), Exception);
  EXPECT_THROW(time->setInterval(-1.0), Exception);
  // 10 days in 0.1 days: round(100 + 0.49) = 100 rows is still allowed.
  time->setInterval(0.1);
  EXPECT_EQ(time->size(), 100);
}

TEST(DataSheet, AutomaticDecimals) {
  struct Case {
    double high, low;
    int expected;
  };
  const Case cases[] = {
      {72.0, 0.0, 2},    {6.0, 1.0, 3},   {1.0, 1.0, 4},  {0.0, 5.0, 4},   {1.0e12, 0.0, 0}, {0.05, 0.0, 4},
      {1.0e-12, 0.0, 9}, {100.0, 0.0, 1}, {99.9, 0.0, 2}, {-5.0, -6.0, 3}, {2.0e-3, 0.0, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.high << " " << c.low);
    ASSERT_TRUE(automaticDecimals(4, c.high, c.low).has_value());
    EXPECT_EQ(*automaticDecimals(4, c.high, c.low), c.expected);
  }
  // Taken as 32-bit floats: 1 + 1e-9 equals 1.
  EXPECT_EQ(automaticDecimals(4, 1.0 + 1.0e-9, 1.0), 4);
  EXPECT_FALSE(automaticDecimals(4, std::nan(""), 0.0).has_value());
}

TEST(DataSheet, RelativeTimeTextsUseAutomaticDecimalsOfTheWindow) {
  TDataSheet sheet;
  TTimeValues *time = sheet.timeColumn();
  time->setDataDuration(0.05);
  time->setRelative(true);
  time->setRelativeFormat(rfMinutes);
  EXPECT_EQ(time->title(), "Minutes");
  time->setRelativeStart(0.0);
  time->setRelativeEnd(0.05);
  // (72, 0) minutes: 4 - (1 + 1) = 2 decimals; rows of 0.18 minutes.
  EXPECT_EQ(time->valueText(0), "0.00-");
  EXPECT_EQ(time->valueText(1), "0.18-");
  EXPECT_EQ(time->valueText(400), "72.00-");

  struct Case {
    TRelativeFormat format;
    QString title;
    QString row1;
  };
  const Case cases[] = {
      {rfDays, "Days", "0.0001-"},   // (0.05, 0): 4 - (-1 + 1) = 4
      {rfHours, "Hours", "0.003-"},  // (1.2, 0): 3
      {rfSeconds, "Seconds", "11-"}, // (4320, 0): 0
      {rfMilliSeconds, "MilliSeconds", "10800-"},
      {rfDaysWTime, "Days", "  0 12:00:10 AM-"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    time->setRelativeFormat(c.format);
    EXPECT_EQ(time->title(), c.title);
    EXPECT_EQ(time->valueText(1), c.row1);
  }
  // Whole days elapsed, not rounded: 1.75 days is day 1 at 18:00.
  time->setDataDuration(3.0);
  time->setRelativeEnd(3.0);
  time->setInterval(0.75);
  time->setRelativeFormat(rfDaysWTime);
  EXPECT_EQ(time->valueText(3), "  2 6:00:00 AM-");
  EXPECT_EQ(time->valueText(1), "  0 6:00:00 PM-");
  time->setRelative(false);
  EXPECT_EQ(time->title(), "Time");
}

TEST(DataSheet, StatisticsCountOnlyValidRows) {
  TDataSheet sheet;
  auto *column = sheet.addColumn<TStateValues>();
  column->setRows({{1.0, 2}, {100.0, 3}, {2.0, 2}, {50.0, 1}, {-70.0, 3}, {6.0, 2}, {0.0, 0}});
  column->finishLoad();
  EXPECT_DOUBLE_EQ(column->maximum(), 6.0);
  EXPECT_DOUBLE_EQ(column->minimum(), 1.0);
  EXPECT_DOUBLE_EQ(column->sum(), 9.0);
  EXPECT_DOUBLE_EQ(column->average(), 3.0);
  EXPECT_EQ(column->statisticCount(), 3);
  // Range (6, 1): 4 - (0 + 1) = 3 decimals.
  EXPECT_EQ(column->effectiveDecimals(), 3);
  EXPECT_EQ(column->valueText(0), "1.000");
  EXPECT_EQ(column->valueText(1), "! 100.000");
  EXPECT_EQ(column->valueText(3), "");
  EXPECT_EQ(column->valueText(6), "");
  EXPECT_EQ(column->valueText(99), "");
  column->setAutoDecimals(false);
  column->setDecimals(1);
  EXPECT_EQ(column->valueText(4), "! -70.0");

  // Valid rows add their value, rows without value the last valid value,
  // rows not qualified nothing.
  EXPECT_DOUBLE_EQ(column->cumulativeSum(0), 1.0);
  EXPECT_DOUBLE_EQ(column->cumulativeSum(2), 3.0);
  EXPECT_DOUBLE_EQ(column->cumulativeSum(3), 5.0);
  EXPECT_DOUBLE_EQ(column->cumulativeSum(100), 11.0);

  // Without valid rows: no range (the automatic rule then answers 4), average 0.
  auto *empty = sheet.addColumn<TStateValues>();
  empty->setRows({{5.0, 3}, {7.0, 1}});
  empty->setDecimals(2);
  empty->finishLoad();
  EXPECT_EQ(empty->maximum(), -1.0e100);
  EXPECT_EQ(empty->minimum(), 1.0e100);
  EXPECT_EQ(empty->average(), 0.0);
  EXPECT_EQ(empty->effectiveDecimals(), 4);
  empty->setAutoDecimals(false);
  EXPECT_EQ(empty->effectiveDecimals(), 2);
}

TEST(DataSheet, DataValuesHoldTheirRowsInMemory) {
  TDataSheet sheet;
  auto *column = static_cast<TDataValues *>(sheet.addColumn("TDataValues"));
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->size(), 10);
  EXPECT_TRUE(column->isEditable());
  column->setValue(9, 4.5);
  column->setValue(10, 99.0);
  EXPECT_EQ(column->value(9), 4.5);
  EXPECT_EQ(column->value(10), 0.0);
  EXPECT_EQ(column->rowState(10), TValues::kNoRow);
  column->setDigital(true);
  EXPECT_TRUE(column->isDigital());
  EXPECT_EQ(sheet.rowLimit(), TDataValues::kMaxRows);
  EXPECT_EQ(sheet.addColumn("TNoSuchValues"), nullptr);
  EXPECT_EQ(sheet.value(1, 9), 4.5);
  EXPECT_EQ(sheet.value(7, 0), 0.0);
  EXPECT_EQ(sheet.rowCount(1), 10);
  EXPECT_EQ(sheet.rowCount(-1), 0);
}

TEST(DataSheet, UniqueTitlesAndLookUpIgnoreCase) {
  TDataSheet sheet;
  TValues *first = sheet.addColumn<TDataValues>();
  first->setTitle("Temp");
  TValues *second = sheet.addColumn<TDataValues>();
  second->setTitle(sheet.uniqueTitle("Temp", second));
  EXPECT_EQ(second->title(), "Temp1");
  TValues *third = sheet.addColumn<TDataValues>();
  third->setTitle(sheet.uniqueTitle("TEMP", third));
  EXPECT_EQ(third->title(), "TEMP2");
  // A column keeps its own title.
  EXPECT_EQ(sheet.uniqueTitle("Temp", first), "Temp");
  EXPECT_EQ(sheet.findColumn("temp1"), second);
  EXPECT_EQ(sheet.findColumn("time"), sheet.column(0));
  EXPECT_EQ(sheet.findColumn("none"), nullptr);

  const auto titles = sheet.columnTitles({second});
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[0].first, "Temp");
  EXPECT_EQ(titles[0].second, first);
  EXPECT_EQ(titles[1].second, third);
}

TEST(DataSheet, RowTimesFollowRealTimeAcrossDaylightSavingChanges) {
  kvtest::ScopedTimeZone zone("Europe/Berlin");
  TDataSheet sheet;
  TTimeValues *time = sheet.timeColumn();
  auto hourOf = [](TDateTime t) { return static_cast<int>(std::lround((t - std::floor(t)) * 24.0)); };

  // Spring: 02:00 local does not exist; 00:00 to 06:00 local are five real hours.
  time->setStartTime(encodeDate(2026, 3, 29));
  time->setEndTime(encodeDate(2026, 3, 29) + 0.25);
  time->setInterval(1.0 / 24);
  ASSERT_EQ(time->size(), 5);
  const int spring[] = {0, 1, 3, 4, 5};
  for (int row = 0; row < 5; ++row)
    EXPECT_EQ(hourOf(time->value(row)), spring[row]) << row;
  EXPECT_NEAR(localToUtc(time->value(2)) - localToUtc(time->value(1)), 1.0 / 24, 1e-9);

  // Autumn: 02:00 local comes twice; 00:00 to 06:00 local are seven real hours.
  time->setStartTime(encodeDate(2026, 10, 25));
  time->setEndTime(encodeDate(2026, 10, 25) + 0.25);
  time->setInterval(1.0 / 24);
  ASSERT_EQ(time->size(), 7);
  const int autumn[] = {0, 1, 2, 2, 3, 4, 5};
  for (int row = 0; row < 7; ++row)
    EXPECT_EQ(hourOf(time->value(row)), autumn[row]) << row;
  // Rows after the change are whole hours of real time after the start.
  const double startUtc = localToUtc(time->startTime());
  EXPECT_NEAR(startUtc + 5.0 / 24, localToUtc(time->value(5)), 1e-9);
}

TEST(DataSheet, AllRowTimesAtOnceAreTheRowTimesAlsoAfterAZoneChange) {
  std::vector<double> times;
  TDataSheet sheet;
  TTimeValues *time = sheet.timeColumn();
  const auto expectRowTimes = [&] {
    times = time->rowTimes();
    ASSERT_GT(time->size(), 0);
    ASSERT_EQ(static_cast<int>(times.size()), time->size());
    double sum = 0.0;
    for (int row = 0; row < time->size(); ++row) {
      EXPECT_EQ(times[static_cast<std::size_t>(row)], time->value(row)) << row;
      sum += time->value(row);
    }
    time->computeStatistics();
    EXPECT_EQ(time->statisticCount(), time->size());
    EXPECT_EQ(time->sum(), sum);
    EXPECT_EQ(time->maximum(), *std::max_element(times.begin(), times.end()));
    EXPECT_EQ(time->minimum(), *std::min_element(times.begin(), times.end()));
  };
  {
    // Across the autumn change local times step back an hour.
    kvtest::ScopedTimeZone zone("Europe/Berlin");
    time->setStartTime(encodeDate(2026, 10, 24));
    time->setEndTime(encodeDate(2026, 10, 26));
    time->setInterval(1.0 / 96);
    expectRowTimes();
  }
  {
    kvtest::ScopedTimeZone zone("America/New_York");
    expectRowTimes();
    time->setInterval(1.0 / 24);
    expectRowTimes();
    time->setRelative(true);
    time->setStartTime(0.25);
    time->setEndTime(0.75);
    expectRowTimes();
  }
}

TEST(DataSheet, CalculatedRowsTakeTheWorstStateOfTheirInputs) {
  TConstantList constants;
  constants.add("k", "", 2.5f);
  TDataSheet sheet;
  sheet.setConstants(&constants);
  setRelativeWindow(sheet, 1.0, 0.25, rfHours); // 4 rows
  auto *input = sheet.addColumn<TStateValues>();
  input->setTitle("In put");
  input->setRows({{1.0, 2}, {2.0, 1}, {3.0, 3}, {4.0, 0}});
  auto *calc = sheet.addColumn<TCalcValues>();
  calc->setTitle("C");
  calc->setExpression("\"in put\"*k+1");
  EXPECT_EQ(calc->size(), 4);
  EXPECT_EQ(calc->expression(), "\"In put\"\xc2\xb7k+1");

  struct Row {
    int state;
    double value;
  };
  const Row rows[] = {{2, 3.5}, {0, 0.0}, {3, 8.5}, {0, 0.0}};
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(calc->rowState(row), rows[row].state);
    if (rows[row].state >= 2) {
      EXPECT_DOUBLE_EQ(calc->value(row), rows[row].value);
    }
  }
  EXPECT_EQ(calc->rowState(4), TValues::kNoRow);
  sheet.recalculate();
  // The not qualified row neither counts nor hides its text.
  EXPECT_EQ(calc->statisticCount(), 1);
  EXPECT_DOUBLE_EQ(calc->sum(), 3.5);
  EXPECT_EQ(calc->valueText(2).left(2), "! ");

  // A formula over a comparison is digital; one that reaches itself gives invalid rows.
  calc->setExpression("\"in put\">2");
  EXPECT_TRUE(calc->isDigital());
  EXPECT_DOUBLE_EQ(calc->value(2), 1.0);
  calc->setExpression("C+1");
  EXPECT_EQ(calc->size(), 4);
  for (int row = 0; row < 4; ++row)
    EXPECT_EQ(calc->rowState(row), TValues::kNoRow);

  // Two formulas that reach each other.
  auto *other = sheet.addColumn<TCalcValues>();
  other->setTitle("D");
  other->setExpression("C*2");
  calc->setExpression("D+1");
  EXPECT_EQ(calc->rowState(0), TValues::kNoRow);
  EXPECT_EQ(other->rowState(0), TValues::kNoRow);

  // A formula that does not parse keeps its text and has no rows.
  calc->setExpression("(1+");
  EXPECT_EQ(calc->size(), 0);
  EXPECT_EQ(calc->expression(), "(1+");
}

TEST(DataSheet, FormulaNamesAreResolvedAgainWhenLoading) {
  TDataSheet sheet;
  setRelativeWindow(sheet, 1.0, 0.5, rfHours); // 2 rows
  auto *calc = sheet.addColumn<TCalcValues>();
  calc->setTitle("C");
  calc->setExpression("later*2");
  EXPECT_EQ(calc->size(), 0);
  auto *later = sheet.addColumn<TStateValues>();
  later->setTitle("Later");
  later->setRows({{1.0, 2}, {4.0, 2}});
  sheet.recalculate();
  ASSERT_EQ(calc->size(), 2);
  EXPECT_DOUBLE_EQ(calc->value(1), 8.0);
  EXPECT_EQ(calc->expression(), "Later\xc2\xb7"
                                "2");
  // Renaming the column renames it in the formula; removing it invalidates the rows
  // but keeps the formula's text.
  later->setTitle("Renamed");
  EXPECT_EQ(calc->expression(), "Renamed\xc2\xb7"
                                "2");
  sheet.removeColumn(later);
  sheet.recalculate();
  EXPECT_EQ(calc->rowState(0), TValues::kNoRow);
  EXPECT_EQ(calc->expression(), "Renamed\xc2\xb7"
                                "2");
}

TEST(DataSheet, LinksSeeColumnsAndOneChangeAtTheEndOfLoading) {
  TDataSheet sheet;
  setRelativeWindow(sheet, 1.0, 0.25, rfHours);
  CountingLink link;
  TDataSheetLink throwing;
  throwing.OnSheetChanged = [](TDataSheet &) { throw Exception("view failed"); };
  sheet.registerLink(&throwing);
  sheet.registerLink(&link);
  sheet.registerLink(&link);
  EXPECT_EQ(sheet.linkCount(), 2);

  std::vector<int> statuses;
  sheet.OnStatusChange = [&](TDataSheet &s) { statuses.push_back(s.status()); };
  TValues *a = sheet.addColumn<TDataValues>();
  sheet.addColumn<TCalcValues>();
  EXPECT_EQ(link.operations, (std::vector<int>{coAdded, coAdded}));

  sheet.recalculate();
  EXPECT_EQ(link.changing, 1);
  EXPECT_EQ(link.changed, 1);
  EXPECT_EQ(sheet.status(), TDataSheet::dsIdle);
  EXPECT_FALSE(sheet.updating());
  ASSERT_GE(statuses.size(), 3u);
  EXPECT_EQ(statuses.front(), TDataSheet::dsStarting);
  EXPECT_EQ(statuses.back(), TDataSheet::dsIdle);

  link.operations.clear();
  sheet.removeColumn(a);
  EXPECT_EQ(link.operations, (std::vector<int>{coRemoving}));
  EXPECT_TRUE(link.columnInSheetAtNotice);
  EXPECT_EQ(sheet.columnCount(), 2);

  // Aborting leaves the sheet updating: no notices until a run finishes.
  ASSERT_TRUE(sheet.beginRecalculation());
  sheet.recalculationStep();
  sheet.abort();
  EXPECT_TRUE(sheet.updating());
  link.changed = 0;
  sheet.notifySheetChanged();
  EXPECT_EQ(link.changed, 0);
  sheet.recalculate();
  EXPECT_EQ(link.changed, 1);

  {
    TDataSheetLink temporary;
    sheet.registerLink(&temporary);
    EXPECT_EQ(sheet.linkCount(), 3);
  }
  EXPECT_EQ(sheet.linkCount(), 2);
  sheet.clearColumns();
  EXPECT_EQ(sheet.columnCount(), 1);
  // An empty window does not load.
  sheet.timeColumn()->setRelativeEnd(0.0);
  EXPECT_FALSE(sheet.beginRecalculation());
}

namespace {

/// Loads in a given number of steps and counts its loading calls.
class TSteppedValues : public TValues {
public:
  explicit TSteppedValues(TDataSheet *sheet) : TValues(sheet) {}
  QString className() const override { return QStringLiteral("TSteppedValues"); }
  void beginLoad() override {
    ++begun;
    left = 3;
  }
  bool loadStep() override { return --left <= 0; }
  int begun = 0;
  int left = 0;
};

} // namespace

TEST(DataSheet, RemovingAColumnWhileLoadingKeepsTheOthersLoading) {
  TDataSheet sheet;
  setRelativeWindow(sheet, 1.0, 0.25, rfHours);
  auto *a = sheet.addColumn<TSteppedValues>();
  auto *b = sheet.addColumn<TSteppedValues>();
  auto *c = sheet.addColumn<TSteppedValues>();
  auto *d = sheet.addColumn<TSteppedValues>();
  ASSERT_TRUE(sheet.beginRecalculation());
  while (sheet.loadingColumn() != 3 || sheet.status() != TDataSheet::dsLoading)
    sheet.recalculationStep();
  EXPECT_EQ(b->begun, 1);
  EXPECT_EQ(c->begun, 1);
  EXPECT_EQ(d->begun, 0);
  // Removing a column before the loading one keeps loading that column;
  // removing the loading one starts the one that takes its place.
  sheet.removeColumn(b);
  EXPECT_EQ(sheet.loadingColumn(), 2);
  EXPECT_EQ(sheet.column(2), c);
  sheet.removeColumn(c);
  EXPECT_EQ(d->begun, 1);
  EXPECT_EQ(sheet.loadingColumn(), 2);
  while (sheet.status() != TDataSheet::dsIdle)
    sheet.recalculationStep();
  EXPECT_EQ(a->begun, 1);
  EXPECT_EQ(d->begun, 1);
  EXPECT_EQ(d->left, 0);
  EXPECT_FALSE(sheet.updating());
}

TEST(DataSheet, LinkOutlivingItsSheetIsDetached) {
  CountingLink link;
  {
    TDataSheet sheet;
    sheet.registerLink(&link);
  }
  EXPECT_EQ(link.sheet(), nullptr);
}

TEST(DataSheet, CopyAsTextGivesTitlesUnitsAndValidValues) {
  TDataSheet sheet;
  setRelativeWindow(sheet, 1.0, 0.25, rfHours); // 4 rows
  auto *a = sheet.addColumn<TStateValues>();
  a->setTitle("A");
  a->setValueUnit("\u00b0C");
  a->setRows({{1.5, 2}, {1.0 / 3, 2}, {1.0e10, 3}, {-2.0, 1}});
  auto *b = sheet.addColumn<TCalcValues>();
  b->setTitle("B");
  b->setValueUnit("%");
  b->setExpression("A*2");
  sheet.recalculate();
  const QStringList expected{
      "Hours\tA\tB", "\t\u00b0C\t%", "0.00-\t1.5\t3", "6.00-\t0.33333333\t0.66666667",
      "12.00-\t\t",  "18.00-\t\t",
  };
  EXPECT_EQ(sheet.copyAsText(), expected);
}

// --- the data-sheet block ---------------------------------------------------

namespace {

constexpr std::int32_t kTestFileType = fileTypeId("TEST");

void writeFile(const QString &path, const std::function<void(TLongNameWriter &)> &content) {
  TLongNameWriter writer(path);
  writer.setHeaderValue(hfFileType, kTestFileType);
  writer.writeHeader();
  content(writer);
  writer.close();
}

std::unique_ptr<TLongNameReader> openFile(const QString &path) {
  return std::make_unique<TLongNameReader>(path);
}

} // namespace

TEST(DataSheetBlock, EveryColumnClassIsWrittenAndReadBack) {
  kvtest::TempDir dir;
  const QString path = dir.file("sheet.kvp");
  {
    TDataSheet sheet;
    TTimeValues *time = sheet.timeColumn();
    time->setOrigin(encodeDate(2026, 5, 1));
    time->setDataEnd(encodeDate(2026, 5, 3));
    time->setDataDuration(2.0);
    time->setStartTime(encodeDate(2026, 5, 1) + 0.5);
    time->setEndTime(encodeDate(2026, 5, 2) + 0.5);
    time->setInterval(1.0 / 24);
    time->setRelativeFormat(rfMinutes);
    auto *data = sheet.addColumn<TDataValues>();
    data->setTitle("Data");
    data->setValueUnit("\u00b0C");
    data->setPrintOptions(printOption(vpoSum) | printOption(vpoTitle));
    data->setAutoDecimals(false);
    data->setDecimals(3);
    auto *calc = sheet.addColumn<TCalcValues>();
    calc->setTitle("Calc");
    calc->setExpression("Data*1.5+\"x.y\"");
    writeFile(path, [&](TLongNameWriter &w) { sheet.write(w); });
  }
  TDataSheet sheet;
  sheet.addColumn<TDataValues>()->setTitle("x.y");
  CountingLink link;
  sheet.registerLink(&link);
  auto reader = openFile(path);
  sheet.read(*reader);
  ASSERT_EQ(sheet.columnCount(), 3);
  // The old columns were removed (time column included), then three added.
  EXPECT_EQ(link.operations, (std::vector<int>{coRemoving, coRemoving, coAdded, coAdded, coAdded}));
  TTimeValues *time = sheet.timeColumn();
  ASSERT_NE(time, nullptr);
  EXPECT_FALSE(time->autoInterval());
  EXPECT_FALSE(time->relative());
  EXPECT_EQ(time->relativeFormat(), rfMinutes);
  EXPECT_DOUBLE_EQ(time->interval(), 1.0 / 24);
  EXPECT_DOUBLE_EQ(time->startTime(), encodeDate(2026, 5, 1) + 0.5);
  EXPECT_DOUBLE_EQ(time->endTime(), encodeDate(2026, 5, 2) + 0.5);
  EXPECT_DOUBLE_EQ(time->dataDuration(), 2.0);
  EXPECT_EQ(time->size(), 24);

  TValues *data = sheet.column(1);
  EXPECT_EQ(data->className(), "TDataValues");
  EXPECT_EQ(data->title(), "Data");
  EXPECT_EQ(data->valueUnit(), "\u00b0C");
  EXPECT_EQ(data->printOptions(), printOption(vpoSum) | printOption(vpoTitle));
  EXPECT_FALSE(data->autoDecimals());
  EXPECT_EQ(data->decimals(), 3);
  EXPECT_EQ(data->size(), 10); // values are not stored

  auto *calc = dynamic_cast<TCalcValues *>(sheet.column(2));
  ASSERT_NE(calc, nullptr);
  EXPECT_EQ(calc->title(), "Calc");
  // "x.y" is no column of the read sheet: the text is kept as written.
  EXPECT_EQ(calc->expression(), "Data*1.5+\"x.y\"");
  EXPECT_FALSE(calc->graphHint().has_value());
}

TEST(DataSheetBlock, StoredFormulasTakeTheLocalDecimalSeparator) {
  kvtest::TempDir dir;
  const QString path = dir.file("sheet.kvp");
  TDataSheet source;
  setRelativeWindow(source, 1.0, 0.5, rfHours);
  auto *a = source.addColumn<TStateValues>();
  a->setTitle("A,b");
  auto *calc = source.addColumn<TCalcValues>();
  calc->setTitle("C");
  writeFile(path, [&](TLongNameWriter &w) {
    w.writeInteger(1);
    w.writeListBegin();
    w.writeInteger(600);
    w.writeString("TTimeValues");
    source.timeColumn()->writeState(w);
    w.writeInteger(600);
    w.writeString("TCalcValues");
    calc->TValues::writeState(w);
    w.writeInteger(1);
    w.writeString("\"A,b\"*1.5+0,25");
    w.writeListEnd();
  });

  TFormatSettings &settings = formatSettings();
  const QChar previous = settings.decimalSeparator;
  settings.decimalSeparator = ',';
  TDataSheet sheet;
  auto reader = openFile(path);
  sheet.read(*reader);
  auto *read = dynamic_cast<TCalcValues *>(sheet.column(1));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->expression(), "\"A,b\"*1,5+0,25");
  // Once the column exists the formula computes with the converted numbers.
  auto *column = sheet.addColumn<TStateValues>();
  column->setTitle("A,b");
  column->setRows({{2.0, 2}, {4.0, 2}});
  sheet.recalculate();
  EXPECT_DOUBLE_EQ(read->value(1), 6.25);
  settings.decimalSeparator = previous;
}

TEST(DataSheetBlock, GraphClassNamesCarryAHint) {
  kvtest::TempDir dir;
  const QString path = dir.file("graph.kvp");
  TDataSheet source;
  auto *calc = source.addColumn<TCalcValues>();
  calc->setTitle("C");
  calc->setExpression("1+2");
  writeFile(path, [&](TLongNameWriter &w) {
    w.writeInteger(1);
    w.writeListBegin();
    w.writeInteger(600);
    w.writeString("TTimeValues");
    source.timeColumn()->writeState(w);
    w.writeInteger(600);
    w.writeString("TCalcGraphValues");
    calc->writeState(w);
    w.writeInteger(2); // hint version 2: kind and flag
    w.writeInteger(7);
    w.writeBoolean(true);
    w.writeInteger(600);
    w.writeString("TgraphDataValuesGRAPH");
    source.column(0)->TValues::writeState(w);
    w.writeInteger(1); // hint version 1: kind only
    w.writeInteger(3);
    w.writeListEnd();
  });
  TDataSheet sheet;
  auto reader = openFile(path);
  sheet.read(*reader);
  ASSERT_EQ(sheet.columnCount(), 3);
  auto *read = dynamic_cast<TCalcValues *>(sheet.column(1));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->expression(), "1+2");
  ASSERT_TRUE(read->graphHint().has_value());
  EXPECT_EQ(read->graphHint()->kind, 7);
  EXPECT_TRUE(read->graphHint()->flag);
  ASSERT_NE(dynamic_cast<TDataValues *>(sheet.column(2)), nullptr);
  ASSERT_TRUE(sheet.column(2)->graphHint().has_value());
  EXPECT_EQ(sheet.column(2)->graphHint()->kind, 3);
  EXPECT_FALSE(sheet.column(2)->graphHint()->flag);
}

TEST(DataSheetBlock, BadBlocksFailAndLeaveATimeColumn) {
  kvtest::TempDir dir;
  TDataSheet source;
  auto *data = source.addColumn<TDataValues>();
  struct Case {
    const char *name;
    std::function<void(TLongNameWriter &)> content;
    QString message;
  };
  const std::vector<Case> cases = {
      {"first column not a time column",
       [&](TLongNameWriter &w) {
         w.writeInteger(1);
         w.writeListBegin();
         w.writeInteger(600);
         w.writeString("TDataValues");
         data->writeState(w);
         w.writeListEnd();
       },
       "Wrong type for TValues object!"},
      {"entry type not 600",
       [&](TLongNameWriter &w) {
         w.writeInteger(1);
         w.writeListBegin();
         w.writeInteger(601);
         w.writeString("TTimeValues");
         w.writeListEnd();
       },
       "Wrong type for TValues object!"},
      {"no columns",
       [&](TLongNameWriter &w) {
         w.writeInteger(1);
         w.writeListBegin();
         w.writeListEnd();
       },
       "Wrong type for TValues object!"},
      {"unknown class",
       [&](TLongNameWriter &w) {
         w.writeInteger(1);
         w.writeListBegin();
         w.writeInteger(600);
         w.writeString("TTimeValues");
         source.timeColumn()->writeState(w);
         w.writeInteger(600);
         w.writeString("TFooValues");
         w.writeListEnd();
       },
       "Class TFooValues not found"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.file(QStringLiteral("bad.kvp"));
    writeFile(path, c.content);
    TDataSheet sheet;
    sheet.addColumn<TDataValues>();
    auto reader = openFile(path);
    try {
      sheet.read(*reader);
      ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
      EXPECT_EQ(e.message(), c.message);
    }
    EXPECT_EQ(sheet.columnCount(), 1);
    EXPECT_NE(sheet.timeColumn(), nullptr);
  }
  // A block cut short fails with the stream's read error.
  const QString path = dir.file("short.kvp");
  writeFile(path, [&](TLongNameWriter &w) {
    w.writeInteger(1);
    w.writeListBegin();
    w.writeInteger(600);
    w.writeString("TTimeValues");
  });
  TDataSheet sheet;
  auto reader = openFile(path);
  EXPECT_THROW(sheet.read(*reader), EReadError);
  EXPECT_NE(sheet.timeColumn(), nullptr);
}

TEST(DataSheetBlock, ClassesRegisteredOutsideTheDataLayerAreRead) {
  TValuesClassRegistry::instance().registerClass(
      "TStateValues", [](TDataSheet *sheet) { return std::make_unique<TStateValues>(sheet); });
  EXPECT_TRUE(TValuesClassRegistry::instance().contains("tstatevalues"));
  kvtest::TempDir dir;
  const QString path = dir.file("registered.kvp");
  {
    TDataSheet sheet;
    sheet.addColumn<TStateValues>()->setTitle("Imported");
    writeFile(path, [&](TLongNameWriter &w) { sheet.write(w); });
  }
  TDataSheet sheet;
  auto reader = openFile(path);
  sheet.read(*reader);
  ASSERT_EQ(sheet.columnCount(), 2);
  EXPECT_EQ(sheet.column(1)->className(), "TStateValues");
  EXPECT_EQ(sheet.column(1)->title(), "Imported");
}

TEST(DataSheet, AssignCopiesColumnsOfTheSameClass) {
  TDataSheet source;
  setRelativeWindow(source, 2.0, 0.5, rfMinutes);
  auto *data = source.addColumn<TDataValues>();
  data->setTitle("D");
  data->setSize(2);
  data->setValue(1, 7.0);
  auto *calc = source.addColumn<TCalcValues>();
  calc->setTitle("C");
  calc->setExpression("D+1");
  TDataSheet copy;
  copy.addColumn<TSmallValues>();
  copy.assign(source);
  ASSERT_EQ(copy.columnCount(), 3);
  EXPECT_TRUE(copy.timeColumn()->relative());
  EXPECT_EQ(copy.timeColumn()->size(), 4);
  EXPECT_EQ(copy.column(1)->value(1), 7.0);
  copy.recalculate();
  EXPECT_EQ(copy.column(2)->className(), "TCalcValues");
  EXPECT_DOUBLE_EQ(copy.column(2)->value(1), 8.0);
}
