// The file-exchange commands of the real main window, offscreen: the import
// wizard over workbooks of other programs, the saved import coming back after
// its folder moved, the exports of table values, raw data, the graph and the
// constants with their file dialogs and enabling rules, and the Graph menu.

#include "app/AppSettings.h"
#include "app/TExportCommands.h"
#include "app/TMainWnd.h"
#include "app/dialogs/TExportTapeDialog.h"
#include "app/dialogs/TSelectTapeDialog.h"
#include "app/dialogs/TViewXLSheetDialog.h"
#include "controls/TNumEdit.h"
#include "data/Constants.h"
#include "data/TDataSheet.h"
#include "data/TTimeValues.h"
#include "platform/Cp1252.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/UiService.h"
#include "tape/TLogFile.h"
#include "tape/TLogFileCluster.h"
#include "tape/TLogFileStream.h"
#include "views/TAxis.h"
#include "views/TAxisDlg.h"
#include "views/TDataGraph.h"
#include "views/TGraphOptionsDlg.h"
#include "views/TXLGrid.h"
#include "xls/TXLSWrite.h"
#include "xls/TXLSheet.h"
#include "xls/TXLSheetCollection.h"
#include "xls/TXLValues.h"

#include "tests/controls/LanguageGuard.h"
#include "tests/support/TestSupport.h"
#include "tests/xls/XlsTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

using namespace kv;

namespace {

/// Start of the ramp tapes: 2024-03-05 06:00 UTC (the tests run in UTC).
const double kRampStart = encodeDate(2024, 3, 5) + 0.25;

/// A tape of one channel whose value is its hour index, hourly from kRampStart.
QString makeRampTape(const QString &folder, const QString &title, int hours) {
  TLogFile tape;
  tape.setFileName(folder + QStringLiteral("/placeholder"));
  tape.setTitle(title);
  EXPECT_TRUE(tape.createTape());
  tape.addChannel(QStringLiteral("Temp"));
  tape.saveChannels();
  const double start = dateTimeToSystemTime(kRampStart);
  for (int hour = 0; hour < hours; ++hour)
    tape.addValue(0, static_cast<float>(hour), start + hour * 3600.0);
  tape.stream()->setStartTime(start);
  const QString path = tape.fullName();
  tape.setActive(false);
  return path;
}

QString fixture(const char *name) {
  return QStringLiteral(KV_TEST_DATA_DIR "/xls/") + QString::fromLatin1(name);
}

/// Answers the next modal dialog of the class with a function; the timer
/// looks for it while the command's own event loop runs.
/// With KV_SCREENSHOT_DIR set, a picture of the dialog as the user sees it.
void screenshot(QWidget &dialog, const char *name) {
  if (const char *folder = getenv("KV_SCREENSHOT_DIR"))
    dialog.grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name) + ".png");
}

template <class Dialog> std::unique_ptr<QTimer> answerModal(std::function<void(Dialog &)> answer) {
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(5);
  QTimer *raw = timer.get();
  QObject::connect(raw, &QTimer::timeout, raw, [raw, answer] {
    auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
    if (!dialog)
      return;
    raw->stop();
    answer(*dialog);
  });
  timer->start();
  return timer;
}

/// A row of the resampled import: the mean of the fixture rows inside the
/// row's window [t - I/10, t + 0.9 I), where fixture row i (0-based below the
/// heading) lies at 2010-05-01 + i x 10 minutes and its "Twice" cell holds
/// 2 (0.25 i - 20); nothing when no fixture row falls inside.
std::optional<double> expectedTwice(double t, double interval) {
  const double start = encodeDate(2010, 5, 1);
  double sum = 0;
  int count = 0;
  for (int i = 0; i < 300; ++i) {
    const double at = start + i * 10.0 / 1440;
    if (at >= t - interval / 10 - 1e-9 && at < t + 0.9 * interval - 1e-9) {
      sum += 2 * (0.25 * i - 20);
      ++count;
    }
  }
  if (count == 0)
    return std::nullopt;
  return sum / count;
}

struct Column {
  std::vector<int> states;
  std::vector<double> values;
  bool operator==(const Column &) const = default;
};

Column snapshot(const TValues &column) {
  Column result;
  for (int row = 0; row < column.size(); ++row) {
    result.states.push_back(column.rowState(row));
    result.values.push_back(column.rowState(row) == TValues::kValid ? column.value(row) : 0.0);
  }
  return result;
}

