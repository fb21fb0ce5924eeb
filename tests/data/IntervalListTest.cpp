// The named time intervals and their file "intervals.sys".
#include "data/TIntervalList.h"

#include "platform/Exceptions.h"
#include "tape/LongNameFile.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

/// Readable QString values in failure messages.
inline void PrintTo(const QString &text, std::ostream *os) {
  *os << '"' << text.toStdString() << '"';
}

using namespace kv;

namespace {

void expectMessage(const std::function<void()> &action, const QString &message) {
  try {
    action();
    ADD_FAILURE() << "no exception";
  } catch (const Exception &e) {
    EXPECT_EQ(e.message(), message);
  }
}

} // namespace

TEST(IntervalList, LengthsAreWholeSecondsAndUnique) {
  TIntervalList list;
  EXPECT_EQ(list.add("1 hour", 1.0 / 24), 0);
  EXPECT_EQ(list.add("1.5 days", 1.5), 1);
  EXPECT_EQ(list.add("10 s", 10.4 / 86400), 2);
  EXPECT_EQ(list.seconds(0), 3600);
  EXPECT_EQ(list.seconds(1), 129600);
  EXPECT_EQ(list.seconds(2), 10);
  EXPECT_DOUBLE_EQ(list.interval(1), 1.5);
  EXPECT_EQ(list.name(1), "1.5 days");

  expectMessage([&] { list.add("Hourly", 3600.2 / 86400); }, "Interval value already exists!");
  EXPECT_EQ(list.count(), 3);
  expectMessage([&] { list.setInterval(2, 1.0 / 24); }, "Interval value already exists!");
  list.setInterval(0, 1.0 / 24); // its own length
  list.setInterval(2, 20.0 / 86400);
  EXPECT_EQ(list.seconds(2), 20);
  list.setName(2, "20 s");

  EXPECT_EQ(list.indexOfSeconds(129600), 1);
  EXPECT_EQ(list.indexOfSeconds(7), -1);
  EXPECT_EQ(list.indexOfInterval(1.5), 1);
  EXPECT_EQ(list.indexOfInterval(1.0e300), -1);
  EXPECT_THROW(list.add("Huge", 1.0e6), EConvertError);
  EXPECT_THROW(list.name(3), Exception);

  list.sort();
  EXPECT_EQ(list.name(0), "20 s");
  EXPECT_EQ(list.name(1), "1 hour");
  EXPECT_EQ(list.name(2), "1.5 days");
  list.remove(0);
  EXPECT_EQ(list.count(), 2);
}

TEST(IntervalList, FileIsWrittenSortedAndReadBack) {
  kvtest::TempDir dir;
  TIntervalList list;
  list.add("Day", 1.0);
  list.add("Minute \u00e4", 1.0 / 1440);
  list.add("Hour", 1.0 / 24);
  // Whatever extension the caller gives, the file is ".sys".
  list.save(dir.file("intervals.txt"));
  ASSERT_TRUE(QFile::exists(dir.file("intervals.sys")));
  EXPECT_FALSE(QFile::exists(dir.file("intervals.txt")));
  EXPECT_EQ(list.name(0), "Minute \u00e4");
  {
    TLongNameReader reader(dir.file("intervals.sys"));
    EXPECT_EQ(reader.headerValue(hfFileType), fileTypeId("TTIV"));
    EXPECT_EQ(reader.headerName(), "intervals.txt");
    EXPECT_EQ(reader.headerValue(hfMajor), 0);
    EXPECT_EQ(reader.readInteger(), 1);
    reader.readListBegin();
    EXPECT_EQ(reader.readString(), "Minute \u00e4");
    EXPECT_EQ(reader.readInteger(), 60);
  }
  TIntervalList read;
  read.add("Old", 2.0);
  read.load(dir.file("intervals"));
  ASSERT_EQ(read.count(), 3);
  EXPECT_EQ(read.name(0), "Minute \u00e4");
  EXPECT_EQ(read.seconds(1), 3600);
  EXPECT_EQ(read.name(2), "Day");
  EXPECT_EQ(read.seconds(2), 86400);
}

TEST(IntervalList, LoadingNeverFails) {
  kvtest::TempDir dir;
  TIntervalList list;
  list.add("Old", 2.0);
  list.load(dir.file("missing.sys"));
  EXPECT_EQ(list.count(), 0);

  // Another file type: "Wrong file type", swallowed; the list stays empty.
  {
    TLongNameWriter writer(dir.file("other.sys"));
    writer.setHeaderValue(hfFileType, fileTypeId("CNST"));
    writer.writeHeader();
    writer.writeInteger(1);
    writer.writeListBegin();
    writer.writeString("x");
    writer.writeInteger(5);
    writer.writeListEnd();
  }
  list.load(dir.file("other.sys"));
  EXPECT_EQ(list.count(), 0);

  // A file cut short keeps what was read; a repeated length is dropped.
  {
    TLongNameWriter writer(dir.file("short.sys"));
    writer.setHeaderValue(hfFileType, fileTypeId("TTIV"));
    writer.writeHeader();
    writer.writeInteger(1);
    writer.writeListBegin();
    writer.writeString("a");
    writer.writeInteger(5);
    writer.writeString("b");
    writer.writeInteger(5);
    writer.writeString("c");
    writer.writeInteger(7);
    writer.writeString("d");
  }
  list.load(dir.file("short.sys"));
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.name(0), "a");
  EXPECT_EQ(list.name(1), "c");
}
