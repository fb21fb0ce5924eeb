// The classic start dialog and the start wizard on real widgets (offscreen):
// the three ways of giving the measuring time against the capacities of a
// small and of a full 128 KiB logger, the start time kept ahead of now, the
// calibration reminder, the OK and Finish rules and the start templates.
#include "controls/TVardaGrid.h"
#include "platform/VardaMultiLang.h"
#include "plugin/StartDlgClassic.h"
#include "plugin/StartDlgWzd.h"
#include "plugin/TEditLarmLimitsDialog.h"
#include "plugin/TNumEditUpDown.h"
#include "tests/controls/LanguageGuard.h"

#include "platform/UiService.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

using namespace kv;
using namespace kvtest;

constexpr double kSecond = 1.0 / 86400;
/// A full 128 KiB logger with a sensor head: (131072 - 352) bytes of 1.5 bytes a value.
constexpr int kFullCapacity = 87146;

using kvtest::onModal;

void answerInput(const QString &text) {
  onModal([text](QWidget *modal) {
    auto *input = qobject_cast<QInputDialog *>(modal);
    ASSERT_NE(input, nullptr);
    input->setTextValue(text);
    input->accept();
  });
}

struct Fields {
  long long days, hours, minutes, seconds;
};

Fields totalFields(const TStartDialog &d) {
  return {d.TotDaysE->IntValue(), d.TotHoursE->IntValue(), d.TotMinutesE->IntValue(),
          d.TotSecondsE->IntValue()};
}

enum class Kind { Classic, Wizard };

class StartDialog : public testing::TestWithParam<Kind> {
protected:
  std::unique_ptr<TStartDialog> make() {
    if (GetParam() == Kind::Classic)
      return std::make_unique<TStartClassic>();
    return std::make_unique<TStartWizard>();
  }
  /// Shows the dialog and stops its timer, so that a test sets the times alone.
  void showQuiet(TStartDialog &d) {
    d.show();
    QApplication::processEvents();
    d.Timer->stop();
  }
  void setTotal(TStartDialog &d, int days, int hours, int minutes, int seconds) {
    d.TotDaysE->SetValue(days);
    d.TotHoursE->SetValue(hours);
    d.TotMinutesE->SetValue(minutes);
    d.TotSecondsE->SetValue(seconds);
  }

  TempDir dir;
  ScriptedUiService ui;
  ScopedUiService scope{ui};
};

TEST_P(StartDialog, MeasuringTimeKeptConsistentWithTheCapacity) {
  const struct {
    int capacity;
    int option;             ///< 0 interval, 1 total time, 2 stop time
    long long givenSeconds; ///< interval, total or stop - start, in seconds
    int expectedInterval;
  } cases[] = {
      {1300, 1, 86400, 66}, // round(86400 / 1300)
      {1300, 2, 86400, 66},
      {1300, 0, 10, 10},
      {1300, 1, 1300LL * 43200 * 2, 43200},   // longer than capacity x 12 h
      {1300, 2, -3600, 1},                    // stop before start
      {kFullCapacity, 1, 30LL * 86400, 30},   // 2614380 s / 87146 = 30
      {kFullCapacity, 0, 43200, 43200},       // 43,573 days: past a 16-bit field
      {kFullCapacity, 2, 365LL * 86400, 362}, // 31536000 / 87146 = 361.88
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << " option " << c.option << " given "
                                    << c.givenSeconds);
    auto d = make();
    d->SetCapacity(c.capacity);
    d->SetTitle(QStringLiteral("Run"));
    d->SetStartMode(1);
    showQuiet(*d);
    const TDateTime start = std::floor(nowLocal()) + 3 + 0.5; // noon in three days
    d->SetStartTime(start);
    QRadioButton *option = c.option == 0 ? d->TOInterval : c.option == 1 ? d->TOTotalTime : d->TOStopTime;
    option->click();
    EXPECT_EQ(d->TimeOption(), c.option);
    if (c.option == 0) {
      d->IntvHoursE->SetValue(double(c.givenSeconds / 3600));
      d->IntvMinutesE->SetValue(double(c.givenSeconds / 60 % 60));
      d->IntvSecondsE->SetValue(double(c.givenSeconds % 60));
    } else if (c.option == 1) {
      setTotal(*d, int(c.givenSeconds / 86400), int(c.givenSeconds % 86400 / 3600),
               int(c.givenSeconds % 3600 / 60), int(c.givenSeconds % 60));
      d->NeedRecalculationOfTime(); // the total fields have no change handler
    } else {
      d->StopTimeD->setDateTime(toQDateTime(start + c.givenSeconds * kSecond));
    }
    EXPECT_EQ(d->IntervalSeconds(), c.expectedInterval);
    const long long total = static_cast<long long>(c.expectedInterval) * c.capacity;
    const Fields fields = totalFields(*d);
    EXPECT_EQ(fields.days, total / 86400);
    EXPECT_EQ(fields.hours * 3600 + fields.minutes * 60 + fields.seconds, total % 86400);
    EXPECT_NEAR(d->StopTime(), start + total * kSecond, 0.5 * kSecond);
  }
}

