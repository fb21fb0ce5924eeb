#include "platform/IniFile.h"
#include "platform/Exceptions.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cmath>

using kv::TIniFile;

namespace {

// A hand-edited settings file: BOM, CRLF, comments, odd spacing and case,
// quotes, a duplicate key and a duplicate section.
const QByteArray kSettings = "\xEF\xBB\xBF; Kalvor LT settings\r\n"
                             "[Paths]\r\n"
                             "Default folder = /home/lab/Messungen \r\n"
                             "; comment = not a key\r\n"
                             "\r\n"
                             "[ Kalvor ]\r\n"
                             "COM Port=3\r\n"
                             "Start dialog=Wizard\r\n"
                             "Baud=  19200\r\n"
                             "Quoted=\"  two blanks  \"\r\n"
                             "Single='x'\r\n"
                             "Empty=\r\n"
                             "Equals=a=b\r\n"
                             "com port=99\r\n"
                             "junk line without equals\r\n"
                             "[Ports]\r\n"
                             "COM40=/dev/pts/7\r\n"
                             "COM41=/tmp/sim port\r\n"
                             "[paths]\r\n"
                             "Default folder=/second/section/ignored\r\n"
                             "Grüße=Überall\r\n";

struct StringCase {
  const char *section;
  const char *key;
  const char *expected;
};

TEST(IniFileTest, ReadsValuesLikeTheOriginal) {
  kvtest::TempDir dir;
  kvtest::writeFile(dir.file("settings.ini"), kSettings);
  TIniFile ini(dir.file("settings.ini"));
  const StringCase cases[] = {
      {"Paths", "Default folder", "/home/lab/Messungen"}, // trimmed
      {"PATHS", "DEFAULT FOLDER", "/home/lab/Messungen"}, // case-insensitive
      {"kalvor", "COM Port", "3"},                        // first of duplicate keys wins
      {"Kalvor", "Baud", "19200"},
      {"Kalvor", "Quoted", "  two blanks  "}, // quotes removed, inner blanks kept
      {"Kalvor", "Single", "x"},
      {"Kalvor", "Empty", ""},
      {"Kalvor", "Equals", "a=b"},
      {"Kalvor", "; comment", "default"}, // comments are no keys
      {"Paths", "Grüße", "default"},      // the later duplicate section is not read
      {"Ports", "COM41", "/tmp/sim port"},
      {"Missing", "Key", "default"},
  };
  for (const StringCase &c : cases)
    EXPECT_EQ(ini.readString(c.section, c.key, "default").toStdString(), c.expected)
        << c.section << "/" << c.key;

  EXPECT_EQ(ini.readSections(), QStringList({"Paths", "Kalvor", "Ports"}));
  const auto ports = ini.readSectionValues("ports");
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].first, "COM40");
  EXPECT_EQ(ports[0].second, "/dev/pts/7");
  EXPECT_EQ(ini.readSection("Kalvor"),
            QStringList({"COM Port", "Start dialog", "Baud", "Quoted", "Single", "Empty", "Equals"}));
  EXPECT_TRUE(ini.sectionExists("KALVOR"));
  EXPECT_TRUE(ini.valueExists("Kalvor", "empty"));
  EXPECT_FALSE(ini.valueExists("Kalvor", "Nothing"));

  // The same contents handed over from memory read the same.
  const TIniFile inMemory(dir.file("elsewhere.ini"), kvtest::readFile(dir.file("settings.ini")));
  for (const StringCase &c : cases)
    EXPECT_EQ(inMemory.readString(c.section, c.key, "default"), ini.readString(c.section, c.key, "default"))
        << c.section << "/" << c.key;
  EXPECT_EQ(inMemory.readSections(), ini.readSections());
}

TEST(IniFileTest, ReadsNumbersAndBooleans) {
  kvtest::TempDir dir;
  kvtest::writeFile(dir.file("r.ini"), "[Global]\n"
                                       "Zero=0\nOne=1\nMinus=-7\nHex=0x1F\nDollar=$10\nText=yes\nFloat=2.5\n"
                                       "Comma=2,5\nExp=1e-3\nBig=99999999999\nBlank= 12 \nNan=nan\n");
  TIniFile ini(dir.file("r.ini"));
  struct IntCase {
    const char *key;
    int expected;
  };
  for (IntCase c : {IntCase{"Zero", 0},
                    {"One", 1},
                    {"Minus", -7},
                    {"Hex", 31},
                    {"Dollar", 16},
                    {"Text", 42},
                    {"Float", 42},
                    {"Big", 42},
                    {"Blank", 12},
                    {"Missing", 42}})
    EXPECT_EQ(ini.readInteger("Global", c.key, 42), c.expected) << c.key;

  struct BoolCase {
    const char *key;
    bool defaultValue;
    bool expected;
  };
  for (BoolCase c : {BoolCase{"Zero", true, false},
                     {"One", false, true},
                     {"Minus", false, true},
                     {"Text", true, true},
                     {"Text", false, false},
                     {"Missing", true, true}})
    EXPECT_EQ(ini.readBool("Global", c.key, c.defaultValue), c.expected) << c.key;

  struct FloatCase {
    const char *key;
    double expected;
  };
  for (FloatCase c : {FloatCase{"Float", 2.5}, {"Comma", -1}, {"Exp", 0.001}, {"One", 1}, {"Nan", -1}})
    EXPECT_DOUBLE_EQ(ini.readFloat("Global", c.key, -1), c.expected) << c.key;
}

