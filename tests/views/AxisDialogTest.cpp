// The axis dialogs driven offscreen: refused input with its message, what OK
// stores, the logarithm rules of the value dialog, and the advanced time
// dialog's unit and page changes.
#include "controls/TNumEdit.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/UiService.h"
#include "platform/VardaMultiLang.h"
#include "tests/support/TestSupport.h"
#include "views/TAxis.h"
#include "views/TAxisDlg.h"
#include "views/TCustomGraph.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <gtest/gtest.h>

inline void PrintTo(const QString &text, std::ostream *os) {
  *os << '"' << text.toStdString() << '"';
}

using namespace kv;

namespace {

class AxisDialog : public testing::Test {
protected:
  void SetUp() override {
    // The language unit re-reads the locale's formats when it starts: start
    // it before the formats of the test are set.
    Translate(QString(), 0);
    saved_ = formatSettings();
    TFormatSettings &s = formatSettings();
    s.decimalSeparator = '.';
    s.timeSeparator = ':';
    s.dateSeparator = '.';
    s.shortTimeFormat = "hh:nn";
    s.longTimeFormat = "hh:nn:ss";
    s.shortDateFormat = "dd.mm.yyyy";
  }
  void TearDown() override { formatSettings() = saved_; }

  /// Clicks OK; answers the texts of the boxes shown.
  QStringList clickOk(QDialog &dialog) {
    ui.clear();
    dialog.findChild<QPushButton *>("OkBtn")->click();
    QStringList texts;
    for (const auto &message : ui.messages())
      texts << message.request.text;
    return texts;
  }

  ScriptedUiService ui;
  ScopedUiService scope{ui};
  TCustomGraph graph;

private:
  TFormatSettings saved_;
};

} // namespace

TEST_F(AxisDialog, ValueAxisInputIsCheckedAndStored) {
  TAxis *axis = graph.axis(1);
  axis->setMin(0);
  axis->setMax(100);
  TEditAxisDlg dialog(nullptr, true);
  dialog.loadFrom(*axis);
  auto *edMin = dialog.findChild<TNumEdit *>("EdMin");
  auto *edMax = dialog.findChild<TNumEdit *>("EdMax");
  auto *edStep = dialog.findChild<TNumEdit *>("EdStep");
  auto *edMinor = dialog.findChild<TNumEdit *>("EdMinorStep");
  auto *logarithm = dialog.findChild<QCheckBox *>("LogarithmCB");
  ASSERT_TRUE(edMin && edMax && edStep && edMinor && logarithm);
  // Automatic parts disable their fields.
  EXPECT_FALSE(edMax->isEnabled());
  dialog.findChild<QCheckBox *>("AutoMaxCB")->setChecked(false);
  dialog.findChild<QCheckBox *>("AutoMinCB")->setChecked(false);
  dialog.findChild<QCheckBox *>("AutoStepCB")->setChecked(false);
  EXPECT_TRUE(edMax->isEnabled());

  struct Case {
    double min, max, step;
    bool log;
    QString message;
  };
  const Case refused[] = {
      {50, 50, 10, false, "Max value must be greater than Min value!"},
      {60, 50, 10, false, "Max value must be greater than Min value!"},
      {0, 50, 0, false, "Steps must be greater than zero!"},
      {0, 50, 10, true, "Logarithmic values must be greater than zero!"},
  };
  for (const Case &c : refused) {
    edMin->setValue(c.min);
    edMax->setValue(c.max);
    edStep->setValue(c.step);
    logarithm->setChecked(c.log);
    EXPECT_EQ(clickOk(dialog), QStringList{c.message});
    EXPECT_EQ(dialog.result(), 0);
  }
  EXPECT_EQ(axis->max(), 100); // nothing stored

  // Logarithmic over more than a decade hides the steps.
  edMin->setValue(1);
  edMax->setValue(1000);
  logarithm->setChecked(true);
  EXPECT_TRUE(edStep->isHidden());
  EXPECT_FALSE(dialog.findChild<QCheckBox *>("AutoStepCB")->isEnabled());
  edMax->setValue(5);
  EXPECT_FALSE(edStep->isHidden());

  edMin->setValue(2);
  edMax->setValue(400);
  edStep->setValue(50);
  dialog.findChild<QLineEdit *>("EdTitle")->setText("Pressure");
  dialog.findChild<QCheckBox *>("AutoUnitCB")->setChecked(false);
  dialog.findChild<QLineEdit *>("EdUnit")->setText("hPa");
  EXPECT_TRUE(clickOk(dialog).isEmpty());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(axis->min(), 2);
  EXPECT_EQ(axis->max(), 400);
  EXPECT_EQ(axis->step(), 50);
  EXPECT_TRUE(axis->logarithm());
  EXPECT_EQ(axis->caption(), "Pressure");
  EXPECT_EQ(axis->axisUnit(), "hPa");
  EXPECT_FALSE(axis->hasOption(axoAutoMin));
  EXPECT_FALSE(axis->hasOption(axoAutoUnit));
  EXPECT_TRUE(axis->hasOption(axoAutoMinorStep));
}

