// Printing to PDF files, read back with poppler's pdftotext and pdftoppm:
// the table sheet with its statistics rows and pages, the graph sheet placed
// and centred in portrait and landscape and in grey, the preview's
// navigation, the start-information sheet, and the print commands of the
// real main window with the printer dialog answered by the scripted UI.

#include "app/AppSettings.h"
#include "app/TMainWnd.h"
#include "app/print/TGraphPrintForm.h"
#include "app/print/TPageSetupDialog.h"
#include "app/print/TPreviewDialog.h"
#include "app/print/TReportPager.h"
#include "app/print/TStartInfoPrintForm.h"
#include "app/print/TTablePrintForm.h"
#include "data/TDataSheet.h"
#include "data/TDataValues.h"
#include "data/TTimeValues.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/UiService.h"
#include "tape/TLogFile.h"
#include "tape/TLogFileStream.h"
#include "views/TCustomGraph.h"
#include "views/TGraphCanvas.h"

#include "tests/controls/LanguageGuard.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace kv;

namespace {

/// Skips, or fails under CI, when a poppler tool is missing.
bool havePoppler() {
  // True only when both pdftotext and pdftoppm are found on the search path; an empty path from
  // findExecutable means the tool is absent.
  return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() &&
         !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty();
}

// Must be the first statement of a test body, because FAIL() and GTEST_SKIP() return from the
// enclosing function. When the CI variable is set, a missing tool fails the test instead of
// skipping it, so the PDF checks cannot pass unnoticed. The do/while(0) wrapper makes the macro a
// single statement.
#define REQUIRE_POPPLER()                                                                                    \
  do {                                                                                                       \
    if (!havePoppler()) {                                                                                    \
      if (std::getenv("CI"))                                                                                 \
        FAIL() << "poppler-utils (pdftotext, pdftoppm) are needed";                                          \
      GTEST_SKIP() << "poppler-utils not installed";                                                         \
    }                                                                                                        \
  } while (0)

/// The text of a PDF as pdftotext -layout lays it out; pages end in form feeds.
QString pdfText(const QString &pdf) {
  // Writing to "-" sends the text to standard output, which is read after the process ends. If the
  // tool fails or the 60 s wait runs out, only what was already written is returned, possibly
  // nothing.
  QProcess process;
  process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  process.waitForFinished(60000);
  return QString::fromUtf8(process.readAllStandardOutput());
}

/// The first page rendered to a grey image at `dpi`.
QImage pdfPage(const QString &pdf, int dpi, const QString &stem) {
  // Options -f 1 and -l 1 limit rendering to the first page. With -singlefile the output is named
  // stem.png with no page suffix, which is why the returned image is read from that exact path.
  QProcess process;
  process.start(QStringLiteral("pdftoppm"),
                {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), QStringLiteral("-f"),
                 QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                 QStringLiteral("-singlefile"), pdf, stem});
  process.waitForFinished(60000);
  // A missing or unreadable file gives a null image, which the callers check with isNull().
  return QImage(stem + QStringLiteral(".png"));
}

/// The box of the largest dark area: the longest run of rows, and of columns,
/// that hold at least `least` pixels darker than `level` (a run skips the
/// thin header and footer lines, which stand apart from the picture).
QRect darkBox(const QImage &image, int level, int least) {
  // Finds the longest run of consecutive indices whose line holds at least `least` dark pixels and
  // returns its start and length. The loop runs one step past the end (i == count) so that a run
  // reaching the image's edge is still closed and measured. A later run must be strictly longer to
  // win, so ties keep the first. For example, qualifying rows 3..5 and 10..11 give (3, 3). An
  // image with no qualifying line gives (0, 0).
  auto longestRun = [&](int count, int across, auto dark) {
    int bestStart = 0, bestLength = 0, start = -1;
    for (int i = 0; i <= count; ++i) {
      int n = 0;
      if (i < count)
        for (int j = 0; j < across; ++j)
          n += dark(i, j) ? 1 : 0;
      if (i < count && n >= least) {
        if (start < 0)
          start = i;
      } else if (start >= 0) {
        if (i - start > bestLength) {
          bestLength = i - start;
          bestStart = start;
        }
        start = -1;
      }
    }
    return std::pair<int, int>(bestStart, bestLength);
  };
  // Rows pass dark(y, x) and columns pass dark(x, y), so the first argument is always the index
  // being scanned and the second the one counted across.
  const auto rows = longestRun(image.height(), image.width(),
                               [&](int y, int x) { return qGray(image.pixel(x, y)) < level; });
  const auto columns = longestRun(image.width(), image.height(),
                                  [&](int x, int y) { return qGray(image.pixel(x, y)) < level; });
  // The column run supplies left and width, and the row run supplies top and height. The box is
  // therefore the crossing of two independent runs, not a traced outline.
  return QRect(columns.first, rows.first, columns.second, rows.second);
}

