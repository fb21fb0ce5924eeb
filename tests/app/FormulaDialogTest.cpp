// The formula editor: adding items, dropping them onto the formula, testing
// a formula and marking its error.
#include "app/dialogs/TEditFormulaDialog.h"
#include "data/Constants.h"
#include "platform/UiService.h"

#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace kv;

namespace {

class FormulaDialog : public ::testing::Test {
protected:
  void SetUp() override {
    constants.add("g", "m/s2", 9.81f);
    dialog.setVariables({"Temp", "Humidity"});
    dialog.setConstants(&constants);
    // Variables known to the test's evaluator: the column titles.
    dialog.evaluator().OnGetVarHandle = [](const QString &name) -> TVarHandle {
      return name.compare("temp", Qt::CaseInsensitive) == 0 ? 1 : 0;
    };
    dialog.evaluator().OnGetVarName = [](TVarHandle) { return QStringLiteral("Temp"); };
  }
  ScriptedUiService ui;
  ScopedUiService scope{ui};
  TConstantList constants;
  TEditFormulaDialog dialog;
};

TEST_F(FormulaDialog, ListsAreFilledAndSorted) {
  EXPECT_EQ(dialog.varList()->item(0)->text(), "Humidity");
  EXPECT_EQ(dialog.constList()->count(), 1);
  EXPECT_GE(dialog.funcList()->count(), 16);
  EXPECT_EQ(dialog.funcList()->item(0)->text(), "abs");
  auto *addVar = dialog.findChild<QPushButton *>("AddVarBtn");
  EXPECT_FALSE(addVar->isEnabled());
  dialog.varList()->setCurrentRow(1);
  EXPECT_TRUE(addVar->isEnabled());
  EXPECT_EQ(addVar->toolTip(), "Add variable to expression");
}

TEST_F(FormulaDialog, AddingInsertsAtTheCaret) {
  dialog.setFormula("1+");
  dialog.formulaMemo()->setCursorPosition(2);
  dialog.varList()->setCurrentRow(1); // Temp
  dialog.findChild<QPushButton *>("AddVarBtn")->click();
  EXPECT_EQ(dialog.formula(), "1+\"Temp\"");
  EXPECT_EQ(dialog.formulaMemo()->cursorPosition(), 8);

  dialog.setFormula("");
  dialog.insertItem(fikFunction, "if");
  EXPECT_EQ(dialog.formula(), "if(;;)");
  EXPECT_EQ(dialog.formulaMemo()->cursorPosition(), 3);
  dialog.insertItem(fikConstant, "g");
  EXPECT_EQ(dialog.formula(), "if(\"g\";;)");
  EXPECT_EQ(dialog.formulaMemo()->cursorPosition(), 6);

  dialog.setFormula("x");
  dialog.formulaMemo()->setCursorPosition(0);
  auto *sqrt = dialog.funcList()->findItems("sqrt", Qt::MatchExactly).front();
  emit dialog.funcList()->itemDoubleClicked(sqrt);
  EXPECT_EQ(dialog.formula(), "sqrt()x");
}

TEST_F(FormulaDialog, DroppingAnItemInsertsItWhereItFalls) {
  dialog.show();
  dialog.setFormula("abc");
  QMimeData data;
  data.setData(TEditFormulaDialog::kItemMimeType, QByteArray("vTemp"));
  TFormulaMemo *memo = dialog.formulaMemo();
  memo->setCursorPosition(0);
  const QPoint at(2, memo->height() / 2); // before the first character
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(memo, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(memo->markerPosition(), 0);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(memo, &drop);
  EXPECT_EQ(dialog.formula(), "\"Temp\"abc");
  EXPECT_EQ(memo->markerPosition(), -1);
}

TEST_F(FormulaDialog, TestMarksTheError) {
  dialog.show();
  dialog.setFormula("2 * temp + foo");
  EXPECT_FALSE(dialog.testClick());
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].request.text, "Unknown variable or constant");
  // Positions count the text without blanks: "2*temp+foo", foo at 8 (1-based).
  EXPECT_EQ(dialog.formulaMemo()->selectionStart(), 7);
  EXPECT_EQ(dialog.formulaMemo()->selectedText().size(), dialog.evaluator().errorLength());

  dialog.okClick();
  EXPECT_EQ(dialog.result(), QDialog::Rejected); // OK keeps the dialog open on an error
  dialog.setFormula("2*temp");
  dialog.okClick();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(ui.messages().size(), 2u);
}

TEST_F(FormulaDialog, LineBreaksBecomeBlanks) {
  dialog.setFormula("1+\n2");
  EXPECT_EQ(dialog.formula(), "1+ 2");
}

} // namespace
