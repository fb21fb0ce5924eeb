// Damaged tapes: every broken structure ends with its message, never with a
// crash, a wild allocation or an endless walk; a failed open changes nothing.
#include "tape/ELogFileError.h"
#include "tape/TLogFileStream.h"
#include "tests/support/TestSupport.h"
#include "tests/tape/TapeBytes.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kv;
using namespace tapetest;

namespace {

/// A tape with a setup, an analog channel of three records, a digital channel and a logger text.
QByteArray makeFixture(const QString &path) {
  {
    TLogFileStream stream(path, TLogFileStream::smCreate);
    TLogSetup &setup = stream.workingSetup();
    setup.channel(setup.addChannel("Temp"))->unit = "C";
    setup.channel(1)->limits.add(ltHigh, 30.0f);
    setup.channel(setup.addChannel("Door"))->digital = true;
    stream.saveSetup();
    for (int i = 0; i < 250; ++i) {
      const double time = 827000000.0 + i * 900.0;
      stream.addAnalogValue(1, time, static_cast<float>(i));
      if (i % 10 == 0)
        stream.addDigitalValue(2, time, static_cast<float>(i % 20 == 0));
    }
    stream.writeTextObject(TLogFileStream::otLoggerText, {"[Logger]", "Serial=42"});
  }
  return kvtest::readFile(path);
}

/// Everything a reader does with a tape; answers the first error message, or "" when all went well.
QString readEverything(const QString &path, TLogFileStream::TStreamMode mode = TLogFileStream::smRead) {
  try {
    TLogFileStream stream(path, mode);
    stream.loadSetup();
    for (int channel = 1; channel <= stream.workingSetup().count(); ++channel) {
      const TRecordType type = stream.channelRecordType(channel);
      stream.valueCount(channel);
      for (auto [from, step] : {std::pair{rpFirst, rpNext}, std::pair{rpLast, rpPrevious}}) {
        int records = 0;
        for (std::int64_t at = stream.positionRecord(from, type, channel); at != 0;
             at = stream.positionRecord(step, type, channel)) {
          TLogEntry entry;
          for (int i = 0; stream.readEntry(i, entry) != TEntryKind::ekEnd; ++i) {
          }
          if (++records > 100000)
            return "endless walk";
        }
      }
    }
    stream.readTextObject(TLogFileStream::otLoggerText);
    stream.readTextObject(TLogFileStream::otUserText);
  } catch (const Exception &e) {
    return e.message();
  }
  return QString();
}

struct Damage {
  const char *what;
  std::function<void(QByteArray &)> apply;
  const char *message;
};

} // namespace