// A pixel counts as coloured when any two of its channels differ by more than 30; the margin lets
// small channel differences pass as grey. The scan stops at the first coloured pixel, and an empty
// image gives false.
bool hasColour(const QImage &image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (std::abs(qRed(p) - qGreen(p)) > 30 || std::abs(qGreen(p) - qBlue(p)) > 30 ||
          std::abs(qRed(p) - qBlue(p)) > 30)
        return true;
    }
  return false;
}

// Fills in a dialog result the way the printer dialog would, naming the PDF printer and the target
// file, and hands it to setUpPrinter with the orientation. Only then is the callback given the
// printer to draw on. The tests use 0 for portrait and 1 for landscape, as the page sizes checked
// in the graph test show.
void printToPdf(const QString &file, int orientation, const std::function<void(QPrinter &)> &print,
                bool grey = false) {
  TPrintDialogResult chosen;
  chosen.printer = QString::fromLatin1(kPdfPrinterName);
  chosen.outputFile = file;
  chosen.grayScale = grey;
  QPrinter printer(QPrinter::HighResolution);
  setUpPrinter(printer, orientation, &chosen);
  print(printer);
}

/// A sheet of `rows` hourly rows from 2024-03-05 00:00 with a ramp column
/// (20.0, 21.0, ...) that prints every statistic and a column of 50 + 2 i
/// that prints all but the sum.
struct RampSheet {
  TDataSheet sheet;
  TDataValues *ramp = nullptr;
  TDataValues *humidity = nullptr;

  // TDateTime counts days, so the interval 1/24 is one hour and the end lies rows / 24 days after
  // the start. Ten rows therefore end ten hours after the start.
  explicit RampSheet(int rows) {
    TTimeValues *time = sheet.timeColumn();
    const TDateTime start = encodeDate(2024, 3, 5);
    time->setStartTime(start);
    time->setEndTime(start + rows / 24.0);
    time->setInterval(1.0 / 24);
    ramp = sheet.addColumn<TDataValues>();
    humidity = sheet.addColumn<TDataValues>();
    ramp->setTitle(QStringLiteral("Temp"));
    ramp->setValueUnit(QStringLiteral("degC"));
    humidity->setTitle(QStringLiteral("Hum"));
    humidity->setValueUnit(QStringLiteral("%rH"));
    // Humidity drops only the sum, which is why the Sum row of the table later carries a single
    // number.
    humidity->setPrintOptions(kAllPrintOptions & ~printOption(vpoSum));
    for (TDataValues *column : {ramp, humidity}) {
      // Fixed single decimals make every value print as, e.g., "20.0", which the row patterns of
      // the tests rely on.
      column->setAutoDecimals(false);
      column->setDecimals(1);
      column->setSize(rows);
    }
    for (int i = 0; i < rows; ++i) {
      ramp->setValue(i, 20.0 + i);
      humidity->setValue(i, 50.0 + 2 * i);
    }
    // Statistics are computed after all values are set, so they cover every row.
    ramp->computeStatistics();
    humidity->computeStatistics();
  }
};

// Trims the padding that pdftotext -layout adds and drops blank lines, so the tests can anchor
// their patterns with ^ and $ and count rows by position.
QStringList nonEmptyLines(const QString &text) {
  QStringList lines;
  for (const QString &line : text.split(QLatin1Char('\n')))
    if (!line.trimmed().isEmpty())
      lines << line.trimmed();
  return lines;
}

} // namespace

// ---------------------------------------------------------------------------