class FileExchange : public testing::Test {
protected:
  void SetUp() override {
    home_ = std::make_unique<kvtest::TempDir>();
    measurements_ = kvtest::usePrivateHome(*home_);
    ui_.setUnexpectedHandler(
        [](const QString &what) { ADD_FAILURE() << "unexpected " << what.toStdString(); });
  }

  std::unique_ptr<TMainWnd> makeWindow() {
    TIniFile(registryFileName())
        .writeString(QStringLiteral("Paths"), QStringLiteral("Default folder"), measurements_);
    TAppSettings settings;
    settings.load();
    return std::make_unique<TMainWnd>(settings);
  }

  /// Runs File > Import > Excel file on the workbook; the wizard takes the
  /// value column of the grid (sheet column + 1) and the suggested rest.
  TXLValues *importThroughWizard(TMainWnd &window, const QString &workbook, int valueGridCol,
                                 bool cancel = false) {
    ui_.queueFileResult({workbook});
    bool shown = false;
    auto timer = answerModal<TViewXLSheetDialog>([&](TViewXLSheetDialog &wizard) {
      shown = true;
      // The first-row guess: the first row with a date-time and a number.
      EXPECT_EQ(wizard.timeCol(), 0);
      EXPECT_EQ(wizard.valueCol(), 1);
      EXPECT_EQ(wizard.page(), 0);
      EXPECT_FALSE(wizard.backButton()->isEnabled());
      screenshot(wizard, "import-wizard-time");
      wizard.nextButton()->click();
      wizard.grid(1)->setCol(valueGridCol);
      screenshot(wizard, "import-wizard-value");
      EXPECT_TRUE(wizard.backButton()->isEnabled());
      wizard.nextButton()->click();
      EXPECT_EQ(wizard.nextButton()->text(), "&Finish");
      if (cancel)
        wizard.reject();
      else
        wizard.nextButton()->click();
    });
    const int before = window.dataSheet().columnCount();
    window.action(QStringLiteral("ImportExcelFile"))->trigger();
    EXPECT_TRUE(shown);
    if (window.dataSheet().columnCount() == before)
      return nullptr;
    return dynamic_cast<TXLValues *>(window.dataSheet().column(window.dataSheet().columnCount() - 1));
  }

  kvtest::ScopedTimeZone utc_{"UTC"};
  std::unique_ptr<kvtest::TempDir> home_;
  QString measurements_;
  ScriptedUiService ui_;
  ScopedUiService scoped_{ui_};
};

// ---------------------------------------------------------------------------
// Import

class ImportWizard : public FileExchange, public testing::WithParamInterface<const char *> {};

TEST_P(ImportWizard, ImportsTheChosenColumnAndComesBackAfterTheFolderMoved) {
  QDir().mkpath(measurements_ + "/Workbooks");
  const QString workbook = measurements_ + "/Workbooks/Run.xls";
  ASSERT_TRUE(QFile::copy(fixture(GetParam()), workbook));
  Column imported;
  {
    auto window = makeWindow();
    EXPECT_FALSE(window->action("ExportTable")->isEnabled()) << "only the time column";
    TXLValues *column = importThroughWizard(*window, workbook, 4);
    ASSERT_NE(column, nullptr);
    const TFileDialogRequest &request = ui_.fileDialogs().back().request;
    EXPECT_EQ(request.filter, "Excel files|*.xls");
    EXPECT_EQ(request.defaultExt, "xls");
    EXPECT_EQ(request.initialDir, measurements_);
    EXPECT_EQ(column->title(), "Twice") << "the heading of the chosen column";
    EXPECT_EQ(column->TimeCol, 0);
    EXPECT_EQ(column->ValueCol, 3);
    EXPECT_EQ(column->StartRow, 1);
    EXPECT_EQ(column->FileName, workbook);
    EXPECT_TRUE(column->Interpolish);
    EXPECT_FALSE(column->RelativeTime);
    EXPECT_TRUE(window->action("ExportTable")->isEnabled());

    // Resampled to the sheet's rows, which now cover the workbook's times.
    const TTimeValues *time = window->dataSheet().timeColumn();
    ASSERT_GT(time->size(), 10);
    EXPECT_NEAR(time->startTime(), encodeDate(2010, 5, 1), 1e-6);
    int checked = 0;
    for (int row = 0; row < column->size(); ++row) {
      const std::optional<double> expected = expectedTwice(time->value(row), time->interval());
      if (!expected)
        continue;
      ASSERT_EQ(column->rowState(row), TValues::kValid) << row;
      EXPECT_NEAR(column->value(row), *expected, 1e-9) << row;
      ++checked;
    }
    EXPECT_GT(checked, 10);
    imported = snapshot(*column);

    ui_.queueFileResult({measurements_ + "/Study.kvp"});
    ASSERT_TRUE(window->savePresentation(false));
    window->close();
  }
  const QByteArray bytes = kvtest::readFile(measurements_ + "/Study.kvp");
  EXPECT_TRUE(bytes.contains("kvxl:Workbooks/Run.xls")) << "stored inside the measurement folder";

  // The measurement folder moves with the workbook's folder inside it.
  const QString moved = home_->file("Moved");
  ASSERT_TRUE(QDir().rename(measurements_, moved));
  measurements_ = moved;
  auto window = makeWindow();
  window->openFiles({moved + "/Study.kvp"});
  EXPECT_TRUE(ui_.messages().empty())
      << (ui_.messages().empty() ? "" : ui_.messages()[0].request.text.toStdString());
  ASSERT_EQ(window->dataSheet().columnCount(), 2);
  auto *column = dynamic_cast<TXLValues *>(window->dataSheet().column(1));
  ASSERT_NE(column, nullptr) << "the presentation reader knows imported columns";
  EXPECT_EQ(column->title(), "Twice");
  EXPECT_EQ(column->FileName, moved + "/Workbooks/Run.xls");
  ASSERT_NE(column->XLSheet, nullptr);
  EXPECT_EQ(window->xlSheets().count(), 1);
  EXPECT_TRUE(snapshot(*column) == imported) << "the same values come back";
}

