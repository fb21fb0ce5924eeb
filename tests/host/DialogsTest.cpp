// The host's dialogs on real widgets: existing tape, Plug-in Manager, dump status.
#include "host/TDumpStatusWnd.h"
#include "host/TDuplicateTapeDialog.h"
#include "host/TKalvorDBForm.h"
#include "host/TPluginManagementDialog.h"
#include "platform/DesignScale.h"
#include "tests/host/HostFixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

namespace {

using namespace kv;
using namespace kvtest;

class Dialogs : public HostFixture {};

TEST_F(Dialogs, DuplicateTapeChoices) {
  const QString existing = docFolder + "/Tape.!ld";
  writeFile(existing, "x");
  writeFile(docFolder + "/Tape (2).!ld", "x");
  TDuplicateTapeDialog dialog(existing);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Tape already exists"));
  EXPECT_EQ(dialog.MessageL->text(), "A tape with the name \"Tape\" already exists in " + docFolder +
                                         ". Please select the action you want to take.");
  EXPECT_TRUE(dialog.AutoRenameR->isChecked());
  EXPECT_EQ(dialog.AutoRenameL->text(), QStringLiteral("Tape (3)"));
  EXPECT_EQ(dialog.ReplaceL->text(), QStringLiteral("Tape"));
  EXPECT_EQ(dialog.NewNameE->text(), QStringLiteral("Tape"));
  EXPECT_FALSE(dialog.NewNameE->isEnabled());
  EXPECT_EQ(dialog.ResultPath(), docFolder + "/Tape (3).!ld");

  dialog.ReplaceR->click();
  EXPECT_TRUE(dialog.ReplaceL->isEnabled());
  EXPECT_FALSE(dialog.AutoRenameL->isEnabled());
  EXPECT_EQ(dialog.ResultPath(), existing);

  dialog.RenameR->click();
  EXPECT_TRUE(dialog.NewNameE->isEnabled());
  // Any of the nine characters anywhere in the text keeps the dialog open.
  for (const char *bad : {"a/b", "../../etc/x", "x\\y", "c:z", "q?", "  "}) {
    SCOPED_TRACE(bad);
    ui.clear();
    dialog.NewNameE->setText(QString::fromLatin1(bad));
    EXPECT_FALSE(dialog.CheckName());
    EXPECT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].request.text,
              QStringLiteral("A filename cannot include any of the following characters:\r\n<>:\"/\\|?*"));
  }
  ui.clear();
  dialog.NewNameE->setText(QStringLiteral("My tape"));
  EXPECT_TRUE(dialog.CheckName());
  EXPECT_TRUE(ui.messages().empty());
  EXPECT_EQ(dialog.ResultPath(), docFolder + "/My tape.!ld");
}

TEST_F(Dialogs, DuplicateTapeDialogRunsModally) {
  const QString existing = docFolder + "/Tape.!ld";
  writeFile(existing, "x");
  QString path = existing;
  QTimer::singleShot(50, [] {
    auto *dialog = qobject_cast<TDuplicateTapeDialog *>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->RenameR->click();
    dialog->NewNameE->setText(QStringLiteral("a/b"));
    dialog->OkBtn->click(); // refused: stays open
    dialog->NewNameE->setText(QStringLiteral("Other"));
    dialog->OkBtn->click();
  });
  AskDuplicateTape(path);
  EXPECT_EQ(path, docFolder + "/Other.!ld");
  EXPECT_EQ(ui.messages().size(), 1u);
}

TEST_F(Dialogs, PluginManagerListsRemovesAndAsksBeforeClosing) {
  script.name = "Zeta";
  TLoggerPlugin *zeta = activate("full");
  script.name = "Alpha";
  manager->AddPlugin("noprint.kpi");
  TPluginManagementDialog dialog(*manager);
  ASSERT_EQ(dialog.PluginsList->count(), 2);
  EXPECT_EQ(dialog.PluginsList->item(0)->text(), QStringLiteral("Alpha")); // sorted
  EXPECT_FALSE(dialog.RemovePI->isEnabled());
  EXPECT_FALSE(dialog.ConfigurePlugin->isEnabled());
  dialog.PluginsList->setCurrentRow(1);
  EXPECT_TRUE(dialog.RemovePI->isEnabled());
  EXPECT_TRUE(dialog.ConfigurePlugin->isEnabled()); // Zeta is active and loaded
  dialog.PluginsList->setCurrentRow(0);
  EXPECT_FALSE(dialog.AboutPlugIn->isEnabled()); // Alpha's library is not loaded

  // Removing asks; No keeps it.
  dialog.PluginsList->setCurrentRow(1);
  ui.queueMessageResult(mrNo);
  dialog.RemovePI->click();
  EXPECT_EQ(manager->Count(), 2);
  EXPECT_EQ(ui.messages().back().request.text,
            QStringLiteral("Are you sure you want to uninstall \"Zeta\"?"));
  ui.queueMessageResult(mrYes);
  dialog.RemovePI->click();
  EXPECT_EQ(manager->Count(), 1);
  EXPECT_EQ(manager->ActivePlugin(), nullptr);
  EXPECT_EQ(dialog.PluginsList->count(), 1);
  (void)zeta;

  // A plug-in remains but none is active: closing needs a Yes.
  ui.clear();
  ui.queueMessageResult(mrNo);
  EXPECT_FALSE(dialog.FormCloseQuery());
  ui.queueMessageResult(mrYes);
  EXPECT_TRUE(dialog.FormCloseQuery());
  EXPECT_EQ(ui.messages().size(), 2u);
  EXPECT_EQ(ui.messages()[0].request.type, mtConfirmation);
}

