// The constants editor and the export of constants over real lists and files.
#include "app/dialogs/TConstEdDlg.h"
#include "app/dialogs/TExportConstantDialog.h"
#include "controls/TVardaGrid.h"
#include "data/Constants.h"
#include "platform/UiService.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace kv;

namespace {

class ConstantsDialog : public ::testing::Test {
protected:
  void SetUp() override {
    ui.setUnexpectedHandler([](const QString &what) { ADD_FAILURE() << what.toStdString(); });
    list.add("alpha", "m", 1.5f);
    list.add("delta", "s", 4.0f);
    list.add("zulu", "", 26.0f);
  }
  /// Types a text into a cell through the grid's editor and leaves the editor.
  static void edit(TVardaGrid *grid, int col, int row, const QString &text) {
    grid->setCurrent(col, row);
    grid->showEditor();
    ASSERT_TRUE(grid->editorVisible());
    grid->inplaceEditor()->setText(text);
    grid->inplaceEditor()->setModifiedSinceShown(true);
    grid->hideEditor();
  }
  ScriptedUiService ui;
  ScopedUiService scope{ui};
  kvtest::TempDir dir;
  TConstantList list;
};

TEST_F(ConstantsDialog, ShowsNameValueAndUnit) {
  TConstEdDlg dialog(list, true);
  TVardaGrid *grid = dialog.grid();
  EXPECT_EQ(grid->rowCount(), 4);
  EXPECT_EQ(grid->cellText(0, 0), "Name");
  EXPECT_EQ(grid->cellText(1, 0), "Value");
  EXPECT_EQ(grid->cellText(0, 1), "alpha");
  EXPECT_EQ(grid->cellText(1, 1), "1.5");
  EXPECT_EQ(grid->cellText(2, 2), "s");
  EXPECT_EQ(grid->col(), 0);

  TConstantList empty;
  TConstEdDlg emptyDialog(empty, true);
  EXPECT_EQ(emptyDialog.grid()->rowCount(), 2); // at least one row
}

TEST_F(ConstantsDialog, RenameMovesToTheSortedPlaceWhenTheRowIsLeft) {
  TConstEdDlg dialog(list, true);
  TVardaGrid *grid = dialog.grid();
  edit(grid, 0, 3, "beta");
  EXPECT_EQ(list.names(), QStringList({"alpha", "delta", "beta"})); // no jump while editing
  grid->setCurrent(0, 1);
  EXPECT_EQ(list.names(), QStringList({"alpha", "beta", "delta"}));
  EXPECT_EQ(grid->row(), 2); // the selection follows the renamed constant
  EXPECT_EQ(grid->cellText(0, 2), "beta");
  EXPECT_TRUE(dialog.changed());
}

TEST_F(ConstantsDialog, ValueAndUnitEdits) {
  TConstEdDlg dialog(list, true);
  TVardaGrid *grid = dialog.grid();
  edit(grid, 1, 1, "2.25");
  EXPECT_FLOAT_EQ(list.find("alpha")->value(), 2.25f);
  edit(grid, 1, 1, "two");
  EXPECT_FLOAT_EQ(list.find("alpha")->value(), 2.25f); // an invalid number changes nothing
  edit(grid, 2, 1, "  kg ");
  EXPECT_EQ(list.find("alpha")->unit(), "kg");
  EXPECT_EQ(grid->cellText(1, 1), "2.25");
}

TEST_F(ConstantsDialog, AddOpensTheEditorOnTheNewRow) {
  TConstEdDlg dialog(list, true);
  dialog.show();
  dialog.findChild<QPushButton *>("AddBtn")->click();
  EXPECT_EQ(list.count(), 4);
  TVardaGrid *grid = dialog.grid();
  EXPECT_EQ(grid->col(), 0);
  EXPECT_EQ(grid->row(), 4);
  EXPECT_TRUE(grid->editorVisible());
  grid->inplaceEditor()->setText("gamma");
  grid->inplaceEditor()->setModifiedSinceShown(true);
  grid->setCurrent(0, 1);
  EXPECT_EQ(list.names(), QStringList({"alpha", "delta", "gamma", "zulu"}));
  EXPECT_EQ(grid->row(), 3);
}

TEST_F(ConstantsDialog, TabAndEnterMoveFromCellToCellAndCommit) {
  TConstEdDlg dialog(list, true);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  TVardaGrid *grid = dialog.grid();
  const auto type = [](const char *keys) { QTest::keyClicks(QApplication::focusWidget(), keys); };
  const auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
  QTest::mouseClick(dialog.findChild<QPushButton *>("AddBtn"), Qt::LeftButton);
  type("gamma");
  press(Qt::Key_Tab);
  EXPECT_EQ(grid->col(), 1);
  EXPECT_EQ(QApplication::focusWidget(), grid->inplaceEditor()); // the editor followed
  type("9.81");
  press(Qt::Key_Tab);
  type("m/s2");
  press(Qt::Key_Return);
  const TConstant *gamma = list.find("gamma");
  ASSERT_NE(gamma, nullptr);
  EXPECT_FLOAT_EQ(gamma->value(), 9.81f);
  EXPECT_EQ(gamma->unit(), "m/s2");
  EXPECT_EQ(list.count(), 4);

  // Enter in the value column commits and moves on to the unit.
  grid->setCurrent(1, 1); // leaving the row sorts; the selection follows gamma
  EXPECT_EQ(grid->cellText(0, grid->row()), "gamma");
  grid->setCurrent(1, 1);
  press(Qt::Key_Return); // opens the editor
  type("2.5");
  press(Qt::Key_Enter);
  EXPECT_FLOAT_EQ(list.find("alpha")->value(), 2.5f);
  EXPECT_EQ(grid->col(), 2);
  EXPECT_TRUE(grid->editorVisible());
  // Escape drops the edit in the cell, a second Escape cancels the dialog.
  type("kg");
  press(Qt::Key_Escape);
  EXPECT_EQ(list.find("alpha")->unit(), "m");
  EXPECT_TRUE(dialog.isVisible());
  press(Qt::Key_Escape);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(list.names(), QStringList({"alpha", "delta", "zulu"})); // cancelled
}

TEST_F(ConstantsDialog, TabWithoutFullEditGoesDownTheValues) {
  TConstEdDlg dialog(list, false);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  TVardaGrid *grid = dialog.grid();
  grid->setFocus();
  QTest::keyClicks(grid, "3");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(grid->col(), 1);
  EXPECT_EQ(grid->row(), 2);
  QTest::keyClicks(QApplication::focusWidget(), "4");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_FLOAT_EQ(list.find("alpha")->value(), 3.0f);
  EXPECT_FLOAT_EQ(list.find("delta")->value(), 4.0f);
  EXPECT_EQ(grid->row(), 3);
}

TEST_F(ConstantsDialog, RemoveAsksFirst) {
  TConstEdDlg dialog(list, true);
  dialog.grid()->setCurrent(0, 2);
  ui.queueMessageResult(mrNo);
  dialog.removeClick();
  EXPECT_EQ(list.count(), 3);
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].request.text, "Remove \"delta\"?");
  EXPECT_EQ(ui.messages()[0].request.buttons, TMsgDlgButtons({mbYes, mbNo}));
  ui.queueMessageResult(mrYes);
  dialog.removeClick();
  EXPECT_EQ(list.names(), QStringList({"alpha", "zulu"}));
  EXPECT_TRUE(dialog.changed());
}