TEST_P(StartDialog, OneDayAtCapacity1300ShowsTotal23h50) {
  auto d = make();
  d->SetTitle(QStringLiteral("Run"));
  showQuiet(*d);
  d->TOTotalTime->click();
  setTotal(*d, 1, 0, 0, 0);
  d->NeedRecalculationOfTime();
  EXPECT_EQ(d->IntervalSeconds(), 66);
  const Fields fields = totalFields(*d);
  EXPECT_EQ(fields.days, 0);
  EXPECT_EQ(fields.hours, 23);
  EXPECT_EQ(fields.minutes, 50);
  EXPECT_EQ(fields.seconds, 0);
}

TEST_P(StartDialog, StopTimeOptionFallsBackToIntervalAndReplaceOldestHidesStop) {
  auto d = make();
  d->SetTitle(QStringLiteral("Run"));
  d->SetStartMode(1);
  showQuiet(*d);
  const TDateTime start = std::floor(nowLocal()) + 2;
  d->SetStartTime(start);
  d->TOStopTime->click();
  d->StopTimeD->setDateTime(toQDateTime(start + 1.0));
  ASSERT_EQ(d->IntervalSeconds(), 66);
  EXPECT_TRUE(d->StopTimeD->isEnabled());
  d->ReplaceOldestR->click();
  EXPECT_TRUE(d->StopTimeD->isHidden());
  EXPECT_TRUE(d->TOStopTime->isHidden());
  EXPECT_EQ(d->TimeOption(), 0);
  EXPECT_TRUE(d->TOInterval->isChecked());
  EXPECT_EQ(d->IntervalSeconds(), 66);
  // Replace oldest with a start now hides the start time as well.
  d->StartNow->click();
  EXPECT_TRUE(d->StartTimeD->isHidden());
  d->StopMeasR->click();
  EXPECT_FALSE(d->StopTimeD->isHidden());
  EXPECT_FALSE(d->StartTimeD->isEnabled());
}

TEST_P(StartDialog, StartButtonChoicesOnlyWithAButton) {
  auto d = make();
  showQuiet(*d);
  EXPECT_TRUE(d->StartButton->isHidden());
  EXPECT_TRUE(d->ButtonStop->isHidden());
  d->SetStartMode(2);
  EXPECT_EQ(d->StartMode(), 0);
  d->SetHasStartButton(true);
  EXPECT_FALSE(d->StartButton->isHidden());
  EXPECT_FALSE(d->ButtonStop->isHidden());
  d->SetStartMode(2);
  EXPECT_EQ(d->StartMode(), 2);
}

TEST_P(StartDialog, TimerMovesAPastStartAhead) {
  auto d = make();
  d->SetTitle(QStringLiteral("Run"));
  d->SetStartMode(1);
  showQuiet(*d);
  d->SetStartTime(nowLocal() - 300 * kSecond);
  d->Timer->start();
  const TDateTime before = nowLocal();
  QTest::qWait(1300);
  EXPECT_GE(d->StartTime(), before + 69 * kSecond);
  EXPECT_LE(d->StartTime(), nowLocal() + 71 * kSecond);
  EXPECT_NEAR(d->StopTime(), d->StartTime() + d->IntervalSeconds() * 1300.0 * kSecond, kSecond);
}

