#pragma once
// Printing a logger's properties is the plug-in's own sheet; the host hands
// it the page set-up as a small packed record.

#include "host/kpiInclude.h"

#include <QMargins>

namespace kv {

class TLoggerPluginManager;

/// The record of an orientation (0 portrait, 1 landscape) and margins in
/// hundredths of a millimetre.
TPrintSettings MakePrintSettings(int orientation, const QMargins &margins);

/// Requires an active plug-in ("No Plugin is set active!" otherwise), then
/// calls its PrintProperties with the filled record.
void PrintLoggerProperties(TLoggerPluginManager &manager, int orientation, const QMargins &margins);

} // namespace kv
