/*
 * Prints one presentation page through one of two forms: the graph form when a graph pointer is
 * given, otherwise the table form fed with the data sheet. Each form's setup is overwritten by the
 * caller's setup except the footer kind, which is saved before the copy and restored after it, so
 * each sheet keeps its own footer layout.
 */
#include "app/print/PrintPresentation.h"

#include "app/print/TGraphPrintForm.h"
#include "app/print/TTablePrintForm.h"
#include "views/TCustomGraph.h"
#include "views/TGraphCanvas.h"

#include <QPainter>
#include <QPrinter>

namespace kv {

void PrintPresentationSheet(QPrinter &printer, const TReportSetup &setup, const TDataSheet &sheet,
                            TCustomGraph *graph) {
  if (graph) {
    TGraphPrintForm form;
    const auto footerKind = form.setup().footerKind;
    form.setup() = setup;
    form.setup().footerKind = footerKind;
    // A printer with fewer than 3 colours gets the monochrome picture.
    const bool monochrome = printer.colorMode() == QPrinter::GrayScale;
    // The graph is painted into whatever box the form places, and graphpage::kRatio fixes that
    // box's width-to-height ratio.
    form.setPicture([graph, monochrome](QPainter &painter,
                                        const QRectF &box) { graph->paintPicture(painter, box, monochrome); },
                    graphpage::kRatio);
    form.print(printer);
  } else {
    TTablePrintForm form;
    const auto footerKind = form.setup().footerKind;
    form.setup() = setup;
    form.setup().footerKind = footerKind;
    form.setDataSheet(sheet);
    form.print(printer);
  }
}

} // namespace kv