INSTANTIATE_TEST_SUITE_P(Workbooks, ImportWizard,
                         testing::Values("libreoffice-biff8.xls", "gnumeric-biff5.xls"));

TEST_F(FileExchange, ImportCancelTwiceAndTheFallbackTitle) {
  const QString workbook = measurements_ + "/run.xls";
  ASSERT_TRUE(QFile::copy(fixture("libreoffice-biff8.xls"), workbook));
  auto window = makeWindow();
  TDataSheet &sheet = window->dataSheet();
  EXPECT_EQ(importThroughWizard(*window, workbook, 2, true), nullptr);
  EXPECT_EQ(sheet.columnCount(), 1) << "Cancel removes the new column";

  // The same workbook imported twice is loaded once; titles stay unique.
  TXLValues *first = importThroughWizard(*window, workbook, 2);
  TXLValues *second = importThroughWizard(*window, workbook, 2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(window->xlSheets().count(), 1);
  EXPECT_EQ(first->XLSheet, second->XLSheet);
  EXPECT_EQ(first->title(), "Value");
  EXPECT_EQ(second->title(), "Value1");

  // A value column without a text heading is titled "Imported".
  const QString plain = measurements_ + "/plain.xls";
  TXLSWrite writer;
  writer.formats().add().TextFormat = tfDate;
  writer.setFileName(plain);
  writer.openFile();
  for (int row = 0; row < 3; ++row) {
    writer.writeNumber(0, row, encodeDate(2010, 5, 1) + row / 24.0, 0);
    writer.writeNumber(1, row, 10 + row, -1);
  }
  writer.closeFile();
  TXLValues *third = importThroughWizard(*window, plain, 2);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->StartRow, 0);
  EXPECT_EQ(third->title(), "Imported");
  EXPECT_EQ(window->xlSheets().count(), 2);
}

TEST_F(FileExchange, WorkbooksDifferingInLetterCaseAreTwoFiles) {
  const auto write = [](const QString &file, double value) {
    TXLSWrite writer;
    writer.formats().add().TextFormat = tfDate;
    writer.setFileName(file);
    writer.openFile();
    writer.writeNumber(0, 0, encodeDate(2010, 5, 1), 0);
    writer.writeNumber(1, 0, value, -1);
    writer.closeFile();
  };
  write(measurements_ + "/Run.xls", 1);
  write(measurements_ + "/run.xls", 2);
  TXLSheetCollection sheets;
  const int upper = sheets.add(measurements_ + "/Run.xls");
  const int lower = sheets.add(measurements_ + "/run.xls");
  EXPECT_NE(upper, lower);
  EXPECT_EQ(sheets.get(upper)->value(1, 0), 1);
  EXPECT_EQ(sheets.get(lower)->value(1, 0), 2);
  EXPECT_EQ(sheets.find(measurements_ + "/RUN.xls"), -1);

  // Rebinding gives each column its own file; a missing one is reported once.
  TDataSheet sheet;
  auto *a = sheet.addColumn<TXLValues>();
  auto *b = sheet.addColumn<TXLValues>();
  auto *gone = sheet.addColumn<TXLValues>();
  auto *goneToo = sheet.addColumn<TXLValues>();
  a->FileName = measurements_ + "/run.xls";
  b->FileName = measurements_ + "/Run.xls";
  gone->FileName = goneToo->FileName = measurements_ + "/gone.xls";
  const QStringList errors = sheets.rebind(sheet);
  EXPECT_EQ(a->XLSheet, sheets.get(lower));
  EXPECT_EQ(b->XLSheet, sheets.get(upper));
  EXPECT_EQ(gone->XLSheet, nullptr);
  EXPECT_EQ(errors.size(), 1);
}