TEST_P(StartDialog, CalibrationReminder) {
  const TDateTime now = nowLocal();
  const struct {
    TDateTime next;
    bool label;
    bool box;
  } cases[] = {{0, false, false}, {now + 90, false, false}, {now + 10, true, false}, {now - 1, true, true}};
  for (const auto &c : cases) {
    ui.clear();
    auto d = make();
    d->SetNextCalibration(c.next);
    showQuiet(*d);
    EXPECT_EQ(d->NextCalExpLbl->isVisible(), c.label) << c.next;
    ASSERT_EQ(ui.messages().size(), c.box ? 1u : 0u) << c.next;
    if (c.box) {
      EXPECT_EQ(ui.messages()[0].request.text, QStringLiteral("Next calibration date have expired!"));
      EXPECT_EQ(ui.messages()[0].request.type, mtWarning);
    }
  }
}

TEST_P(StartDialog, FinishNeedsATitleAndAFutureStart) {
  auto d = make();
  d->SetProductName(QStringLiteral("Kalvor Duplo"));
  EXPECT_TRUE(d->windowTitle().contains(QStringLiteral("Kalvor Duplo")));
  EXPECT_FALSE(d->windowTitle().contains(QStringLiteral("%s")));
  showQuiet(*d);
  QPushButton *finish = GetParam() == Kind::Classic ? static_cast<TStartClassic &>(*d).OkBtn
                                                    : static_cast<TStartWizard &>(*d).NextBtn;
  EXPECT_FALSE(finish->isEnabled());
  d->EdTitle->setText(QStringLiteral("Cellar"));
  EXPECT_TRUE(finish->isEnabled());
  d->SetStartMode(1);
  if (GetParam() == Kind::Wizard) {
    auto &w = static_cast<TStartWizard &>(*d);
    w.NextBtnClick(); // start options
    w.NextBtnClick(); // full memory
    w.NextBtnClick(); // time
    ASSERT_EQ(w.CurrentPage(), w.TimeTab);
    w.NextBtnClick();
    ASSERT_EQ(w.CurrentPage(), w.FinishTab);
    EXPECT_EQ(w.NextBtn->text(), QStringLiteral("&Finish"));
  }
  d->Timer->stop();
  d->SetStartTime(nowLocal() - 60 * kSecond);
  finish->click();
  EXPECT_TRUE(d->isVisible());
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_TRUE(ui.messages()[0].request.text.startsWith(QStringLiteral("Start time must be in the future")));
  if (GetParam() == Kind::Wizard) {
    auto &w = static_cast<TStartWizard &>(*d);
    EXPECT_EQ(w.CurrentPage(), w.TimeTab);
    w.NextBtnClick();
  }
  d->SetStartTime(nowLocal() + 600 * kSecond);
  finish->click();
  EXPECT_EQ(d->result(), QDialog::Accepted);
}