TEST_F(Dialogs, StartedLoggersListAndRemoval) {
  TKVDatabase &database = manager->Database();
  TKVDBItem *button = database.add();
  button->Title = "Fridge";
  button->Name = "Kalvor Nova";
  button->Article = "18501";
  button->SerialNumber = "42";
  button->StartButton = true;
  button->StopTime = 0.5;
  button->Interval = 1.0 / 1440;
  TKVDBItem *never = database.add();
  never->Title = "Oven";
  never->StartButton = true;
  TKalvorDBForm form(database);
  ASSERT_EQ(form.DataListView->topLevelItemCount(), 2);
  const QTreeWidgetItem *first = form.DataListView->topLevelItem(0);
  EXPECT_EQ(first->text(0), QStringLiteral("Fridge"));
  EXPECT_EQ(first->text(1), QStringLiteral("Kalvor Nova 18501"));
  EXPECT_EQ(first->text(2), QStringLiteral("42"));
  EXPECT_EQ(first->text(4), QStringLiteral("Start button"));
  EXPECT_EQ(first->text(5), QStringLiteral("0d 12:00:00"));
  EXPECT_EQ(first->text(6), QStringLiteral("00:01:00"));
  EXPECT_EQ(form.DataListView->topLevelItem(1)->text(5), QStringLiteral("never"));

  ui.queueMessageResult(mrYes);
  form.RemoveBtn->click();
  EXPECT_EQ(
      ui.messages().back().request.text,
      QStringLiteral(
          "Do you want to remove Kalvor Nova with serialnumber \"42\" from the list with started loggers?"));
  EXPECT_EQ(database.count(), 1);
  EXPECT_EQ(form.DataListView->topLevelItemCount(), 1);
}

TEST_F(Dialogs, DumpStatusWindow) {
  TDumpStatusWnd window;
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Dump Status"));
  EXPECT_EQ(window.size(), designSize(423, 108)); // the design's size, scaled to the font
  EXPECT_EQ(window.Animate->resource(), 2);
  window.ShowProgress();
  window.StartProgress();
  EXPECT_TRUE(window.ProgressRunning());
  EXPECT_TRUE(window.Animate->active());
  window.UpdateTimerTimer(); // position 0: no estimate, the label stays empty
  EXPECT_TRUE(window.ProgressLabel->text().isEmpty());
  window.SetPosition(50);
  window.UpdateTimerTimer();
  EXPECT_TRUE(window.ProgressLabel->text().startsWith(QStringLiteral("Time: 00:00/00:0")))
      << window.ProgressLabel->text().toStdString();
  window.HideProgress(); // hiding stops the progress display
  EXPECT_FALSE(window.ProgressRunning());
  EXPECT_TRUE(window.ProgressLabel->text().isEmpty());
}

TEST_F(Dialogs, DumpStatusFollowsThePluginStatus) {
  script.channels[0].name = "T";
  script.channels[0].valueCount = 1;
  script.messages[0] = {cmDumpStatus, 0, -1};
  script.messageCount = 1;
  script.statusTotal = 3;
  script.statusDone = 2;
  struct Seen {
    TLoggerPlugin *plugin = nullptr;
    QString info;
    int position = -1;
  } seen;
  script.context = &seen;
  script.duringDumpStart = [](void *context) {
    auto &s = *static_cast<Seen *>(context);
    auto *window = dynamic_cast<TDumpStatusWnd *>(s.plugin->DumpWnd());
    ASSERT_NE(window, nullptr);
    s.info = window->InfoL->text();
    s.position = window->Progressbar->value();
  };
  seen.plugin = activate("full");
  EXPECT_TRUE(seen.plugin->Dump()) << boxes().join('|').toStdString();
  EXPECT_EQ(script.dumpStartCalls, 1);
  EXPECT_EQ(seen.info, QStringLiteral("Reading"));
  EXPECT_EQ(seen.position, 66); // 2 / 3 truncated

  // A status without a total changes only the information line.
  script.statusTotal = 0;
  seen.plugin->Dump();
  EXPECT_EQ(seen.position, 0);
}

} // namespace
