#pragma once
// The program's screen cursor as plug-in commands set it: the hourglass or
// the default arrow, switched explicitly (the plug-in itself can switch it by
// callback). One override level of the application is owned here, so setting
// the arrow removes exactly what setting the hourglass put on. Without a GUI
// application only the state is kept.

namespace kv {

enum class TScreenCursor { scDefault, scHourGlass };

void SetScreenCursor(TScreenCursor cursor);
TScreenCursor ScreenCursor();

} // namespace kv
