// The log file stream: layout of a new tape, data records and their chains,
// day markers, digital values, objects, and reading back what was written.
#include "tape/ELogFileError.h"
#include "tape/TLogFileStream.h"
#include "tests/support/TestSupport.h"
#include "tests/tape/TapeBytes.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

using namespace kv;
using namespace tapetest;

namespace {

constexpr std::int64_t kDayMs = 86400000;
constexpr int kDays1900To2000 = 36524;
constexpr int kRecord1 = kNewTapeSize;       // first record of a tape without setup
constexpr int kRecord2 = kNewTapeSize + 864; // the analog record after it

/// Milliseconds since 2000-01-01 00:00 UTC of a day (counted from 2000-01-01) and time.
std::int64_t msAt(int day, int hour, int minute, int second = 0, int millisecond = 0) {
  return day * kDayMs + ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
}
double sys(std::int64_t ms) {
  return static_cast<double>(ms) / 1000.0;
}
/// The stamp of an instant, in integers only.
TStamp stampOf(std::int64_t ms) {
  return TStamp{static_cast<std::uint16_t>(kDays1900To2000 + ms / kDayMs),
                static_cast<std::uint32_t>(ms % kDayMs)};
}
TStamp stampAt(const QByteArray &b, qsizetype at) {
  return TStamp{static_cast<std::uint16_t>(u16(b, at)), u32(b, at + 2)};
}

constexpr int kMarch28 = 9583; // 2026-03-28 as days since 2000-01-01

struct Sample {
  TStamp stamp;
  float value;
  bool operator==(const Sample &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Sample &s) {
  return os << s.stamp.days << "/" << s.stamp.milliseconds << "=" << s.value;
}

/// Every value of a channel, walked record by record from the first (or from the last backwards).
std::vector<Sample> walk(TLogFileStream &stream, TRecordType type, int channel, bool backwards = false) {
  std::vector<std::vector<Sample>> records;
  std::int64_t offset = stream.positionRecord(backwards ? rpLast : rpFirst, type, channel);
  while (offset != 0) {
    std::vector<Sample> record;
    TLogEntry entry;
    TEntryKind kind;
    for (int i = 0; (kind = stream.readEntry(i, entry)) != TEntryKind::ekEnd; ++i)
      if (kind == TEntryKind::ekValue)
        record.push_back({entry.stamp, entry.value});
    records.push_back(record);
    offset = stream.positionRecord(backwards ? rpPrevious : rpNext, type, channel);
  }
  if (backwards)
    std::reverse(records.begin(), records.end());
  std::vector<Sample> all;
  for (const auto &record : records)
    all.insert(all.end(), record.begin(), record.end());
  return all;
}

QString expectError(const std::function<void()> &action) {
  try {
    action();
  } catch (const Exception &e) {
    return e.message();
  }
  return QString();
}

} // namespace

TEST(LogFileStream, NewTapeIsHeaderLogHeaderAndIndexBlock0) {
  kvtest::TempDir dir;
  const QString path = dir.file("Messung 1.!ld");
  const TStamp before = systemTimeToStamp(dateTimeToSystemTime(nowUtc()) - 1);
  { TLogFileStream stream(path, TLogFileStream::smCreate); }
  const TStamp after = systemTimeToStamp(dateTimeToSystemTime(nowUtc()) + 1);
  const QByteArray file = kvtest::readFile(path);
  ASSERT_EQ(file.size(), kNewTapeSize);

  // Tape file header.
  QByteArray expected("CDAK\r");
  expected += QByteArray("Messung 1").leftJustified(40, '\0');
  expected += '\x1A';
  add16(expected, 768);
  expected += "MLOG";
  expected += QByteArray(12, '\0');
  ASSERT_EQ(expected.size(), 64);

  // Log header; the stamps and the identifier come from the clock.
  const TStamp start = stampAt(file, kLogHeader + 168);
  EXPECT_FALSE(start.days < before.days ||
               (start.days == before.days && start.milliseconds < before.milliseconds));
  EXPECT_FALSE(start.days > after.days ||
               (start.days == after.days && start.milliseconds > after.milliseconds));
  const QByteArray triple = file.mid(kLogHeader + 88, 40);
  const QByteArray identifier = triple.mid(2, 8);
  EXPECT_TRUE(QRegularExpression("^[0-9A-Z]{8}$").match(QString::fromLatin1(identifier)).hasMatch())
      << identifier.toStdString();
  add32(expected, kNewTapeSize);
  add32(expected, 0);
  expected += QByteArray(80, '\0');
  expected += ("||" + identifier).leftJustified(40, '\0');
  expected += QByteArray(40, '\0');
  add16(expected, start.days);
  add32(expected, start.milliseconds);
  add16(expected, start.days);
  add32(expected, start.milliseconds);
  add32(expected, 0);
  add32(expected, kIndex0);
  expected += QByteArray(36, '\0');
  expected += QByteArray(60, '\0');
  expected += QByteArray(160, '\0');
  expected += "LOGF";
  ASSERT_EQ(expected.size(), 512);

  // Index block 0.
  expected += "INDX";
  add16(expected, 0);
  expected += QByteArray(54 + 1600, '\0');
  expected += "EOIX";
  ASSERT_EQ(expected.size(), kNewTapeSize);
  EXPECT_EQ(file.toHex(), expected.toHex());

  TLogFileStream reader(path, TLogFileStream::smRead);
  EXPECT_EQ(reader.infoText(2), QString::fromLatin1(identifier));
  EXPECT_EQ(reader.name(2), "Messung 1");
  EXPECT_EQ(reader.startStamp(), start);
  EXPECT_FALSE(reader.hasData(1));
  EXPECT_EQ(reader.channelRecordType(1), rtNone);
  EXPECT_EQ(reader.valueCount(1), 0);
}

TEST(LogFileStream, LongFileNamesAreCutInTheHeaderName) {
  kvtest::TempDir dir;
  const QString name = QString("A").repeated(45);
  { TLogFileStream stream(dir.file(name + ".!ld"), TLogFileStream::smCreate); }
  const QByteArray file = kvtest::readFile(dir.file(name + ".!ld"));
  EXPECT_EQ(file.mid(5, 40), QByteArray(36, 'A') + QByteArray("...\0", 4));

  // Files older than version 2.0 take their title from the header name.
  QByteArray old = file;
  put16(old, 46, 0x0110);
  kvtest::writeFile(dir.file("renamed.!ld"), old);
  TLogFileStream reader(dir.file("renamed.!ld"), TLogFileStream::smRead);
  EXPECT_EQ(reader.name(2), QString(36, 'A') + "...");
  EXPECT_EQ(reader.name(0), "renamed.!ld");
  EXPECT_EQ(reader.name(1), dir.path() + "/");
}

TEST(LogFileStream, TapeIdentifierFromLocalDateAndUtcTime) {
  const TDateTime local = encodeDate(2026, 12, 12) + encodeTime(10, 0, 0, 0);
  const TDateTime utc = encodeDate(2026, 12, 12) + encodeTime(9, 0, 0, 500);
  EXPECT_EQ(TLogFileStream::makeTapeIdentifier(local, utc), "1C48WSSL");
}

TEST(LogFileStream, InfoTextsAreCutAndKept) {
  kvtest::TempDir dir;
  const QString path = dir.file("info.!ld");
  QString identifier;
  {
    TLogFileStream stream(path, TLogFileStream::smCreate);
    identifier = stream.infoText(2);
    stream.setInfoText(3, "abcdefghij");
    stream.setInfoText(4, QString::fromUtf8("ü"));
    stream.setInfoText(1, QString("L").repeated(50));
    stream.setInfoText(0, QString("r").repeated(100));
  }
  const QByteArray file = kvtest::readFile(path);
  EXPECT_EQ(file.mid(kLogHeader + 88, 40),
            ("abcdefgh|\xFC|" + identifier.toLatin1()).leftJustified(40, '\0'));
  TLogFileStream reader(path, TLogFileStream::smRead);
  EXPECT_EQ(reader.infoText(3), "abcdefgh");
  EXPECT_EQ(reader.infoText(4), QString::fromUtf8("ü"));
  EXPECT_EQ(reader.infoText(2), identifier);
  EXPECT_EQ(reader.infoText(1), QString("L").repeated(39));
  EXPECT_EQ(reader.infoText(0), QString("r").repeated(79));
}

TEST(LogFileStream, HundredthEntryFillsARecordAndTheNextStartsALinkedOne) {
  kvtest::TempDir dir;
  const QString path = dir.file("full.!ld");
  const std::int64_t t0 = msAt(kMarch28, 8, 0);
  float sum = 0.0f;
  {
    TLogFileStream stream(path, TLogFileStream::smCreate);
    for (int i = 0; i < 101; ++i) {
      const float value = static_cast<float>(i) * 0.5f - 10.0f;
      if (i < 100)
        sum += value;
      stream.addAnalogValue(1, sys(t0 + i * 60000LL), value);
    }
  }
  const QByteArray file = kvtest::readFile(path);
  ASSERT_EQ(file.size(), kNewTapeSize + 2 * 864);
  EXPECT_EQ(i32(file, kLogHeader), file.size());
  EXPECT_EQ(i32(file, entryFirstAt(1)), kRecord1);
  EXPECT_EQ(i32(file, entryLastAt(1)), kRecord2);
  EXPECT_EQ(stampAt(file, kLogHeader + 174), stampOf(t0 + 100 * 60000LL));

  EXPECT_EQ(tag(file, kRecord1), "DATA");
  EXPECT_EQ(tag(file, kRecord1 + 4), "_ANA");
  EXPECT_EQ(u16(file, kRecord1 + 8), 864u);
  EXPECT_EQ(i32(file, kRecord1 + 10), kRecord2);
  EXPECT_EQ(i32(file, kRecord1 + 14), 0);
  EXPECT_EQ(stampAt(file, kRecord1 + 18), stampOf(t0));
  EXPECT_EQ(stampAt(file, kRecord1 + 24), stampOf(t0 + 99 * 60000LL));
  EXPECT_EQ(u16(file, kRecord1 + 30), 1u);
  EXPECT_EQ(u16(file, kRecord1 + 32), 0u);
  EXPECT_EQ(u16(file, kRecord1 + 34), 100u);
  EXPECT_EQ(f32(file, kRecord1 + 36), 39.5f);
  EXPECT_EQ(f32(file, kRecord1 + 40), -10.0f);
  EXPECT_EQ(f32(file, kRecord1 + 44), sum);
  EXPECT_EQ(file.mid(kRecord1 + 48, 12), QByteArray(12, '\0'));
  EXPECT_EQ(u32(file, kRecord1 + 60 + 8 * 99), stampOf(t0 + 99 * 60000LL).milliseconds);
  EXPECT_EQ(f32(file, kRecord1 + 60 + 8 * 99 + 4), 39.5f);
  EXPECT_EQ(tag(file, kRecord1 + 860), "EORD");

  EXPECT_EQ(i32(file, kRecord2 + 10), 0);
  EXPECT_EQ(i32(file, kRecord2 + 14), kRecord1);
  EXPECT_EQ(stampAt(file, kRecord2 + 18), stampOf(t0 + 100 * 60000LL));
  EXPECT_EQ(u16(file, kRecord2 + 34), 1u);
  EXPECT_EQ(f32(file, kRecord2 + 64), 40.0f);

  TLogFileStream reader(path, TLogFileStream::smRead);
  EXPECT_EQ(reader.valueCount(1), 101);
  EXPECT_EQ(walk(reader, rtAnalog, 1).size(), 101u);
  EXPECT_EQ(walk(reader, rtAnalog, 1, true), walk(reader, rtAnalog, 1));
}

TEST(LogFileStream, DayChangeInsertsAMarkerOrStartsARecord) {
  struct Case {
    int before; // entries of the day before the change
    int records;
  };
  for (Case c : {Case{50, 1}, Case{98, 1}, Case{99, 2}, Case{100, 2}}) {
    SCOPED_TRACE(c.before);
    kvtest::TempDir dir;
    const QString path = dir.file("day.!ld");
    const std::int64_t t0 = msAt(kMarch28, 22, 0);
    const std::int64_t next = msAt(kMarch28 + 1, 0, 0, 10, 250);
    std::vector<Sample> written;
    {
      TLogFileStream stream(path, TLogFileStream::smCreate);
      for (int i = 0; i < c.before; ++i) {
        stream.addAnalogValue(2, sys(t0 + i * 1000LL), static_cast<float>(i));
        written.push_back({stampOf(t0 + i * 1000LL), static_cast<float>(i)});
      }
      stream.addAnalogValue(2, sys(next), -1.0f);
      written.push_back({stampOf(next), -1.0f});
    }
    const QByteArray file = kvtest::readFile(path);
    ASSERT_EQ(file.size(), kNewTapeSize + c.records * 864);
    if (c.records == 1) {
      EXPECT_EQ(u16(file, kRecord1 + 32), 1u);
      EXPECT_EQ(u16(file, kRecord1 + 34), static_cast<unsigned>(c.before + 2));
      EXPECT_EQ(u32(file, kRecord1 + 60 + 8 * c.before), 0x80000000u | stampOf(next).days);
      EXPECT_EQ(u32(file, kRecord1 + 60 + 8 * c.before + 4), 0u);
      EXPECT_EQ(u32(file, kRecord1 + 60 + 8 * (c.before + 1)), stampOf(next).milliseconds);
      EXPECT_EQ(stampAt(file, kRecord1 + 24), stampOf(next));
    } else {
      EXPECT_EQ(u16(file, kRecord1 + 32), 0u);
      EXPECT_EQ(u16(file, kRecord1 + 34), static_cast<unsigned>(c.before));
      EXPECT_EQ(stampAt(file, kRecord2 + 18), stampOf(next));
      EXPECT_EQ(u16(file, kRecord2 + 34), 1u);
    }
    TLogFileStream reader(path, TLogFileStream::smRead);
    EXPECT_EQ(reader.valueCount(2), c.before + 1);
    EXPECT_EQ(walk(reader, rtAnalog, 2), written);
  }
}

TEST(LogFileStream, DigitalValuesStoreTheirStateInBit30) {
  kvtest::TempDir dir;
  const QString path = dir.file("dig.!ld");
  const std::int64_t t0 = msAt(kMarch28, 12, 0, 0, 7);
  const float values[] = {0.5f, 0.0f, 1.0f, -2.0f};
  {
    TLogFileStream stream(path, TLogFileStream::smCreate);
    for (int i = 0; i < 4; ++i)
      stream.addDigitalValue(3, sys(t0 + i * 1000LL), values[i]);
  }
  const QByteArray file = kvtest::readFile(path);
  ASSERT_EQ(file.size(), kNewTapeSize + 448);
  EXPECT_EQ(tag(file, kRecord1 + 4), "_DIG");
  EXPECT_EQ(u16(file, kRecord1 + 8), 448u);
  EXPECT_EQ(file.mid(kRecord1 + 36, 8), QByteArray(8, '\0'));
  const std::uint32_t ms = stampOf(t0).milliseconds;
  EXPECT_EQ(u32(file, kRecord1 + 44), 0x40000000u | ms);
  EXPECT_EQ(u32(file, kRecord1 + 48), ms + 1000);
  EXPECT_EQ(u32(file, kRecord1 + 52), 0x40000000u | (ms + 2000));
  EXPECT_EQ(u32(file, kRecord1 + 56), 0x40000000u | (ms + 3000));
  EXPECT_EQ(tag(file, kRecord1 + 444), "EORD");

  TLogFileStream reader(path, TLogFileStream::smRead);
  EXPECT_EQ(reader.channelRecordType(3), rtDigital);
  std::vector<Sample> expected;
  for (int i = 0; i < 4; ++i)
    expected.push_back({stampOf(t0 + i * 1000LL), values[i] != 0.0f ? 1.0f : 0.0f});
  EXPECT_EQ(walk(reader, rtDigital, 3), expected);
  // A digital chain is not an analog one.
  EXPECT_EQ(expectError([&] { reader.positionRecord(rpFirst, rtAnalog, 3); }),
            "Invalid data record found in log file!");
}

TEST(LogFileStream, ChannelNumbersBeyondTheIndexAreRefused) {
  kvtest::TempDir dir;
  const QString path = dir.file("range.!ld");
  TLogFileStream stream(path, TLogFileStream::smCreate);
  EXPECT_EQ(expectError([&] { stream.addAnalogValue(2001, 0.0, 1.0f); }), "Channel reference out of range!");
  EXPECT_EQ(expectError([&] { stream.addAnalogValue(-1, 0.0, 1.0f); }), "Channel reference out of range!");
  EXPECT_EQ(expectError([&] { stream.addAnalogValue(2000, 0.0, 1.0f); }),
            "Log file index reference out of range!");
  // The highest channel goes into a block of its own, appended at the end.
  stream.addAnalogValue(1999, sys(msAt(kMarch28, 1, 0)), 5.0f);
  stream.addAnalogValue(1, sys(msAt(kMarch28, 1, 0)), 6.0f);
  stream.close();
  const QByteArray file = kvtest::readFile(path);
  const int block9 = i32(file, indexTableAt(9));
  EXPECT_EQ(block9, kNewTapeSize);
  EXPECT_EQ(tag(file, block9), "INDX");
  // A channel far out of range is refused also right after values of a good one.
  {
    TLogFileStream more(path, TLogFileStream::smUpdate);
    for (int i = 1; i < 4; ++i)
      more.addAnalogValue(1, sys(msAt(kMarch28, 1, i)), 7.0f);
    for (int channel :
         {1 + (1 << 30), 1 - (1 << 30), std::numeric_limits<int>::max(), std::numeric_limits<int>::min() + 1})
      EXPECT_EQ(expectError([&] { more.addAnalogValue(channel, sys(msAt(kMarch28, 1, 5)), 1.0f); }),
                "Channel reference out of range!")
          << channel;
    more.addAnalogValue(1, sys(msAt(kMarch28, 1, 6)), 8.0f);
    EXPECT_EQ(more.valueCount(1), 5);
  }
  EXPECT_EQ(u16(file, block9 + 4), 1800u);
  EXPECT_EQ(i32(file, block9 + 60 + 8 * 199), kNewTapeSize + 1664);
  EXPECT_EQ(i32(file, entryFirstAt(1)), kNewTapeSize + 1664 + 864);
  EXPECT_EQ(i32(file, kLogHeader), file.size());
}

TEST(LogFileStream, EndStampIsTheNewestValueAlsoWhenWrittenChannelByChannel) {
  kvtest::TempDir dir;
  const QString path = dir.file("end.!ld");
  {
    TLogFileStream stream(path, TLogFileStream::smCreate);
    for (int i = 0; i < 3 * 24; ++i)
      stream.addAnalogValue(1, sys(msAt(kMarch28, 0, 0) + i * 3600000LL), 1.0f);
    for (int i = 0; i < 24; ++i)
      stream.addAnalogValue(2, sys(msAt(kMarch28, 0, 30) + i * 3600000LL), 2.0f);
    EXPECT_EQ(stream.endStamp(), stampOf(msAt(kMarch28 + 2, 23, 0)));
  }
  {
    TLogFileStream stream(path, TLogFileStream::smUpdate);
    stream.addAnalogValue(3, sys(msAt(kMarch28, 5, 0)), 3.0f);
    EXPECT_EQ(stream.endStamp(), stampOf(msAt(kMarch28 + 2, 23, 0)));
    stream.addAnalogValue(3, sys(msAt(kMarch28 + 3, 5, 0)), 3.0f);
  }
  TLogFileStream reader(path, TLogFileStream::smRead);
  EXPECT_EQ(reader.endStamp(), stampOf(msAt(kMarch28 + 3, 5, 0)));
  EXPECT_DOUBLE_EQ(reader.endTime(), sys(msAt(kMarch28 + 3, 5, 0)));
}

TEST(LogFileStream, EndStampIsTheNewestValueWhereverItStandsInItsRecord) {
  // Times that step back: the newest value may stand at any entry of a record,
  // and the end stamp must be it, read back after the record is let go by a
  // value from the past, by a flush or by the close.
  for (const int entries : {100, 37}) {
    for (int newest = 0; newest < entries; ++newest) {
      kvtest::TempDir dir;
      const QString path = dir.file("newest.!ld");
      const std::int64_t t0 = msAt(kMarch28, 9, 0);
      const std::int64_t top = t0 + 1000000;
      {
        TLogFileStream stream(path, TLogFileStream::smCreate);
        for (int i = 0; i < entries; ++i)
          stream.addAnalogValue(1, sys(i == newest ? top : t0 + i * 1000LL), 1.0f);
        if (newest % 3 == 0)
          stream.addAnalogValue(1, sys(t0 - 5000), 2.0f); // from the past: a new record
        else if (newest % 3 == 1)
          stream.flush();
        ASSERT_EQ(stream.endStamp(), stampOf(top)) << entries << " " << newest;
      }
      TLogFileStream reader(path, TLogFileStream::smRead);
      ASSERT_EQ(reader.endStamp(), stampOf(top)) << entries << " " << newest;
    }
  }
}

TEST(LogFileStream, ThreeInterleavedChannelsOverSeveralDaysReadBackExactly) {
  kvtest::ScopedTimeZone zone("Europe/Zurich"); // stamps are UTC whatever the zone
  kvtest::TempDir dir;
  const QString path = dir.file("three.!ld");
  struct Planned {
    std::int64_t ms;
    int channel;
    float value;
  };
  std::vector<Planned> plan;
  const std::int64_t start = msAt(kMarch28, 21, 3, 17, 123); // across the spring clock change
  for (std::int64_t t = start, i = 0; t < start + 4 * kDayMs; t += 433537, ++i)
    plan.push_back({t, 1, static_cast<float>(std::sin(i * 0.1) * 30.0 + 20.0)});
  for (std::int64_t t = start + 17, i = 0; t < start + 4 * kDayMs; t += 300007, ++i)
    plan.push_back({t, 2, static_cast<float>(i % 1000) / 8.0f});
  for (std::int64_t t = start + 5, i = 0; t < start + 4 * kDayMs; t += 2220001, ++i)
    plan.push_back({t, 3, static_cast<float>(i % 3 == 0)});
  std::stable_sort(plan.begin(), plan.end(), [](const Planned &a, const Planned &b) { return a.ms < b.ms; });

  std::vector<Sample> expected[4];
  {
    TLogFileStream stream(path, TLogFileStream::smCreate);
    const int a = stream.workingSetup().addChannel("Temperature");
    const int b = stream.workingSetup().addChannel("Humidity");
    const int d = stream.workingSetup().addChannel("Door");
    stream.workingSetup().channel(d)->digital = true;
    ASSERT_EQ((std::vector<int>{a, b, d}), (std::vector<int>{1, 2, 3}));
    stream.saveSetup();
    for (const Planned &p : plan) {
      if (p.channel == 3)
        stream.addDigitalValue(3, sys(p.ms), p.value);
      else
        stream.addAnalogValue(p.channel, sys(p.ms), p.value);
      expected[p.channel].push_back({stampOf(p.ms), p.value});
    }
    stream.setStartTime(sys(start));
    stream.writeTextObject(TLogFileStream::otLoggerText, {"[Logger]", "Type=KV 10"});
    stream.close();
  }

  TLogFileStream reader(path, TLogFileStream::smRead);
  reader.loadSetup();
  EXPECT_EQ(reader.workingSetup().count(), 3);
  EXPECT_TRUE(reader.workingSetup().channel(3)->digital);
  EXPECT_EQ(reader.startStamp(), stampOf(start));
  EXPECT_EQ(reader.endStamp(), stampOf(plan.back().ms));
  for (int channel = 1; channel <= 3; ++channel) {
    SCOPED_TRACE(channel);
    const TRecordType type = channel == 3 ? rtDigital : rtAnalog;
    EXPECT_EQ(reader.channelRecordType(channel), type);
    EXPECT_EQ(reader.valueCount(channel), static_cast<std::int64_t>(expected[channel].size()));
    EXPECT_EQ(walk(reader, type, channel), expected[channel]);
    EXPECT_EQ(walk(reader, type, channel, true), expected[channel]);
  }
  // Entry times as system time values agree with the stamps to the millisecond.
  reader.positionRecord(rpFirst, rtAnalog, 2);
  TLogEntry entry;
  ASSERT_EQ(reader.readEntry(0, entry), TEntryKind::ekValue);
  EXPECT_EQ(std::llround(entry.time * 1000.0), start + 17);
  EXPECT_EQ(reader.readTextObject(TLogFileStream::otLoggerText), (QStringList{"[Logger]", "Type=KV 10"}));
}

TEST(LogFileStream, UpdateModeContinuesTheLastRecord) {
  kvtest::TempDir dir;
  const QString path = dir.file("append.!ld");
  const std::int64_t t0 = msAt(kMarch28, 6, 0);
  std::vector<Sample> written;
  auto add = [&](TLogFileStream &stream, int from, int to) {
    for (int i = from; i < to; ++i) {
      stream.addAnalogValue(1, sys(t0 + i * 10000LL), static_cast<float>(i));
      written.push_back({stampOf(t0 + i * 10000LL), static_cast<float>(i)});
    }
  };
  {
    TLogFileStream stream(path, TLogFileStream::smCreate);
    add(stream, 0, 30);
  }
  {
    TLogFileStream stream(path, TLogFileStream::smUpdate);
    add(stream, 30, 150);
    // Walking the channel while writing sees the values still held in memory.
    EXPECT_EQ(walk(stream, rtAnalog, 1), written);
    add(stream, 150, 160);
    EXPECT_EQ(walk(stream, rtAnalog, 1, true), written);
  }
  const QByteArray file = kvtest::readFile(path);
  EXPECT_EQ(file.size(), kNewTapeSize + 2 * 864);
  EXPECT_EQ(u16(file, kRecord1 + 34), 100u);
  EXPECT_EQ(u16(file, kRecord2 + 34), 60u);
  TLogFileStream reader(path, TLogFileStream::smRead);
  EXPECT_EQ(walk(reader, rtAnalog, 1), written);
}

TEST(LogFileStream, SetupIsWrittenAgainOnlyWhenItChanged) {
  kvtest::TempDir dir;
  const QString path = dir.file("setup.!ld");
  std::int64_t first = 0, second = 0;
  {
    TLogFileStream stream(path, TLogFileStream::smCreate);
    stream.workingSetup().channel(stream.workingSetup().addChannel("T"))->unit = "C";
    stream.saveSetup();
    first = stream.locateObject(TLogFileStream::otSetup);
    EXPECT_EQ(first, kNewTapeSize);
    const std::int64_t size = stream.size();
    stream.saveSetup();
    EXPECT_EQ(stream.size(), size);
    stream.workingSetup().channel(1)->limits.add(ltHigh, 25.0f);
    stream.saveSetup();
    second = stream.locateObject(TLogFileStream::otSetup);
    EXPECT_EQ(second, size);
    stream.saveSetup();
    EXPECT_GT(stream.size(), size);
    EXPECT_TRUE(stream.savedSetup().equal(stream.workingSetup()));
  }
  const QByteArray file = kvtest::readFile(path);
  EXPECT_EQ(i32(file, objectFirstAt(1)), first);
  EXPECT_EQ(i32(file, objectLastAt(1)), second);
  EXPECT_EQ(i32(file, first + 10), second);
  EXPECT_EQ(i32(file, first + 14), 0);
  EXPECT_EQ(i32(file, second + 10), 0);
  EXPECT_EQ(i32(file, second + 14), first);
  EXPECT_EQ(u16(file, second + 30), 1u);
  EXPECT_EQ(tag(file, file.size() - 4), "EOBJ");
  EXPECT_EQ(u16(file, second + 8), static_cast<unsigned>(file.size() - second));
  EXPECT_EQ(file.size() % 4, 0);

  TLogFileStream reader(path, TLogFileStream::smRead);
  reader.loadSetup();
  ASSERT_EQ(reader.workingSetup().count(), 1);
  EXPECT_EQ(reader.workingSetup().channel(1)->limits.count(), 1);
  EXPECT_EQ(reader.savedSetup().count(), 0); // the saved copy only matters for writing
}

TEST(LogFileStream, ReservedFieldsSurviveALoadAndSave) {
  kvtest::TempDir dir;
  const QString path = dir.file("reserved.!ld");
  auto fill = [](TLogSetup &setup) {
    setup.reserved() = TReservedSetupAttributes{"text A", 7, {true, false, true, true}, -5, "text B"};
    TLogFileChannel &channel = *setup.channel(setup.addChannel("T1"));
    channel.secondText = "second";
    channel.thirdText = "third";
    channel.unit = "C";
    channel.reservedByte1 = 3;
    channel.reservedFloat1 = 1.5f;
    channel.reservedFloat2 = -2.25f;
    channel.reservedFloat3 = 3.0e-5f;
    channel.reservedByte2 = 9;
    channel.reservedBlock = {1, 2, 3, 4, 5, 6, 7, 8};
    channel.rangeLow = -40.0f;
    channel.rangeHigh = 125.0f;
  };
  {
    TLogFileStream stream(path, TLogFileStream::smCreate);
    fill(stream.workingSetup());
    stream.saveSetup();
  }
  {
    TLogFileStream stream(path, TLogFileStream::smUpdate);
    stream.loadSetup();
    EXPECT_TRUE(stream.workingSetup().equal(stream.savedSetup()));
    stream.workingSetup().channel(1)->unit = "K";
    stream.saveSetup();
  }
  TLogSetup expected;
  fill(expected);
  expected.channel(1)->unit = "K";
  TLogFileStream reader(path, TLogFileStream::smRead);
  reader.loadSetup();
  EXPECT_TRUE(reader.workingSetup().equal(expected));
  EXPECT_EQ(reader.workingSetup().reserved().textA, "text A");
  EXPECT_EQ(reader.workingSetup().channel(1)->reservedBlock[7], 8);
  EXPECT_EQ(reader.workingSetup().channel(1)->thirdText, "third");
}

TEST(LogFileStream, Version20TapeIsReadWithoutLimits) {
  kvtest::TempDir dir;
  const QString path = dir.file("old.!ld");
  {
    TLogFileStream stream(path, TLogFileStream::smCreate);
    stream.setFormatVersion(TExtFileStream::kVersion20);
    TLogFileChannel &channel = *stream.workingSetup().channel(stream.workingSetup().addChannel("a"));
    channel.unit = "%RH";
    channel.limits.add(ltHigh, 80.0f);
    stream.workingSetup().addChannel("b");
    stream.saveSetup();
    stream.addAnalogValue(1, sys(msAt(kMarch28, 1, 0)), 55.0f);
  }
  TLogFileStream reader(path, TLogFileStream::smRead);
  EXPECT_EQ(reader.formatVersion(), 512);
  reader.loadSetup();
  ASSERT_EQ(reader.workingSetup().count(), 2);
  EXPECT_EQ(reader.workingSetup().channel(1)->unit, "%RH");
  EXPECT_EQ(reader.workingSetup().channel(1)->limits.count(), 0);
  EXPECT_EQ(reader.workingSetup().channel(2)->name(), "b");
  EXPECT_EQ(walk(reader, rtAnalog, 1), (std::vector<Sample>{{stampOf(msAt(kMarch28, 1, 0)), 55.0f}}));
}

TEST(LogFileStream, TextObjectOfThreeLines) {
  kvtest::TempDir dir;
  const QString path = dir.file("text.!ld");
  {
    TLogFileStream stream(path, TLogFileStream::smCreate);
    stream.writeTextObject(TLogFileStream::otUserText, {"a", "b", "c"});
    EXPECT_EQ(stream.readTextObject(TLogFileStream::otUserText), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(stream.readTextObject(TLogFileStream::otLoggerText).isEmpty());
  }
  const QByteArray file = kvtest::readFile(path);
  const int at = kNewTapeSize;
  ASSERT_EQ(file.size(), at + 52);
  EXPECT_EQ(file.mid(at, 8), "DATA_OBJ");
  EXPECT_EQ(u16(file, at + 8), 52u);
  EXPECT_EQ(i32(file, at + 10), 0);
  EXPECT_EQ(i32(file, at + 14), 0);
  EXPECT_EQ(file.mid(at + 18, 6), file.mid(at + 24, 6));
  EXPECT_EQ(u16(file, at + 30), 6u);
  EXPECT_EQ(i32(file, at + 32), 10);
  EXPECT_EQ(file.mid(at + 36, 10), QByteArray("a\r\nb\r\nc\r\n\0", 10));
  EXPECT_EQ(file.mid(at + 46, 2), QByteArray(2, '\0'));
  EXPECT_EQ(tag(file, at + 48), "EOBJ");
  EXPECT_EQ(i32(file, objectFirstAt(6)), at);
  EXPECT_EQ(i32(file, objectLastAt(6)), at);

  {
    TLogFileStream stream(path, TLogFileStream::smUpdate);
    stream.writeTextObject(TLogFileStream::otUserText, {QString::fromUtf8("Grüße"), "", "x"});
    stream.writeTextObject(TLogFileStream::otUserText, {});
  }
  TLogFileStream reader(path, TLogFileStream::smRead);
  EXPECT_TRUE(reader.readTextObject(TLogFileStream::otUserText).isEmpty());
  EXPECT_EQ(expectError([&] { reader.locateObject(21); }), "Invalid object type in log file!");
  EXPECT_EQ(expectError([&] { reader.locateObject(0); }), "Invalid object type in log file!");
}

TEST(LogFileStream, ReadOnlyTapeIsNeverWritten) {
  kvtest::TempDir dir;
  const QString path = dir.file("keep.!ld");
  {
    TLogFileStream stream(path, TLogFileStream::smCreate);
    stream.workingSetup().addChannel("a");
    stream.workingSetup().addChannel("b");
    stream.saveSetup();
    for (int i = 0; i < 250; ++i) {
      stream.addAnalogValue(1, sys(msAt(kMarch28, 0, 0) + i * 700000LL), static_cast<float>(i));
      stream.addDigitalValue(2, sys(msAt(kMarch28, 0, 0) + i * 700000LL), static_cast<float>(i % 2));
    }
    stream.writeTextObject(TLogFileStream::otLoggerText, {"x"});
  }
  const QByteArray before = kvtest::readFile(path);
  const QByteArray encoded = QFile::encodeName(path);
  struct utimbuf old {
    978307200, 978307200 // 2001-01-01
  };
  ASSERT_EQ(utime(encoded.constData(), &old), 0);
  {
    TLogFileStream stream(path, TLogFileStream::smRead);
    EXPECT_FALSE(stream.writable());
    stream.loadSetup();
    EXPECT_EQ(walk(stream, rtAnalog, 1).size(), 250u);
    EXPECT_EQ(walk(stream, rtDigital, 2, true).size(), 250u);
    EXPECT_EQ(stream.valueCount(1), 250);
    EXPECT_FALSE(stream.hasData(450)); // an index block the tape does not have
    EXPECT_EQ(stream.readTextObject(TLogFileStream::otLoggerText), QStringList{"x"});
    stream.setInfoText(1, "changed");
    stream.setStartTime(0);
    stream.addAnalogValue(1, 0.0, 1.0f);
    stream.workingSetup().addChannel("c");
    stream.saveSetup();
    stream.writeTextObject(TLogFileStream::otUserText, {"y"});
    stream.close();
  }
  struct stat info {};
  ASSERT_EQ(stat(encoded.constData(), &info), 0);
  EXPECT_EQ(info.st_mtime, 978307200);
  EXPECT_EQ(kvtest::readFile(path), before);
}

TEST(LogFileStream, SecondWriterIsRefused) {
  kvtest::TempDir dir;
  const QString path = dir.file("busy.!ld");
  TLogFileStream writer(path, TLogFileStream::smCreate);
  EXPECT_TRUE(expectError([&] {
                TLogFileStream other(path, TLogFileStream::smUpdate);
              }).startsWith("Cannot open file"));
  writer.flush();                                      // what another program reads is what was flushed
  TLogFileStream reader(path, TLogFileStream::smRead); // readers are welcome
  EXPECT_EQ(reader.infoText(2), writer.infoText(2));
}

TEST(LogFileStream, QualitySettingsAreClamped) {
  kvtest::TempDir dir;
  TLogFileStream stream(dir.file("q.!ld"), TLogFileStream::smCreate);
  stream.setQualifyAtLeast(-3);
  stream.setQualifySpreadTime(150);
  EXPECT_EQ(stream.qualifyAtLeast(), 0);
  EXPECT_EQ(stream.qualifySpreadTime(), 100);
  stream.setQualifySpreadTime(-5);
  EXPECT_EQ(stream.qualifySpreadTime(), 0);
}

TEST(LogFileStream, StoredTimesAreTheStampsOfTheTimeValues) {
  // Whole milliseconds, fractions of a millisecond, halves, midnight and the
  // edges of the stamp range must all be stored as the stamp conversion gives them.
  kvtest::TempDir dir;
  const QString path = dir.file("times.!ld");
  std::vector<double> times = {sys(msAt(kMarch28, 0, 0)),
                               sys(msAt(kMarch28, 23, 59, 59, 999)),
                               sys(msAt(kMarch28, 23, 59, 59, 999)) + 0.0005,
                               sys(msAt(kMarch28, 23, 59, 59, 999)) + 0.00049,
                               sys(msAt(kMarch28, 12, 0, 0, 1)) + 0.0005,
                               sys(msAt(kMarch28, 12, 0, 0, 1)) - 0.0005,
                               827000000.123,
                               827000000.1234567,
                               -3155673600.0 + 0.25, // 1900-01-01 00:00:00.250
                               -86400.0 * 10 + 1.5,
                               sys(msAt(29010, 23, 59, 59, 999))};
  std::uint64_t seed = 12345;
  for (int i = 0; i < 2000; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    times.push_back(-3.1e9 + static_cast<double>(seed >> 11) / static_cast<double>(1ULL << 53) * 5.6e9);
  }
  std::vector<Sample> expected;
  {
    TLogFileStream stream(path, TLogFileStream::smCreate);
    for (std::size_t i = 0; i < times.size(); ++i) {
      stream.addAnalogValue(4, times[i], static_cast<float>(i));
      expected.push_back({systemTimeToStamp(times[i]), static_cast<float>(i)});
    }
  }
  TLogFileStream reader(path, TLogFileStream::smRead);
  EXPECT_EQ(walk(reader, rtAnalog, 4), expected);
}

TEST(LogFileStream, TapesLargerThanTheCacheReadBackExactly) {
  kvtest::TempDir dir;
  const QString path = dir.file("large.!ld");
  const std::int64_t start = msAt(kMarch28, 10, 0);
  std::vector<Sample> expected[3];
  {
    TLogFileStream stream(path, TLogFileStream::smCreate);
    for (int i = 0; i < 60000; ++i) {
      const std::int64_t ms = start + i * 10000LL;
      stream.addAnalogValue(0, sys(ms), static_cast<float>(i));
      stream.addAnalogValue(1, sys(ms + 3), static_cast<float>(-i));
      expected[0].push_back({stampOf(ms), static_cast<float>(i)});
      expected[1].push_back({stampOf(ms + 3), static_cast<float>(-i)});
      if (i % 3 == 0) {
        stream.addDigitalValue(2, sys(ms + 5), static_cast<float>(i % 2));
        expected[2].push_back({stampOf(ms + 5), static_cast<float>(i % 2)});
      }
    }
  }
  EXPECT_GT(QFileInfo(path).size(), 1024 * 1024); // more than the cache holds
  TLogFileStream reader(path, TLogFileStream::smRead);
  EXPECT_EQ(walk(reader, rtAnalog, 0), expected[0]);
  EXPECT_EQ(walk(reader, rtAnalog, 1, true), expected[1]);
  EXPECT_EQ(walk(reader, rtDigital, 2), expected[2]);
  EXPECT_EQ(i32(kvtest::readFile(path), kLogHeader), QFileInfo(path).size());
}

TEST(LogFileStream, TimesOfOneDayInARowAreStoredAsTheStampConversionGivesThem) {
  // Consecutive values of a day take a shortcut past the day split; around
  // midnight, halves of a millisecond and far-off times it must agree exactly.
  kvtest::TempDir dir;
  const QString path = dir.file("days.!ld");
  std::vector<double> times;
  for (int day : {kMarch28, kMarch28 + 1, -36524, 29010}) {
    const double midnight = sys(msAt(day, 0, 0));
    for (double offset : {-0.0015, -0.0005, -0.0004999, 0.0, 0.0004999, 0.0005, 0.0015, 0.0025, 43200.0005,
                          86399.9985, 86399.9995, 86399.9994999, 86400.0})
      times.push_back(midnight + offset);
  }
  for (double t = 827000000.0; t < 827000000.0 + 3 * 86400.0; t += 997.0004)
    times.push_back(t);
  for (double t : {1e13, -1e13, 1e12 + 0.0005})
    times.push_back(t);
  std::vector<Sample> expected;
  {
    TLogFileStream stream(path, TLogFileStream::smCreate);
    for (std::size_t i = 0; i < times.size(); ++i) {
      stream.addAnalogValue(2, times[i], static_cast<float>(i));
      expected.push_back({systemTimeToStamp(times[i]), static_cast<float>(i)});
    }
  }
  TLogFileStream reader(path, TLogFileStream::smRead);
  EXPECT_EQ(walk(reader, rtAnalog, 2), expected);
}

TEST(LogFileStream, RecordMaximumMinimumAndSumFollowTheValuesInOrder) {
  // The float sum is accumulated value by value in storage order; reopening
  // for update continues from what the record holds.
  kvtest::TempDir dir;
  const QString path = dir.file("sums.!ld");
  const std::int64_t t0 = msAt(kMarch28, 23, 0);
  const std::vector<float> values = {0.1f, 1e8f, -3.3f, 1.0f, -1e8f, 7.77f, std::nanf(""), 2.5f, 0.3f, -0.0f};
  struct Expect {
    float maximum = 0, minimum = 0, sum = 0;
    int entries = 0;
  } expect;
  auto add = [&](TLogFileStream &stream, int from, int to) {
    for (int i = from; i < to; ++i) {
      const float value = values[static_cast<std::size_t>(i) % values.size()];
      stream.addAnalogValue(1, sys(t0 + i * 600000LL), value); // the day changes after six values
      if (i == 6)
        ++expect.entries; // the day marker
      if (expect.entries == 0 || value > expect.maximum)
        expect.maximum = value;
      if (expect.entries == 0 || value < expect.minimum)
        expect.minimum = value;
      expect.sum += value;
      ++expect.entries;
    }
  };
  auto check = [&](int at) {
    const QByteArray file = kvtest::readFile(path);
    EXPECT_EQ(u16(file, at + 34), static_cast<std::uint32_t>(expect.entries));
    for (auto [offset, want] : {std::pair{36, expect.maximum}, {40, expect.minimum}, {44, expect.sum}}) {
      const float got = f32(file, at + offset);
      EXPECT_TRUE(got == want || (std::isnan(got) && std::isnan(want)))
          << offset << ": " << got << " " << want;
    }
  };
  {
    TLogFileStream stream(path, TLogFileStream::smCreate);
    add(stream, 0, 5);
  }
  check(kRecord1);
  {
    TLogFileStream stream(path, TLogFileStream::smUpdate);
    add(stream, 5, 40);
    stream.flush();
    check(kRecord1);
    add(stream, 40, 60);
  }
  check(kRecord1);
}

TEST(LogFileStream, RecordMaximumMinimumAndSumHaveTheBitsOfTheValueByValueResult) {
  // Zeros of either sign, NaNs, infinities and equal values: the stored counters
  // must have exactly the bits that comparing and adding value by value gives,
  // also when a record is continued after reopening the tape.
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<std::vector<float>> cases = {
      {0.0f, -0.0f, -0.0f, 0.0f},
      {-0.0f, 0.0f, 0.0f, -0.0f, 0.0f},
      {-1.0f, -0.0f, 0.0f, -2.0f, -0.0f},
      {1.0f, 0.0f, -0.0f, 2.0f, 0.0f, -0.0f},
      {nan, 1.0f, 2.0f, -3.0f},
      {1.0f, nan, 3.0f, -4.0f, 0.5f},
      {inf, -inf, 5.0f},
      {3e38f, 3e38f, -3e38f, -3e38f, 1.0f},
      {2.5f, 2.5f, -7.25f, 2.5f, -7.25f},
  };
  std::vector<float> mixed;
  for (int i = 0; i < 250; ++i) // three records; ties and zeros spread over the lanes
    mixed.push_back(i % 17 == 0 ? (i % 2 ? -0.0f : 0.0f) : static_cast<float>((i * 7919) % 101 - 50) * 0.25f);
  cases.push_back(mixed);
  std::vector<float> zerosLast(97, 1.5f);
  zerosLast.insert(zerosLast.end(), {-0.0f, 0.0f, 3.0f});
  cases.push_back(zerosLast);
  std::vector<float> nanFirst = {nan};
  std::vector<float> nanAfterTheLargest = {1.0f, 100.0f};
  for (int i = 2; i < 60; ++i) {
    nanFirst.push_back(static_cast<float>(i % 9) - 4.0f);
    nanAfterTheLargest.push_back(i % 8 == 1 ? nan : static_cast<float>(i % 7) - 50.0f);
  }
  cases.push_back(nanFirst);
  cases.push_back(nanAfterTheLargest);
  std::vector<float> allZeros;
  for (int i = 0; i < 100; ++i)
    allZeros.push_back(i % 3 ? 0.0f : -0.0f);
  cases.push_back(allZeros);

  auto bits = [](float value) { return std::bit_cast<std::uint32_t>(value); };
  const std::int64_t t0 = msAt(kMarch28, 1, 0);
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const std::vector<float> &values = cases[c];
    for (int split : {0, 3, 41}) { // values written before the tape is reopened for update
      if (split > static_cast<int>(values.size()))
        continue;
      kvtest::TempDir dir;
      const QString path = dir.file("bits.!ld");
      {
        TLogFileStream stream(path, TLogFileStream::smCreate);
        for (int i = 0; i < split; ++i)
          stream.addAnalogValue(2, sys(t0 + i * 1000LL), values[i]);
      }
      {
        TLogFileStream stream(path, TLogFileStream::smUpdate);
        for (std::size_t i = split; i < values.size(); ++i)
          stream.addAnalogValue(2, sys(t0 + static_cast<std::int64_t>(i) * 1000), values[i]);
      }
      const QByteArray file = kvtest::readFile(path);
      for (std::size_t first = 0; first < values.size(); first += 100) {
        float maximum = 0, minimum = 0, sum = 0;
        for (std::size_t i = first; i < std::min(values.size(), first + 100); ++i) {
          const float value = values[i];
          if (i == first || value > maximum)
            maximum = value;
          if (i == first || value < minimum)
            minimum = value;
          sum += value;
        }
        const qsizetype at = kRecord1 + static_cast<qsizetype>(first / 100) * 864;
        SCOPED_TRACE(testing::Message() << "case " << c << ", split " << split << ", record " << first / 100);
        EXPECT_EQ(u32(file, at + 36), bits(maximum));
        EXPECT_EQ(u32(file, at + 40), bits(minimum));
        EXPECT_EQ(u32(file, at + 44), bits(sum));
      }
    }
  }
}

TEST(LogFileStream, CountersOfFullRecordsAreTheValueByValueResultAlsoWhenFinishedLater) {
  // A tape several times the cache: the maximum, minimum and sum of records
  // written back full are taken from their entries later, on the paged file's
  // writer thread or when something reads the tape first. Every record must
  // hold what comparing and adding its values one by one in order gives: day
  // markers, NaNs, infinities and zeros of either sign included.
  kvtest::TempDir dir;
  const QString path = dir.file("finished.!ld");
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  {
    TLogFileStream stream(path, TLogFileStream::smCreate);
    std::int64_t ms = msAt(kMarch28, 0, 0);
    for (int i = 0; i < 500000; ++i) {
      ms += i % 4993 == 0 ? 86400000LL + 17 : 1000 + i % 3; // a skipped day now and then
      float value = static_cast<float>(static_cast<std::int64_t>(i) * 7919 % 2001 - 1000) * 0.013f;
      if (i % 9973 == 0)
        value = nan;
      else if (i % 7919 == 0)
        value = (i & 1) ? inf : -inf;
      else if (i % 61 == 0)
        value = (i & 1) ? 0.0f : -0.0f;
      stream.addAnalogValue(3, sys(ms), value);
      if (i % 120000 == 60000) {
        EXPECT_EQ(stream.valueCount(3), i + 1); // reads the records written so far
      }
    }
  }
  const QByteArray file = kvtest::readFile(path);
  ASSERT_GT(file.size(), 4 * 1024 * 1024);
  TLogFileStream reader(path, TLogFileStream::smRead);
  auto bits = [](float value) { return std::bit_cast<std::uint32_t>(value); };
  int values = 0;
  int withMarkers = 0;
  for (std::int64_t at = reader.positionRecord(rpFirst, rtAnalog, 3); at != 0;
       at = reader.positionRecord(rpNext, rtAnalog, 3)) {
    const int entries = static_cast<int>(u16(file, at + 34));
    const int markers = static_cast<int>(u16(file, at + 32));
    float maximum = 0, minimum = 0, sum = 0;
    for (int i = 0; i < entries; ++i) {
      if (u32(file, at + 60 + 8 * i) & 0x80000000u) // a day marker
        continue;
      const float value = f32(file, at + 60 + 8 * i + 4);
      if (i == 0 || value > maximum)
        maximum = value;
      if (i == 0 || value < minimum)
        minimum = value;
      sum += value;
    }
    SCOPED_TRACE(testing::Message() << "record at " << at);
    ASSERT_EQ(u32(file, at + 36), bits(maximum));
    ASSERT_EQ(u32(file, at + 40), bits(minimum));
    ASSERT_EQ(u32(file, at + 44), bits(sum));
    values += entries - markers;
    withMarkers += markers > 0 && entries == 100;
  }
  EXPECT_EQ(values, 500000);
  EXPECT_GT(withMarkers, 50); // full records with a day marker among their entries
}

TEST(LogFileStream, ValuesOfTheSameDayAreStampedAsTheConversionDoesAtEveryEdge) {
  // After a first value of a day the next ones of that day are stamped from the
  // bits of the scaled time. Every kind of time must still get exactly the stamp
  // of the general conversion: products that land on half a millisecond (ties to
  // even), times before 2000, times near the edges of the convertible range,
  // infinities and NaN, each right after a value that opened its day.
  std::vector<double> tricky;
  for (double base : {827000000.0, -86400.0 * 3.0, -3155673600.0 + 86400.0, 9.9e11, -9.9e11}) {
    for (std::int64_t k : {0LL, 1LL, 2LL, 3LL, 1001LL, 43200000LL, 86399998LL}) {
      // A time whose product with 1000 is exactly k + 0.5 milliseconds past the base, when there is one.
      double t = base + (static_cast<double>(k) + 0.5) / 1000.0;
      for (int step = 0; step < 64 && t * 1000.0 != base * 1000.0 + static_cast<double>(k) + 0.5; ++step)
        t = std::nextafter(t,
                           t * 1000.0 < base * 1000.0 + static_cast<double>(k) + 0.5 ? HUGE_VAL : -HUGE_VAL);
      for (double nearby : {t, std::nextafter(t, HUGE_VAL), std::nextafter(t, -HUGE_VAL)})
        tricky.push_back(nearby);
    }
  }
  for (double edge : {1e12 - 0.0005, 1e12 - 0.0004, 1e12, -1e12 + 0.0005, -1e12 + 0.0004, -1e12,
                      1e12 - 86400.0, -1e12 + 86400.0})
    tricky.push_back(edge);
  for (double odd : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::nan(""), -std::nan(""), 1e300, -1e300, 6755399441055.744, -6755399441055.744})
    tricky.push_back(odd);

