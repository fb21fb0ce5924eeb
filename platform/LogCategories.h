#pragma once
// One logging category per layer, silent by default. Switch them on with
// QT_LOGGING_RULES, for example QT_LOGGING_RULES="kv.wire=true" to see every
// frame exchanged with a logger, or "kv.*=true" for all of them.

#include <QLoggingCategory>

namespace kv {
Q_DECLARE_LOGGING_CATEGORY(lcPort)   ///< kv.port: serial ports opened, closed, failing
Q_DECLARE_LOGGING_CATEGORY(lcWire)   ///< kv.wire: logger frames sent and received, in hex
Q_DECLARE_LOGGING_CATEGORY(lcTape)   ///< kv.tape: tapes opened, created, closed
Q_DECLARE_LOGGING_CATEGORY(lcHost)   ///< kv.host: plug-ins loaded and called
Q_DECLARE_LOGGING_CATEGORY(lcPlugin) ///< kv.plugin: the logger plug-in's connections and commands
} // namespace kv
