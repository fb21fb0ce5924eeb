#include "tape/TKVDatabase.h"

#include "platform/Exceptions.h"
#include "tape/LongNameFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

using kv::TKVDatabase;
using kv::TKVDBItem;

namespace {

double storedDouble(const QByteArray &file, int offset) {
  std::uint64_t raw = 0;
  for (int i = 7; i >= 0; --i)
    raw = raw << 8 | static_cast<std::uint8_t>(file[offset + i]);
  return std::bit_cast<double>(raw);
}

TKVDBItem *addLogger(TKVDatabase &db, const QString &type, const QString &name, const QString &title,
                     const QString &serial, const QString &article) {
  TKVDBItem *item = db.add();
  item->LoggerType = type;
  item->Name = name;
  item->Title = title;
  item->SerialNumber = serial;
  item->Article = article;
  return item;
}

TEST(KVDatabase, RoundTripKeepsEveryFieldInOrder) {
  kvtest::TempDir dir;
  const QString path = dir.file("kvdb.dat");
  TKVDatabase db;
  const kv::TDateTime before = kv::nowLocal();
  TKVDBItem *first = addLogger(db, "Kalvor", "KV 20", "Fridge 1", "A123", "4711");
  EXPECT_GE(first->Started, before - 1e-6);
  EXPECT_LE(first->Started, kv::nowLocal() + 1e-6);
  first->Started = 45000.25;
  first->StartTime = 45001.5;
  first->StopTime = 0;
  first->Interval = 1.0 / 1440;
  first->StartButton = true;
  first->StopButton = false;
  first->HostPart = QString::fromUtf8("Lager Süd");
  TKVDBItem *second = addLogger(db, "Kalvor", "KV 21", "Ofen", "B7", "4712");
  second->StopButton = true;
  second->StopTime = 45002.75;
  db.save(path);

  TKVDatabase loaded;
  loaded.load(path);
  ASSERT_EQ(loaded.count(), 2);
  const TKVDBItem *a = loaded.item(0);
  EXPECT_EQ(a->Started, 45000.25);
  EXPECT_EQ(a->Article, "4711");
  EXPECT_EQ(a->Name, "KV 20");
  EXPECT_EQ(a->Title, "Fridge 1");
  EXPECT_EQ(a->LoggerType, "Kalvor");
  EXPECT_EQ(a->SerialNumber, "A123");
  EXPECT_EQ(a->StartTime, 45001.5);
  EXPECT_EQ(a->StopTime, 0);
  EXPECT_EQ(a->Interval, 1.0 / 1440);
  EXPECT_TRUE(a->StartButton);
  EXPECT_FALSE(a->StopButton);
  EXPECT_EQ(a->HostPart, QString::fromUtf8("Lager Süd"));
  const TKVDBItem *b = loaded.item(1);
  EXPECT_EQ(b->Name, "KV 21");
  EXPECT_TRUE(b->StopButton);
  EXPECT_EQ(b->StopTime, 45002.75);
  EXPECT_EQ(loaded.item(2), nullptr);
  EXPECT_EQ(loaded.item(-1), nullptr);
}

TEST(KVDatabase, FileHeaderCarriesTypeVersionAndOldDateRule) {
  kvtest::TempDir dir;
  const QString path = dir.file("kvdb.dat");
  TKVDatabase db;
  db.add();
  const kv::TDateTime before = kv::nowLocal();
  db.save(path);
  const kv::TDateTime after = kv::nowLocal();

  const QByteArray file = kvtest::readFile(path);
  ASSERT_GE(file.size(), 256);
  EXPECT_EQ(file.mid(4, 4), "KVDB");
  EXPECT_EQ(file.mid(16, 4), QByteArray(4, '\0'));
  EXPECT_EQ(file[20], '\0') << "empty header name";
  EXPECT_EQ(file.mid(221, 6), QByteArray("\x01\x00\x00\x00\x01\x00", 6));
  // Version 1 stores the date counted from 0001-01-01.
  const double stored = storedDouble(file, 8);
  EXPECT_GE(stored, before + kv::kDateDelta - 1e-6);
  EXPECT_LE(stored, after + kv::kDateDelta + 1e-6);
  kv::TLongNameReader reader(path);
  EXPECT_GE(reader.headerDate(), before - 1e-6);
  EXPECT_LE(reader.headerDate(), after + 1e-6);
  // Content: integer 1, then the list.
  EXPECT_EQ(file.mid(256, 3), QByteArray("\x02\x01\x01", 3));
}

TEST(KVDatabase, FindMatchesExactlyWithOrWithoutTitle) {
  TKVDatabase db;
  addLogger(db, "Kalvor", "KV 20", "Fridge", "A1", "4711");
  TKVDBItem *target = addLogger(db, "Kalvor", "KV 20", "Freezer", "A2", "4711");

  // A start finds the logger whatever its title.
  EXPECT_EQ(db.find("Kalvor", "KV 20", true, "", "A2", "4711"), target);
  // A dump needs the title, letter case ignored.
  EXPECT_EQ(db.find("Kalvor", "KV 20", false, "FREEZER", "A2", "4711"), target);
  // A title changed since the start finds nothing.
  EXPECT_EQ(db.find("Kalvor", "KV 20", false, "Cellar", "A2", "4711"), nullptr);
  // Type, name, serial number and article compare case-sensitively.
  EXPECT_EQ(db.find("kalvor", "KV 20", true, "", "A2", "4711"), nullptr);
  EXPECT_EQ(db.find("Kalvor", "kv 20", true, "", "A2", "4711"), nullptr);
  EXPECT_EQ(db.find("Kalvor", "KV 20", true, "", "a2", "4711"), nullptr);
  EXPECT_EQ(db.find("Kalvor", "KV 20", true, "", "A2", "4712"), nullptr);

  db.remove(target);
  EXPECT_EQ(db.count(), 1);
  EXPECT_EQ(db.find("Kalvor", "KV 20", true, "", "A2", "4711"), nullptr);
  db.clear();
  EXPECT_EQ(db.count(), 0);
}

TEST(KVDatabase, LoggerTypeIsCutTo16Characters) {
  kvtest::TempDir dir;
  const QString path = dir.file("kvdb.dat");
  TKVDatabase db;
  addLogger(db, "KalvorLoggerTypeLong", "KV", "T", "1", "2")->HostPart = QString(300, 'h');
  db.save(path);
  TKVDatabase loaded;
  loaded.load(path);
  ASSERT_EQ(loaded.count(), 1);
  EXPECT_EQ(loaded.item(0)->LoggerType, "KalvorLoggerType");
  EXPECT_EQ(loaded.item(0)->HostPart.size(), 255);
}

TEST(KVDatabase, TextsLongerThan255AreCutOnReading) {
  kvtest::TempDir dir;
  const QString path = dir.file("kvdb.dat");
  {
    kv::TLongNameWriter writer(path);
    writer.setHeaderValue(kv::hfFileType, kv::fileTypeId("KVDB"));
    writer.writeHeader();
    writer.writeInteger(1);
    writer.writeListBegin();
    writer.writeDate(1);
    for (int i = 0; i < 5; ++i)
      writer.writeString(QString(300, QChar('a' + i)));
    writer.writeDate(2);
    writer.writeDate(3);
    writer.writeDate(4);
    writer.writeBoolean(true);
    writer.writeBoolean(true);
    writer.writeString(QString(400, 'z'));
    writer.writeListEnd();
  }
  TKVDatabase db;
  db.load(path);
  ASSERT_EQ(db.count(), 1);
  const TKVDBItem *item = db.item(0);
  EXPECT_EQ(item->Article, QString(255, 'a'));
  EXPECT_EQ(item->Name, QString(255, 'b'));
  EXPECT_EQ(item->Title, QString(255, 'c'));
  EXPECT_EQ(item->LoggerType, QString(16, 'd'));
  EXPECT_EQ(item->SerialNumber, QString(255, 'e'));
  EXPECT_EQ(item->HostPart, QString(255, 'z'));
}

TEST(KVDatabase, MissingFileGivesEmptyDatabase) {
  kvtest::TempDir dir;
  TKVDatabase db;
  db.add();
  db.load(dir.file("kvdb.dat"));
  EXPECT_EQ(db.count(), 0);
}

TEST(KVDatabase, FileOfAnotherTypeFailsWithItsMessage) {
  kvtest::TempDir dir;
  const QString path = dir.file("kvdb.dat");
  {
    kv::TLongNameWriter writer(path);
    writer.setHeaderValue(kv::hfFileType, kv::fileTypeId("CNST"));
    writer.writeHeader();
    writer.writeInteger(1);
  }
  TKVDatabase db;
  db.add();
  try {
    db.load(path);
    FAIL() << "no exception";
  } catch (const kv::EFileFormatError &e) {
    EXPECT_EQ(e.message(), "This file is corrupt!\r\n\"" + path + "\"");
  }
  EXPECT_EQ(db.count(), 0);
}

TEST(KVDatabase, ValueOfTheWrongKindIsAReadError) {
  kvtest::TempDir dir;
  const QString path = dir.file("kvdb.dat");
  {
    kv::TLongNameWriter writer(path);
    writer.setHeaderValue(kv::hfFileType, kv::fileTypeId("KVDB"));
    writer.writeHeader();
    writer.writeInteger(1);
    writer.writeListBegin();
    writer.writeDate(1);
    writer.writeBoolean(true); // where the article text belongs
    writer.writeListEnd();
  }
  TKVDatabase db;
  EXPECT_THROW(db.load(path), kv::EReadError);
}

TEST(KVDatabase, SavingAgainKeepsOneBackup) {
  kvtest::TempDir dir;
  const QString path = dir.file("kvdb.dat");
  TKVDatabase db;
  addLogger(db, "Kalvor", "one", "", "1", "1");
  db.save(path);
  addLogger(db, "Kalvor", "two", "", "2", "2");
  db.save(path);
  TKVDatabase backup;
  backup.load(dir.file("kvdb.BAK"));
  EXPECT_EQ(backup.count(), 1);
  TKVDatabase current;
  current.load(path);
  EXPECT_EQ(current.count(), 2);
}

} // namespace
