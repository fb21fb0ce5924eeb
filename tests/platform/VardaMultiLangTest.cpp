#include "platform/VardaMultiLang.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/UiService.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace kv;

namespace {

const char *const kLanguageVariables[] = {"KVLT_LANGUAGE", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

/// A private program folder with the test's own tables and a clean language environment.
class VardaMultiLangTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char *name : kLanguageVariables) {
      if (const char *value = getenv(name))
        saved_.emplace_back(name, value);
      unsetenv(name);
    }
    setProgramFolder(dir_.path());
  }
  void TearDown() override {
    for (const char *name : kLanguageVariables)
      unsetenv(name);
    for (const auto &[name, value] : saved_)
      setenv(name.c_str(), value.c_str(), 1);
    setProgramFolder(QString());
    SetLanguageBaseName("VardaMultiLang");
    FreeLanguage();
  }

  void writeTable(const QString &code, const QByteArray &lines, const QString &base = "VardaMultiLang") {
    kvtest::writeFile(dir_.file(base + "." + code), lines);
  }
  /// Loads with the language setting given as KVLT_LANGUAGE.
  bool load(const char *language) {
    setenv("KVLT_LANGUAGE", language, 1);
    return LoadLanguage();
  }

  kvtest::TempDir dir_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

const QByteArray kGerman =
    "# test table\n"
    "11\tJan|Feb|Mär|Apr|Mai|Jun|Jul|Aug|Sep|Okt|Nov|Dez\n"
    "12\tJanuar|Februar|März|April|Mai|Juni|Juli|August|September|Oktober|November|Dezember\n"
    "14\tSonntag|Montag|Dienstag|Mittwoch|Donnerstag|Freitag|Samstag\n"
    "22\t%d Minute|%d Minuten\n"
    "61551\tWarnung\n"
    "61554\tBestätigen\n"
    "61555\t&Ja\n"
    "61556\t&Nein\n"
    "61558\tAbbrechen\n"
    "61566\tN&ein für alle\n"
    "100\tHauptfenster\n"
    "101\tDatei\n"
    "102\tÖffnen\n"
    "30102\tÖffnet eine Datei\n"
    "103\tZuletzt\n"
    "104\tErste\n"
    "110\tStartart\n"
    "111\tSofort|Zeitpunkt|Taste\n"
    "120\tSekunde|Minute\n"
    "130\tKanal|Wert\n"
    "140\tGrafik|Tabelle|Extra\n"
    "150\tHinweis\n"
    "30150\tEin Hinweis\n"
    "160\tKopf A|Kopf B\n"
    "170\tZeile 1\\nZeile 2\\tTab\\\\Ende\\x\n"
    "171\t\n"
    "not a number\tignored\n"
    "70000\tnot a 16-bit number\n";

QObject *tagged(QObject *object, int tag) {
  object->setProperty("tag", tag);
  return object;
}

TEST_F(VardaMultiLangTest, LocaleNamesMapToLanguageCodes) {
  const std::pair<const char *, const char *> cases[] = {
      {"de_DE.UTF-8", "DEU"}, {"de_CH", "DES"}, {"de_AT@euro", "DEA"}, {"en_US.utf8", "ENU"},
      {"en_GB", "ENG"},       {"fr_FR", "FRA"}, {"fr_CH", "FRS"},      {"it_IT", "ITA"},
      {"nb_NO", "NOR"},       {"no_NO", "NOR"}, {"pt_PT", "PTG"},      {"pt_BR", "PTB"},
      {"es_ES", "ESP"},       {"nl_NL", "NLD"}, {"de", "DEU"},         {"de_BE", "DEU"},
      {"C", "ENU"},           {"POSIX", "ENU"}, {"", "ENU"},           {"C.UTF-8", "ENU"},
      {"DEU", "DEU"},         {"des", "DES"},   {"xx_YY", "XX"},       {"de-CH", "DES"},
  };
  for (const auto &[locale, code] : cases)
    EXPECT_EQ(LocaleToLanguageCode(locale).toStdString(), code) << locale;
}

