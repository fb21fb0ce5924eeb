// Named constants: the list, the constants file, refresh on change, groups
// and the presentation's embedded list.
#include "data/Constants.h"

#include "platform/DateTime.h"
#include "platform/Paths.h"
#include "tape/LongNameFile.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cstring>

/// Readable QString values in failure messages.
inline void PrintTo(const QString &text, std::ostream *os) {
  *os << '"' << text.toStdString() << '"';
}

using namespace kv;

namespace {

struct Item {
  QString name;
  QString unit;
  float value;
};

std::vector<Item> itemsOf(const TConstantList &list) {
  std::vector<Item> items;
  for (int i = 0; i < list.count(); ++i)
    items.push_back({list.name(i), list.constant(i)->unit(), list.constant(i)->value()});
  return items;
}

void expectItems(const TConstantList &list, const std::vector<Item> &expected) {
  const std::vector<Item> items = itemsOf(list);
  ASSERT_EQ(items.size(), expected.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].name, expected[i].name);
    EXPECT_EQ(items[i].unit, expected[i].unit);
    EXPECT_EQ(items[i].value, expected[i].value);
  }
}

/// Writes a constants file the way another program (or another user) would.
void writeConstantsFile(const QString &fileName, const std::vector<Item> &items,
                        std::int32_t type = fileTypeId("CNST"), const QString &headerName = "constant.sys") {
  TLongNameWriter writer(fileName);
  writer.setHeaderValue(hfFileType, type);
  writer.setHeaderName(headerName);
  writer.writeHeader();
  writer.writeInteger(1);
  writer.writeListBegin();
  for (const Item &item : items) {
    writer.writeString(item.name);
    writer.writeString(item.unit);
    writer.writeFloat(item.value);
  }
  writer.writeListEnd();
  writer.close();
}

TEST(ConstantListTest, NamesAreSortedAndCompareWithoutCase) {
  TConstantList list;
  list.add("b", "V", 2);
  list.add("  A ", " m ", 1);
  list.add("c", "", 3);
  expectItems(list, {{"A", "m", 1}, {"b", "V", 2}, {"c", "", 3}});

  // PI when pi is listed updates the listed constant, keeps one entry and its name.
  list.add("pi", "", 3.14f);
  const int index = list.add("PI", "rad", 3.1416f);
  EXPECT_EQ(list.count(), 4);
  EXPECT_EQ(list.name(index), "pi");
  EXPECT_EQ(list.constant(index)->unit(), "rad");
  EXPECT_EQ(list.constant(index)->value(), 3.1416f);

  EXPECT_EQ(list.indexOf("B"), 1);
  EXPECT_EQ(list.find(" c "), list.constant(2));
  EXPECT_EQ(list.constant(4), nullptr);
  EXPECT_EQ(list.constant(-1), nullptr);
  EXPECT_EQ(list.name(9), "");
  EXPECT_EQ(list.constant(0)->owner(), &list);
}

TEST(ConstantListTest, RenameMovesToSortedPlaceOrStaysWhileUnsorted) {
  TConstantList list;
  list.add("a", "", 1);
  list.add("b", "", 2);
  list.add("c", "", 3);
  TConstant *a = list.constant(0);
  a->setName("  z ");
  EXPECT_EQ(list.names(), QStringList({"b", "c", "z"}));
  EXPECT_EQ(list.constant(2), a);

  // A rename onto another constant's name would lose one of them: refused.
  EXPECT_THROW(list.constant(0)->setName("C"), EConstantError);
  EXPECT_EQ(list.names(), QStringList({"b", "c", "z"}));
  list.constant(0)->setName("B"); // the same constant, other case
  EXPECT_EQ(list.names(), QStringList({"B", "c", "z"}));

  // While the editor edits a row the list is unsorted and rows do not jump.
  list.setSorted(false);
  list.constant(2)->setName("a");
  list.add("0", "", 0);
  EXPECT_EQ(list.names(), QStringList({"B", "c", "a", "0"}));
  list.setSorted(true);
  EXPECT_EQ(list.names(), QStringList({"0", "a", "B", "c"}));
}

TEST(ConstantListTest, IdsAreNeverReused) {
  TConstantList list;
  list.add("a", "", 1);
  list.add("b", "", 2);
  const int idA = list.find("a")->id();
  const int idB = list.find("b")->id();
  EXPECT_LT(idA, idB);
  EXPECT_EQ(list.findById(idB), list.find("b"));
  list.clear();
  EXPECT_EQ(list.count(), 0);
  list.add("c", "", 3);
  EXPECT_GT(list.find("c")->id(), idB);
  EXPECT_EQ(list.findById(idA), nullptr);
}

class ConstantFileTest : public testing::Test {
protected:
  kvtest::TempDir dir;
  QString folder() const { return dir.path() + "/"; }
  QString globalFile() const { return dir.file("constant.sys"); }
};