// ---------------------------------------------------------------------------
// Exports

TEST_F(FileExchange, ValuesInTableViewAsWorkbooksAndText) {
  const QString tape = makeRampTape(measurements_, "Ramp", 24);
  auto window = makeWindow();
  window->openTape(tape);
  TDataSheet &sheet = window->dataSheet();
  TTimeValues *time = sheet.timeColumn();
  time->setAutoInterval(false);
  time->setInterval(1.0 / 24);
  sheet.resetTimeRange();
  sheet.recalculate();
  ASSERT_GE(time->size(), 20);
  ASSERT_TRUE(window->action("ExportTable")->isEnabled());

  struct Case {
    const char *name;
    int filter;
    TTableFormat format;
  } cases[] = {{"table.xls", 1, TTableFormat::Xls},  {"table.XLSX", 1, TTableFormat::Xlsx},
               {"table.txt", 1, TTableFormat::Text}, {"data", 2, TTableFormat::Text},
               {"book", 3, TTableFormat::Xlsx},      {"data.tsv", 1, TTableFormat::Xls}};
  for (const Case &c : cases)
    EXPECT_EQ(TExportCommands::tableFormat(measurements_ + "/" + c.name, c.filter), c.format) << c.name;

  const auto exportAs = [&](const QString &name, int filter) {
    ui_.queueFileResult({measurements_ + "/" + name}, filter);
    window->action("ExportTable")->trigger();
    const TFileDialogRequest &request = ui_.fileDialogs().back().request;
    EXPECT_EQ(request.filter, "Excel files|*.xls|Tab separated text|*.txt|Excel workbook|*.xlsx");
    EXPECT_EQ(request.defaultExt, "xls");
    EXPECT_EQ(request.initialDir, measurements_);
    EXPECT_TRUE(ui_.messages().empty());
  };

  // Text: the data sheet's copy, Windows-1252, every line ended by CR LF.
  exportAs("values", 2);
  QByteArray expectedText;
  for (const QString &line : sheet.copyAsText())
    expectedText += toCp1252(line) + "\r\n";
  EXPECT_EQ(kvtest::readFile(measurements_ + "/values"), expectedText);

  // The workbooks hold the ramp: value k at 06:00 + k hours.
  const auto checkRamp = [](double serial, double value) {
    const double hours = (serial - kRampStart) * 24;
    EXPECT_NEAR(hours, std::round(hours), 1.0 / 3600) << "on the hour";
    EXPECT_NEAR(value, std::round(hours), 1e-9);
  };
  // Copy-as-text values: line 2 + row, column 1.
  QStringList copied = sheet.copyAsText();
  std::vector<QString> copiedValues;
  for (int row = 0; row < time->size(); ++row)
    copiedValues.push_back(copied[row + 2].section('\t', 1, 1));

  exportAs("values.xls", 1);
  QString error;
  const QStringList dump = xlstest::xlrdDump(measurements_ + "/values.xls", &error);
  KV_REQUIRE_READER(!dump.isEmpty(), "python3-xlrd");
  std::map<std::pair<int, int>, double> xls;
  for (const QString &line : dump)
    if (const QStringList p = line.split(','); p.size() == 4)
      xls[std::pair(p[0].toInt(), p[1].toInt())] = p[3].toDouble();
  int rows = 0;
  for (int row = 0; row < time->size(); ++row) {
    ASSERT_TRUE(xls.count(std::pair(row + 1, 0))) << row;
    if (copiedValues[row].isEmpty()) {
      EXPECT_FALSE(xls.count(std::pair(row + 1, 1))) << row;
      continue;
    }
    ASSERT_TRUE(xls.count(std::pair(row + 1, 1))) << row;
    EXPECT_NEAR((xls[std::pair(row + 1, 1)]), copiedValues[row].toDouble(), 1e-6);
    checkRamp((xls[std::pair(row + 1, 0)]), (xls[std::pair(row + 1, 1)]));
    ++rows;
  }
  EXPECT_GE(rows, 20);

  exportAs("values.xlsx", 1);
  const auto cells = xlstest::xlsxCells(measurements_ + "/values.xlsx");
  ASSERT_FALSE(cells.empty()) << "the workbook opens as a zip of XML";
  EXPECT_EQ(cells.at(std::pair(0, 1)), "Ramp");
  rows = 0;
  for (int row = 0; row < time->size(); ++row) {
    if (copiedValues[row].isEmpty())
      continue;
    ASSERT_TRUE(cells.count(std::pair(row + 1, 1))) << row;
    EXPECT_NEAR(cells.at(std::pair(row + 1, 1)).toDouble(), copiedValues[row].toDouble(), 1e-6);
    checkRamp(cells.at(std::pair(row + 1, 0)).toDouble(), cells.at(std::pair(row + 1, 1)).toDouble());
    ++rows;
  }
  EXPECT_GE(rows, 20);

  // LibreOffice reads the workbook as a spreadsheet program would.
  KV_REQUIRE_READER(!xlstest::libreOffice().isEmpty(), "LibreOffice");
  const QString csv = xlstest::libreOfficeCsv(measurements_ + "/values.xlsx", home_->path());
  const QStringList lines = csv.split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
  ASSERT_GT(lines.size(), 20) << csv.toStdString();
  EXPECT_EQ(lines[0], "Time,Ramp");
  for (int row = 0; row < time->size() && row + 1 < lines.size(); ++row) {
    const QStringList fields = lines[row + 1].split(',');
    ASSERT_EQ(fields.size(), 2) << lines[row + 1].toStdString();
    const QDateTime at = QDateTime::fromString(fields[0], "yyyy-MM-dd hh:mm:ss");
    ASSERT_TRUE(at.isValid()) << fields[0].toStdString();
    if (copiedValues[row].isEmpty())
      continue;
    const double serial =
        QDate(1899, 12, 30).daysTo(at.date()) + at.time().msecsSinceStartOfDay() / 86400000.0;
    checkRamp(serial, fields[1].toDouble());
  }
}