TEST_F(VardaMultiLangTest, SwissGermanFallsBackToGerman) {
  writeTable("DEU", kGerman);
  EXPECT_TRUE(load("DES"));
  EXPECT_EQ(LanguageCode(), "DEU");
  EXPECT_EQ(Translate("File", 101), "Datei");

  // The same through the locale variables, in their order of precedence.
  unsetenv("KVLT_LANGUAGE");
  setenv("LANG", "fr_FR.UTF-8", 1);
  setenv("LC_ALL", "de_CH.UTF-8", 1);
  EXPECT_TRUE(LoadLanguage());
  EXPECT_EQ(LanguageCode(), "DEU");
  setenv("LANGUAGE", "fr_CH:de", 1); // no French table: English
  EXPECT_FALSE(LoadLanguage());
  EXPECT_EQ(LanguageCode(), "ENU");

  // A setting that is no language code never reaches the file name.
  writeTable("A", "101\tA\n");
  EXPECT_FALSE(load("../VardaMultiLang.A"));
  EXPECT_FALSE(load("a/b"));
  EXPECT_EQ(LanguageCode(), "ENU");

  // A table of the regional variant itself wins.
  writeTable("DES", "101\tDatei (CH)\n");
  EXPECT_TRUE(load("de_CH"));
  EXPECT_EQ(LanguageCode(), "DES");
  EXPECT_EQ(Translate("File", 101), "Datei (CH)");
}

TEST_F(VardaMultiLangTest, NoTableGivesEnglishAndEnu) {
  writeTable("DEU", kGerman);
  EXPECT_TRUE(load("DEU"));
  EXPECT_FALSE(load("FRS")); // reloading drops the previous table
  EXPECT_EQ(LanguageCode(), "ENU");
  EXPECT_EQ(Translate("File", 101), "File");
  EXPECT_EQ(TimeUnitText(1), "%d minute|%d minutes");
  EXPECT_EQ(TimeUnitText(6), "%d year|%d years");
  EXPECT_EQ(TimeUnitText(7), "");
  QPushButton button("File");
  tagged(&button, 101);
  button.setToolTip("Opens");
  TranslateComponent(&button);
  EXPECT_EQ(button.text(), "File");
  EXPECT_EQ(button.toolTip(), "Opens");

  // The help file: the ENU variant when it exists beside the program, else the plain name.
  EXPECT_EQ(LanguageFileName("kvlt.chm", true), "kvlt.chm");
  kvtest::writeFile(dir_.file("kvlt-ENU.chm"), "help");
  EXPECT_EQ(LanguageFileName("kvlt.chm", true), "kvlt-ENU.chm");
  EXPECT_EQ(LanguageFileName(dir_.file("kvlt.chm"), true), dir_.file("kvlt-ENU.chm"));
}

TEST_F(VardaMultiLangTest, LanguageFileNameInsertsTheCodeBeforeTheExtension) {
  writeTable("DEU", kGerman);
  ASSERT_TRUE(load("DEU"));
  const std::pair<const char *, const char *> cases[] = {
      {"/opt/kalvor.lt/bin/kvlt.chm", "/opt/kalvor.lt/bin/kvlt-DEU.chm"}, // dot in a folder name
      {"/opt/kalvor.lt/bin/kvlt", "/opt/kalvor.lt/bin/kvlt-DEU"},         // no extension
      {"Kalvor.kpi.chm", "Kalvor.kpi-DEU.chm"},
      {"help", "help-DEU"},
  };
  for (const auto &[name, expected] : cases)
    EXPECT_EQ(LanguageFileName(name, false).toStdString(), expected);

  const QString folder = dir_.path() + "/my.folder";
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_EQ(LanguageFileName(folder + "/kvlt.chm", true), folder + "/kvlt.chm");
  kvtest::writeFile(folder + "/kvlt-DEU.chm", "help");
  EXPECT_EQ(LanguageFileName(folder + "/kvlt.chm", true), folder + "/kvlt-DEU.chm");
}

