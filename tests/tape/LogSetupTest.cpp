// Setup stream: the byte layout of a setup, digital channels, limits,
// format versions, equality, and the setup file frame.
#include "tape/ELogFileError.h"
#include "tape/TLogSetup.h"
#include "tape/TSetupFileStream.h"
#include "tests/support/TestSupport.h"
#include "tests/tape/TapeBytes.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kv;
using namespace tapetest;

namespace {

QByteArray collectionHeader(int id, int count) {
  QByteArray b;
  add16(b, id);
  add16(b, count);
  add16(b, count / 10 * 10 + 10);
  add16(b, 10);
  return b;
}

QByteArray emptyAttributesAndTrailer() {
  QByteArray b;
  add16(b, 2513);
  addText(b, "");
  b.append('\0');
  add16(b, 0);
  add32(b, 0);
  addText(b, "");
  b += collectionHeader(50, 0) + collectionHeader(50, 0);
  return b;
}

/// Writes the setup into a new setup file and answers the stream bytes after the 64-byte header.
QByteArray storedSetup(const QString &path, const std::function<void(TLogSetup &)> &fill,
                       std::uint16_t version = TExtFileStream::kVersion30) {
  {
    TSetupFileStream stream(path, TSetupFileStream::smCreate);
    stream.setFormatVersion(version);
    fill(stream.workingSetup());
    stream.saveSetup();
  }
  return kvtest::readFile(path).mid(64);
}

} // namespace

TEST(LogSetupStream, EmptySetupIsHeaderAttributesAndTwoTrailers) {
  kvtest::TempDir dir;
  // An empty working setup equals the empty saved copy of a new file: nothing is written.
  QByteArray stored = storedSetup(dir.file("empty.set"), [](TLogSetup &) {});
  EXPECT_TRUE(stored.isEmpty());

  stored =
      storedSetup(dir.file("attr.set"), [](TLogSetup &setup) { setup.reserved().integerValue = 0x01020304; });
  QByteArray expected = collectionHeader(2512, 0);
  add16(expected, 2513);
  addText(expected, "");
  expected.append('\0');
  add16(expected, 0);
  add32(expected, 0x01020304);
  addText(expected, "");
  expected += collectionHeader(50, 0) + collectionHeader(50, 0);
  EXPECT_EQ(stored.toHex(), expected.toHex());
}

TEST(LogSetupStream, CapacityFollowsTheChannelCount) {
  kvtest::TempDir dir;
  struct Case {
    int channels;
    int capacity;
  };
  for (Case c : {Case{9, 10}, Case{10, 20}, Case{19, 20}, Case{20, 30}}) {
    QByteArray stored = storedSetup(dir.file(QString("c%1.set").arg(c.channels)), [&](TLogSetup &setup) {
      for (int i = 0; i < c.channels; ++i)
        setup.addChannel(QString("ch%1").arg(i));
    });
    EXPECT_EQ(u16(stored, 0), 2512u);
    EXPECT_EQ(u16(stored, 2), static_cast<unsigned>(c.channels));
    EXPECT_EQ(u16(stored, 4), static_cast<unsigned>(c.capacity)) << c.channels;
    EXPECT_EQ(u16(stored, 6), 10u);
  }
}

TEST(LogSetupStream, ChannelRecordFieldByField) {
  kvtest::TempDir dir;
  QByteArray stored = storedSetup(dir.file("one.set"), [](TLogSetup &setup) {
    TLogFileChannel &channel = *setup.channel(setup.addChannel(QString::fromUtf8("Temp Ä")));
    channel.unit = QString::fromUtf8("°C");
    channel.rangeLow = -40.0f;
    channel.rangeHigh = 85.0f;
    channel.limits.add(ltHigh, 30.5f);
    channel.limits.add(ltLow, -5.0f);
  });
  QByteArray expected = collectionHeader(2512, 1);
  add16(expected, 2511);
  addText(expected, "Temp \xC4");
  addText(expected, "");
  addText(expected, "\xB0"
                    "C");
  expected.append('\0');
  addF32(expected, 0);
  addF32(expected, 0);
  addF32(expected, 0);
  expected.append('\0');
  expected.append(QByteArray(8, '\0'));
  addF32(expected, -40.0f);
  addF32(expected, 85.0f);
  addText(expected, "");
  expected.append('\1');
  add32(expected, 2);
  expected.append('\1').append('\1');
  addF32(expected, 30.5f);
  expected.append('\1').append('\0');
  addF32(expected, -5.0f);
  expected += emptyAttributesAndTrailer();
  EXPECT_EQ(stored.toHex(), expected.toHex());
}

