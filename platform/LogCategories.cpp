#include "platform/LogCategories.h"

namespace kv {
// Only warnings by default: the debug messages appear when a rule enables them.
Q_LOGGING_CATEGORY(lcPort, "kv.port", QtWarningMsg)
Q_LOGGING_CATEGORY(lcWire, "kv.wire", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTape, "kv.tape", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHost, "kv.host", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlugin, "kv.plugin", QtWarningMsg)
} // namespace kv
