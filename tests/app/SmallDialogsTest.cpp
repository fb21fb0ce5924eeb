// Preferences, about, start screen, tape selection and the tape open dialog.
#include "app/dialogs/TAboutDialog.h"
#include "app/dialogs/TAppPropertiesDialog.h"
#include "app/dialogs/TSelectTapeDialog.h"
#include "app/dialogs/TSplashForm.h"
#include "app/dialogs/TTapeOpenDialog.h"
#include "platform/DesignScale.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/UiService.h"
#include "tape/TLogFile.h"
#include "tape/TLogFileStream.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kv;

namespace {

class SmallDialogs : public ::testing::Test {
protected:
  ScriptedUiService ui;
  ScopedUiService scope{ui};
  kvtest::TempDir dir;
};

TEST_F(SmallDialogs, PreferencesTakeAnExistingFolder) {
  TAppPreferences prefs{dir.path(), false, true, false};
  TAppPropertiesDialog dialog(prefs);
  auto *folder = dialog.findChild<QLineEdit *>("FolderEdit");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->text(), dir.path());
  EXPECT_TRUE(dialog.findChild<QCheckBox *>("ShowStartscreenCB")->isChecked());

  dialog.show();
  folder->setText(dir.path() + "/missing");
  dialog.findChild<QPushButton *>("OkBtn")->click();
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].request.text, "The path \"" + dir.path() + "/missing\" does not exist.");
  EXPECT_EQ(ui.messages()[0].request.type, mtError);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(dialog.isVisible()); // the dialog stays open

  folder->setText(QString()); // an empty folder is no folder either
  dialog.okClick();
  EXPECT_EQ(ui.messages().size(), 2u);

  folder->setText(dir.path());
  dialog.findChild<QCheckBox *>("ShowStartscreenCB")->setChecked(false);
  dialog.findChild<QCheckBox *>("ExportDataCB")->setChecked(true);
  dialog.okClick();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.preferences().measurementFolder, dir.path());
  EXPECT_FALSE(dialog.preferences().showStartScreen);
  EXPECT_TRUE(dialog.preferences().exportOnDump);
}

TEST_F(SmallDialogs, PreferencesFolderFixedBySettingsFile) {
  TAppPreferences prefs{dir.path(), true, true, false};
  TAppPropertiesDialog dialog(prefs);
  EXPECT_FALSE(dialog.findChild<QLineEdit *>("FolderEdit")->isEnabled());
  EXPECT_FALSE(dialog.findChild<QPushButton *>("BrowseBtn")->isEnabled());
}

TEST_F(SmallDialogs, PreferencesBrowseStartsAtTheFieldOrTheDocuments) {
  TAppPreferences prefs{QString(), false, true, false};
  TAppPropertiesDialog dialog(prefs);
  ui.queueFolderResult(dir.path());
  dialog.browseClick();
  ASSERT_EQ(ui.folderDialogs().size(), 1u);
  EXPECT_FALSE(ui.folderDialogs()[0].request.initialDir.isEmpty()); // the documents folder
  EXPECT_EQ(dialog.folderEdit()->text(), dir.path());
  ui.queueFolderCancel();
  dialog.browseClick();
  EXPECT_EQ(ui.folderDialogs()[1].request.initialDir, dir.path());
  EXPECT_EQ(dialog.folderEdit()->text(), dir.path());
}

TEST_F(SmallDialogs, ShowPreferencesUnchecksAndDisablesTheExport) {
  TAppPreferences prefs{dir.path(), false, true, true};
  bool checkedWhileShown = true;
  bool enabledWhileShown = true;
  QTimer::singleShot(0, [&] {
    auto *dialog = qobject_cast<TAppPropertiesDialog *>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    checkedWhileShown = dialog->exportDataCheck()->isChecked();
    enabledWhileShown = dialog->exportDataCheck()->isEnabled();
    dialog->okClick();
  });
  EXPECT_TRUE(ShowPreferences(prefs));
  EXPECT_FALSE(checkedWhileShown);
  EXPECT_FALSE(enabledWhileShown);
  EXPECT_FALSE(prefs.exportOnDump);
}

TEST_F(SmallDialogs, AboutShowsVersionAndLinks) {
  TAboutDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "About Kalvor LT");
  EXPECT_EQ(dialog.findChild<QLabel *>("Version")->text(), "4.0.0.1");
  EXPECT_FALSE(dialog.findChild<QLabel *>("ProgramIcon")->pixmap().isNull());
  static QString opened;
  TAboutDialog::setLinkOpener([](const QString &target) { opened = target; });
  auto *email = dialog.findChild<QLabel *>("EmailLink");
  ASSERT_TRUE(email);
  emit email->linkActivated(email->property("target").toString());
  EXPECT_EQ(opened, QString("mailto:") + TAboutDialog::kEmail);
  TAboutDialog::setLinkOpener(nullptr);
}