TEST(TableSheet, TenRowsPrintSixteenTableRowsWithTheirStatistics) {
  REQUIRE_POPPLER();
  kvtest::ScopedTimeZone zone("UTC");
  kvtest::TempDir dir;
  RampSheet data(10);
  TTablePrintForm form;
  form.setup().title = QStringLiteral("Cold room 4");
  form.setup().footer = productFooterText();
  form.setDataSheet(data.sheet);
  // Three columns: the time column plus the two data columns.
  EXPECT_EQ(form.columns().colCount(), 3);
  // Sixteen rows: two heading rows (titles, units), ten data rows and four statistics rows, in the
  // order the checks below read them.
  EXPECT_EQ(form.columns().rowCount(), 16);
  const QString pdf = dir.file(QStringLiteral("table.pdf"));
  printToPdf(pdf, 1, [&](QPrinter &printer) { form.print(printer); });
  const QStringList lines = nonEmptyLines(pdfText(pdf));
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.front(), QStringLiteral("Cold room 4"));
  // indexOf gives -1 when no line matches, which the ASSERT_GE catches before the offsets below
  // are used.
  const int titleRow =
      static_cast<int>(lines.indexOf(QRegularExpression(QStringLiteral("^Time\\s+Temp\\s+Hum$"))));
  ASSERT_GE(titleRow, 0) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[titleRow + 1].contains(QRegularExpression(QStringLiteral("degC\\s+%rH"))));
  for (int i = 0; i < 10; ++i) {
    // Row i must end in Temp 20 + i and Hum 50 + 2 i. For i = 3 that is "23.0" then "56.0"; the
    // time text before them is not checked.
    const QString expected = QStringLiteral("%1\\.0\\s+%2\\.0$").arg(20 + i).arg(50 + 2 * i);
    EXPECT_TRUE(lines[titleRow + 2 + i].contains(QRegularExpression(expected)))
        << lines[titleRow + 2 + i].toStdString();
  }
  // The statistics the rows give: 20..29 and 50..68; Hum prints no sum.
  EXPECT_TRUE(lines[titleRow + 12].contains(QRegularExpression(QStringLiteral("^Max\\s+29\\.0\\s+68\\.0$"))));
  EXPECT_TRUE(lines[titleRow + 13].contains(QRegularExpression(QStringLiteral("^Min\\s+20\\.0\\s+50\\.0$"))));
  // Average is (20 + 29) / 2 = 24.5 for Temp and (50 + 68) / 2 = 59.0 for Hum, the means of the
  // two ramps.
  EXPECT_TRUE(
      lines[titleRow + 14].contains(QRegularExpression(QStringLiteral("^Average\\s+24\\.5\\s+59\\.0$"))));
  // 20 + 21 + ... + 29 = 245. The pattern allows only one number, proving Hum leaves its Sum cell
  // empty.
  EXPECT_TRUE(lines[titleRow + 15].contains(QRegularExpression(QStringLiteral("^Sum\\s+245\\.0$"))))
      << lines[titleRow + 15].toStdString();
  // The footer follows the table: product and version, then the page number.
  EXPECT_TRUE(lines[titleRow + 16].startsWith(QStringLiteral("Kalvor LT - 4.0")));
  EXPECT_TRUE(lines[titleRow + 16].endsWith(QStringLiteral("Page 1")));
}

TEST(TableSheet, ColumnWithoutValidRowsPrintsEmptyStatistics) {
  kvtest::ScopedTimeZone zone("UTC");
  RampSheet data(10);
  struct NoValues : TDataValues {
    using TDataValues::TDataValues;
    // Every row inside the column reports kNoValue and every other index reports kNoRow, so no row
    // feeds the statistics.
    int rowState(int row) const override { return row >= 0 && row < size() ? kNoValue : kNoRow; }
  };
  // The added column becomes column 3, after time, Temp and Hum.
  auto *empty = data.sheet.addColumn<NoValues>();
  empty->setTitle(QStringLiteral("E"));
  empty->computeStatistics();
  TTablePrintForm form;
  form.setDataSheet(data.sheet);
  ASSERT_EQ(form.columns().colCount(), 4);
  Qt::Alignment alignment;
  // Statistics rows are 12 to 15: two heading rows plus ten data rows come first.
  for (int statistic = 0; statistic < 4; ++statistic)
    EXPECT_EQ(form.columns().cellText(3, 12 + statistic, alignment), QString()) << statistic;
  // The start values of the statistics (1e100) never set the width.
  EXPECT_EQ(form.columns().columnMaxText(3), QStringLiteral("E"));
}

TEST(TableSheet, LongTablesGoOnOverPagesEachWithTitleAndPageNumber) {
  REQUIRE_POPPLER();
  kvtest::ScopedTimeZone zone("UTC");
  kvtest::TempDir dir;
  // 150 hourly rows in portrait are enough to need more than one page.
  RampSheet data(150);
  TTablePrintForm form;
  form.setup().title = QStringLiteral("Long run");
  form.setDataSheet(data.sheet);
  const QString pdf = dir.file(QStringLiteral("long.pdf"));
  int pages = 0;
  printToPdf(pdf, 0, [&](QPrinter &printer) {
    // pageCount is asked on the same printer just before printing, so it counts the pages the PDF
    // really gets.
    pages = form.pageCount(printer);
    form.print(printer);
  });
  ASSERT_GT(pages, 1);
  // pdftotext ends every page with a form feed, so splitting leaves an empty last piece, which is
  // dropped below.
  QStringList pageTexts = pdfText(pdf).split(QLatin1Char('\f'));
  if (!pageTexts.isEmpty() && pageTexts.back().trimmed().isEmpty())
    pageTexts.removeLast();
  ASSERT_EQ(pageTexts.size(), pages);
  int rowsSeen = 0;
  for (int p = 0; p < pages; ++p) {
    const QStringList lines = nonEmptyLines(pageTexts[p]);
    EXPECT_EQ(lines.front(), QStringLiteral("Long run")) << "page " << p + 1;
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral("Page %1").arg(p + 1))) << lines.back().toStdString();
    // Data rows and statistics rows both end in two one-decimal numbers. Lines starting with M
    // (Max, Min) or A (Average) are excluded, while the Sum row has only one number and cannot
    // match. Each counted line is therefore a data row.
    for (const QString &line : lines)
      if (line.contains(QRegularExpression(QStringLiteral("\\d\\.0\\s+\\d+\\.0$"))) &&
          !line.startsWith(QStringLiteral("M")) && !line.startsWith(QStringLiteral("A")))
        ++rowsSeen;
  }
  EXPECT_EQ(rowsSeen, 150) << "every data row once";
}

