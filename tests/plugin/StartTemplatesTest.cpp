// The start template file "StartInf.dat": both record layouts written, read
// back and compared field by field, the list's order and overwrite rules, and
// damaged fixture files whose lengths and values lie outside their fields.

#include "plugin/StartTemplates.h"

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace kv;

namespace {

std::unique_ptr<TTemplate> makeTemplate(const QString &title, int mode, int memFull, bool stop, int interval,
                                        int startSeconds) {
  auto item = std::make_unique<TTemplate>();
  item->SetTitle(title);
  item->SetStartMode(mode);
  item->SetMemFullOption(memFull);
  item->SetStopButton(stop);
  item->SetInterval(interval / 86400.0);
  item->SetStartTimeOfDay(startSeconds / 86400.0);
  return item;
}

QByteArray readFile(const QString &path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

} // namespace

TEST(StartTemplates, NewTemplateDefaults) {
  TTemplate item;
  EXPECT_EQ(item.Title(), QString());
  EXPECT_EQ(item.StartMode(), 0);
  EXPECT_EQ(item.MemFullOption(), 0);
  EXPECT_FALSE(item.StopButton());
  EXPECT_EQ(item.IntervalSeconds(), 10);
  EXPECT_EQ(item.StartSeconds(), 0);
}

TEST(StartTemplates, BasicRecordBytesAndRoundTrip) {
  TTemplateList list;
  list.Put(QString(45, QLatin1Char('d')),
           makeTemplate(QString(45, QLatin1Char('t')), 1, 1, true, 600, 27000));
  const QByteArray bytes = list.ToBytes();
  ASSERT_EQ(bytes.size(), 98);
  EXPECT_EQ(std::uint8_t(bytes[0]), 39);  // description cut to 39
  EXPECT_EQ(std::uint8_t(bytes[40]), 40); // title cut to 40
  EXPECT_EQ(bytes.mid(81, 4), QByteArray("\x01\0\0\0", 4));
  EXPECT_EQ(bytes.mid(85, 4), QByteArray("\x01\0\0\0", 4));
  EXPECT_EQ(bytes[89], '\x01');
  EXPECT_EQ(bytes.mid(90, 4), QByteArray("\x58\x02\0\0", 4)); // 600
  EXPECT_EQ(bytes.mid(94, 4), QByteArray("\x78\x69\0\0", 4)); // 27000 = 07:30:00

  TTemplateList back;
  back.LoadFrom(TTemplateClass::Basic, std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                                 std::size_t(bytes.size())));
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back.At(0).Description, QString(39, QLatin1Char('d')));
  const TTemplate &item = *back.At(0).Template;
  EXPECT_EQ(item.Title(), QString(40, QLatin1Char('t')));
  EXPECT_EQ(item.StartMode(), 1);
  EXPECT_EQ(item.MemFullOption(), 1);
  EXPECT_TRUE(item.StopButton());
  EXPECT_EQ(item.IntervalSeconds(), 600);
  EXPECT_DOUBLE_EQ(item.StartTimeOfDay(), 27000 / 86400.0);
}

TEST(StartTemplates, FileSortedOverwrittenRemovedAndShortEntryDropped) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("StartInf.dat"));
  TTemplateList list;
  list.Load(TTemplateClass::Basic, path); // missing file: empty list
  EXPECT_EQ(list.Count(), 0);
  list.Put(QStringLiteral("zeta"), makeTemplate(QStringLiteral("Z"), 0, 0, false, 10, 0));
  list.Put(QStringLiteral("Alpha"), makeTemplate(QStringLiteral("A"), 0, 0, false, 20, 0));
  list.Put(QString(), makeTemplate(QStringLiteral("E"), 0, 0, false, 30, 0));
  list.Put(QStringLiteral("ALPHA"),
           makeTemplate(QStringLiteral("A2"), 2, 0, true, 40, 0)); // same description
  ASSERT_TRUE(list.Save(path));
  EXPECT_EQ(readFile(path).size(), 3 * 98);

  TTemplateList back;
  back.Load(TTemplateClass::Basic, path);
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back.At(0).Description, QString());
  EXPECT_EQ(back.At(1).Description, QStringLiteral("ALPHA"));
  EXPECT_EQ(back.At(1).Template->Title(), QStringLiteral("A2"));
  EXPECT_EQ(back.At(2).Description, QStringLiteral("zeta"));

  back.Remove(back.IndexOf(QStringLiteral("alpha")));
  ASSERT_TRUE(back.Save(path));
  QByteArray bytes = readFile(path);
  EXPECT_EQ(bytes.size(), 2 * 98);
  // A file that ends inside an entry keeps the whole entries before it.
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.left(98 + 50));
  }
  back.Load(TTemplateClass::Basic, path);
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back.At(0).Template->IntervalSeconds(), 30);
}

