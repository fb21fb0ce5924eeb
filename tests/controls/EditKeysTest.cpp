// Keys that edit or leave rather than type, in the number and date-time
// fields: Delete deletes as in any field, Escape reaches the dialog and
// cancels it while such a field has the focus.
#include "controls/TNumEdit.h"
#include "controls/TTimeEdit.h"
#include "platform/Format.h"

#include <QDialog>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kv;

namespace {

struct Field {
  const char *name;
  std::function<QLineEdit *(QWidget *)> make;
  const char *text;
};

const Field kFields[] = {
    {"TNumEdit", [](QWidget *parent) { return new TNumEdit(parent); }, "12.5"},
    {"TTimeEdit",
     [](QWidget *parent) {
       auto *edit = new TTimeEdit(parent);
       edit->setMode(teDateTime);
       return edit;
     },
     "01/02/2026 10:15:00"},
};

class EditKeys : public ::testing::Test {
protected:
  void SetUp() override {
    saved_ = formatSettings();
    TFormatSettings &s = formatSettings();
    s.decimalSeparator = '.';
    s.dateSeparator = '/';
    s.timeSeparator = ':';
    s.shortDateFormat = "dd/mm/yyyy";
    s.longTimeFormat = "hh:nn:ss";
  }
  void TearDown() override { formatSettings() = saved_; }
  TFormatSettings saved_;
};

TEST_F(EditKeys, DeleteRemovesTheCharacterAfterTheCursorAndTheSelection) {
  for (const Field &field : kFields) {
    QWidget window;
    std::unique_ptr<QLineEdit> edit(field.make(&window));
    edit->setText(QString::fromLatin1(field.text));
    edit->setCursorPosition(0);
    QTest::keyClick(edit.get(), Qt::Key_Delete);
    EXPECT_EQ(edit->text(), QString::fromLatin1(field.text).mid(1)) << field.name;
    edit->selectAll();
    QTest::keyClick(edit.get(), Qt::Key_Delete);
    EXPECT_EQ(edit->text(), QString()) << field.name;
    // The X server gives Delete the DEL character as its text.
    edit->setText(QString::fromLatin1(field.text));
    edit->setCursorPosition(1);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7f)));
    QApplication::sendEvent(edit.get(), &press);
    EXPECT_EQ(edit->text(), QString::fromLatin1(field.text).remove(1, 1)) << field.name;
  }
}

TEST_F(EditKeys, EscapeInAFieldCancelsTheDialog) {
  for (const Field &field : kFields) {
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    QLineEdit *edit = field.make(&dialog);
    layout->addWidget(edit);
    layout->addWidget(new QLineEdit(&dialog));
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    bool rejected = false;
    QObject::connect(&dialog, &QDialog::rejected, [&rejected] { rejected = true; });
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_TRUE(rejected) << field.name;
    EXPECT_FALSE(dialog.isVisible()) << field.name;
  }
}

} // namespace