TEST_F(VardaMultiLangTest, LooksTextsUp) {
  writeTable("DEU", "\xEF\xBB\xBF" + kGerman + "180\t" + QByteArray(300, 'x') + "\r\n181\tCRLF\r\n");
  ASSERT_TRUE(load("DEU"));
  EXPECT_EQ(Translate("File", 101), "Datei");
  EXPECT_EQ(Translate("Empty", 171), "Empty");         // an empty text gives the built-in one
  EXPECT_EQ(Translate("Missing", 999), "Missing");     // a missing number too
  EXPECT_EQ(Translate("Wide", 70000 - 65536), "Wide"); // numbers beyond 16 bits are not read
  EXPECT_EQ(Translate("", 170), "Zeile 1\nZeile 2\tTab\\Ende\\x");
  EXPECT_EQ(Translate("", 180).size(), 255);
  EXPECT_EQ(Translate("", 181), "CRLF");

  EXPECT_EQ(TranslateItem("Now|At|Key", 111, 1), "Zeitpunkt");
  EXPECT_EQ(TranslateItem("Now|At|Key", 111, 3), "");
  EXPECT_EQ(TranslateItem("Now|At|Key", 999, 2), "Key");
  EXPECT_EQ(TimeUnitText(1), "%d Minute|%d Minuten");
  EXPECT_EQ(TimeUnitText(0), "%d second|%d seconds"); // no text 21 in this table

  QStringList units{"Second", "Minute", "Hour"};
  TranslateStrings(units, 120); // fewer items: the rest become empty
  EXPECT_EQ(units, QStringList({"Sekunde", "Minute", ""}));
  QStringList kept{"a", "b"};
  TranslateStrings(kept, 999); // no translation: unchanged
  EXPECT_EQ(kept, QStringList({"a", "b"}));
}

TEST_F(VardaMultiLangTest, BaseNameIsSettable) {
  writeTable("DEU", "101\tPlug-in-Datei\n", "KalvorLang");
  SetLanguageBaseName("KalvorLang");
  EXPECT_TRUE(load("DEU"));
  EXPECT_EQ(Translate("File", 101), "Plug-in-Datei");
  SetLanguageBaseName("VardaMultiLang");
  EXPECT_FALSE(LoadLanguage());
}