TEST_F(ConstantsDialog, ImportReplacesTheList) {
  TConstantList group;
  group.add("c", "m/s", 299792458.0f);
  group.add("h", "Js", 6.626e-34f);
  const QString file = dir.file("physics.cwc");
  group.exportGroup("physics", file, {"c", "h"});
  list.setFolder(dir.path());

  TConstEdDlg dialog(list, false);
  EXPECT_TRUE(dialog.findChild<QPushButton *>("AddBtn")->isHidden());
  EXPECT_FALSE(dialog.findChild<QPushButton *>("ImportBtn")->isHidden());
  ui.queueFileResult({file});
  dialog.importClick();
  ASSERT_EQ(ui.fileDialogs().size(), 1u);
  EXPECT_EQ(ui.fileDialogs()[0].request.caption, "Load constant group");
  EXPECT_EQ(ui.fileDialogs()[0].request.filter, "Constant groups (*.cwc)|*.cwc");
  EXPECT_EQ(ui.fileDialogs()[0].request.initialDir, list.folder());
  EXPECT_EQ(list.names(), QStringList({"c", "h"}));
  EXPECT_EQ(dialog.grid()->cellText(0, 2), "h");
  EXPECT_EQ(dialog.grid()->cellText(2, 1), "m/s");
}

TEST_F(ConstantsDialog, WithoutFullEditOnlyValuesAreSelected) {
  TConstEdDlg dialog(list, false);
  TVardaGrid *grid = dialog.grid();
  EXPECT_EQ(grid->col(), 1);
  EXPECT_FALSE(grid->setCurrent(0, 2));
  EXPECT_FALSE(grid->setCurrent(2, 2));
  EXPECT_TRUE(grid->setCurrent(1, 2));
  EXPECT_TRUE(dialog.findChild<QPushButton *>("RemoveBtn")->isHidden());
  EXPECT_TRUE(dialog.findChild<QPushButton *>("ExportBtn")->isHidden());
}

TEST_F(ConstantsDialog, CancelPutsTheListBack) {
  const int alphaId = list.find("alpha")->id();
  {
    TConstEdDlg dialog(list, true);
    edit(dialog.grid(), 1, 1, "7");
    edit(dialog.grid(), 0, 3, "aardvark");
    dialog.addClick();
    ui.queueMessageResult(mrYes);
    dialog.grid()->setCurrent(0, 2);
    dialog.removeClick();
    dialog.reject();
    EXPECT_FALSE(dialog.changed());
  }
  EXPECT_EQ(list.names(), QStringList({"alpha", "delta", "zulu"}));
  EXPECT_FLOAT_EQ(list.find("alpha")->value(), 1.5f);
  EXPECT_EQ(list.find("alpha")->id(), alphaId); // formulas keep their constants
  EXPECT_TRUE(list.sorted());
}

TEST_F(ConstantsDialog, ExportWritesTheSelection) {
  TExportConstantDialog dialog(list);
  QListWidget *names = dialog.constantList();
  ASSERT_EQ(names->count(), 3);
  EXPECT_EQ(names->selectionMode(), QAbstractItemView::ExtendedSelection);
  names->item(0)->setSelected(true);
  names->item(2)->setSelected(true);

  ui.queueFileCancel();
  dialog.saveClick();
  EXPECT_EQ(dialog.result(), QDialog::Rejected); // still open

  const QString file = dir.file("mine.cst");
  ui.queueFileResult({file});
  dialog.saveClick();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(ui.fileDialogs().back().request.caption, "Save constant group");
  EXPECT_EQ(ui.fileDialogs().back().request.filter, "Constants|*.cst");
  TConstantList read;
  read.importFile(file, true);
  EXPECT_EQ(read.names(), QStringList({"alpha", "zulu"}));
}

TEST_F(ConstantsDialog, ExportWithNothingSelectedWritesNoFile) {
  TExportConstantDialog dialog(list);
  const QString file = dir.file("none.cst");
  ui.queueFileResult({file});
  dialog.saveClick();
  EXPECT_FALSE(QFile::exists(file));
}

} // namespace