TEST(LogFileDamage, EachBrokenStructureEndsWithItsMessage) {
  kvtest::TempDir dir;
  const QByteArray good = makeFixture(dir.file("good.!ld"));
  ASSERT_EQ(readEverything(dir.file("good.!ld")), "");

  const int setupAt = i32(good, objectLastAt(1));
  const int textAt = i32(good, objectLastAt(5));
  const int first = i32(good, entryFirstAt(1));
  const int second = i32(good, first + 10);
  const int last = i32(good, entryLastAt(1));
  ASSERT_EQ(setupAt, kNewTapeSize);
  ASSERT_NE(second, last);
  const int limitCountAt = setupAt + 32 + 54;
  ASSERT_EQ(i32(good, limitCountAt), 1);

  const char *header = "Invalid file header!";
  const char *logHeader = "Invalid log file header!";
  const char *index = "Bad index record found in log file!";
  const char *record = "Invalid data record found in log file!";
  const char *object = "Invalid object type in log file!";
  const char *setup = "Invalid setup object!";
  const Damage cases[] = {
      {"empty file", [](QByteArray &b) { b.clear(); }, logHeader},
      {"cut inside the log header", [](QByteArray &b) { b.truncate(100); }, logHeader},
      {"tape magic", [](QByteArray &b) { b[3] = 'X'; }, header},
      {"end-of-text mark", [](QByteArray &b) { b[45] = 0; }, header},
      {"kind", [](QByteArray &b) { b.replace(48, 4, "MSET"); }, logHeader},
      {"log header magic", [](QByteArray &b) { b[kLogHeader + 447] = 'X'; }, logHeader},
      {"index offset past the end", [](QByteArray &b) { put32(b, indexTableAt(0), b.size() + 10); }, index},
      {"index offset into the header", [](QByteArray &b) { put32(b, indexTableAt(0), 100); }, index},
      {"index offset negative", [](QByteArray &b) { put32(b, indexTableAt(0), 0xFFFFFF00u); }, index},
      {"index magic", [](QByteArray &b) { b[kIndex0 + 1] = 'X'; }, index},
      {"index end magic", [](QByteArray &b) { b[kIndex0 + 1660] = 'Z'; }, index},
      {"index first channel", [](QByteArray &b) { put16(b, kIndex0 + 4, 200); }, index},
      {"record type", [=](QByteArray &b) { b.replace(first + 4, 4, "_XYZ"); }, record},
      {"record magic", [=](QByteArray &b) { b[second] = 'd'; }, record},
      {"record end magic", [=](QByteArray &b) { b[second + 863] = 'X'; }, record},
      {"record size field", [=](QByteArray &b) { put16(b, first + 8, 448); }, record},
      {"record channel", [=](QByteArray &b) { put16(b, second + 30, 2); }, record},
      {"record past the end", [](QByteArray &b) { put32(b, entryLastAt(1), b.size() + 1000); }, record},
      {"record cut by the end", [=](QByteArray &b) { put32(b, entryLastAt(1), b.size() - 100); }, record},
      {"record offset negative", [](QByteArray &b) { put32(b, entryFirstAt(1), 0x80000000u); }, record},
      {"record into the header", [](QByteArray &b) { put32(b, entryFirstAt(1), 64); }, record},
      {"next link to itself", [=](QByteArray &b) { put32(b, first + 10, first); }, record},
      {"next link backwards", [=](QByteArray &b) { put32(b, second + 10, first); }, record},
      {"next link overlapping", [=](QByteArray &b) { put32(b, first + 10, first + 4); }, record},
      {"previous link to itself", [=](QByteArray &b) { put32(b, second + 14, second); }, record},
      {"previous link forwards", [=](QByteArray &b) { put32(b, second + 14, last); }, record},
      {"101 entries", [=](QByteArray &b) { put16(b, first + 34, 101); }, record},
      {"more markers than entries",
       [=](QByteArray &b) {
         put16(b, last + 34, 3);
         put16(b, last + 32, 4);
       },
       record},
      {"setup object past the end", [](QByteArray &b) { put32(b, objectLastAt(1), b.size()); }, object},
      {"setup object in the header", [](QByteArray &b) { put32(b, objectLastAt(1), 200); }, object},
      {"object of another type", [=](QByteArray &b) { put32(b, objectLastAt(1), textAt); }, object},
      {"setup collection id", [=](QByteArray &b) { put16(b, setupAt + 32, 2000); }, setup},
      {"limit count past the end", [=](QByteArray &b) { put32(b, limitCountAt, 0x7FFFFFFF); }, setup},
      {"limit count negative", [=](QByteArray &b) { put32(b, limitCountAt, 0xFFFFFFFFu); }, setup},
      {"format version 1.0", [](QByteArray &b) { put16(b, 46, 0x0100); }, "File version too old! (1.0)"},
      {"text length lies", [=](QByteArray &b) { put16(b, textAt + 8, u16(b, textAt + 8) + 4); }, object},
      {"text count past the end", [=](QByteArray &b) { put32(b, textAt + 32, 0x7FFFFFFF); }, object},
      {"text count negative", [=](QByteArray &b) { put32(b, textAt + 32, 0xFFFFFFF0u); }, object},
      {"text count too small", [=](QByteArray &b) { put32(b, textAt + 32, 3); }, object},
      {"text trailer", [](QByteArray &b) { b[b.size() - 1] = 'X'; }, object},
      {"object table beyond the end", [](QByteArray &b) { put32(b, objectLastAt(6), 0x7FFFFFF0); }, object},
  };
  for (const Damage &damage : cases) {
    SCOPED_TRACE(damage.what);
    QByteArray bytes = good;
    damage.apply(bytes);
    const QString path = dir.file("damaged.!ld");
    kvtest::writeFile(path, bytes);
    EXPECT_EQ(readEverything(path), damage.message);
    EXPECT_EQ(kvtest::readFile(path), bytes);
  }
}

TEST(LogFileDamage, AFailedOpenForUpdateLeavesTheFileAsItWas) {
  kvtest::TempDir dir;
  const QByteArray good = makeFixture(dir.file("good.!ld"));
  const std::function<void(QByteArray &)> damages[] = {
      [](QByteArray &b) { b.clear(); },
      [](QByteArray &b) { b[kLogHeader + 444] = 'X'; },
      [](QByteArray &b) { b[kIndex0] = 'X'; },
  };
  for (const auto &damage : damages) {
    QByteArray bytes = good;
    damage(bytes);
    const QString path = dir.file("damaged.!ld");
    kvtest::writeFile(path, bytes);
    EXPECT_NE(readEverything(path, TLogFileStream::smUpdate), "");
    EXPECT_EQ(kvtest::readFile(path), bytes);
  }
}

TEST(LogFileDamage, ErrorsLeaveTheStreamUsable) {
  kvtest::TempDir dir;
  QByteArray bytes = makeFixture(dir.file("tape.!ld"));
  const int first = i32(bytes, entryFirstAt(1));
  put32(bytes, first + 10, first); // channel 1 loops; channel 2 is sound
  kvtest::writeFile(dir.file("tape.!ld"), bytes);
  TLogFileStream stream(dir.file("tape.!ld"), TLogFileStream::smRead);
  try {
    stream.positionRecord(rpFirst, rtAnalog, 1);
    FAIL() << "no error";
  } catch (const ELogFileError &e) {
    EXPECT_EQ(e.message(), "Invalid data record found in log file!");
  }
  EXPECT_FALSE(stream.hasCurrentRecord());
  EXPECT_EQ(stream.valueCount(2), 25);
  EXPECT_EQ(stream.readTextObject(TLogFileStream::otLoggerText), (QStringList{"[Logger]", "Serial=42"}));
}
