/*
 * Prints the graph picture on one page: print opens a pager, which draws the title and footer
 * bands, then fits a box of the picture's ratio into the body band and lets the stored painter
 * draw into it, clipped to that box.
 */
#include "app/print/TGraphPrintForm.h"

#include <QPainter>
#include <QPrinter>

namespace kv {

QRectF placePicture(const QRectF &band, double ratio) {
  // The band keeps a pixel free at its top and bottom.
  const double h = band.height() - 2;
  const double w = band.width();
  if (h <= 0 || w <= 0 || !(ratio > 0))
    return QRectF(band.center(), QSizeF(0, 0));
  // Example: a band 300 wide and 202 high gives h 200 and w/h 1.5; ratio 2 is at least 1.5, so the
  // box is 300 by 150, starting 26 below the band's top.
  QSizeF size = ratio >= w / h ? QSizeF(w, w / ratio) : QSizeF(ratio * h, h);
  return QRectF(band.left() + (w - size.width()) / 2, band.top() + 1 + (h - size.height()) / 2, size.width(),
                size.height());
}

TGraphPrintForm::TGraphPrintForm() {
  setup_.orientation = 0;
  setup_.footerKind = TReportSetup::fkDateRight;
}

void TGraphPrintForm::print(QPrinter &printer) {
  TReportPager pager(printer, setup_);
  const QRectF box = placePicture(pager.body(), ratio_);
  if (!box.isEmpty() && picture_) {
    pager.painter().save();
    pager.painter().setClipRect(box);
    picture_(pager.painter(), box);
    pager.painter().restore();
  }
  pager.finish();
}

} // namespace kv