TEST(LogSetupStream, DigitalChannelsAreMarkedByTheRangePair) {
  kvtest::TempDir dir;
  const QString path = dir.file("dig.set");
  QByteArray stored = storedSetup(path, [](TLogSetup &setup) {
    TLogFileChannel &digital = *setup.channel(setup.addChannel("door"));
    digital.digital = true;
    digital.rangeLow = 0.0f;
    digital.rangeHigh = 5.0f;
    TLogFileChannel &lookalike = *setup.channel(setup.addChannel("odd"));
    lookalike.rangeLow = 1.0e10f;
    lookalike.rangeHigh = -1.0e10f;
  });
  // name "door": 2511 + 2+4 + 2 + 2 + 1 + 12 + 1 + 8 = range at 8 + 32 after the collection header
  const int rangeAt = 8 + 2 + 6 + 2 + 2 + 1 + 12 + 1 + 8;
  EXPECT_EQ(f32(stored, rangeAt), 1.0e10f);
  EXPECT_EQ(f32(stored, rangeAt + 4), -1.0e10f);

  TSetupFileStream reader(path, TSetupFileStream::smRead);
  reader.loadSetup();
  const TLogSetup &setup = reader.workingSetup();
  ASSERT_EQ(setup.count(), 2);
  for (int number : {1, 2}) {
    EXPECT_TRUE(setup.channel(number)->digital) << number;
    EXPECT_EQ(setup.channel(number)->rangeLow, 0.0f);
    EXPECT_EQ(setup.channel(number)->rangeHigh, 1.0f);
  }
}

TEST(LogSetupStream, Version20StoresAndReadsNoLimits) {
  kvtest::TempDir dir;
  const QString path = dir.file("v20.set");
  QByteArray stored = storedSetup(
      path, [](TLogSetup &setup) { setup.channel(setup.addChannel("a"))->limits.add(ltHigh, 1.0f); },
      TExtFileStream::kVersion20);
  // collection(8) + 2511(2) + "a"(3) + 2 empty texts(4) + 1 + 12 + 1 + 8 + 8 + third text(2), then 2513
  EXPECT_EQ(u16(stored, 8 + 2 + 3 + 4 + 1 + 12 + 1 + 8 + 8 + 2), 2513u);

  // A setup file opened for reading keeps its version; the 2.0 stream has no limit list.
  QByteArray bytes = kvtest::readFile(path);
  put16(bytes, 46, 512);
  kvtest::writeFile(path, bytes);
  TSetupFileStream reader(path, TSetupFileStream::smRead);
  EXPECT_EQ(reader.formatVersion(), 512);
  reader.loadSetup();
  ASSERT_EQ(reader.workingSetup().count(), 1);
  EXPECT_EQ(reader.workingSetup().channel(1)->limits.count(), 0);
  EXPECT_EQ(reader.workingSetup().reserved(), TReservedSetupAttributes{});
}

TEST(LogSetupStream, TooOldAndForeignSetupsAreRefused) {
  kvtest::TempDir dir;
  const QString path = dir.file("old.set");
  storedSetup(path, [](TLogSetup &setup) { setup.addChannel("a"); });
  QByteArray bytes = kvtest::readFile(path);

  QByteArray old = bytes;
  put16(old, 46, 0x0109); // 1.9
  kvtest::writeFile(path, old);
  try {
    TSetupFileStream reader(path, TSetupFileStream::smRead);
    reader.loadSetup();
    FAIL() << "no error";
  } catch (const ELogFileError &e) {
    EXPECT_EQ(e.message(), "File version too old! (1.9)");
  }

  QByteArray foreign = bytes;
  put16(foreign, 64, 2500);
  kvtest::writeFile(path, foreign);
  try {
    TSetupFileStream reader(path, TSetupFileStream::smRead);
    reader.loadSetup();
    FAIL() << "no error";
  } catch (const ELogFileError &e) {
    EXPECT_EQ(e.message(), "Invalid setup object!");
  }

  QByteArray logKind = bytes;
  logKind.replace(48, 4, "MLOG");
  kvtest::writeFile(path, logKind);
  try {
    TSetupFileStream reader(path, TSetupFileStream::smRead);
    FAIL() << "no error";
  } catch (const ELogFileError &e) {
    EXPECT_EQ(e.message(), "Not a valid setup file!");
  }
}

