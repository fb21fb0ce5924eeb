#pragma once
// Printing one page of a presentation: the graph sheet when a graph is given,
// else the table sheet of the data sheet. The main window's print commands
// and the command-line tool print through here.

#include "app/print/TReportPager.h"

class QPrinter;

namespace kv {

class TCustomGraph;
class TDataSheet;

/// The setup's title, footer, margins and orientation apply; the footer kind
/// is the sheet's own. A printer in grey-scale mode gets the monochrome graph.
void PrintPresentationSheet(QPrinter &printer, const TReportSetup &setup, const TDataSheet &sheet,
                            TCustomGraph *graph);

} // namespace kv
