#pragma once
// The graph sheet of a presentation: one page with the title band, the graph
// picture placed by its width-to-height ratio and centred in the detail band,
// and the footer with the product and the printing date and time.

#include "app/print/TReportPager.h"
#include "views/TCustomGraph.h"

class QPrinter;

namespace kv {

/// The picture's box in a band: the band's width when the picture is wider
/// than the band (ratio = width / height), else its height; centred.
QRectF placePicture(const QRectF &band, double ratio);

class TGraphPrintForm {
public:
  TGraphPrintForm();

  TReportSetup &setup() { return setup_; }
  void setPicture(TGraphMetafile picture, double ratio) {
    picture_ = std::move(picture);
    ratio_ = ratio;
  }
  void print(QPrinter &printer);

private:
  TReportSetup setup_;
  TGraphMetafile picture_;
  double ratio_ = 1.5;
};

} // namespace kv