TEST(LogSetupStream, ChannelTagsOtherThan2511AreSkipped) {
  kvtest::TempDir dir;
  const QString path = dir.file("skip.set");
  QByteArray stream = collectionHeader(2512, 2);
  add16(stream, 7); // not a channel: skipped, nothing more read in that round
  add16(stream, 2511);
  addText(stream, "b");
  addText(stream, "");
  addText(stream, "V");
  stream.append(QByteArray(1 + 12 + 1 + 8, '\0'));
  addF32(stream, 1.0f);
  addF32(stream, 2.0f);
  addText(stream, "");
  stream.append('\1');
  add32(stream, 0);
  stream += emptyAttributesAndTrailer();
  storedSetup(path, [](TLogSetup &setup) { setup.addChannel("placeholder"); });
  QByteArray bytes = kvtest::readFile(path).left(64) + stream;
  kvtest::writeFile(path, bytes);

  TSetupFileStream reader(path, TSetupFileStream::smRead);
  reader.loadSetup();
  ASSERT_EQ(reader.workingSetup().count(), 1);
  EXPECT_EQ(reader.workingSetup().channel(1)->name(), "b");
  EXPECT_EQ(reader.workingSetup().channel(1)->unit, "V");
  EXPECT_EQ(reader.workingSetup().channel(1)->rangeHigh, 2.0f);
}

TEST(LogSetup, EqualityDecidesWhetherToSave) {
  TLogSetup a, b;
  a.channel(a.addChannel("t"))->unit = "C";
  b.assign(a);
  EXPECT_TRUE(a.equal(b));
  EXPECT_EQ(a.channel(0), nullptr);
  EXPECT_EQ(a.channel(2), nullptr);
  EXPECT_EQ(b.channel(1)->owner(), &b);

  struct Change {
    const char *what;
    std::function<void(TLogSetup &)> apply;
  };
  const Change changes[] = {
      {"extra limit", [](TLogSetup &s) { s.channel(1)->limits.add(ltLow, 0.0f); }},
      {"name case", [](TLogSetup &s) { s.channel(1)->setName("T"); }},
      {"unit", [](TLogSetup &s) { s.channel(1)->unit = "K"; }},
      {"reserved byte", [](TLogSetup &s) { s.channel(1)->reservedByte2 = 1; }},
      {"reserved block", [](TLogSetup &s) { s.channel(1)->reservedBlock[7] = 1; }},
      {"digital", [](TLogSetup &s) { s.channel(1)->digital = true; }},
      {"range", [](TLogSetup &s) { s.channel(1)->rangeHigh = 1.0f; }},
      {"flag", [](TLogSetup &s) { s.reserved().flags[3] = true; }},
      {"text B", [](TLogSetup &s) { s.reserved().textB = "x"; }},
      {"channel count", [](TLogSetup &s) { s.addChannel("u"); }},
  };
  for (const Change &change : changes) {
    TLogSetup changed;
    changed.assign(a);
    change.apply(changed);
    EXPECT_FALSE(a.equal(changed)) << change.what;
  }
  EXPECT_EQ(a.channelNumber("T"), 1);
  EXPECT_EQ(a.channelNumber("u"), 0);
}

TEST(LogLimit, AlarmsAndLists) {
  const TLogLimit high{ltHigh, 10.0f};
  const TLogLimit low{ltLow, 10.0f};
  EXPECT_FALSE(high.isAlarm(10.0f));
  EXPECT_FALSE(low.isAlarm(10.0f));
  EXPECT_TRUE(high.isAlarm(10.5f));
  EXPECT_TRUE(low.isAlarm(9.5f));

  TLogLimitList list, other;
  EXPECT_EQ(list.add(ltHigh, 1.0f), 0);
  EXPECT_EQ(list.add(ltLow, 2.0f), 1);
  other.add(ltHigh, 1.0f);
  EXPECT_FALSE(list.equal(other));
  other.assign(&list);
  EXPECT_TRUE(list.equal(other));
  other[1].limitType = ltHigh;
  EXPECT_FALSE(list.equal(other));
  try {
    other.assign(nullptr);
    FAIL() << "no error";
  } catch (const Exception &e) {
    EXPECT_EQ(e.message(), "Can not assign a NIL source.");
  }
}