TEST_F(FileExchange, GraphAsImageByExtension) {
  const QString tape = makeRampTape(measurements_, "Ramp", 24);
  auto window = makeWindow();
  EXPECT_FALSE(window->action("ExportGraph")->isEnabled());
  EXPECT_FALSE(window->action("ExportTape")->isEnabled());
  window->openTape(tape);
  ASSERT_TRUE(window->action("ExportGraph")->isEnabled());
  EXPECT_EQ(TExportCommands::pictureSize(), QSize(800, 533));
  const auto save = [&](const QString &name) {
    ui_.queueFileResult({measurements_ + "/" + name});
    window->action("ExportGraph")->trigger();
    EXPECT_TRUE(ui_.messages().empty()) << name.toStdString();
    return kvtest::readFile(measurements_ + "/" + name);
  };
  const QByteArray emf = save("graph.EMF");
  const TFileDialogRequest &request = ui_.fileDialogs().back().request;
  EXPECT_EQ(request.filter, "Metafiles|*.emf|Bitmaps|*.bmp|PNG pictures|*.png|SVG drawings|*.svg");
  EXPECT_EQ(request.defaultExt, "emf");
  EXPECT_EQ(request.initialDir, measurements_);
  ASSERT_GT(emf.size(), 88);
  EXPECT_EQ(emf.left(4), QByteArray("\x01\x00\x00\x00", 4)) << "EMR_HEADER";
  EXPECT_EQ(emf.mid(40, 4), QByteArray(" EMF"));

  for (const char *name : {"graph.bmp", "graph.jpg"}) {
    const QByteArray bmp = save(name);
    EXPECT_TRUE(bmp.startsWith("BM")) << name << ": any other extension is a bitmap";
    const QImage image = QImage::fromData(bmp, "BMP");
    EXPECT_EQ(image.size(), QSize(800, 533)) << name;
  }
  save("graph.png");
  QImageReader png(measurements_ + "/graph.png");
  EXPECT_EQ(png.format(), "png");
  EXPECT_EQ(png.read().size(), QSize(800, 533));
  save("graph.svg");
  QSvgRenderer svg(measurements_ + "/graph.svg");
  ASSERT_TRUE(svg.isValid());
  EXPECT_EQ(svg.viewBox(), QRect(0, 0, 800, 533));
  // The size is stored in millimetres: a pixel may go in the rounding.
  EXPECT_NEAR(svg.defaultSize().width(), 800, 1);
  EXPECT_NEAR(svg.defaultSize().height(), 533, 1);
}