  kvtest::TempDir dir;
  const QString path = dir.file("edges.!ld");
  std::vector<Sample> expected;
  {
    TLogFileStream stream(path, TLogFileStream::smCreate);
    float value = 0;
    auto add = [&](double time) {
      stream.addAnalogValue(3, time, value);
      expected.push_back({systemTimeToStamp(time), value});
      value += 1;
    };
    for (double time : tricky) {
      // The day is opened by a value a second before, or by the start of the
      // time's day as stamped.
      add(time - 1.0);
      add(time);
      const TStamp stamp = systemTimeToStamp(time);
      add(stampToSystemTime(TStamp{stamp.days, 0}));
      add(stampToSystemTime(stamp));
      add(time);
    }
  }
  TLogFileStream reader(path, TLogFileStream::smRead);
  EXPECT_EQ(walk(reader, rtAnalog, 3), expected);
}

TEST(LogFileStream, HeaderAndRecordFieldsFollowEveryValueBetweenOtherSteps) {
  // Values of a day are added with few stores; the end stamp, the newest stamp
  // of the record and the file size of the log header must still read as if
  // each value had set them, whatever comes in between.
  kvtest::TempDir dir;
  const QString path = dir.file("fields.!ld");
  const std::int64_t t0 = msAt(kMarch28, 8, 0);
  // Minutes from t0: a step back in time, a second channel, a text object, a
  // flush, a new day and an end time set by hand come between the values.
  const std::vector<int> minutes = {0, 1, 2, 10, 5, 11, 12, 30, 31, 29, 40, 41, 42, 900, 901, 950, 951};
  std::int64_t sizeAtLastValue = 0;
  TStamp end;
  {
    TLogFileStream stream(path, TLogFileStream::smCreate);
    for (std::size_t i = 0; i < minutes.size(); ++i) {
      const std::int64_t ms = t0 + minutes[i] * 60000LL;
      stream.addAnalogValue(1, sys(ms), static_cast<float>(i));
      sizeAtLastValue = stream.size();
      if (i == 0 || stampOf(ms).days > end.days ||
          (stampOf(ms).days == end.days && stampOf(ms).milliseconds > end.milliseconds))
        end = stampOf(ms);
      SCOPED_TRACE(i);
      EXPECT_EQ(stream.endStamp(), end);
      EXPECT_EQ(stream.currentNewestStamp(), stampOf(ms));
      switch (i) {
      case 5:
        stream.addAnalogValue(2, sys(ms + 1000), 0.5f);
        sizeAtLastValue = stream.size();
        break;
      case 8:
        stream.writeTextObject(TLogFileStream::otUserText, {"between"});
        break;
      case 10:
        stream.flush();
        EXPECT_EQ(i32(kvtest::readFile(path), kLogHeader), sizeAtLastValue);
        break;
      case 14:
        stream.setEndTime(sys(t0 + 1000 * 60000LL));
        end = stampOf(t0 + 1000 * 60000LL);
        EXPECT_EQ(stream.endStamp(), end);
        break;
      case 3:
      case 12: {
        // Reading the header bytes in between.
        const auto &bytes = stream.logHeader();
        const QByteArray header(reinterpret_cast<const char *>(bytes.data()), 448);
        EXPECT_EQ(stampAt(header, 174), end);
        EXPECT_EQ(i32(header, 0), sizeAtLastValue);
        break;
      }
      default:
        break;
      }
    }
    stream.writeTextObject(TLogFileStream::otLoggerText, {"after the last value"});
    EXPECT_GT(stream.size(), sizeAtLastValue);
  }
  const QByteArray file = kvtest::readFile(path);
  EXPECT_EQ(i32(file, kLogHeader), sizeAtLastValue);
  EXPECT_EQ(stampAt(file, kLogHeader + 174), end);
  TLogFileStream reader(path, TLogFileStream::smRead);
  const std::vector<Sample> values = walk(reader, rtAnalog, 1);
  ASSERT_EQ(values.size(), minutes.size());
  reader.positionRecord(rpLast, rtAnalog, 1);
  EXPECT_EQ(reader.currentNewestStamp(), stampOf(t0 + minutes.back() * 60000LL));
}
