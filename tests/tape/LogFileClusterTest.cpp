#include "tape/TLogFileCluster.h"

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "tape/LongNameFile.h"
#include "tape/TLogFile.h"
#include "tape/TLogFileStream.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using kv::TLogFile;
using kv::TLogFileCluster;

namespace {

constexpr double kHour = 3600.0;
const double T0 = kv::dateTimeToSystemTime(kv::encodeDate(2024, 3, 4));

/// A tape with one channel "T" holding one value an hour, the value being the hour.
QString makeTape(const QString &path, int hours) {
  {
    kv::TLogFileStream stream(path, kv::TLogFileStream::smCreate);
    stream.workingSetup().addChannel("T");
    stream.saveSetup();
    for (int h = 0; h < hours; ++h)
      stream.addAnalogValue(1, T0 + h * kHour, static_cast<float>(h));
    stream.setStartTime(T0);
  }
  return path;
}

/// Writes a presentation-like file holding only the cluster block.
template <class Fill> QString writeBlock(const QString &path, Fill fill) {
  kv::TLongNameWriter writer(path);
  writer.setHeaderValue(kv::hfFileType, kv::fileTypeId("TGVP"));
  writer.writeHeader();
  fill(writer);
  writer.close();
  return path;
}

class LogFileCluster : public testing::Test {
protected:
  kvtest::TempDir dir;
};

TEST_F(LogFileCluster, WrittenAndReadBack) {
  const QString a = makeTape(dir.file("Alpha.!ld"), 3);
  const QString b = makeTape(dir.file("Beta.!ld"), 3);
  TLogFileCluster cluster;
  EXPECT_EQ(cluster.addTape(a), 0);
  EXPECT_EQ(cluster.addTape(b), 1);
  EXPECT_EQ(cluster.addTape("BETA.!LD"), 1) << "same bare name, letter case ignored";
  // The same name in another folder is another tape.
  QDir(dir.path()).mkdir("other");
  const QString elsewhere = makeTape(dir.path() + "/other/Beta.!ld", 1);
  EXPECT_EQ(cluster.addTape(elsewhere), 2);
  cluster.removeTape(cluster.tape(2));
  EXPECT_EQ(cluster.title(0), "Alpha");
  EXPECT_FALSE(cluster.tape(0)->active()) << "opened and closed again";
  EXPECT_EQ(cluster.tape(0)->channelNames(), QStringList({"T"}));
  EXPECT_EQ(cluster.tape(0)->cluster(), &cluster);
  cluster.tape(1)->setTimeOffset(0.25);

  const QString file = writeBlock(dir.file("p.kvp"), [&](kv::TLongNameWriter &w) { cluster.write(w); });
  TLogFileCluster loaded;
  kv::TLongNameReader reader(file);
  loaded.read(reader);
  ASSERT_EQ(loaded.count(), 2);
  EXPECT_EQ(loaded.tape(0)->fullName(), a);
  EXPECT_EQ(loaded.tape(1)->fullName(), b);
  EXPECT_EQ(loaded.tape(0)->timeOffset(), 0.0);
  EXPECT_EQ(loaded.tape(1)->timeOffset(), 0.25);
  EXPECT_EQ(loaded.title(1), "Beta");
}

TEST_F(LogFileCluster, BlockLayoutPathHookAndBlankPaths) {
  const QString a = makeTape(dir.file("Alpha.!ld"), 1);
  TLogFileCluster cluster;
  cluster.addTape(a);
  cluster.tape(0)->setTimeOffset(1.5);
  std::vector<std::pair<int, QString>> asked;
  cluster.OnTapePath = [&](TLogFileCluster &, int direction, QString &path) {
    asked.emplace_back(direction, path);
    if (direction == TLogFileCluster::tpSaving)
      path = "saved:" + path.mid(path.lastIndexOf('/') + 1);
    else
      path = dir.path() + "/" + path.mid(6);
  };
  const QString file = writeBlock(dir.file("p.kvp"), [&](kv::TLongNameWriter &w) { cluster.write(w); });
  {
    kv::TLongNameReader reader(file);
    EXPECT_EQ(reader.readInteger(), 2);
    EXPECT_EQ(reader.readInteger(), 500);
    reader.readListBegin();
    EXPECT_EQ(reader.readString(), "saved:Alpha.!ld");
    EXPECT_EQ(reader.readFloat(), 1.5);
    reader.readListEnd();
  }
  TLogFileCluster loaded;
  loaded.OnTapePath = cluster.OnTapePath;
  kv::TLongNameReader reader(file);
  loaded.read(reader);
  ASSERT_EQ(loaded.count(), 1);
  EXPECT_EQ(loaded.tape(0)->fullName(), a);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], std::make_pair(1, a));
  EXPECT_EQ(asked[1], std::make_pair(2, QString("saved:Alpha.!ld")));

  // Blank paths: empty texts and no offsets, once.
  cluster.OnTapePath = nullptr;
  cluster.setBlankPaths(true);
  const QString blank = writeBlock(dir.file("b.kvp"), [&](kv::TLongNameWriter &w) { cluster.write(w); });
  EXPECT_FALSE(cluster.blankPaths());
  kv::TLongNameReader blankReader(blank);
  blankReader.readInteger();
  blankReader.readInteger();
  blankReader.readListBegin();
  EXPECT_EQ(blankReader.readString(), "");
  EXPECT_EQ(blankReader.readFloat(), 0.0);
  EXPECT_TRUE(blankReader.endOfList());
}