TEST_F(FileExchange, RawDataFromTheChosenTape) {
  // One value at 2010-05-01 12:30 (UTC, which is local time here).
  TLogFile tape;
  tape.setFileName(measurements_ + "/placeholder");
  tape.setTitle("Short");
  ASSERT_TRUE(tape.createTape());
  tape.addChannel("Temp");
  tape.addChannel("Hum");
  tape.saveChannels();
  // Channels are kept in name order: look their indexes up once both are there.
  const int temp = tape.indexOf("Temp");
  const int hum = tape.indexOf("Hum");
  const double at = dateTimeToSystemTime(encodeDate(2010, 5, 1) + 12.5 / 24);
  tape.addValue(temp, 21.5f, at);
  tape.addValue(temp, 22.5f, at + 60);
  tape.addValue(hum, 40.0f, at);
  tape.stream()->setStartTime(at);
  const QString path = tape.fullName();
  tape.setActive(false);

  auto window = makeWindow();
  window->openTape(path);
  TLogFileCluster &cluster = window->cluster();
  cluster.addTape(); // a placeholder "Tape 2" without a file
  ASSERT_EQ(cluster.count(), 2);

  // More than one tape: the selection; the placeholder is refused.
  auto select = [](const QString &title) {
    return answerModal<TSelectTapeDialog>([title](TSelectTapeDialog &dialog) {
      const auto items = dialog.tapesList()->findItems(title, Qt::MatchExactly);
      ASSERT_EQ(items.size(), 1);
      items.front()->setSelected(true);
      dialog.okButton()->click();
    });
  };
  {
    auto timer = select("Tape 2");
    ui_.queueMessageResult(mrOk);
    window->action("ExportTape")->trigger();
  }
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0].request.text,
            "\"Tape 2\" is not a real tape. You can replace it in the same dialog "
            "as you edit the curve's properties.");
  EXPECT_EQ(ui_.messages()[0].request.type, mtError);

  // The real tape: the export dialog with its channels and formats.
  const QString target = measurements_ + "/raw.txt";
  auto selectShort = select("Short");
  bool shown = false;
  auto exporter = answerModal<TExportTapeDialog>([&](TExportTapeDialog &dialog) {
    shown = true;
    EXPECT_EQ(dialog.windowTitle(), "Export raw data from tape: " + QFileInfo(path).fileName());
    EXPECT_EQ(dialog.checkedChannels().size(), 2) << "all channels checked at first";
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    ui_.queueFileResult({target}, 2);
    dialog.findChild<QPushButton *>("BrowseBtn")->click();
    EXPECT_EQ(ui_.fileDialogs().back().request.initialDir, measurements_);
    EXPECT_EQ(dialog.fileName(), target);
    const QLineEdit *toFile = dialog.findChild<QLineEdit *>("ToFile");
    EXPECT_GT(toFile->width(), toFile->fontMetrics().horizontalAdvance(target)) << "the whole path shows";
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    dialog.findChild<QPushButton *>("SelNoneBtn")->click();
    EXPECT_TRUE(dialog.checkedChannels().isEmpty());
    dialog.findChild<QPushButton *>("SelAllBtn")->click();
    dialog.channelList()->findItems("Hum", Qt::MatchExactly).front()->setCheckState(Qt::Unchecked);
    EXPECT_EQ(dialog.checkedChannels(), QStringList({"Temp"}));
    dialog.dateFormatBox()->setCurrentText("yyyy-mm-dd");
    dialog.timeFormatBox()->setCurrentText("hh.mm");
    screenshot(dialog, "export-tape");
    dialog.okButton()->click();
  });
  window->action("ExportTape")->trigger();
  EXPECT_TRUE(shown);
  EXPECT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(kvtest::readFile(target), QByteArray("Temp\t \t \r\n"
                                                 "2010-05-01 12.30\t 21.5\t \r\n"
                                                 "2010-05-01 12.31\t 22.5\t \r\n"
                                                 "\t \t \r\n"));
}

