#pragma once
// The "regicons" switch: registers the program's file types with the desktop
// (XDG): a shared-mime-info package for presentations (*.kvp), plug-ins
// (*.kpi) and tapes (*.!ld), their icons in the hicolor theme and a desktop
// entry that opens presentations and tapes with the program.

#include <QString>

namespace kv {

inline constexpr const char *kPresentationMimeType = "application/x-kvlt-presentation";
inline constexpr const char *kPluginMimeType = "application/x-kvlt-plugin";
inline constexpr const char *kTapeMimeType = "application/x-varda-tape";

/// $XDG_DATA_HOME, default ~/.local/share (without trailing slash).
QString dataHome();

/// Writes the package, icons and desktop entry under dataHome() and updates
/// the desktop's databases when their tools are installed. Registers nothing
/// and answers false when the folder cannot be written.
bool RegisterFileTypes(const QString &programPath);

} // namespace kv
