// The time interval editor and the interval selection.
#include "app/dialogs/TEdIntervalDlg.h"
#include "app/dialogs/TSelectTimeIntervalDialog.h"
#include "controls/TNumEdit.h"
#include "controls/TVardaGrid.h"
#include "data/TIntervalList.h"
#include "platform/Format.h"
#include "platform/UiService.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace kv;

namespace {

class IntervalDialogs : public ::testing::Test {
protected:
  void SetUp() override {
    saved = formatSettings();
    formatSettings().timeSeparator = ':';
    formatSettings().decimalSeparator = '.';
    ui.setUnexpectedHandler([](const QString &what) { ADD_FAILURE() << what.toStdString(); });
    list.add("One hour", 1.0 / 24);
    list.add("Day and a half", 1.5);
  }
  void TearDown() override { formatSettings() = saved; }
  static void edit(TVardaGrid *grid, int col, int row, const QString &text) {
    grid->setCurrent(col, row);
    grid->showEditor();
    grid->inplaceEditor()->setText(text);
    grid->inplaceEditor()->setModifiedSinceShown(true);
    grid->hideEditor();
  }
  TFormatSettings saved;
  ScriptedUiService ui;
  ScopedUiService scope{ui};
  kvtest::TempDir dir;
  TIntervalList list;
};

TEST_F(IntervalDialogs, TextsAndReadingOfLengths) {
  EXPECT_EQ(TEdIntervalDlg::intervalText(93600), "1d 02:00:00");
  EXPECT_EQ(TEdIntervalDlg::intervalText(59), "0d 00:00:59");
  const struct {
    const char *text;
    std::int32_t seconds;
  } cases[] = {{"1d 02:00:00", 93600}, {"02:00", 7200},     {"1D", 86400}, {"2d", 172800},
               {"xd 01:00", 3600},     {"3d junk", 259200}, {"junk", 0},   {"0:0:30", 30}};
  for (const auto &c : cases)
    EXPECT_EQ(std::llround(TEdIntervalDlg::parseInterval(c.text) * 86400), c.seconds) << c.text;
}

TEST_F(IntervalDialogs, EditorStoresTheTypedLength) {
  TEdIntervalDlg dialog(list);
  TVardaGrid *grid = dialog.grid();
  EXPECT_EQ(grid->cellText(0, 0), "Value");
  EXPECT_EQ(grid->cellText(1, 0), "Description");
  EXPECT_EQ(grid->cellText(0, 2), "1d 12:00:00");
  edit(grid, 0, 1, "1d 02:00:00");
  EXPECT_EQ(list.seconds(0), 93600);
  grid->setCurrent(1, 2); // leaving the row sorts: 93600 before 129600
  EXPECT_EQ(list.seconds(0), 93600);
  edit(grid, 1, 1, "Long hour");
  EXPECT_EQ(list.name(0), "Long hour");
  EXPECT_TRUE(dialog.changed());
}

TEST_F(IntervalDialogs, EditedLengthMovesToItsPlaceAndDuplicatesFail) {
  TEdIntervalDlg dialog(list);
  TVardaGrid *grid = dialog.grid();
  edit(grid, 0, 1, "2d");
  grid->setCurrent(0, 1 + 1); // leave the row
  EXPECT_EQ(list.seconds(1), 172800);
  EXPECT_EQ(grid->row(), 2); // follows the moved entry

  ui.queueMessageResult(mrOk);
  edit(grid, 0, 2, "1d 12:00:00"); // the other entry's length
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].request.text, "Interval value already exists!");
  EXPECT_EQ(list.seconds(1), 172800);
}

TEST_F(IntervalDialogs, AddRemoveAndCancel) {
  {
    TEdIntervalDlg dialog(list);
    dialog.addClick();
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(dialog.grid()->row(), 3);
    EXPECT_EQ(dialog.grid()->col(), 0);
    ui.queueMessageResult(mrOk);
    dialog.addClick(); // a second zero-length entry
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].request.text, "Interval value already exists!");
    dialog.grid()->setCurrent(0, 1); // leaving the row sorts the new entry first
    EXPECT_EQ(dialog.grid()->row(), 1);
    EXPECT_EQ(list.seconds(0), 0);
    dialog.grid()->setCurrent(0, 2);
    ui.queueMessageResult(mrYes);
    dialog.removeClick();
    EXPECT_EQ(ui.messages()[1].request.text, "Remove interval \"One hour\"?");
    EXPECT_EQ(list.count(), 2);
    dialog.reject();
  }
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.name(0), "One hour");
  EXPECT_EQ(list.seconds(1), 129600);
}