TEST_F(VardaMultiLangTest, TranslatesAWindowByTags) {
  writeTable("DEU", kGerman);
  ASSERT_TRUE(load("DEU"));

  QMainWindow window;
  window.setWindowTitle("Main window");
  tagged(&window, 100);
  // Menu "File" has Tag 0: it keeps its caption, its entries are translated.
  QMenu *fileMenu = window.menuBar()->addMenu("File");
  QAction *open = fileMenu->addAction("Open");
  tagged(open, 102);
  QMenu *recent = fileMenu->addMenu("Recent"); // a sub-menu with Tag 0 ...
  QAction *first = recent->addAction("First"); // ... whose entry has a tag
  tagged(first, 104);
  QAction *untagged = recent->addAction("Untagged");

  auto *central = new QWidget;
  window.setCentralWidget(central);
  // A radio group: caption under its Tag, items under Tag + 1.
  auto *startMode = new QGroupBox("Start mode", central);
  tagged(startMode, 110);
  for (const char *text : {"Now", "At a time", "By key"})
    new QRadioButton(text, startMode);
  // An ordinary group box of individually tagged radio buttons.
  auto *plainGroup = new QGroupBox("Plain", central);
  auto *ownTag = new QRadioButton("Own", plainGroup);
  tagged(ownTag, 101);
  tagged(plainGroup, 110);

  auto *combo = new QComboBox(central);
  combo->addItems({"Second", "Minute", "Hour"});
  combo->setCurrentIndex(2);
  tagged(combo, 120);

  auto *list = new QTreeWidget(central);
  list->setHeaderLabels({"Channel", "Value", "Unit"});
  tagged(list, 130);

  auto *pages = new QTabWidget(central);
  pages->addTab(new QWidget, "Graph");
  pages->addTab(new QWidget, "Table");
  tagged(pages, 140);
  auto *taggedPage = new QWidget;
  pages->addTab(taggedPage, "Page");
  tagged(taggedPage, 101); // a page with its own tag gets its caption from it

  auto *label = new QLabel("Hint", central);
  label->setToolTip("A hint");
  tagged(label, 150);
  auto *skipped = new QPushButton("Skipped", central); // Tag 0

  QStandardItemModel model(0, 2);
  model.setHorizontalHeaderLabels({"Head A", "Head B"});
  auto *header = new QHeaderView(Qt::Horizontal, central);
  header->setModel(&model);
  header->setWindowTitle("no caption for headers");
  tagged(header, 160);

  TranslateComponent(&window);

  EXPECT_EQ(window.windowTitle(), "Hauptfenster");
  EXPECT_EQ(fileMenu->title(), "File");
  EXPECT_EQ(open->text(), "Öffnen");
  EXPECT_EQ(open->statusTip(), "Öffnet eine Datei");
  EXPECT_EQ(recent->title(), "Recent");
  EXPECT_EQ(first->text(), "Erste");
  EXPECT_EQ(untagged->text(), "Untagged");

  EXPECT_EQ(startMode->title(), "Startart");
  QStringList radios;
  for (QRadioButton *button : startMode->findChildren<QRadioButton *>())
    radios << button->text();
  EXPECT_EQ(radios, QStringList({"Sofort", "Zeitpunkt", "Taste"}));
  EXPECT_EQ(ownTag->text(), "Datei");

  EXPECT_EQ(combo->itemText(0), "Sekunde");
  EXPECT_EQ(combo->itemText(1), "Minute");
  EXPECT_EQ(combo->itemText(2), ""); // fewer translated items: the rest empty
  EXPECT_EQ(combo->currentIndex(), 2);

  EXPECT_EQ(list->headerItem()->text(0), "Kanal");
  EXPECT_EQ(list->headerItem()->text(1), "Wert");
  EXPECT_EQ(list->headerItem()->text(2), "");

  EXPECT_EQ(pages->tabText(0), "Grafik");
  EXPECT_EQ(pages->tabText(1), "Tabelle");
  EXPECT_EQ(pages->tabText(2), "Datei");

  EXPECT_EQ(label->text(), "Hinweis");
  EXPECT_EQ(label->toolTip(), "Ein Hinweis");
  EXPECT_EQ(skipped->text(), "Skipped");
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Kopf A");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Kopf B");
  EXPECT_EQ(header->windowTitle(), "no caption for headers");

  // Translating again changes nothing (windows are translated more than once).
  TranslateComponent(&window);
  EXPECT_EQ(open->text(), "Öffnen");
  EXPECT_EQ(combo->itemText(0), "Sekunde");
}