TEST(TableSheet, PageRangeOfThePrinterDialogPrintsThosePagesOnly) {
  REQUIRE_POPPLER();
  kvtest::ScopedTimeZone zone("UTC");
  kvtest::TempDir dir;
  RampSheet data(150);
  TTablePrintForm form;
  form.setup().title = QStringLiteral("Range");
  form.setDataSheet(data.sheet);
  TPrintDialogResult chosen;
  chosen.printer = QString::fromLatin1(kPdfPrinterName);
  chosen.outputFile = dir.file(QStringLiteral("range.pdf"));
  // The range 2..2 asks for the second page only.
  chosen.fromPage = 2;
  chosen.toPage = 2;
  chosen.copies = 2;
  QPrinter printer(QPrinter::HighResolution);
  setUpPrinter(printer, 0, &chosen);
  // setUpPrinter carries the copy count over to the printer, yet the PDF below still holds a
  // single page.
  EXPECT_EQ(printer.copyCount(), 2);
  form.print(printer);
  QStringList pages = pdfText(chosen.outputFile).split(QLatin1Char('\f'));
  if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
    pages.removeLast();
  ASSERT_EQ(pages.size(), 1);
  EXPECT_TRUE(nonEmptyLines(pages[0]).back().endsWith(QStringLiteral("Page 2")));
  // Continuation pages therefore carry no column headings, only the report title and page number.
  EXPECT_FALSE(pages[0].contains(QStringLiteral("Temp"))) << "the title rows are on page 1";
}

TEST(GraphSheet, PictureFillsTheWidthInPortraitAndTheHeightInLandscapeCentred) {
  REQUIRE_POPPLER();
  kvtest::TempDir dir;
  // A picture that is black all over: its box is what the page shows.
  const auto picture = [](QPainter &painter, const QRectF &box) { painter.fillRect(box, Qt::black); };
  // At 50 dpi one millimetre is 50 / 25.4 ≈ 1.97 pixels; the low resolution keeps rendering quick,
  // and the tolerances below are given in these pixels.
  const int dpi = 50;
  const double mm = dpi / 25.4;
  for (int orientation : {0, 1}) {
    SCOPED_TRACE(orientation);
    TGraphPrintForm form;
    form.setup().title = QStringLiteral("Graph");
    // The checks below expect the placed picture to be 1.5 times as wide as it is high.
    form.setPicture(picture, graphpage::kRatio);
    const QString pdf = dir.file(QStringLiteral("graph%1.pdf").arg(orientation));
    printToPdf(pdf, orientation, [&](QPrinter &printer) { form.print(printer); });
    const QImage page = pdfPage(pdf, dpi, dir.file(QStringLiteral("graph%1").arg(orientation)));
    // Setting KV_KEEP_PAGES to a folder saves each rendered page there for inspection.
    if (const char *keep = std::getenv("KV_KEEP_PAGES"))
      page.save(QString::fromLocal8Bit(keep) + QStringLiteral("/graph%1.png").arg(orientation));
    ASSERT_FALSE(page.isNull());
    // Pixels with grey under 100 count as dark, and a row or column needs at least 20 of them to
    // belong to the picture.
    const QRect box = darkBox(page, 100, 20);
    // Page sizes are A4, 210 × 297 mm, converted to pixels; landscape swaps them.
    const double pageWidth = (orientation == 0 ? 210 : 297) * mm;
    const double pageLength = (orientation == 0 ? 297 : 210) * mm;
    // Centred across the page; the 15 mm margins at both sides in portrait.
    EXPECT_NEAR(box.left(), pageWidth - 1 - box.right(), 2.0);
    if (orientation == 0) {
      // 180 mm is 210 mm less two 15 mm margins, and 180 / 1.5 gives the 120 mm height.
      EXPECT_NEAR(box.width(), 180 * mm, 2.0);
      EXPECT_NEAR(box.height(), 120 * mm, 2.0);
      // Centred down the band between header and footer (about 297 / 2 give or take the bands).
      EXPECT_NEAR((box.top() + box.bottom()) / 2.0, pageLength / 2, 6 * mm);
    } else {
      // The band's height: the page less margins, header and footer (together under 20 mm).
      EXPECT_GT(box.height(), (210 - 30 - 20) * mm);
      // The upper bound is the page height less margins only.
      EXPECT_LT(box.height(), (210 - 30) * mm);
      EXPECT_NEAR(box.width(), box.height() * 1.5, 3.0);
      EXPECT_LT(box.width(), 260 * mm) << "narrower than the band";
    }
  }
}

