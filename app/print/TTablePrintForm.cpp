#include "app/print/TTablePrintForm.h"

#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace kv {

TTablePrintForm::TTablePrintForm() {
  setup_.orientation = 1;
  setup_.footerKind = TReportSetup::fkDateCentrePageRight;
  columns_.ColSpacing = 20;
  columns_.TitleColor = QColor(224, 224, 224);
  columns_.StatisticsColor = QColor(224, 224, 224);
  columns_.TitleFontColor = Qt::black;
  columns_.TitleFont.setBold(true);
}

int TTablePrintForm::pageCount(QPrinter &printer) {
  columns_.prepare(&printer);
  const double bodyHeight = TReportPager::bodyRect(printer, setup_).height();
  const int perPage = std::max(1, static_cast<int>(std::floor(bodyHeight / columns_.rowHeight())));
  return std::max(1, (columns_.rowCount() + perPage - 1) / perPage);
}

void TTablePrintForm::print(QPrinter &printer) {
  columns_.prepare(&printer);
  TReportPager pager(printer, setup_);
  const int rows = columns_.rowCount();
  double y = pager.body().top();
  for (int row = 0; row < rows; ++row) {
    if (y + columns_.rowHeight() > pager.body().bottom() && y > pager.body().top()) {
      pager.newPage();
      y = pager.body().top();
    }
    columns_.drawRow(pager.painter(), row, pager.body().left(), y, pager.body().width());
    y += columns_.rowHeight();
  }
  pager.finish();
}

} // namespace kv
