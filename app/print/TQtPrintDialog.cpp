/*
 * Supplies the UI service with a Qt printer dialog: installQtPrintDialog registers
 * showQtPrintDialog, which turns a print request into a dialog and the user's choices back into a
 * result.
 */
#include "app/print/TQtPrintDialog.h"

#include "platform/UiService.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>

namespace kv {

namespace {

TPrintDialogResult showQtPrintDialog(const TPrintDialogRequest &request) {
  QPrinter printer(QPrinter::HighResolution);
  // An empty printer name or the PDF name selects PDF output instead of a named printer.
  if (!request.printer.isEmpty() && request.printer != QLatin1String(kPdfPrinterName))
    printer.setPrinterName(request.printer);
  else
    printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setCopyCount(request.copies);
  // Clearing the range starts the dialog with no page range chosen, while minPage and maxPage
  // bound what the user may enter.
  printer.setFromTo(0, 0);
  QPrintDialog dialog(&printer, QApplication::activeWindow());
  if (!request.caption.isEmpty())
    dialog.setWindowTitle(request.caption);
  dialog.setMinMax(request.minPage, request.maxPage);
  QAbstractPrintDialog::PrintDialogOptions options =
      QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize;
  if (request.allowPageRange)
    options |= QAbstractPrintDialog::PrintPageRange;
  dialog.setOptions(options);
  TPrintDialogResult result;
  // A cancelled dialog returns a result with accepted left at its default.
  if (dialog.exec() != QDialog::Accepted)
    return result;
  result.accepted = true;
  if (printer.outputFormat() == QPrinter::PdfFormat) {
    result.printer = QString::fromLatin1(kPdfPrinterName);
    result.outputFile = printer.outputFileName();
  } else {
    result.printer = printer.printerName();
  }
  result.copies = printer.copyCount();
  // Page numbers are copied only for an explicit page range; otherwise the result keeps its
  // default range.
  if (printer.printRange() == QPrinter::PageRange) {
    result.fromPage = printer.fromPage();
    result.toPage = printer.toPage();
  }
  result.grayScale = printer.colorMode() == QPrinter::GrayScale;
  return result;
}

} // namespace

void installQtPrintDialog() {
  setQtPrintDialog(showQtPrintDialog);
}

} // namespace kv