TEST(StartTemplates, FullDiskKeepsTheOldFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("StartInf.dat"));
  TTemplateList list;
  list.Put(QStringLiteral("one"), makeTemplate(QStringLiteral("1"), 0, 0, false, 10, 0));
  ASSERT_TRUE(list.Save(path));
  list.Put(QStringLiteral("two"), makeTemplate(QStringLiteral("2"), 0, 0, false, 10, 0));
  // A file size limit below two entries fails the write as a full disk does.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 150;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved = list.Save(path);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved);
  EXPECT_EQ(readFile(path).size(), 98);
  TTemplateList back;
  back.Load(TTemplateClass::Basic, path);
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back.At(0).Description, QStringLiteral("one"));
}

TEST(StartTemplates, ExtendedRecordRoundTrip) {
  auto item = std::make_unique<TTemplateM3>();
  item->SetTitle(QStringLiteral("Freezer"));
  item->SetSetName(QStringLiteral("A set name longer than ten"));
  item->SetLevelCount(12);
  EXPECT_EQ(item->LevelCount(), 8);
  item->SetLevelCount(3);
  item->SetLevels(0, -20.5f, 4.0f);
  item->SetLevels(2, 1.0f, 2.0f);
  item->SetLevels(3, 9.0f, 9.0f); // outside the count: ignored
  EXPECT_EQ(item->FirstLevel(3), 0.0f);
  EXPECT_EQ(item->SecondLevel(-1), 0.0f);
  TTemplateList list;
  list.Put(QStringLiteral("m3"), std::move(item));
  const QByteArray bytes = list.ToBytes();
  ASSERT_EQ(bytes.size(), 174);
  EXPECT_EQ(std::uint8_t(bytes[98]), 10);
  EXPECT_EQ(std::uint8_t(bytes[109]), 3);

  TTemplateList back;
  back.LoadFrom(TTemplateClass::M3, std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                              std::size_t(bytes.size())));
  ASSERT_EQ(back.Count(), 1);
  const auto &read = dynamic_cast<const TTemplateM3 &>(*back.At(0).Template);
  EXPECT_EQ(read.Title(), QStringLiteral("Freezer"));
  EXPECT_EQ(read.SetName(), QStringLiteral("A set name"));
  EXPECT_EQ(read.LevelCount(), 3);
  EXPECT_EQ(read.FirstLevel(0), -20.5f);
  EXPECT_EQ(read.SecondLevel(0), 4.0f);
  EXPECT_EQ(read.FirstLevel(2), 1.0f);
}

// Fixture files written by hand with lengths, counts and values past their fields.
TEST(StartTemplates, DamagedFixturesLoadClamped) {
  TTemplateList basic;
  basic.Load(TTemplateClass::Basic, QStringLiteral(KV_TEST_DATA_DIR "/plugin/StartInfDamaged.dat"));
  ASSERT_EQ(basic.Count(), 2);
  EXPECT_EQ(basic.At(0).Description, QStringLiteral("Alpha"));
  const TTemplate &sound = *basic.At(0).Template;
  EXPECT_EQ(sound.Title(), QStringLiteral("Cold room %d"));
  EXPECT_EQ(sound.StartMode(), 1);
  EXPECT_EQ(sound.MemFullOption(), 1);
  EXPECT_EQ(sound.IntervalSeconds(), 600);
  EXPECT_EQ(sound.StartSeconds(), 27000);
  // Description length 200 and title length 255: read as 39 and 40 characters.
  EXPECT_EQ(basic.At(1).Description.size(), 39);
  const TTemplate &damaged = *basic.At(1).Template;
  EXPECT_EQ(damaged.Title(), QString(40, QLatin1Char('T')));
  EXPECT_EQ(damaged.StartMode(), 0);           // 7
  EXPECT_EQ(damaged.MemFullOption(), 0);       // 5
  EXPECT_EQ(damaged.IntervalSeconds(), 43200); // 99999 s
  EXPECT_EQ(damaged.StartSeconds(), 3600);     // 90000 s

  TTemplateList extended;
  extended.Load(TTemplateClass::M3, QStringLiteral(KV_TEST_DATA_DIR "/plugin/StartInfDamagedM3.dat"));
  ASSERT_EQ(extended.Count(), 1);
  const auto &m3 = dynamic_cast<const TTemplateM3 &>(*extended.At(0).Template);
  EXPECT_EQ(m3.SetName(), QStringLiteral("SETNAMEZZZ")); // length byte 99
  EXPECT_EQ(m3.LevelCount(), 8);                         // count 200
  EXPECT_EQ(m3.FirstLevel(7), -7.0f);
  EXPECT_EQ(m3.SecondLevel(7), 70.0f);
  EXPECT_EQ(m3.IntervalSeconds(), 1);  // 0 s
  EXPECT_EQ(m3.StartSeconds(), 86399); // -1 s
  EXPECT_EQ(m3.StartMode(), 2);

  // Rewriting brings every field into range, so the file reads the same again.
  const QByteArray bytes = basic.ToBytes();
  EXPECT_EQ(std::uint8_t(bytes[0]), 5);
  EXPECT_EQ(std::uint8_t(bytes[98]), 39);
  EXPECT_EQ(std::uint8_t(bytes[98 + 40]), 40);
}