TEST_F(VardaMultiLangTest, MessageDialogTranslatesCaptionAndButtons) {
  writeTable("DEU", kGerman);
  ASSERT_TRUE(load("DEU"));
  ScriptedUiService scripted;
  ScopedUiService guard(scripted);
  scripted.queueMessageResult(mrNo);
  SetHelpFile("/opt/kvlt/kvlt-DEU.chm");

  EXPECT_EQ(
      MessageDialog("Datei überschreiben?", mtConfirmation, {mbYes, mbNo, mbCancel, mbNoToAll, mbOK}, 1234),
      mrNo);
  ASSERT_EQ(scripted.messages().size(), 1u);
  const TMessageBoxRequest &box = scripted.messages()[0].request;
  EXPECT_EQ(box.caption, "Bestätigen");
  EXPECT_EQ(box.text, "Datei überschreiben?");
  EXPECT_EQ(box.type, mtConfirmation);
  EXPECT_EQ(box.buttonText(mbYes), "&Ja");
  EXPECT_EQ(box.buttonText(mbNo), "&Nein");
  EXPECT_EQ(box.buttonText(mbCancel), "Abbrechen");
  EXPECT_EQ(box.buttonText(mbNoToAll), "N&ein für alle");
  EXPECT_EQ(box.buttonText(mbOK), "OK"); // no text 61557 in this table
  EXPECT_EQ(box.helpContext, 1234);
  EXPECT_EQ(box.helpFile, "/opt/kvlt/kvlt-DEU.chm");
  EXPECT_LT(box.left, 0);
  EXPECT_LT(box.top, 0);
  EXPECT_EQ(scripted.beeps(), std::vector<TMsgDlgType>{mtConfirmation});

  TMessageDialogOptions options;
  options.noBeep = true;
  options.left = 10;
  options.top = 20;
  options.helpFile = "other.chm";
  // An unanswered error box answers its default button (OK).
  EXPECT_EQ(MessageDialog("Fehler beim Lesen", mtError, {mbOK}, 0, options), mrOk);
  const TMessageBoxRequest &error = scripted.messages()[1].request;
  EXPECT_EQ(error.caption, "Error"); // no text 61552 in this table
  EXPECT_EQ(error.left, 10);
  EXPECT_EQ(error.top, 20);
  EXPECT_EQ(error.helpFile, "other.chm");
  MessageDialog("custom", mtCustom, {mbOK});
  EXPECT_EQ(scripted.beeps().size(), 1u); // neither told-not-to nor custom boxes beep
  SetHelpFile(QString());
}

TEST_F(VardaMultiLangTest, MonthAndDayNamesAreReplaced) {
  FreeLanguage();
  const TFormatSettings english = formatSettings();
  writeTable("DEU", kGerman);
  ASSERT_TRUE(load("DEU"));
  const TFormatSettings &german = formatSettings();
  EXPECT_EQ(german.shortMonthNames[2], "Mär");
  EXPECT_EQ(german.longMonthNames[11], "Dezember");
  EXPECT_EQ(german.longDayNames[0], "Sonntag");
  EXPECT_EQ(german.shortDayNames, english.shortDayNames); // no text 13: the saved names stay
  // 2026-03-01 is a Sunday.
  const TDateTime date = 46082.0;
  EXPECT_EQ(FormatDateTime("dddd d. mmmm yyyy", date), "Sonntag 1. März 2026");

  EXPECT_FALSE(load("FRA"));
  EXPECT_EQ(formatSettings().longMonthNames, english.longMonthNames);
}

TEST_F(VardaMultiLangTest, ShippedGermanTableHasTheUnitsTexts) {
  setProgramFolder(QString(KV_TEST_DATA_DIR) + "/../../lang");
  ASSERT_TRUE(load("DEU"));
  const std::pair<int, int> lists[] = {{11, 12}, {12, 12}, {13, 7}, {14, 7}};
  for (const auto &[number, count] : lists)
    EXPECT_EQ(Translate("", number).split('|').size(), count) << number;
  for (int unit = 0; unit < 7; ++unit) {
    const QString word = TimeUnitText(unit);
    EXPECT_EQ(word.split('|').size(), 2) << unit;
    EXPECT_EQ(word.count("%d"), 2) << unit;
  }
  for (int number : {61551, 61552, 61553, 61554, 61555, 61556, 61557, 61558, 61559, 61562, 61563, 61564,
                     61565, 61566, 61567})
    EXPECT_FALSE(Translate("", number).isEmpty()) << number;
  EXPECT_TRUE(Translate("", 18133).contains("\r\n"));
}

TEST_F(VardaMultiLangTest, ShippedTablesGiveEachTextNumberOnce) {
  // A number given twice would silently keep only the later text.
  const QDir folder(QString(KV_TEST_DATA_DIR) + "/../../lang");
  const QStringList tables = folder.entryList({"VardaMultiLang.*"}, QDir::Files);
  ASSERT_FALSE(tables.isEmpty());
  for (const QString &table : tables) {
    QFile file(folder.filePath(table));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << table.toStdString();
    QSet<int> seen;
    for (const QByteArray &line : file.readAll().split('\n')) {
      if (line.isEmpty() || line.startsWith('#') || line.startsWith(';'))
        continue;
      bool ok = false;
      const int number = line.left(line.indexOf('\t')).trimmed().toInt(&ok);
      ASSERT_TRUE(ok) << table.toStdString() << ": " << line.constData();
      EXPECT_FALSE(seen.contains(number)) << table.toStdString() << ": " << number << " twice";
      seen.insert(number);
    }
  }
}