TEST_F(ConstantFileTest, SaveAndLoadTheGlobalFile) {
  TConstantList list;
  list.setFolder(folder());
  EXPECT_EQ(list.fileName(), globalFile());
  EXPECT_EQ(list.count(), 0); // no file yet
  list.add("Gain", "", 1.25f);
  list.add("Offset", "\u00B0C", -0.5f);
  list.add("R\u00E4ume", "m\u00B3", 1e-7f);
  list.save();

  TLongNameReader reader(globalFile());
  EXPECT_EQ(reader.headerValue(hfFileType), fileTypeId("CNST"));
  EXPECT_EQ(reader.headerName(), "constant.sys");
  EXPECT_EQ(reader.headerValue(hfMajor), 0);
  EXPECT_EQ(reader.headerValue(hfReserved), 0);
  // Version fields 0: the stored date is 693594 above the date.
  const QByteArray bytes = kvtest::readFile(globalFile());
  double stored = 0;
  std::memcpy(&stored, bytes.constData() + 8, sizeof stored);
  EXPECT_NEAR(stored - reader.headerDate(), 693594, 1e-6);
  EXPECT_NEAR(reader.headerDate(), nowLocal(), 1.0 / 24);

  TConstantList other;
  int changes = 0;
  other.OnChange = [&changes](TConstantList &) { ++changes; };
  other.setFolder(dir.path());
  EXPECT_EQ(changes, 1);
  expectItems(other, {{"Gain", "", 1.25f}, {"Offset", "\u00B0C", -0.5f}, {"R\u00E4ume", "m\u00B3", 1e-7f}});

  // The same folder again does not load again.
  other.add("extra", "", 1);
  other.setFolder(dir.path());
  EXPECT_EQ(other.count(), 4);
}

TEST_F(ConstantFileTest, SaveCreatesTheDataFolder) {
  TConstantList list;
  list.setFolder(appDataFolder() + "nested/");
  list.add("k", "", 2);
  list.save();
  EXPECT_TRUE(QFileInfo::exists(appDataFolder() + "nested/constant.sys"));
}

TEST_F(ConstantFileTest, WrongTypeAndDamagedFiles) {
  writeConstantsFile(globalFile(), {{"x", "", 1}}, fileTypeId("TTIV"));
  TConstantList list;
  list.add("kept", "", 5);
  try {
    list.setFolder(folder());
    FAIL() << "wrong type accepted";
  } catch (const EFileFormatError &e) {
    EXPECT_EQ(e.message(), "Wrong file type for Constants!");
  }
  expectItems(list, {{"kept", "", 5}});

  // Refresh ignores a file of another type silently.
  writeConstantsFile(globalFile(), {{"x", "", 1}, {"y", "", 2}}, fileTypeId("TTIV"));
  EXPECT_NO_THROW(list.refresh());
  expectItems(list, {{"kept", "", 5}});

  // A damaged file raises on load and leaves the list as it was.
  writeConstantsFile(globalFile(), {{"x", "", 1}, {"y", "", 2}});
  QByteArray bytes = kvtest::readFile(globalFile());
  bytes.chop(5);
  kvtest::writeFile(globalFile(), bytes);
  EXPECT_THROW(list.load(), EReadError);
  expectItems(list, {{"kept", "", 5}});
  EXPECT_NO_THROW(list.refresh());
  expectItems(list, {{"kept", "", 5}});

  EXPECT_THROW(list.importFile(dir.file("missing.cwc"), true), EFOpenError);
  writeConstantsFile(dir.file("group.cwc"), {{"x", "", 1}}, fileTypeId("TGVP"));
  EXPECT_THROW(list.importFile(dir.file("group.cwc"), true), EFileFormatError);
  expectItems(list, {{"kept", "", 5}});
}

TEST_F(ConstantFileTest, RefreshReadsChangesOfOtherPrograms) {
  TConstantList list;
  list.setFolder(folder());
  list.add("a", "V", 1);
  list.add("b", "", 2);
  list.save();
  int changes = 0;
  list.OnChange = [&changes](TConstantList &) { ++changes; };

  // Our own save is no change from outside.
  list.find("a")->setValue(10);
  changes = 0;
  list.refresh();
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(list.find("a")->value(), 10);

  // Another program writes the file: new names are added, listed values
  // updated, units kept, names missing from the file stay.
  writeConstantsFile(globalFile(), {{"a", "mV", 1.5f}, {"new", "s", 7}, {"x", "", 0}});
  list.refresh();
  EXPECT_EQ(changes, 1);
  expectItems(list, {{"a", "V", 1.5f}, {"b", "", 2}, {"new", "s", 7}, {"x", "", 0}});
  list.refresh();
  EXPECT_EQ(changes, 1);

  // A removed file leaves the list as it is.
  QFile::remove(globalFile());
  list.refresh();
  EXPECT_EQ(list.count(), 4);
}

