// Every dialog of the program's smaller dialogs is created, translated and
// rendered offscreen, in German and with the built-in English texts.
#include "app/dialogs/TAboutDialog.h"
#include "app/dialogs/TAppPropertiesDialog.h"
#include "app/dialogs/TConstEdDlg.h"
#include "app/dialogs/TEdIntervalDlg.h"
#include "app/dialogs/TEditFormulaDialog.h"
#include "app/dialogs/TExportConstantDialog.h"
#include "app/dialogs/TSelectTapeDialog.h"
#include "app/dialogs/TSelectTimeIntervalDialog.h"
#include "app/dialogs/TSplashForm.h"
#include "app/dialogs/TTapeOpenDialog.h"
#include "controls/TVardaGrid.h"
#include "data/Constants.h"
#include "data/TIntervalList.h"
#include "tests/controls/LanguageGuard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kv;

namespace {

/// The text a control shows: a button's or label's text.
QString shownText(QWidget *root, const char *name) {
  QWidget *w = root->findChild<QWidget *>(QString::fromLatin1(name));
  if (!w)
    return QStringLiteral("<no control %1>").arg(QString::fromLatin1(name));
  if (auto *button = qobject_cast<QAbstractButton *>(w))
    return button->text();
  if (auto *label = qobject_cast<QLabel *>(w))
    return label->text();
  return w->windowTitle();
}

struct DialogCase {
  const char *name;
  std::function<std::unique_ptr<QWidget>()> make;
  QString germanTitle; ///< empty for windows without caption
  const char *control; ///< a control and its German text
  QString germanControl;
};

class DialogsTranslate : public ::testing::Test {
protected:
  TConstantList constants;
  TIntervalList intervals;
  void SetUp() override {
    constants.add("g", "m/s2", 9.81f);
    intervals.add("One hour", 1.0 / 24);
  }
  std::vector<DialogCase> cases() {
    return {
        {"preferences", [] { return std::make_unique<TAppPropertiesDialog>(TAppPreferences{}); },
         "Einstellungen", "ShowStartscreenCB", "&Startbildschirm anzeigen"},
        {"about", [] { return std::make_unique<TAboutDialog>(); }, QString::fromUtf8("Info über Kalvor LT"),
         "EmailLbl", "E-Mail:"},
        {"splash", [] { return std::make_unique<TSplashForm>(); }, QString(), "VersionLbl", "4.0"},
        {"select tape",
         [] {
           return std::make_unique<TSelectTapeDialog>(QStringList{"B", "A"});
         },
         QString::fromUtf8("Messband für den Export wählen"), "TapesLbl", QString::fromUtf8("&Messbänder")},
        {"tape open", [] { return std::make_unique<TTapeOpenDialog>(); }, QString(), "StartTimeLbl",
         "Startzeit:"},
        {"formula", [] { return std::make_unique<TEditFormulaDialog>(); }, "Formel bearbeiten", "TestBtn",
         "&Testen"},
        {"constants", [this] { return std::make_unique<TConstEdDlg>(constants, true); },
         "Konstanten bearbeiten", "ImportBtn", "&Importieren..."},
        {"export constants", [this] { return std::make_unique<TExportConstantDialog>(constants); },
         "Konstanten exportieren", "SaveBtn", "&Speichern..."},
        {"intervals", [this] { return std::make_unique<TEdIntervalDlg>(intervals); }, "Zeitintervalle",
         "RemoveBtn", "&Entfernen..."},
        {"select interval",
         [this] {
           return std::make_unique<TSelectTimeIntervalDialog>(intervals, QStringLiteral("intervals.sys"));
         },
         QString::fromUtf8("Zeitintervall wählen"), "PreDefR", "&Vordefiniert"},
    };
  }
};

void render(QWidget *widget) {
  widget->show();
  QApplication::processEvents();
  const QPixmap picture = widget->grab();
  EXPECT_FALSE(picture.isNull());
  EXPECT_GT(picture.width(), 0);
  widget->close();
}

TEST_F(DialogsTranslate, GermanCaptions) {
  kvtest::GermanLanguage german;
  ASSERT_TRUE(german.loaded());
  for (const DialogCase &c : cases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QWidget> dialog = c.make();
    if (!c.germanTitle.isEmpty()) {
      EXPECT_EQ(dialog->windowTitle(), c.germanTitle);
    }
    EXPECT_EQ(shownText(dialog.get(), c.control), c.germanControl);
    render(dialog.get());
  }
}

TEST_F(DialogsTranslate, BuiltInEnglishWithoutATable) {
  const char *const titles[] = {"Preferences",
                                "About Kalvor LT",
                                "",
                                "Select a tape to export",
                                "",
                                "Edit Formula",
                                "Edit constants",
                                "Export constants",
                                "Time Intervals",
                                "Select timeinterval"};
  int i = 0;
  for (const DialogCase &c : cases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QWidget> dialog = c.make();
    if (*titles[i]) {
      EXPECT_EQ(dialog->windowTitle(), QString::fromLatin1(titles[i]));
    }
    ++i;
    render(dialog.get());
  }
}

TEST_F(DialogsTranslate, GermanDetails) {
  kvtest::GermanLanguage german;
  ASSERT_TRUE(german.loaded());
  TAppPropertiesDialog preferences(TAppPreferences{});
  auto *tabs = preferences.findChild<QTabWidget *>("PageControl");
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabs->tabText(0), "Allgemein");
  EXPECT_EQ(shownText(&preferences, "FolderLbl"), QString::fromUtf8("&Ordner für Kalvor LT-Dateien"));
  EXPECT_EQ(shownText(&preferences, "BrowseBtn"), "&Durchsuchen...");

  TConstEdDlg constEd(constants, true);
  EXPECT_EQ(constEd.grid()->cellText(1, 0), "Wert");
  EXPECT_EQ(constEd.grid()->cellText(2, 0), "Einheit");
  TEdIntervalDlg intervalEd(intervals);
  EXPECT_EQ(intervalEd.grid()->cellText(1, 0), "Beschreibung");
}

} // namespace
