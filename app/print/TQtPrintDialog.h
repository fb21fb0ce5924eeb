#pragma once
// The real printer dialog (printer, copies, page range) for the UI service.
// Registered when printing is first asked for, so that print support stays
// out of the program's start.

namespace kv {

void installQtPrintDialog();

} // namespace kv
