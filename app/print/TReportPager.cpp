/*
 * Lays out report pages on a printer. The pager opens a painter in its constructor, draws the
 * title and footer bands of each page and exposes the body rectangle between them for callers to
 * fill. finish, or the destructor, ends the painter. Pages outside the printer's chosen range are
 * still laid out and counted, but drawn into a throwaway picture. The free functions clamp and
 * check margins, set a printer to A4 with zero page margins, and supply footer texts and the
 * printer list.
 */
#include "app/print/TReportPager.h"

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/UiService.h"
#include "platform/VardaMultiLang.h"
#include "platform/Version.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>

namespace kv {

namespace {

/// Shrinks a pair of opposite margins to at most `room`, keeping their proportion.
void limitPair(int &first, int &second, int room) {
  first = std::max(first, 0);
  second = std::max(second, 0);
  const long long sum = static_cast<long long>(first) + second;
  if (sum <= room)
    return;
  // Example: margins 3000 and 1000 with room 2000 become 1500 and 500; the second takes the
  // remainder, so the pair sums to room exactly.
  first = static_cast<int>(static_cast<long long>(first) * room / sum);
  second = room - first;
}

// The margins must fit on the short side too, since the orientation may change after they were set.
constexpr int kRoomAcross = kPaperWidth - kLeastBodyWidth;
constexpr int kRoomDown = kPaperWidth - kLeastBodyLength;

} // namespace

bool marginsFit(const QMargins &m) {
  // Each margin must be non-negative and each opposite pair must fit its room; the sums are
  // widened to long long so large values cannot wrap.
  return m.left() >= 0 && m.top() >= 0 && m.right() >= 0 && m.bottom() >= 0 &&
         static_cast<long long>(m.left()) + m.right() <= kRoomAcross &&
         static_cast<long long>(m.top()) + m.bottom() <= kRoomDown;
}

QMargins limitMargins(const QMargins &margins) {
  int left = margins.left(), right = margins.right(), top = margins.top(), bottom = margins.bottom();
  limitPair(left, right, kRoomAcross);
  limitPair(top, bottom, kRoomDown);
  return QMargins(left, top, right, bottom);
}

QString productFooterText() {
  return Format(QStringLiteral("%s - %s"),
                {QString::fromLatin1(kProductName), QString::fromLatin1(kProductVersion)});
}

QString printingDateTime() {
  return FormatDateTime(QStringLiteral("ddddd tt"), nowLocal());
}

QStringList installedPrinters() {
  // The PDF printer name always comes first, and system printers follow in their order with
  // duplicates dropped.
  QStringList printers{QString::fromLatin1(kPdfPrinterName)};
  for (const QString &name : QPrinterInfo::availablePrinterNames())
    if (!printers.contains(name))
      printers << name;
  return printers;
}

bool printerInstalled() {
  return true;
}

void setUpPrinter(QPrinter &printer, int orientation, const TPrintDialogResult *dialog) {
  // No dialog result, an empty printer name or the PDF name all mean PDF output; without a dialog
  // no output file name is set here.
  const bool pdf = !dialog || dialog->printer.isEmpty() || dialog->printer == QLatin1String(kPdfPrinterName);
  if (pdf) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    if (dialog)
      printer.setOutputFileName(dialog->outputFile);
  } else {
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(dialog->printer);
  }
  // Full-page mode with zero layout margins puts the origin at the paper corner, so the report's
  // own margins are the only ones applied.
  printer.setFullPage(true);
  printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                    orientation == 0 ? QPageLayout::Portrait : QPageLayout::Landscape,
                                    QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
  printer.setDocName(QString::fromLatin1(kProductName));
  printer.setCreator(QString::fromLatin1(kProductName));
  if (dialog) {
    printer.setCopyCount(std::max(1, dialog->copies));
    printer.setColorMode(dialog->grayScale ? QPrinter::GrayScale : QPrinter::Color);
    // A range is applied only when it starts above zero and does not end before it starts;
    // otherwise the printer keeps its current range.
    if (dialog->fromPage > 0 && dialog->toPage >= dialog->fromPage) {
      printer.setPrintRange(QPrinter::PageRange);
      printer.setFromTo(dialog->fromPage, dialog->toPage);
    }
  }
}

// ---------------------------------------------------------------------------

TReportPager::TReportPager(QPrinter &printer, const TReportSetup &setup) : printer_(printer), setup_(setup) {
  // Margins are clamped before any band is computed, and an empty printing time is filled once so
  // that every page shows the same time.
  setup_.margins = limitMargins(setup_.margins);
  if (setup_.printedAt.isEmpty())
    setup_.printedAt = printingDateTime();
  printerPainter_ = std::make_unique<QPainter>();
  // Failing to open the printer throws before any page is begun.
  if (!printerPainter_->begin(&printer_))
    throw Exception(Translate(QStringLiteral("The printer could not be opened."), 0));
  pixelsPerMm_ = printer_.resolution() / 25.4;
  beginPage();
}

TReportPager::~TReportPager() {
  try {
    finish();
  } catch (...) {
  }
}

