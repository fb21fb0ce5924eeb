// The time-axis dialogs under the locale the test program is started with
// (CTest runs it under C.UTF-8, en_US.UTF-8 and de_DE.UTF-8): the range they
// show is confirmed unchanged, and a range typed with month names is taken.
#include "controls/TTimeEdit.h"
#include "platform/DateOrder.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/UiService.h"
#include "platform/VardaMultiLang.h"
#include "tests/support/TestSupport.h"
#include "views/TAxis.h"
#include "views/TAxisDlg.h"
#include "views/TCustomGraph.h"

#include <QDateEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os) {
  *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace kv;

namespace {

QString requestedLocale() {
  const char *all = std::getenv("LC_ALL");
  const char *lang = std::getenv("LANG");
  return QString::fromLatin1(all && *all ? all : lang ? lang : "C");
}

class TimeAxisLocale : public testing::Test {
protected:
  void SetUp() override {
    // The language unit reads the locale's formats when it starts, as at
    // program start.
    Translate(QString(), 0);
    ui.setUnexpectedHandler([](const QString &what) { ADD_FAILURE() << what.toStdString(); });
    axis = graph.axis(0);
    axis->setMode(axmTime);
    axis->setMin(at(2026, 10, 13, 0, 0, 0));
    axis->setMax(at(2026, 10, 20, 12, 30, 15));
  }
  static TDateTime at(int y, int mo, int d, int h, int mi, int s) {
    return encodeDate(y, mo, d) + encodeTime(h, mi, s, 0);
  }
  /// Clicks OK; answers the texts of the boxes shown.
  QStringList clickOk(QDialog &dialog) {
    ui.clear();
    QTest::mouseClick(dialog.findChild<QPushButton *>("OkBtn"), Qt::LeftButton);
    QStringList texts;
    for (const auto &message : ui.messages())
      texts << message.request.text;
    return texts;
  }
  /// A date typed with the month's name, in the order of the locale's date.
  static QString typedDate(int day, const QString &month, int year) {
    const QString order = dateOrder(formatSettings().shortDateFormat);
    return order.indexOf(QLatin1Char('M')) < order.indexOf(QLatin1Char('D'))
               ? QStringLiteral("%1 %2 %3").arg(month).arg(day).arg(year)
               : QStringLiteral("%1 %2 %3").arg(day).arg(month).arg(year);
  }

  kvtest::ScopedTimeZone zone{"UTC"};
  ScriptedUiService ui;
  ScopedUiService scope{ui};
  TCustomGraph graph;
  TAxis *axis = nullptr;
};

} // namespace

TEST_F(TimeAxisLocale, RunsUnderTheRequestedLocale) {
  const QString requested = requestedLocale();
  const QString language = requested.section(QLatin1Char('.'), 0, 0);
  EXPECT_EQ(QLocale().name(), language == "C" ? QStringLiteral("C") : language);
  // The C library takes the locale too, once the scripts have generated it.
  const char *taken = std::setlocale(LC_ALL, nullptr);
  if (language != "C" && QString::fromLatin1(taken).section(QLatin1Char('.'), 0, 0) != language) {
    if (std::getenv("CI"))
      FAIL() << "locale " << requested.toStdString() << " is not generated";
    GTEST_SKIP() << "locale " << requested.toStdString() << " is not generated";
  }
}

TEST_F(TimeAxisLocale, ShownRangeIsConfirmedUnchanged) {
  TEditTimeAxisDlg dialog(nullptr);
  dialog.loadFrom(*axis);
  dialog.show();
  const QString from = dialog.findChild<TTimeEdit *>("FromEdit")->text();
  const QString to = dialog.findChild<TTimeEdit *>("ToEdit")->text();
  EXPECT_TRUE(clickOk(dialog).isEmpty()) << from.toStdString() << " / " << to.toStdString();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_NEAR(axis->min(), at(2026, 10, 13, 0, 0, 0), 1e-9) << from.toStdString();
  EXPECT_NEAR(axis->max(), at(2026, 10, 20, 12, 30, 15), 1e-9) << to.toStdString();
  EXPECT_EQ(dialog.findChild<TTimeEdit *>("FromEdit")->text(), from);
}

TEST_F(TimeAxisLocale, RangeTypedWithMonthNamesIsTaken) {
  TEditTimeAxisDlg dialog(nullptr);
  dialog.loadFrom(*axis);
  dialog.show();
  const TFormatSettings &s = formatSettings();
  const QString sep(s.timeSeparator);
  struct Typed {
    const char *field;
    QString text;
  } typed[] = {
      {"FromEdit", typedDate(2, s.shortMonthNames[10], 2026) + " 08" + sep + "30" + sep + "00"},
      {"ToEdit", typedDate(5, s.longMonthNames[11], 2026) + " 18"},
  };
  for (const Typed &t : typed) {
    auto *edit = dialog.findChild<TTimeEdit *>(t.field);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    ASSERT_TRUE(edit->text().isEmpty());
    for (QChar c : t.text)
      QTest::sendKeyEvent(QTest::Click, edit, static_cast<Qt::Key>(c.toUpper().unicode()), QString(c),
                          Qt::NoModifier);
    EXPECT_EQ(edit->text(), t.text.toUpper()) << t.field; // every key was taken
  }
  EXPECT_TRUE(clickOk(dialog).isEmpty());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_NEAR(axis->min(), at(2026, 11, 2, 8, 30, 0), 1e-9);
  EXPECT_NEAR(axis->max(), at(2026, 12, 5, 18, 0, 0), 1e-9);
}

TEST_F(TimeAxisLocale, AdvancedDialogConfirmsItsDatesUnchanged) {
  TEditRelTimeAxisDlg dialog(nullptr, false);
  axis->setOption(axoAutoMin, false);
  axis->setOption(axoAutoMax, false);
  dialog.loadFrom(*axis, at(2026, 10, 1, 0, 0, 0));
  dialog.show();
  EXPECT_TRUE(clickOk(dialog).isEmpty());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_NEAR(axis->min(), at(2026, 10, 13, 0, 0, 0), 1e-9);
  EXPECT_NEAR(axis->max(), at(2026, 10, 20, 12, 30, 15), 1e-9);
  // The year is shown in full, whatever the locale's short format does with it.
  EXPECT_TRUE(dialog.findChild<QDateEdit *>("FromDate")->text().contains("2026"));
}