TEST(GraphSheet, PlacingKeepsTheRatioForWideAndTallPictures) {
  // The expected values show the band losing one unit at top and bottom, leaving 100 of its 102 in
  // height but its full width.
  const QRectF band(10, 20, 300, 102);
  const QRectF wide = placePicture(band, 6.0); // 300 x 50, centred down
  EXPECT_DOUBLE_EQ(wide.width(), 300);
  EXPECT_DOUBLE_EQ(wide.height(), 50);
  // A wide picture is 300 / 6 = 50 high and sits 1 + (100 - 50) / 2 = 26 below the band's top.
  EXPECT_DOUBLE_EQ(wide.top(), 20 + 1 + 25);
  const QRectF tall = placePicture(band, 0.5); // 50 x 100, centred across
  EXPECT_DOUBLE_EQ(tall.height(), 100);
  EXPECT_DOUBLE_EQ(tall.width(), 50);
  // A tall picture is limited by the 100 of usable height to 50 wide, and is centred 125 in from
  // the band's left: (300 - 50) / 2.
  EXPECT_DOUBLE_EQ(tall.left(), 10 + 125);
  // A band 1 high has no height left after the inset, so nothing is placed.
  EXPECT_TRUE(placePicture(QRectF(0, 0, 100, 1), 1.5).isEmpty()) << "no band, no picture";
}

TEST(PageMargins, RefusedAndLimitedWhenTheyLeaveNoRoom) {
  // Margins are in hundredths of a millimetre, so 1500 is 15 mm on each side.
  EXPECT_TRUE(marginsFit(QMargins(1500, 1500, 1500, 1500)));
  EXPECT_TRUE(marginsFit(QMargins(0, 0, 0, 0)));
  EXPECT_FALSE(marginsFit(QMargins(-1, 0, 0, 0)));
  // 100 mm top and bottom leave too little length, and 90 mm at each side too little width.
  EXPECT_FALSE(marginsFit(QMargins(1500, 10000, 1500, 10000)));
  EXPECT_FALSE(marginsFit(QMargins(9000, 1500, 9000, 1500)));
  // Over-large margins are scaled down together until top plus bottom leave kLeastBodyLength of
  // the paper width. The 3:1 ratio of the input survives the scaling, and the untouched sides keep
  // their values.
  const QMargins limited = limitMargins(QMargins(1500, 30000, 1500, 10000));
  EXPECT_TRUE(marginsFit(limited));
  EXPECT_EQ(limited.left(), 1500);
  EXPECT_EQ(limited.top() + limited.bottom(), kPaperWidth - kLeastBodyLength);
  EXPECT_EQ(limited.top(), 3 * limited.bottom()) << "in proportion";
  // A negative margin is raised to zero and the others are kept.
  EXPECT_EQ(limitMargins(QMargins(-5, 100, 200, 300)), QMargins(0, 100, 200, 300));
}

TEST(PreviewDialog, OpensFitToPageOnPageOneAndNextGoesOn) {
  kvtest::ScopedTimeZone zone("UTC");
  RampSheet data(150);
  TTablePrintForm form;
  form.setup().title = QStringLiteral("Preview");
  form.setDataSheet(data.sheet);
  QPrinter printer(QPrinter::HighResolution);
  // No dialog result is passed, so setUpPrinter applies only the orientation here.
  setUpPrinter(printer, 0, nullptr);
  int printed = 0;
  // The first callback renders the pages into the preview's printer; the second is what the
  // dialog's Print button calls.
  TPreviewDialog dialog(
      printer, [&](QPrinter *target) { form.print(*target); }, [&] { ++printed; });
  // The preview must be rendered before pageCount and the navigation controls have pages to show.
  dialog.updatePreview();
  const int pages = dialog.pageCount();
  ASSERT_GT(pages, 1);
  auto *zoom = dialog.findChild<QComboBox *>(QStringLiteral("ZoomCB"));
  auto *label = dialog.findChild<QLabel *>(QStringLiteral("PageLbl"));
  auto button = [&](const char *name) { return dialog.findChild<QToolButton *>(QString::fromLatin1(name)); };
  ASSERT_TRUE(zoom && label && button("FirstPageBtn") && button("NextPageBtn"));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Print preview"));
  EXPECT_EQ(zoom->currentText(), QStringLiteral("Fit to page"));
  EXPECT_EQ(zoom->count(), 8);
  EXPECT_EQ(label->text(), QStringLiteral("page 1 of %1").arg(pages));
  // On page one the first and previous buttons are disabled and the next and last ones enabled.
  EXPECT_FALSE(button("FirstPageBtn")->isEnabled());
  EXPECT_FALSE(button("PrevPageBtn")->isEnabled());
  EXPECT_TRUE(button("NextPageBtn")->isEnabled());
  EXPECT_TRUE(button("LastPageBtn")->isEnabled());
  button("NextPageBtn")->click();
  EXPECT_EQ(dialog.currentPage(), 2);
  EXPECT_EQ(label->text(), QStringLiteral("page 2 of %1").arg(pages));
  EXPECT_TRUE(button("PrevPageBtn")->isEnabled());
  button("LastPageBtn")->click();
  EXPECT_EQ(label->text(), QStringLiteral("page %1 of %1").arg(pages));
  EXPECT_FALSE(button("NextPageBtn")->isEnabled());
  if (const char *keep = std::getenv("KV_KEEP_PAGES")) {
    dialog.resize(900, 700);
    dialog.grab().save(QString::fromLocal8Bit(keep) + QStringLiteral("/preview.png"));
  }
  // The Print button runs the second callback once; the save-as-PDF button stays hidden in this
  // set-up.
  dialog.findChild<QPushButton *>(QStringLiteral("PrintBtn"))->click();
  EXPECT_EQ(printed, 1);
  EXPECT_FALSE(dialog.findChild<QPushButton *>(QStringLiteral("SavePdfBtn"))->isVisibleTo(&dialog));
}