TEST_P(StartDialog, TemplatesSavedListedLoadedAndRemoved) {
  const QString file = dir.file(QStringLiteral("StartInf.dat"));
  auto d = make();
  d->SetTemplateFile(file);
  showQuiet(*d);
  EXPECT_EQ(d->TemplateList->count(), 0);
  // Two templates saved in reverse order are listed sorted.
  d->EdTitle->setText(QStringLiteral("Freezer %d"));
  d->SetStartMode(1);
  d->SetStartTime(std::floor(nowLocal()) + 1 + 7.5 / 24);
  d->SetInterval(600 * kSecond);
  d->ReplaceOldestR->click();
  answerInput(QStringLiteral("Zulu"));
  d->SaveBtnClick();
  d->EdTitle->setText(QStringLiteral("Cellar"));
  d->SetStartMode(0);
  d->StopMeasR->click();
  d->SetInterval(60 * kSecond);
  answerInput(QStringLiteral("alpha"));
  d->SaveBtnClick();
  ASSERT_EQ(d->TemplateList->count(), 2);
  EXPECT_EQ(d->TemplateList->itemText(0), QStringLiteral("alpha"));
  EXPECT_EQ(d->TemplateList->itemText(1), QStringLiteral("Zulu"));
  EXPECT_EQ(d->TemplateList->currentIndex(), 0);
  // Saving under an existing description (another case) overwrites it.
  d->SetInterval(120 * kSecond);
  answerInput(QStringLiteral("ALPHA"));
  d->SaveBtnClick();
  ASSERT_EQ(d->TemplateList->count(), 2);
  EXPECT_EQ(readFile(file).size(), 2 * 98);

  // A new dialog lists the file's templates and fills itself from one.
  auto e = make();
  e->SetTemplateFile(file);
  showQuiet(*e);
  ASSERT_EQ(e->TemplateList->count(), 2);
  e->TemplateList->setCurrentIndex(1);
  e->TemplateListChange();
  EXPECT_EQ(e->Title(), QStringLiteral("Freezer %d"));
  EXPECT_EQ(e->StartMode(), 1);
  EXPECT_EQ(e->MemFullOption(), 1);
  EXPECT_EQ(e->IntervalSeconds(), 600);
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  decodeTime(e->StartTime(), hour, minute, second, millisecond);
  EXPECT_EQ(hour * 60 + minute, 7 * 60 + 30);
  EXPECT_GT(e->StartTime(), nowLocal() - 60 * kSecond);
  e->TemplateList->setCurrentIndex(0);
  e->TemplateListChange();
  EXPECT_EQ(e->Title(), QStringLiteral("Cellar"));
  EXPECT_EQ(e->IntervalSeconds(), 120);
  EXPECT_TRUE(e->RemoveBtn->isEnabled());
  if (GetParam() == Kind::Wizard) {
    // A selected template skips from the title to the time page.
    auto &w = static_cast<TStartWizard &>(*e);
    w.NextBtnClick();
    EXPECT_EQ(w.CurrentPage(), w.TimeTab);
  }

  ui.queueMessageResult(mrNo);
  e->RemoveBtnClick();
  EXPECT_EQ(e->TemplateList->count(), 2);
  ui.queueMessageResult(mrYes);
  e->RemoveBtnClick();
  ASSERT_EQ(ui.messages().size(), 2u);
  EXPECT_EQ(ui.messages()[1].request.text,
            QStringLiteral("Are you sure you want to delete the template \"alpha\"?"));
  ASSERT_EQ(e->TemplateList->count(), 1);
  EXPECT_FALSE(e->RemoveBtn->isEnabled());
  EXPECT_EQ(readFile(file).size(), 98);
}

TEST_P(StartDialog, NumEditUpDownSteps) {
  auto d = make();
  showQuiet(*d);
  d->TOInterval->click();
  d->IntvSecondsE->SetValue(58);
  d->IntvSecondsE->UpBtn->click();
  EXPECT_EQ(d->IntvSecondsE->IntValue(), 59);
  d->IntvSecondsE->UpBtn->click(); // kept at the maximum
  EXPECT_EQ(d->IntvSecondsE->IntValue(), 59);
  d->IntvMinutesE->DownBtn->click();
  EXPECT_EQ(d->IntvMinutesE->IntValue(), 0);
  d->TotDaysE->SetValue(50000); // the day field has no upper bound
  EXPECT_EQ(d->TotDaysE->IntValue(), 50000);
}