TEST_F(LogFileCluster, VersionOneHasNoOffsets) {
  const QString a = makeTape(dir.file("Alpha.!ld"), 1);
  const QString b = makeTape(dir.file("Beta.!ld"), 1);
  const QString file = writeBlock(dir.file("v1.kvp"), [&](kv::TLongNameWriter &w) {
    w.writeInteger(1);
    w.writeInteger(500);
    w.writeListBegin();
    w.writeString(a);
    w.writeString(b);
    w.writeListEnd();
    w.writeInteger(77); // what follows in the presentation
  });
  TLogFileCluster cluster;
  kv::TLongNameReader reader(file);
  cluster.read(reader);
  ASSERT_EQ(cluster.count(), 2);
  EXPECT_EQ(cluster.tape(0)->timeOffset(), 0.0);
  EXPECT_EQ(cluster.tape(1)->timeOffset(), 0.0);
  EXPECT_EQ(reader.readInteger(), 77);
}

TEST_F(LogFileCluster, WrongBlockTypeFails) {
  const QString file = writeBlock(dir.file("w.kvp"), [&](kv::TLongNameWriter &w) {
    w.writeInteger(2);
    w.writeInteger(501);
    w.writeListBegin();
    w.writeListEnd();
  });
  TLogFileCluster cluster;
  cluster.addTape();
  kv::TLongNameReader reader(file);
  try {
    cluster.read(reader);
    FAIL() << "no exception";
  } catch (const kv::Exception &e) {
    EXPECT_EQ(e.message(), "Wrong type for TLogFileCluster object");
  }
  EXPECT_EQ(cluster.count(), 0);
}

TEST_F(LogFileCluster, MissingTapeIsReportedAndKeptAsPlaceholder) {
  const QString a = makeTape(dir.file("Alpha.!ld"), 1);
  const QString gone = makeTape(dir.file("Gone.!ld"), 1);
  const QString c = makeTape(dir.file("Gamma.!ld"), 1);
  TLogFileCluster cluster;
  for (const QString &path : {a, gone, c})
    cluster.addTape(path);
  cluster.tape(2)->setTimeOffset(0.5);
  const QString file = writeBlock(dir.file("p.kvp"), [&](kv::TLongNameWriter &w) { cluster.write(w); });
  QFile::remove(gone);

  {
    TLogFileCluster loaded;
    QStringList missing;
    loaded.OnTapeMissing = [&](TLogFileCluster &, const QString &path) { missing << path; };
    kv::TLongNameReader reader(file);
    loaded.read(reader);
    EXPECT_EQ(missing, QStringList({gone}));
    ASSERT_EQ(loaded.count(), 3);
    EXPECT_EQ(loaded.title(1), "Tape 2");
    EXPECT_TRUE(loaded.tape(1)->fileName().isEmpty());
    EXPECT_EQ(loaded.title(2), "Gamma");
    EXPECT_EQ(loaded.tape(2)->timeOffset(), 0.5);
  }
  {
    // Without a handler the user interface's default shows the message.
    QStringList messages;
    TLogFileCluster::DefaultTapeMissing = [&](TLogFileCluster &, const QString &path) {
      messages << TLogFileCluster::tapeMissingMessage(path);
    };
    TLogFileCluster loaded;
    kv::TLongNameReader reader(file);
    loaded.read(reader);
    TLogFileCluster::DefaultTapeMissing = nullptr;
    EXPECT_EQ(messages, QStringList({"Cannot find tape \"" + gone +
                                     "\". Use 'Change tape' (F6) to replase the missing tape."}));
    EXPECT_EQ(loaded.count(), 3);
  }
}

TEST_F(LogFileCluster, RemoveAndPlaceholderTitles) {
  TLogFileCluster cluster;
  EXPECT_EQ(cluster.addTape(), 0);
  EXPECT_EQ(cluster.addTape(), 1);
  EXPECT_EQ(cluster.title(0), "Tape 1");
  EXPECT_EQ(cluster.title(1), "Tape 2");
  TLogFile *first = cluster.tape(0);
  cluster.removeTape(first);
  EXPECT_EQ(cluster.count(), 1);
  EXPECT_EQ(cluster.title(0), "Tape 2");
  EXPECT_EQ(cluster.tape(1), nullptr);
  cluster.clear();
  EXPECT_EQ(cluster.count(), 0);
}

TEST_F(LogFileCluster, TimeOffsetAppliesInRelativeModeWithTwoTapes) {
  kvtest::ScopedTimeZone zone("UTC");
  TLogFileCluster cluster;
  cluster.addTape(makeTape(dir.file("Alpha.!ld"), 12));
  TLogFile *tape = cluster.tape(0);
  tape->setTimeOffset(1.0 / 24);
  tape->setRelative(true);
  tape->setActive(true);
  const kv::TDateTime day = kv::encodeDate(2024, 3, 4);
  const auto firstAverage = [&] {
    int offset = 0;
    EXPECT_TRUE(tape->startReport("T", offset, 1.0 / 24, day + 6.0 / 24, day + 3.0 / 24));
    kv::TLargeDataArray buckets;
    int count = 0;
    while (!tape->fetchReport(buckets, count)) {
    }
    EXPECT_EQ(count, 3);
    return +buckets[1].Average;
  };
  EXPECT_EQ(firstAverage(), 3.0f) << "a single tape is never shifted";
  cluster.addTape(makeTape(dir.file("Beta.!ld"), 1));
  EXPECT_EQ(firstAverage(), 2.0f) << "read one hour earlier";
  tape->setRelative(false);
  EXPECT_EQ(firstAverage(), 3.0f) << "absolute time is not shifted";
}

} // namespace