TEST_F(SmallDialogs, SplashScreen) {
  TSplashForm splash;
  EXPECT_EQ(splash.shownFor(), 0);
  EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(splash.versionLabel()->palette().color(QPalette::WindowText), QColor(Qt::black));
  EXPECT_EQ(splash.versionLabel()->alignment() & Qt::AlignRight, Qt::AlignRight);
  splash.show();
  QTest::qWait(20);
  EXPECT_GE(splash.shownFor(), 10);
  try {
    TSplashForm missing(999);
    FAIL() << "no error without a picture";
  } catch (const Exception &e) {
    EXPECT_EQ(e.message(), "Couldn't load splash resource!");
  }
}

TEST_F(SmallDialogs, SelectTapeKeepsOkDisabledUntilATitleIsSelected) {
  TSelectTapeDialog dialog({"Freezer", "Cold room", "Lab"});
  QListWidget *list = dialog.tapesList();
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(0)->text(), "Cold room"); // sorted
  EXPECT_FALSE(dialog.okButton()->isEnabled());
  list->setCurrentRow(2);
  EXPECT_TRUE(dialog.okButton()->isEnabled());
  EXPECT_EQ(dialog.selectedTitle(), "Lab");
  list->clearSelection();
  EXPECT_FALSE(dialog.okButton()->isEnabled());
  list->setCurrentRow(1);
  emit list->itemDoubleClicked(list->item(1));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.selectedTitle(), "Freezer");
}

/// A tape of two hours with notes.
QString makeTape(const QString &folder, TDateTime &start, TDateTime &end) {
  TLogFile tape;
  tape.setFileName(folder + "/placeholder");
  tape.setTitle("Cold room");
  EXPECT_TRUE(tape.createTape());
  const int channel = tape.addChannel("Temp");
  tape.saveChannels();
  const double t0 = dateTimeToSystemTime(encodeDate(2026, 3, 2) + encodeTime(8, 0, 0, 0));
  for (int i = 0; i <= 8; ++i)
    tape.addValue(channel, 4.0f + i, t0 + i * 900.0);
  tape.stream()->setStartTime(t0);
  tape.setText(1, {"Shelf 3", "door opened at 9"});
  const QString path = tape.fullName();
  tape.setActive(false);
  TLogFile reader;
  reader.setFileName(path);
  reader.setActive(true);
  start = reader.displayTime(0);
  end = reader.displayTime(1);
  return path;
}

TEST_F(SmallDialogs, TapeOpenDialogPreviewsTimesAndNotes) {
  kvtest::ScopedTimeZone zone("UTC");
  TDateTime start = 0, end = 0;
  const QString path = makeTape(dir.path(), start, end);
  ASSERT_GT(end, start);
  TTapeOpenDialog dialog;
  EXPECT_EQ(dialog.filter(), "Tapes|*.!ld");
  dialog.showPreview(path);
  EXPECT_EQ(dialog.startTimeValue()->text(), DateTimeToStr(start));
  EXPECT_EQ(dialog.endTimeValue()->text(), DateTimeToStr(end));
  EXPECT_EQ(dialog.notesMemo()->toPlainText(), "Shelf 3\ndoor opened at 9");
  EXPECT_EQ(dialog.notesMemo()->size(), designSize(390, 55));
  EXPECT_TRUE(dialog.notesMemo()->isReadOnly());
  EXPECT_TRUE(dialog.notesMemo()->tabChangesFocus());

  dialog.showPreview(dir.file("nothing.!ld"));
  EXPECT_TRUE(dialog.startTimeValue()->text().isEmpty());
  EXPECT_TRUE(dialog.notesMemo()->toPlainText().isEmpty());

  kvtest::writeFile(dir.file("broken.!ld"), QByteArray(300, 'x'));
  dialog.showPreview(dir.file("broken.!ld"));
  EXPECT_TRUE(dialog.startTimeValue()->text().isEmpty());
  EXPECT_TRUE(dialog.endTimeValue()->text().isEmpty());
}

TEST_F(SmallDialogs, TapeOpenDialogAsksTheUiServiceAndRemembersTheFolder) {
  TTapeOpenDialog dialog;
  dialog.setInitialDir("/start");
  ui.queueFileResult({dir.file("run.!ld")});
  ASSERT_TRUE(dialog.execute());
  EXPECT_EQ(dialog.fileName(), dir.file("run.!ld"));
  EXPECT_EQ(dialog.initialDir(), dir.path());
  ASSERT_EQ(ui.fileDialogs().size(), 1u);
  EXPECT_EQ(ui.fileDialogs()[0].request.filter, "Tapes|*.!ld");
  EXPECT_EQ(ui.fileDialogs()[0].request.initialDir, "/start");
  ui.queueFileCancel();
  EXPECT_FALSE(dialog.execute());
  EXPECT_EQ(dialog.fileName(), dir.file("run.!ld"));
}

} // namespace