TEST_P(StartDialog, AlarmLevelsEditedKeptInExtendedTemplatesAndHandedOver) {
  const QString file = dir.file(QStringLiteral("StartInf.dat"));
  TEditLarmLimitsDialog editor;
  editor.SetLimits({{QStringLiteral("Temperature"), QStringLiteral("°C"), -20, 8},
                    {QStringLiteral("Humidity"), QStringLiteral("%"), 10, 90}});
  int handedCount = -1;
  std::vector<TLarmLimit> handed;
  editor.OnLevels = [&](TEditLarmLimitsDialog &, int count, const std::vector<TLarmLimit> &limits) {
    handedCount = count;
    handed = limits;
  };
  auto d = make();
  EXPECT_TRUE(d->EditLevelsBtn->isHidden());
  d->SetTemplateClass(TTemplateClass::M3);
  d->SetAlarmLevelEditor(&editor);
  d->SetTemplateFile(file);
  d->SetSetName(QStringLiteral("Cold chain"));
  showQuiet(*d);
  EXPECT_FALSE(d->EditLevelsBtn->isHidden());

  // The editor's grid: a level typed into a cell, then OK.
  onModal([&editor](QWidget *modal) {
    ASSERT_EQ(modal, &editor);
    EXPECT_EQ(editor.LimitsGrid->cellText(0, 1), QStringLiteral("Temperature"));
    EXPECT_EQ(editor.LimitsGrid->cellText(3, 2), QStringLiteral("90"));
    editor.LimitsGrid->OnEditComplete(*editor.LimitsGrid, 2, QStringLiteral("-18.5"), 1);
    editor.LimitsGrid->OnEditComplete(*editor.LimitsGrid, 3, QStringLiteral("no number"), 1);
    editor.OkBtn->click();
  });
  d->EditLevelsBtn->click();
  EXPECT_EQ(editor.FirstLevel(0), -18.5f);
  EXPECT_EQ(editor.SecondLevel(0), 8.0f);

  d->EdTitle->setText(QStringLiteral("Vaccines"));
  answerInput(QStringLiteral("Fridge"));
  d->SaveBtnClick();
  EXPECT_EQ(readFile(file).size(), 174);
  TTemplateList list;
  list.Load(TTemplateClass::M3, file);
  ASSERT_EQ(list.Count(), 1);
  const auto &saved = dynamic_cast<const TTemplateM3 &>(*list.At(0).Template);
  EXPECT_EQ(saved.SetName(), QStringLiteral("Cold chain"));
  EXPECT_EQ(saved.LevelCount(), 2);
  EXPECT_EQ(saved.FirstLevel(0), -18.5f);
  EXPECT_EQ(saved.SecondLevel(1), 90.0f);

  // Selecting the template brings its levels back into the editor.
  editor.SetFirstLevel(0, 0);
  editor.SetSecondLevel(1, 0);
  d->TemplateList->setCurrentIndex(0);
  d->TemplateListChange();
  EXPECT_EQ(editor.FirstLevel(0), -18.5f);
  EXPECT_EQ(editor.SecondLevel(1), 90.0f);
  EXPECT_EQ(editor.FirstLevel(5), 0.0f);

  d->reject();
  EXPECT_EQ(handedCount, 2);
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0].FirstLevel, -18.5f);
}

// Every numbered text of the start dialogs, templates and alarm levels has its German text.
TEST_P(StartDialog, GermanTexts) {
  kvtest::GermanLanguage german;
  ASSERT_TRUE(german.loaded());
  const QString missing = QStringLiteral("\x01 untranslated");
  auto d = make();
  TEditLarmLimitsDialog editor;
  std::vector<QObject *> objects{d.get(), &editor};
  for (QObject *root : {static_cast<QObject *>(d.get()), static_cast<QObject *>(&editor)})
    for (QObject *child : root->findChildren<QObject *>())
      objects.push_back(child);
  for (QObject *object : objects) {
    const int tag = object->property("tag").toInt();
    if (tag > 0)
      EXPECT_NE(Translate(missing, tag), missing) << tag << " " << object->objectName().toStdString();
  }
  // Texts of boxes, buttons and columns that no control carries.
  for (int id :
       {1011, 1012, 1014, 18957, 18958, 18959, 18960, 18969, 18970, 18971, 18976, 19341, 19342, 19343, 19344})
    EXPECT_NE(Translate(missing, id), missing) << id;
  d->SetProductName(QStringLiteral("Kalvor"));
  EXPECT_EQ(d->windowTitle(), GetParam() == Kind::Classic
                                  ? QStringLiteral("Kalvor starten")
                                  : QStringLiteral("Assistent zum Starten von Kalvor"));
  EXPECT_EQ(editor.windowTitle(), QStringLiteral("Alarmgrenzen bearbeiten"));
  EXPECT_EQ(d->TOInterval->text(), QStringLiteral("&Intervall"));
}

INSTANTIATE_TEST_SUITE_P(Both, StartDialog, testing::Values(Kind::Classic, Kind::Wizard),
                         [](const testing::TestParamInfo<Kind> &info) {
                           return info.param == Kind::Classic ? "Classic" : "Wizard";
                         });

} // namespace