TEST(StartInfoSheet, ButtonStartAndOpenEnd) {
  REQUIRE_POPPLER();
  kvtest::ScopedTimeZone zone("UTC");
  kvtest::TempDir dir;
  TLoggerInfo logger{};
  logger.Name = QStringLiteral("Kalvor TH");
  logger.Title = QStringLiteral("Freezer 2");
  logger.SerialNumber = QStringLiteral("123456");
  logger.Article = QStringLiteral("KV-200");
  // Times are in days. A null start text means the case has a fixed start date, whose texts are
  // only checked loosely.
  struct Case {
    TDateTime startTime, stopTime, interval;
    const char *start, *stop, *interval_;
  } cases[] = {
      {0, 1.5, 1.0 / 1440, "Button", "+ 1d  12:00:00", "00:01:00"},
      {0, 0, 1.0 / 86400 * 90, "Button", "?", "00:01:30"},
      {encodeDate(2024, 3, 5) + 0.5, encodeDate(2024, 3, 7), 0, nullptr, nullptr, "Eventlogging"},
  };
  for (const Case &c : cases) {
    TStartInfo start{};
    start.StartTime = c.startTime;
    start.StopTime = c.stopTime;
    start.Interval = c.interval;
    // The start-button flag follows from a zero start time, as in the cases' rows.
    start.StartButton = c.startTime == 0;
    TStartInfoPrintForm form(logger, start);
    if (c.start) {
      EXPECT_EQ(form.startTimeText(), QString::fromLatin1(c.start));
      EXPECT_EQ(form.stopTimeText(), QString::fromLatin1(c.stop));
    } else {
      EXPECT_NE(form.startTimeText(), QStringLiteral("Button"));
      EXPECT_TRUE(form.stopTimeText().contains(QStringLiteral("2024"))) << form.stopTimeText().toStdString();
    }
    EXPECT_EQ(form.intervalText(), QString::fromLatin1(c.interval_));
  }
  // The same button start as the first case, now printed to a PDF.
  TStartInfo start{};
  start.StopTime = 1.5;
  start.Interval = 1.0 / 1440;
  start.StartButton = 1;
  TStartInfoPrintForm form(logger, start);
  const QString pdf = dir.file(QStringLiteral("start.pdf"));
  printToPdf(pdf, 0, [&](QPrinter &printer) { form.print(printer); });
  const QString text = pdfText(pdf);
  for (const char *expected : {"Start information", "Measurement Title:", "Freezer 2", "Kalvor TH", "KV-200",
                               "123456", "Log start time:", "Button", "Signature", "Comment"})
    EXPECT_TRUE(text.contains(QString::fromLatin1(expected))) << expected << "\n" << text.toStdString();
  // pdftotext may widen the gap between the day count and the time, hence \s+.
  EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\+ 1d\\s+12:00:00")))) << text.toStdString();

  // The Print button's command: nothing on a cancelled printer dialog, else the sheet.
  ScriptedUiService ui;
  ScopedUiService scoped(ui);
  // The next printer dialog is answered with cancel, so the command prints nothing and returns
  // false.
  ui.queuePrintCancel();
  EXPECT_FALSE(PrintStartInfo(logger, start));
  TPrintDialogResult chosen;
  chosen.printer = QString::fromLatin1(kPdfPrinterName);
  chosen.outputFile = dir.file(QStringLiteral("button.pdf"));
  ui.queuePrintResult(chosen);
  EXPECT_TRUE(PrintStartInfo(logger, start));
  EXPECT_TRUE(pdfText(chosen.outputFile).contains(QStringLiteral("Button")));
  // Both calls opened the printer dialog. For this sheet the dialog asks for no page range.
  ASSERT_EQ(ui.printDialogs().size(), 2u);
  EXPECT_FALSE(ui.printDialogs()[0].request.allowPageRange);
}

// ---------------------------------------------------------------------------
// The print commands of the main window.