bool TReportPager::wanted(int page) const {
  // Without an explicit page range, or with a start of 0 or less, every page is wanted.
  if (printer_.printRange() != QPrinter::PageRange || printer_.fromPage() <= 0)
    return true;
  return page >= printer_.fromPage() && page <= printer_.toPage();
}

void TReportPager::beginPage() {
  ++page_;
  if (wanted(page_)) {
    // newPage runs only once a page has been printed, so skipped pages leave no blank sheets.
    if (anyPrinted_)
      printer_.newPage();
    anyPrinted_ = true;
    current_ = printerPainter_.get();
  } else {
    // An unwanted page gets a fresh picture and painter; the old painter is reset before its
    // picture is replaced.
    scratchPainter_.reset();
    scratch_ = QPicture();
    scratchPainter_ = std::make_unique<QPainter>(&scratch_);
    current_ = scratchPainter_.get();
  }
  drawBands();
}

TReportPager::Bands TReportPager::bands(QPrinter &printer, const QMargins &m) {
  Bands b;
  const double mm = printer.resolution() / 25.4;
  const QRectF page(QPointF(0, 0), printer.pageLayout().fullRectPixels(printer.resolution()).size());
  // Margins are hundredths of a millimetre: 2000 at 600 dpi is 20 mm, about 472 pixels.
  b.area = QRectF(page.left() + m.left() / 100.0 * mm, page.top() + m.top() / 100.0 * mm,
                  page.width() - (m.left() + m.right()) / 100.0 * mm,
                  page.height() - (m.top() + m.bottom()) / 100.0 * mm);
  const double titleHeight = QFontMetricsF(font(QStringLiteral("Arial"), 14, true), &printer).height();
  b.title = QRectF(b.area.left(), b.area.top(), b.area.width(), titleHeight);
  b.headerLine = b.area.top() + titleHeight + 1.0 * mm;
  const double footerHeight = QFontMetricsF(font(QStringLiteral("Arial"), 7), &printer).height();
  b.footer = QRectF(b.area.left(), b.area.bottom() - footerHeight, b.area.width(), footerHeight);
  b.footerLine = b.footer.top() - 1.0 * mm;
  // The body starts 2 mm under the header line and ends 2 mm above the footer line; its height
  // never goes below zero.
  b.body = QRectF(b.area.left(), b.headerLine + 2.0 * mm, b.area.width(),
                  std::max(0.0, b.footerLine - 2.0 * mm - (b.headerLine + 2.0 * mm)));
  return b;
}

QRectF TReportPager::bodyRect(QPrinter &printer, const TReportSetup &setup) {
  return bands(printer, limitMargins(setup.margins)).body;
}

void TReportPager::drawBands() {
  QPainter &p = *current_;
  const Bands b = bands(printer_, setup_.margins);
  p.save();
  p.setPen(QPen(Qt::black, 0));
  // Page header: the centred bold title, a line below.
  p.setFont(font(QStringLiteral("Arial"), 14, true));
  p.drawText(b.title, Qt::AlignHCenter | Qt::AlignVCenter, setup_.title);
  p.drawLine(QPointF(b.area.left(), b.headerLine), QPointF(b.area.right(), b.headerLine));
  // Page footer: a line above, the texts on one line.
  p.drawLine(QPointF(b.area.left(), b.footerLine), QPointF(b.area.right(), b.footerLine));
  p.setFont(font(QStringLiteral("Arial"), 7));
  const QRectF &footerRect = b.footer;
  // fkDateRight and fkProductLeftDateRight draw alike: the setup's footer on the left and the
  // printing time on the right.
  switch (setup_.footerKind) {
  case TReportSetup::fkDateRight:
  case TReportSetup::fkProductLeftDateRight:
    p.drawText(footerRect, Qt::AlignLeft | Qt::AlignVCenter, setup_.footer);
    p.drawText(footerRect, Qt::AlignRight | Qt::AlignVCenter, setup_.printedAt);
    break;
  case TReportSetup::fkDateCentrePageRight:
    p.drawText(footerRect, Qt::AlignLeft | Qt::AlignVCenter, setup_.footer);
    // The page number counts every page, skipped ones included.
    p.drawText(footerRect, Qt::AlignRight | Qt::AlignVCenter,
               Format(Translate(QStringLiteral("Page %d"), 18570), {page_}));
    p.setFont(font(QStringLiteral("Arial"), 6));
    p.drawText(footerRect, Qt::AlignHCenter | Qt::AlignVCenter, setup_.printedAt);
    break;
  }
  p.restore();
  body_ = b.body;
}

void TReportPager::newPage() {
  beginPage();
}

void TReportPager::finish() {
  if (finished_)
    return;
  // The flag is set before the painter is ended, so a later call, such as the destructor's, does
  // nothing.
  finished_ = true;
  scratchPainter_.reset();
  if (printerPainter_ && printerPainter_->isActive())
    printerPainter_->end();
}

QFont TReportPager::font(const QString &family, double points, bool bold, bool italic) {
  QFont f(family);
  f.setPointSizeF(points);
  f.setBold(bold);
  f.setItalic(italic);
  return f;
}

} // namespace kv