TEST_F(AxisDialog, RelativeTimeDialogShowsTheRangeBothWays) {
  kvtest::ScopedTimeZone zone("UTC");
  TAxis *axis = graph.axis(0);
  const double base = encodeDate(2026, 6, 1);
  axis->setRelTimeFactor(1.0 / 24);
  axis->setMode(axmRelTime);
  axis->setMin(0.25); // 6 hours after the base
  axis->setMax(1.5);  // 36 hours
  axis->setOption(axoAutoMin, false);
  axis->setOption(axoAutoMax, false);
  TEditRelTimeAxisDlg dialog(nullptr, false);
  dialog.loadFrom(*axis, base);
  auto *pages = dialog.findChild<QTabWidget *>("PageControl");
  auto *from = dialog.findChild<TNumEdit *>("RelFromEdit");
  auto *to = dialog.findChild<TNumEdit *>("RelToEdit");
  auto *unit = dialog.findChild<QComboBox *>("UnitCB");
  ASSERT_TRUE(pages && from && to && unit);
  EXPECT_EQ(pages->currentIndex(), 1);
  EXPECT_EQ(unit->currentIndex(), 1); // hours
  EXPECT_DOUBLE_EQ(from->value(), 6);
  EXPECT_DOUBLE_EQ(to->value(), 36);
  EXPECT_FALSE(dialog.findChild<QCheckBox *>("AutoScaleCB")->isChecked());
  EXPECT_EQ(dialog.findChild<QDateEdit *>("FromDate")->date(), QDate(2026, 6, 1));
  EXPECT_EQ(dialog.findChild<QTimeEdit *>("FromTime")->time(), QTime(6, 0));

  // Another unit keeps the range.
  unit->setCurrentIndex(2); // minutes
  EXPECT_DOUBLE_EQ(from->value(), 360);
  EXPECT_DOUBLE_EQ(to->value(), 2160);

  // To the absolute page and back: the range is rounded to a hundredth of its decade.
  pages->setCurrentIndex(0);
  EXPECT_EQ(dialog.findChild<QDateEdit *>("ToDate")->date(), QDate(2026, 6, 2));
  EXPECT_EQ(dialog.findChild<QTimeEdit *>("ToTime")->time(), QTime(12, 0));
  dialog.findChild<QTimeEdit *>("FromTime")->setTime(QTime(6, 7, 31));
  pages->setCurrentIndex(1);
  EXPECT_DOUBLE_EQ(from->value(), 370); // 367.5 minutes to tens
  EXPECT_DOUBLE_EQ(to->value(), 2160);

  EXPECT_TRUE(clickOk(dialog).isEmpty());
  EXPECT_EQ(axis->mode(), axmRelTime);
  EXPECT_DOUBLE_EQ(axis->relTimeFactor(), 60.0 / 86400);
  EXPECT_EQ(axis->axisUnit(), "minutes");
  EXPECT_NEAR(axis->min(), 370.0 / 1440, 1e-12);
  EXPECT_NEAR(axis->max(), 1.5, 1e-12);

  // The absolute page stores dates and switches to absolute time; a reversed
  // range is refused.
  TEditRelTimeAxisDlg absolute(nullptr, false);
  absolute.loadFrom(*axis, base);
  absolute.findChild<QTabWidget *>("PageControl")->setCurrentIndex(0);
  absolute.findChild<QDateEdit *>("ToDate")->setDate(QDate(2026, 5, 30));
  EXPECT_EQ(clickOk(absolute), QStringList{"Max value must be greater than Min value!"});
  absolute.findChild<QDateEdit *>("ToDate")->setDate(QDate(2026, 6, 3));
  absolute.findChild<QTimeEdit *>("ToTime")->setTime(QTime(0, 0));
  EXPECT_TRUE(clickOk(absolute).isEmpty());
  EXPECT_EQ(axis->mode(), axmTime);
  EXPECT_EQ(axis->axisUnit(), "");
  EXPECT_NEAR(axis->max(), base + 2, 1e-9);

  // Automatic scaling sets both automatic bits.
  TEditRelTimeAxisDlg automatic(nullptr, false);
  automatic.loadFrom(*axis, base);
  automatic.findChild<QCheckBox *>("AutoScaleCB")->setChecked(true);
  EXPECT_FALSE(automatic.findChild<TNumEdit *>("RelFromEdit")->isEnabled());
  EXPECT_TRUE(clickOk(automatic).isEmpty());
  EXPECT_TRUE(axis->hasOption(axoAutoMin));
  EXPECT_TRUE(axis->hasOption(axoAutoMax));
}

TEST_F(AxisDialog, TimeAxisDialogSwitchesAutomaticRangeOff) {
  kvtest::ScopedTimeZone zone("UTC");
  TAxis *axis = graph.axis(0);
  axis->setMode(axmTime);
  const double day = encodeDate(2026, 6, 1);
  axis->setMin(day);
  axis->setMax(day + 1);
  TEditTimeAxisDlg dialog(nullptr);
  dialog.loadFrom(*axis);
  EXPECT_TRUE(clickOk(dialog).isEmpty());
  EXPECT_FALSE(axis->hasOption(axoAutoMin));
  EXPECT_FALSE(axis->hasOption(axoAutoMax));
  EXPECT_NEAR(axis->min(), day, 1e-6);
  EXPECT_NEAR(axis->max(), day + 1, 1e-6);
}