TEST_F(FileExchange, ConstantsExportFollowsTheConstants) {
  auto window = makeWindow();
  window->constants().clear();
  window->updateUI();
  EXPECT_FALSE(window->action("ExportConstants")->isEnabled());
  window->constants().add("k", "x", 2.0f);
  window->updateUI();
  ASSERT_TRUE(window->action("ExportConstants")->isEnabled());
  bool shown = false;
  auto timer = answerModal<QDialog>([&](QDialog &dialog) {
    shown = dialog.objectName() == "ExportConstantDialog" || dialog.inherits("kv::TExportConstantDialog");
    dialog.reject();
  });
  window->action("ExportConstants")->trigger();
  EXPECT_TRUE(shown);
}

// ---------------------------------------------------------------------------
// Graph menu

/// Axis ranges, grid, time window and modified mark of a window.
struct GraphState {
  double leftMin, leftMax, timeMin, timeMax, windowStart, windowEnd;
  int grid;
  bool relative;
  bool modified;
  bool operator==(const GraphState &) const = default;
};

GraphState graphState(TMainWnd &window) {
  TDataGraph *graph = window.graph();
  const TTimeValues *time = window.dataSheet().timeColumn();
  return {graph->axis(1)->min(),
          graph->axis(1)->max(),
          graph->timeAxis()->min(),
          graph->timeAxis()->max(),
          time->startTime(),
          time->endTime(),
          static_cast<int>(graph->gridOptions()),
          time->relative(),
          window.modified()};
}