TEST(IniFileTest, MissingFileReadsEmptyAndWriteCreatesFolderAndFile) {
  kvtest::TempDir dir;
  const QString name = dir.path() + "/Varda/Kalvor LT/4.0.ini";
  TIniFile registry(name);
  EXPECT_TRUE(registry.readSections().isEmpty());
  EXPECT_TRUE(registry.readBool("Global", "Show Startscreen", true));
  EXPECT_FALSE(QFileInfo::exists(name)); // reading creates nothing

  registry.writeBool("Global", "Show Startscreen", false);
  registry.writeBool("Global", "Export tape on logger dump", true);
  registry.writeString("Paths", "Default folder", "/home/lab/Messungen");
  registry.writeString("Plug-ins", "Default Plug-in", "Kalvor.kpi");
  EXPECT_EQ(kvtest::readFile(name), "[Global]\n"
                                    "Show Startscreen=0\n"
                                    "Export tape on logger dump=1\n"
                                    "\n"
                                    "[Paths]\n"
                                    "Default folder=/home/lab/Messungen\n"
                                    "\n"
                                    "[Plug-ins]\n"
                                    "Default Plug-in=Kalvor.kpi\n");
  EXPECT_FALSE(TIniFile(name).readBool("Global", "Show Startscreen", true));
}

TEST(IniFileTest, WritingKeepsCommentsAndOrder) {
  kvtest::TempDir dir;
  const QString name = dir.file("settings.ini");
  kvtest::writeFile(name, "; top comment\n[Kalvor]\nCOM Port=3\n; keep me\nBaud=9600\n\n[Other]\nA=1\n");
  TIniFile ini(name);
  ini.writeInteger("KALVOR", "com port", 5);           // updated in place, spelling of the file kept
  ini.writeString("Kalvor", "Start dialog", "Wizard"); // after the last key, before the blank line
  ini.writeString("New", "Key", "Value");
  EXPECT_EQ(kvtest::readFile(name), "; top comment\n[Kalvor]\nCOM Port=5\n; keep me\nBaud=9600\n"
                                    "Start dialog=Wizard\n\n[Other]\nA=1\n\n[New]\nKey=Value\n");
  ini.deleteKey("kalvor", "BAUD");
  ini.eraseSection("other");
  EXPECT_EQ(kvtest::readFile(name), "; top comment\n[Kalvor]\nCOM Port=5\n; keep me\n"
                                    "Start dialog=Wizard\n\n[New]\nKey=Value\n");
  EXPECT_EQ(TIniFile(name).readSections(), QStringList({"Kalvor", "New"}));
}

TEST(IniFileTest, ValuesRoundTripThroughTheFile) {
  kvtest::TempDir dir;
  const QString name = dir.file("round.ini");
  TIniFile ini(name);
  const QString values[] = {"",         " leading", "trailing ",  "\"quoted\"",
                            "'single'", "a=b;c",    "Grüße °C µ", "\"x"};
  int i = 0;
  for (const QString &value : values)
    ini.writeString("Values", QString("K%1").arg(i++), value);
  ini.writeFloat("Values", "Float", 0.1);
  ini.writeFloat("Values", "Tiny", 1e-300);
  TIniFile again(name);
  i = 0;
  for (const QString &value : values)
    EXPECT_EQ(again.readString("Values", QString("K%1").arg(i++), "?"), value);
  EXPECT_EQ(again.readFloat("Values", "Float", 0), 0.1);
  EXPECT_EQ(again.readFloat("Values", "Tiny", 0), 1e-300);
  EXPECT_EQ(again.readString("Values", "Float", ""), "0.1");
}

TEST(IniFileTest, RefusesNamesAndValuesThatWouldBreakTheFile) {
  kvtest::TempDir dir;
  const QString name = dir.file("bad.ini");
  TIniFile ini(name);
  ini.writeString("Good", "Key", "kept");
  struct BadCase {
    const char *section;
    const char *key;
    const char *value;
  };
  for (BadCase c : {BadCase{"Good", "Key", "line\n[Evil]\nx=1"},
                    {"Good", "a=b", "v"},
                    {"Good", "", "v"},
                    {"Ev]il", "Key", "v"},
                    {"", "Key", "v"},
                    {"Good", "; c", "v"},
                    {"Good", "K\nX", "v"}})
    EXPECT_THROW(ini.writeString(c.section, c.key, c.value), kv::EWriteError) << c.section << "/" << c.key;
  EXPECT_EQ(kvtest::readFile(name), "[Good]\nKey=kept\n");
}

TEST(IniFileTest, ReloadAndWritesSeeAnotherWriter) {
  kvtest::TempDir dir;
  const QString name = dir.file("shared.ini");
  TIniFile host(name);
  TIniFile plugin(name);
  host.writeString("Paths", "Default folder", "/data");
  EXPECT_EQ(plugin.readString("Paths", "Default folder", ""), ""); // reads come from memory
  plugin.reload();
  EXPECT_EQ(plugin.readString("Paths", "Default folder", ""), "/data");

  // A write starts from the file as it is now: the host's value survives the plug-in's write.
  host.writeString("Paths", "Default folder", "/data2");
  plugin.writeInteger("Kalvor", "COM Port", 4);
  TIniFile check(name);
  EXPECT_EQ(check.readString("Paths", "Default folder", ""), "/data2");
  EXPECT_EQ(check.readInteger("Kalvor", "COM Port", 0), 4);
}

TEST(IniFileTest, WriteFailureRaisesWriteError) {
  kvtest::TempDir dir;
  kvtest::writeFile(dir.file("plain"), "x");
  TIniFile ini(dir.file("plain") + "/sub/settings.ini"); // a file where a folder should be
  try {
    ini.writeString("A", "B", "C");
    FAIL() << "no exception";
  } catch (const kv::EWriteError &e) {
    EXPECT_TRUE(e.message().startsWith("Unable to write to ")) << e.message().toStdString();
  }
}

} // namespace
