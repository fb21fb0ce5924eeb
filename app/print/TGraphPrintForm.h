#pragma once
// The graph sheet of a presentation: one page with the title band, the graph
// picture placed by its width-to-height ratio and centred in the detail band,
// and the footer with the product and the printing date and time. The
// picture is painted straight onto the printer at its resolution (as vectors),
// not replayed from a recording made at screen resolution.

#include "app/print/TReportPager.h"

#include <functional>

class QPrinter;

namespace kv {

/// The picture's box in a band: the band's width when the picture is wider
/// than the band (ratio = width / height), else its height; centred.
QRectF placePicture(const QRectF &band, double ratio);

class TGraphPrintForm {
public:
  TGraphPrintForm();

  TReportSetup &setup() { return setup_; }
  /// Draws the graph picture stretched into a box of the page.
  using TPicturePainter = std::function<void(QPainter &painter, const QRectF &box)>;
  void setPicture(TPicturePainter picture, double ratio) {
    picture_ = std::move(picture);
    ratio_ = ratio;
  }
  void print(QPrinter &printer);

private:
  TReportSetup setup_;
  TPicturePainter picture_;
  double ratio_ = 1.5;
};

} // namespace kv
