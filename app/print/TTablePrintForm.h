#pragma once
// The table sheet of a presentation: on every page the title band and the
// footer with the date and the page number; between them the data sheet's
// columns as a table (TQRDataColumns), continued from page to page. Pages are
// drawn and handed to the printer one at a time.

#include "app/print/TQRDataColumns.h"
#include "app/print/TReportPager.h"

class QPrinter;

namespace kv {

class TDataSheet;

class TTablePrintForm {
public:
  TTablePrintForm();

  TReportSetup &setup() { return setup_; }
  TQRDataColumns &columns() { return columns_; }
  void setDataSheet(const TDataSheet &sheet) { columns_.setDataSheet(sheet); }
  /// The number of pages the table takes on this printer.
  int pageCount(QPrinter &printer);
  /// Prints every page (or the printer's page range).
  void print(QPrinter &printer);

private:
  TReportSetup setup_;
  TQRDataColumns columns_;
};

} // namespace kv