TEST_F(ConstantFileTest, AutoRefreshFollowsTheFileOnDisk) {
  TConstantList list;
  list.setFolder(folder());
  list.setAutoRefresh(true);
  EXPECT_TRUE(list.autoRefresh());
  bool changed = false;
  list.OnChange = [&changed](TConstantList &) { changed = true; };

  const auto waitForChange = [&changed] {
    QElapsedTimer timer;
    timer.start();
    while (!changed && timer.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const bool result = changed;
    changed = false;
    return result;
  };

  // The file appears, then is rewritten (with a ".BAK" backup) by another copy of the program.
  TConstantList other;
  other.setFolder(folder());
  other.add("first", "", 1);
  other.save();
  ASSERT_TRUE(waitForChange());
  EXPECT_EQ(list.find("first")->value(), 1);

  other.add("second", "", 2);
  other.find("first")->setValue(3);
  other.save();
  ASSERT_TRUE(waitForChange());
  expectItems(list, {{"first", "", 3}, {"second", "", 2}});

  list.setAutoRefresh(false);
  EXPECT_FALSE(list.autoRefresh());
}

TEST_F(ConstantFileTest, ImportWithAndWithoutReplace) {
  writeConstantsFile(dir.file("group.cwc"), {{"x", "V", 1}, {"y", "", 2}}, fileTypeId("CNST"), "group");
  TConstantList list;
  list.add("a", "", 0);
  list.add("X", "mV", 5);
  list.importFile(dir.file("group.cwc"), false);
  expectItems(list, {{"a", "", 0}, {"X", "mV", 1}});

  list.importFile(dir.file("group.cwc"), true);
  expectItems(list, {{"x", "V", 1}, {"y", "", 2}});
}

TEST_F(ConstantFileTest, ExportWritesTheSelection) {
  TConstantList list;
  list.add("a", "", 1);
  list.add("x", "V", 2);
  list.add("y", "s", 3);
  list.exportGroup("My group", dir.file("mine.cst"), {"X", "y", "unknown"});
  {
    TLongNameReader reader(dir.file("mine.cst"));
    EXPECT_EQ(reader.headerName(), "My group");
    EXPECT_EQ(reader.headerValue(hfFileType), fileTypeId("CNST"));
  }
  TConstantList imported;
  imported.importFile(dir.file("mine.cst"), true);
  expectItems(imported, {{"x", "V", 2}, {"y", "s", 3}});

  list.exportGroup("Nothing", dir.file("none.cst"), {});
  EXPECT_FALSE(QFileInfo::exists(dir.file("none.cst")));
}

TEST_F(ConstantFileTest, PresentationReadAsksOnlyBeyondTheTolerance) {
  // A presentation's stream: a value before, the constants block, a value after.
  {
    TLongNameWriter writer(dir.file("p.kvp"));
    writer.setHeaderValue(hfFileType, fileTypeId("TGVP"));
    writer.writeHeader();
    writer.writeInteger(77);
    TConstantList saved;
    saved.add("tiny", "", 1e-11f);
    saved.add("gain", "V", 1.1f);
    saved.add("fresh", "s", 9);
    saved.writeContent(writer);
    writer.writeInteger(78);
    writer.close();
  }
  struct Question {
    QString name, unit;
    float current, proposed;
  };
  for (const bool answer : {false, true}) {
    SCOPED_TRACE(answer);
    TConstantList list;
    list.add("tiny", "", 0);
    list.add("gain", "mV", 1.0f);
    std::vector<Question> questions;
    list.OnModifyConstant = [&](TConstantList &sender, const QString &name, const QString &unit,
                                float current, float proposed, bool &allow) {
      EXPECT_EQ(&sender, &list);
      questions.push_back({name, unit, current, proposed});
      allow = answer;
    };
    TLongNameReader reader(dir.file("p.kvp"));
    EXPECT_EQ(reader.readInteger(), 77);
    list.readContent(reader, crmAddNew | crmUpdate);
    EXPECT_EQ(reader.readInteger(), 78);

    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].name, "gain");
    EXPECT_EQ(questions[0].unit, "mV");
    EXPECT_EQ(questions[0].current, 1.0f);
    EXPECT_EQ(questions[0].proposed, 1.1f);
    expectItems(list, {{"fresh", "s", 9}, {"gain", "mV", answer ? 1.1f : 1.0f}, {"tiny", "", 1e-11f}});
  }

  // Skip mode reads past the block and changes nothing; a damaged block changes nothing.
  TConstantList list;
  list.add("gain", "", 5);
  TLongNameReader reader(dir.file("p.kvp"));
  reader.readInteger();
  list.readContent(reader, crmSkip);
  EXPECT_EQ(reader.readInteger(), 78);
  expectItems(list, {{"gain", "", 5}});

  QByteArray bytes = kvtest::readFile(dir.file("p.kvp"));
  bytes.chop(4);
  kvtest::writeFile(dir.file("short.kvp"), bytes);
  TLongNameReader damaged(dir.file("short.kvp"));
  damaged.readInteger();
  EXPECT_THROW(list.readContent(damaged, crmAddNew | crmUpdate), EReadError);
  expectItems(list, {{"gain", "", 5}});
}

} // namespace
