#pragma once
// kvtool's commands: dump a logger through the plug-in host into the
// measurement folder, and show, list, report and export a tape.

#include <QStringList>

namespace kv {

/// Runs one command line (without the program name); answers the exit code.
int RunKvTool(const QStringList &arguments);

} // namespace kv