TEST_F(VardaMultiLangTest, RaisedMessagesAppearInTheShippedGermanTexts) {
  const QString file = "/data/Run 1.xls";
  // Without a table every message stays as raised.
  EXPECT_EQ(TranslateMessage("Syntax error"), "Syntax error");

  setProgramFolder(QString(KV_TEST_DATA_DIR) + "/../../lang");
  ASSERT_TRUE(load("DEU"));
  const std::pair<QString, QString> cases[] = {
      {"Syntax error", "Syntaxfehler"},
      {"File is not a Excel file", "Die Datei ist keine Excel-Datei"},
      {"Circular reference in expression! (T1)", "Zirkelbezug im Ausdruck! (T1)"},
      {"'1,5x' is not a valid floating point value", "„1,5x“ ist keine gültige Gleitkommazahl"},
      {"This file is corrupt!\r\n\"" + file + "\"", "Diese Datei ist beschädigt!\r\n„" + file + "“"},
      // The reason after the file name is an inner message, translated in turn.
      {"Cannot open file \"" + file + "\". Stream read error",
       "Die Datei „" + file + "“ kann nicht geöffnet werden. Lesefehler"},
      // A reason the table does not know stays as the system gave it.
      {"Cannot create file \"" + file + "\". Permission denied",
       "Die Datei „" + file + "“ kann nicht erstellt werden. Permission denied"},
      // The longer message that begins like the one above is its own text.
      {"Cannot create file \"" + file + "\". The existing file could not be renamed to \"" + file +
           ".bak\": busy",
       "Die Datei „" + file + "“ kann nicht erstellt werden. Die vorhandene Datei konnte nicht in „" + file +
           ".bak“ umbenannt werden: busy"},
      // The German text puts the parts in its own order.
      {"Stream read error: \"t.!ld\" ends at offset 10; 8 bytes were expected from offset 6.",
       "Lesefehler: „t.!ld“ endet an Position 10; ab Position 6 wurden 8 Bytes erwartet."},
      {"Cell R70000,C3: outside the worksheet", "Zelle Z70000,S3: außerhalb des Arbeitsblatts"},
      {"File not recognized. It may be corrupt.",
       "Die Datei wurde nicht erkannt. Sie ist möglicherweise beschädigt."},
      {"Record 12 (0203) is too short\nRec# 12\nContinue?",
       "Datensatz 12 (0203) ist zu kurz\nDatensatz Nr. 12\nFortfahren?"},
      // Not one of the known messages, or only a part of one.
      {"Syntax error at the end", "Syntax error at the end"},
      {"100% done", "100% done"},
  };
  for (const auto &[english, german] : cases)
    EXPECT_EQ(TranslateMessage(english), german) << english.toStdString();

  // The message box shows a raised message in the language in force.
  ScriptedUiService ui;
  ScopedUiService scoped(ui);
  MessageDialog("Invalid time interval", mtError, {mbOK});
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].request.text, "Ungültiges Zeitintervall");
}

TEST_F(VardaMultiLangTest, ATableTextWhosePlaceholdersDoNotFitLeavesTheMessage) {
  writeTable("DEU", "19528\tKonstante %s %s %d\n19561\t\n");
  ASSERT_TRUE(load("DEU"));
  EXPECT_EQ(TranslateMessage("A constant named \"c\" already exists."),
            "A constant named \"c\" already exists.");
  EXPECT_EQ(TranslateMessage("Syntax error"), "Syntax error") << "an empty table text";
}

} // namespace