TEST_F(FileExchange, GraphMenuEntriesDoWhatTheDoubleClicksDo) {
  const QString tape = makeRampTape(measurements_, "Ramp", 24);
  // Each change runs once through the menu and once through a double-click,
  // each in a window of its own; both end in the same state.
  const auto leftAxis = [](TEditAxisDlg &dialog) {
    dialog.findChild<QCheckBox *>("AutoMinCB")->setChecked(false);
    dialog.findChild<QCheckBox *>("AutoMaxCB")->setChecked(false);
    dialog.findChild<TNumEdit *>("EdMin")->setValue(-5);
    dialog.findChild<TNumEdit *>("EdMax")->setValue(35);
    dialog.findChild<QPushButton *>("OkBtn")->click();
  };
  const auto timeAxis = [](TEditRelTimeAxisDlg &dialog) {
    // The main window's time axis dialog has the relative page.
    auto *pages = dialog.findChild<QTabWidget *>("PageControl");
    ASSERT_NE(pages, nullptr);
    ASSERT_NE(dialog.findChild<QWidget *>("RelativePage"), nullptr);
    dialog.findChild<QCheckBox *>("AutoScaleCB")->setChecked(false);
    pages->setCurrentWidget(dialog.findChild<QWidget *>("RelativePage"));
    dialog.findChild<TNumEdit *>("RelFromEdit")->setValue(2);
    dialog.findChild<TNumEdit *>("RelToEdit")->setValue(10);
    dialog.findChild<QPushButton *>("OkBtn")->click();
  };
  const auto grid = [](TGraphOptionsDlg &dialog) {
    dialog.findChild<QCheckBox *>("VertCB")->setChecked(false);
    dialog.findChild<QPushButton *>("OkBtn")->click();
  };
  struct Case {
    const char *action;
    std::function<std::unique_ptr<QTimer>()> answer;
    std::function<QWidget *(TMainWnd &)> target;
  } cases[] = {
      {"EditLeftAxis", [&] { return answerModal<TEditAxisDlg>(leftAxis); },
       [](TMainWnd &w) -> QWidget * { return w.graph()->axis(1); }},
      {"EditTimeAxis", [&] { return answerModal<TEditRelTimeAxisDlg>(timeAxis); },
       [](TMainWnd &w) -> QWidget * { return w.graph()->timeAxis(); }},
      {"EditGraphOptions", [&] { return answerModal<TGraphOptionsDlg>(grid); },
       [](TMainWnd &w) -> QWidget * { return w.graph()->area(); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.action);
    GraphState before{};
    GraphState byMenu{};
    GraphState byClick{};
    for (int path = 0; path < 2; ++path) {
      auto window = makeWindow();
      window->resize(900, 600);
      window->show();
      window->openTape(tape);
      window->setModified(false);
      before = graphState(*window);
      auto timer = c.answer();
      if (path == 0) {
        window->action(c.action)->trigger();
      } else {
        QWidget *target = c.target(*window);
        QTest::mouseDClick(target, Qt::LeftButton, {}, target->rect().center());
      }
      EXPECT_FALSE(timer->isActive()) << "the dialog was shown";
      (path == 0 ? byMenu : byClick) = graphState(*window);
      window->close();
    }
    EXPECT_TRUE(byMenu.modified);
    EXPECT_FALSE(byMenu == before);
    EXPECT_TRUE(byMenu == byClick) << "menu and double-click end alike";
  }
}

TEST_F(FileExchange, MissingTapeOfAPresentationIsNamed) {
  const QString tape = makeRampTape(measurements_, "Ramp", 4);
  {
    auto window = makeWindow();
    window->openTape(tape);
    ui_.queueFileResult({measurements_ + "/Lost.kvp"});
    ASSERT_TRUE(window->savePresentation(false));
    window->close();
  }
  ASSERT_TRUE(QFile::remove(tape));
  auto window = makeWindow();
  ui_.queueMessageResult(mrOk);
  window->openFiles({measurements_ + "/Lost.kvp"});
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(
      ui_.messages()[0].request.text,
      "The tape \"" + tape +
          "\" cannot be found. You can replace it in the same dialog as you edit the curve's properties.");
}

TEST_F(FileExchange, GermanTextsOfTheWizardAndTheExport) {
  const QString tape = makeRampTape(measurements_, "Ramp", 2);
  kvtest::GermanLanguage german;
  ASSERT_TRUE(german.loaded());
  TViewXLSheetDialog wizard;
  EXPECT_EQ(wizard.windowTitle(), "Daten aus Excel importieren");
  EXPECT_EQ(wizard.nextButton()->text(), "&Weiter >");
  EXPECT_EQ(wizard.backButton()->text(), QString::fromUtf8("< &Zur\u00fcck"));
  wizard.setPage(2);
  EXPECT_EQ(wizard.nextButton()->text(), "&Fertig stellen");
  TExportTapeDialog dialog(tape);
  EXPECT_EQ(dialog.windowTitle(), "Rohdaten aus Messband exportieren: " + QFileInfo(tape).fileName());
  EXPECT_EQ(dialog.findChild<QPushButton *>("SelAllBtn")->text(), QString::fromUtf8("&Alle ausw\u00e4hlen"));
  auto window = makeWindow();
  EXPECT_EQ(window->action("ExportGraph")->text(), "&Grafik als Bild...");
}

TEST_F(FileExchange, GermanMessagesOfFailedImportsAndExports) {
  const QString tape = makeRampTape(measurements_, "Ramp", 24);
  kvtest::GermanLanguage german;
  ASSERT_TRUE(german.loaded());
  auto window = makeWindow();
  window->openTape(tape);
  ASSERT_TRUE(ui_.messages().empty());

  // A file that is no workbook: the reader's message, in German.
  const QString notes = measurements_ + "/notes.xls";
  kvtest::writeFile(notes, "Just some notes, no workbook.\n");
  ui_.queueFileResult({notes});
  ui_.queueMessageResult(mrOk);
  window->action("ImportExcelFile")->trigger();
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0].request.caption, "Fehler");
  EXPECT_EQ(ui_.messages()[0].request.text, "Die Datei ist keine Excel-Datei");
  EXPECT_EQ(window->dataSheet().columnCount(), 2) << "no column was added";

  // Table values into a folder that does not exist, as a workbook and as text.
  const std::pair<const char *, const char *> exports[] = {
      {"table.xls", "Die Datei \u201e%1\u201c kann nicht erstellt werden. "},
      {"table.xlsx", "Fehler beim Schreiben der Datei \u201e%1\u201c. "},
      {"table.txt", "Die Datei \u201e%1\u201c kann nicht erstellt werden. "}};
  for (const auto &[name, german] : exports) {
    ui_.clear();
    const QString target = measurements_ + "/gone/" + name;
    ui_.queueFileResult({target}, 1);
    ui_.queueMessageResult(mrOk);
    window->action("ExportTable")->trigger();
    EXPECT_EQ(ui_.fileDialogs().back().request.filter,
              "Excel-Dateien|*.xls|Tabulatorgetrennter Text|*.txt|Excel-Arbeitsmappe|*.xlsx");
    ASSERT_EQ(ui_.messages().size(), 1u) << name;
    const QString text = ui_.messages()[0].request.text;
    EXPECT_TRUE(text.startsWith(QString::fromUtf8(german).arg(target))) << text.toStdString();
  }

  // The graph's picture filters.
  ui_.clear();
  ui_.queueFileCancel();
  window->action("ExportGraph")->trigger();
  EXPECT_EQ(ui_.fileDialogs().back().request.filter,
            "Metadateien|*.emf|Bitmaps|*.bmp|PNG-Bilder|*.png|SVG-Zeichnungen|*.svg");
}

} // namespace
