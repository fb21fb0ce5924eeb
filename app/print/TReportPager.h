#pragma once
// The page frame shared by every printed sheet: margins, the page header band
// with the title, the page footer band, and a pager that hands out one page
// after the other so that a sheet is printed page by page and never held in
// memory as a whole. Pages outside the printer's page range are laid out but
// drawn into nothing.

#include <QFont>
#include <QMargins>
#include <QPicture>
#include <QRectF>
#include <QString>

#include <memory>

class QPainter;
class QPrinter;

namespace kv {

struct TPrintDialogResult;

/// A4 in hundredths of a millimetre.
inline constexpr int kPaperWidth = 21000;
inline constexpr int kPaperLength = 29700;
/// The least room the margins must leave for the header, the footer and one
/// row (hundredths of a millimetre), in either direction of the page.
inline constexpr int kLeastBodyLength = 4000;
inline constexpr int kLeastBodyWidth = 4000;

/// True when the margins (hundredths of a millimetre) leave room on an A4
/// page in both orientations for the header, the footer and one row.
bool marginsFit(const QMargins &margins);
/// Margins brought into that room: negative ones become 0, and a pair that
/// takes too much is shrunk in proportion.
QMargins limitMargins(const QMargins &margins);

/// The report settings of one print: page title, footer, margins, orientation.
struct TReportSetup {
  QString title;
  QString footer;
  QMargins margins{1500, 1500, 1500, 1500}; ///< hundredths of a millimetre
  int orientation = 0;                      ///< 0 portrait, 1 landscape
  /// What the footer shows beside its text.
  enum TFooterKind { fkDateRight, fkDateCentrePageRight, fkProductLeftDateRight } footerKind = fkDateRight;
  /// The printing date and time in the footer ("ddddd tt" of the moment the sheet is made).
  QString printedAt;
};

/// "Kalvor LT - 4.0".
QString productFooterText();
/// The current local date and time as the footers print it.
QString printingDateTime();

/// The printers to offer: "Print to PDF file" first, then the CUPS printers.
QStringList installedPrinters();
/// Always true: "Print to PDF file" is always installed.
bool printerInstalled();
/// Sets up a printer: A4, no margins of its own (the sheets place everything),
/// the orientation, and what the printer dialog chose (printer or PDF file,
/// copies, page range, colour mode).
void setUpPrinter(QPrinter &printer, int orientation, const TPrintDialogResult *dialog);

class TReportPager {
public:
  /// Begins painting on the printer (raises when the printer cannot be opened).
  TReportPager(QPrinter &printer, const TReportSetup &setup);
  ~TReportPager();
  TReportPager(const TReportPager &) = delete;
  TReportPager &operator=(const TReportPager &) = delete;

  /// The painter of the current page (the printer's, or a scratch one for a
  /// page outside the range).
  QPainter &painter() { return *current_; }
  /// Device pixels per millimetre.
  double pixelsPerMm() const { return pixelsPerMm_; }
  /// The detail band between header and footer, in device pixels.
  QRectF body() const { return body_; }
  /// The number of the current page, from 1.
  int page() const { return page_; }
  /// Ends the current page and begins the next one.
  void newPage();
  /// Ends the last page and the print job.
  void finish();
  /// A font of the given point size.
  static QFont font(const QString &family, double points, bool bold = false, bool italic = false);
  /// The detail band a page of this setup leaves on the printer, in device pixels.
  static QRectF bodyRect(QPrinter &printer, const TReportSetup &setup);

private:
  void beginPage();
  void drawBands();
  struct Bands {
    QRectF area, title, footer, body;
    double headerLine = 0, footerLine = 0;
  };
  static Bands bands(QPrinter &printer, const QMargins &margins);
  bool wanted(int page) const;

  QPrinter &printer_;
  TReportSetup setup_;
  std::unique_ptr<QPainter> printerPainter_;
  QPicture scratch_;
  std::unique_ptr<QPainter> scratchPainter_;
  QPainter *current_ = nullptr;
  double pixelsPerMm_ = 1.0;
  QRectF body_;
  int page_ = 0;
  bool anyPrinted_ = false;
  bool finished_ = false;
};

} // namespace kv