class PrintCommands : public testing::Test {
protected:
  // HOME and XDG_CONFIG_HOME are redirected before anything reads settings, so the registry file
  // and settings live in the temporary folder. The default folder is written before
  // settings.load() so that the window starts in the measurements folder.
  void SetUp() override {
    home_ = std::make_unique<kvtest::TempDir>();
    setenv("HOME", home_->path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", home_->file(QStringLiteral("config")).toLocal8Bit().constData(), 1);
    measurements_ = home_->file(QStringLiteral("Measurements"));
    QDir().mkpath(measurements_);
    // Any UI request with no queued answer fails the test instead of blocking it.
    ui_.setUnexpectedHandler(
        [](const QString &what) { ADD_FAILURE() << "unexpected " << what.toStdString(); });
    TIniFile(registryFileName())
        .writeString(QStringLiteral("Paths"), QStringLiteral("Default folder"), measurements_);
    TAppSettings settings;
    settings.load();
    window_ = std::make_unique<TMainWnd>(settings);
  }
  // The window is closed and destroyed here, before the members go. It therefore never outlives
  // the scripted UI or the temporary home.
  void TearDown() override {
    window_->close();
    window_.reset();
  }

  /// A tape of two channels with twelve values each: 20 + h and a sine-free 40 + 2 h.
  QString makeTape() {
    // The tape takes system time in seconds, so each hour adds 3600.
    const double start = dateTimeToSystemTime(encodeDate(2024, 3, 5));
    TLogFile tape;
    tape.setFileName(measurements_ + QStringLiteral("/placeholder"));
    tape.setTitle(QStringLiteral("Print tape"));
    EXPECT_TRUE(tape.createTape());
    // addChannel returns the channel's index, which channel() turns into the entry whose unit is
    // set.
    tape.channel(tape.addChannel(QStringLiteral("T1")))->unit = QStringLiteral("C");
    tape.channel(tape.addChannel(QStringLiteral("T2")))->unit = QStringLiteral("C");
    // The channel list is saved before any values are added.
    tape.saveChannels();
    for (int h = 0; h < 12; ++h) {
      // Channel 0 runs 20 + h and channel 1 runs 40 + 2 h over twelve hours, so their maxima are
      // 31 and 62.
      tape.addValue(0, static_cast<float>(20 + h), start + h * 3600.0);
      tape.addValue(1, static_cast<float>(40 + 2 * h), start + h * 3600.0);
    }
    tape.stream()->setStartTime(start);
    const QString path = tape.fullName();
    tape.setActive(false);
    return path;
  }

  QAction *action(const char *name) { return window_->action(QString::fromLatin1(name)); }

  std::unique_ptr<kvtest::TempDir> home_;
  QString measurements_;
  ScriptedUiService ui_;
  // Declared after ui_, so the scoped service is set up after it and undone before it.
  ScopedUiService scoped_{ui_};
  std::unique_ptr<TMainWnd> window_;
};

TEST_F(PrintCommands, EnabledWithThePdfPrinterAlone) {
  for (const char *name : {"PageSetupAction", "PreviewPresentation", "PrintPresentation", "PrintBA"})
    EXPECT_TRUE(action(name)->isEnabled()) << name;
  // The PDF printer is the first installed printer, which alone keeps the print commands enabled.
  EXPECT_EQ(installedPrinters().value(0), QString::fromLatin1(kPdfPrinterName));
}

TEST_F(PrintCommands, PrintsTheTableOrTheGraphToThePdfFileOfThePrinterDialog) {
  REQUIRE_POPPLER();
  kvtest::ScopedTimeZone zone("UTC");
  window_->openTape(makeTape());
  window_->setCustomTitle(QStringLiteral("Signed report"));
  // The checks below expect the custom title on every printed page.
  window_->setTitleKind(1);

  // Cancelled: nothing is printed.
  ui_.queuePrintCancel();
  action("PrintPresentation")->trigger();
  ASSERT_EQ(ui_.printDialogs().size(), 1u);
  EXPECT_EQ(ui_.printDialogs()[0].request.printers.value(0), QString::fromLatin1(kPdfPrinterName));

  // The table page.
  window_->pageControl()->setCurrentIndex(1);
  const QString tablePdf = measurements_ + QStringLiteral("/table.pdf");
  TPrintDialogResult chosen;
  chosen.printer = QString::fromLatin1(kPdfPrinterName);
  chosen.outputFile = tablePdf;
  ui_.queuePrintResult(chosen);
  action("PrintPresentation")->trigger();
  ASSERT_TRUE(QFileInfo(tablePdf).isFile());
  const QString text = pdfText(tablePdf);
  EXPECT_TRUE(text.contains(QStringLiteral("Signed report")));
  EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Time\\s+T1\\s+T2"))));
  // The maxima 31 and 62 come from the tape's last hour; the decimals are left open.
  EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Max\\s+31\\.\\d+\\s+62\\.\\d+"))))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Kalvor LT - 4.0")));

  // The graph page in colour and in grey.
  window_->pageControl()->setCurrentIndex(0);
  for (bool grey : {false, true}) {
    const QString pdf = measurements_ + (grey ? QStringLiteral("/grey.pdf") : QStringLiteral("/colour.pdf"));
    chosen.outputFile = pdf;
    chosen.grayScale = grey;
    ui_.queuePrintResult(chosen);
    action("PrintBA")->trigger();
    // chopped(4) strips ".pdf", so the rendered image lies next to its PDF.
    const QImage page = pdfPage(pdf, 40, pdf.chopped(4));
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(hasColour(page), !grey) << (grey ? "the monochrome variant" : "the colour picture");
    EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("Signed report")));
  }
  // Every queued printer answer was consumed by a dialog.
  EXPECT_TRUE(ui_.allAnswersUsed());
}