TEST_F(IntervalDialogs, TabAndEnterMoveFromCellToCellAndCommit) {
  TEdIntervalDlg dialog(list);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  TVardaGrid *grid = dialog.grid();
  QTest::mouseClick(dialog.findChild<QPushButton *>("AddBtn"), Qt::LeftButton);
  ASSERT_EQ(grid->row(), 3);
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Return); // opens the editor
  QTest::keyClicks(QApplication::focusWidget(), "1d 06:00:00");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(grid->col(), 1);
  QTest::keyClicks(QApplication::focusWidget(), "Shift");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  const int index = list.indexOfSeconds(108000);
  ASSERT_GE(index, 0);
  EXPECT_EQ(list.name(index), "Shift");
  // Shift+Tab goes back along the row.
  QTest::keyClick(grid, Qt::Key_Backtab);
  EXPECT_EQ(grid->col(), 0);
  EXPECT_EQ(grid->row(), 3);
}

TEST_F(IntervalDialogs, SelectDialogForOneAndAHalfDays) {
  TSelectTimeIntervalDialog dialog(list, dir.file("intervals.sys"));
  dialog.setInterval(1.5);
  EXPECT_EQ(dialog.findChild<TNumEdit *>("DaysEdit")->text(), "1");
  EXPECT_EQ(dialog.findChild<TNumEdit *>("HoursEdit")->text(), "12");
  EXPECT_EQ(dialog.findChild<TNumEdit *>("MinutesEdit")->text(), "0");
  EXPECT_TRUE(dialog.preDefRadio()->isChecked());
  EXPECT_EQ(dialog.intervalCombo()->currentData().toInt(), 129600);
  EXPECT_EQ(dialog.intervalCombo()->currentText(), "Day and a half");
  EXPECT_TRUE(dialog.okButton()->isEnabled());
  EXPECT_DOUBLE_EQ(dialog.interval(), 1.5);
  EXPECT_TRUE(dialog.findChild<QPushButton *>("EditBtn")->isEnabled());
  EXPECT_FALSE(dialog.findChild<TNumEdit *>("DaysEdit")->isEnabled());
}

TEST_F(IntervalDialogs, SelectDialogCustomAndAutomatic) {
  TSelectTimeIntervalDialog dialog(list, dir.file("intervals.sys"));
  dialog.setInterval((2 * 3600 + 5 * 60 + 7) / 86400.0);
  EXPECT_TRUE(dialog.customRadio()->isChecked());
  EXPECT_EQ(dialog.findChild<TNumEdit *>("SecondsEdit")->text(), "7");
  EXPECT_NEAR(dialog.interval() * 86400, 7507, 1e-6);
  EXPECT_TRUE(dialog.okButton()->isEnabled());
  EXPECT_FALSE(dialog.findChild<QPushButton *>("EditBtn")->isEnabled());

  for (const char *name : {"HoursEdit", "MinutesEdit", "SecondsEdit"})
    dialog.findChild<TNumEdit *>(name)->setValue(0);
  EXPECT_FALSE(dialog.okButton()->isEnabled());               // a custom length must be positive
  dialog.findChild<TNumEdit *>("MinutesEdit")->setText("75"); // out of range
  EXPECT_FALSE(dialog.okButton()->isEnabled());
  dialog.findChild<TNumEdit *>("DaysEdit")->setValue(3);
  dialog.findChild<TNumEdit *>("MinutesEdit")->setValue(0);
  EXPECT_TRUE(dialog.okButton()->isEnabled());
  EXPECT_DOUBLE_EQ(dialog.interval(), 3.0);

  dialog.preDefRadio()->setChecked(true);
  dialog.intervalCombo()->setCurrentIndex(-1);
  EXPECT_FALSE(dialog.okButton()->isEnabled());
  dialog.autoRadio()->setChecked(true);
  EXPECT_TRUE(dialog.okButton()->isEnabled());
  EXPECT_EQ(dialog.interval(), 0.0);
  EXPECT_FALSE(dialog.intervalCombo()->isEnabled());
}

} // namespace