TEST_F(PrintCommands, PageSetupRefusesMarginsWithoutRoomAndStoresGoodOnes) {
  // Cleared first so that the check at the end shows the page set-up itself marked the window
  // modified.
  window_->setModified(false);
  bool checked = false;
  // The page set-up dialog runs modally inside trigger() below. A zero-delay timer is needed to
  // act on it once its event loop has started, and an ASSERT here leaves only this lambda.
  QTimer::singleShot(0, [&] {
    auto *dialog = qobject_cast<TPageSetupDialog *>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto *top = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("TopEdit"));
    auto *bottom = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("BottomEdit"));
    EXPECT_DOUBLE_EQ(top->value(), 15.0);
    // 100 mm at top and bottom leave no room, so OK must be refused with an error message,
    // answered by the queued mrOk.
    top->setValue(100);
    bottom->setValue(100);
    ui_.queueMessageResult(mrOk);
    dialog->findChild<QPushButton *>(QStringLiteral("OkBtn"))->click();
    EXPECT_TRUE(dialog->isVisible()) << "refused";
    ASSERT_EQ(ui_.messages().size(), 1u);
    EXPECT_EQ(ui_.messages()[0].request.type, mtError);
    // 100 mm top and 20 mm bottom fit, so this OK closes the dialog.
    bottom->setValue(20);
    dialog->findChild<QRadioButton *>(QStringLiteral("PortraitRB"))->setChecked(true);
    dialog->findChild<QPushButton *>(QStringLiteral("OkBtn"))->click();
    checked = true;
  });
  action("PageSetupAction")->trigger();
  EXPECT_TRUE(checked);
  // In hundredths of a millimetre: 15 mm at the sides, 100 mm top and 20 mm bottom.
  EXPECT_EQ(window_->pageMargins(), QMargins(1500, 10000, 1500, 2000));
  EXPECT_EQ(window_->printerOrientation(), 0);
  EXPECT_TRUE(window_->modified());
}

TEST(PrintTexts, GermanTable) {
  // The guard switches the user interface texts to German for the rest of the test.
  kvtest::GermanLanguage german;
  ASSERT_TRUE(german.loaded());
  kvtest::ScopedTimeZone zone("UTC");
  RampSheet data(150);
  TTablePrintForm form;
  form.setDataSheet(data.sheet);
  Qt::Alignment alignment;
  const QStringList labels{QStringLiteral("Max"), QStringLiteral("Min"), QStringLiteral("Mittelwert"),
                           QStringLiteral("Summe")};
  // Statistics rows start at 152, after the two heading rows and the 150 data rows.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(form.columns().cellText(0, 152 + i, alignment), labels[i]);

  QPrinter printer(QPrinter::HighResolution);
  setUpPrinter(printer, 0, nullptr);
  // An empty second callback: the Print button has nothing to run in this test.
  TPreviewDialog dialog(printer, [&](QPrinter *target) { form.print(*target); }, {});
  dialog.updatePreview();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Druckvorschau"));
  EXPECT_EQ(dialog.findChild<QComboBox *>(QStringLiteral("ZoomCB"))->itemText(0),
            QStringLiteral("Ganze Seite"));
  EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("PageLbl"))->text(),
            QStringLiteral("Seite 1 von %1").arg(dialog.pageCount()));
  EXPECT_EQ(dialog.findChild<QToolButton *>(QStringLiteral("NextPageBtn"))->toolTip(),
            QStringLiteral("Nächste Seite"));
  EXPECT_EQ(dialog.findChild<QPushButton *>(QStringLiteral("PrintBtn"))->text(), QStringLiteral("Drucken"));

  // The margins given in hundredths of a millimetre, with orientation 1 for landscape.
  TPageSetupDialog setup(QMargins(1500, 1500, 1500, 1500), 1);
  EXPECT_EQ(setup.windowTitle(), QStringLiteral("Seite einrichten"));
  EXPECT_EQ(setup.findChild<QRadioButton *>(QStringLiteral("LandscapeRB"))->text(),
            QStringLiteral("&Querformat"));

  TLoggerInfo logger{};
  TStartInfo start{};
  const QStringList lines = TStartInfoPrintForm(logger, start).lines();
  EXPECT_EQ(lines.value(0), QStringLiteral("Messungstitel:"));
  EXPECT_EQ(lines.value(12), QStringLiteral("Voraussichtliches Ende:"));
}
