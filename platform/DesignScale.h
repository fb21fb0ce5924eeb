#pragma once
// The pixel sizes of forms, columns and cells were laid out for an 8-point UI
// font at 96 dpi. Desktop fonts on Linux are wider and taller, so every such
// size is scaled by the ratio of the UI font's metrics to that font's, and
// texts keep fitting the boxes made for them.

#include <QFont>
#include <QSize>

class QApplication;
class QWidget;

namespace kv {

/// Horizontal ratio: the font's mean letter width to the design font's (5.5 pixels).
double designScaleX(const QFont &font = QFont());
/// Vertical ratio: the font's line height to the design font's (13 pixels).
double designScaleY(const QFont &font = QFont());
/// A width of the design in pixels of the font, rounded.
int designWidth(int pixels, const QFont &font = QFont());
/// A height of the design in pixels of the font, rounded.
int designHeight(int pixels, const QFont &font = QFont());
QSize designSize(int width, int height, const QFont &font = QFont());

/// The width a dialog needs so that the window manager shows its whole caption:
/// the caption in the title bar's (bold) font and room for the frame's buttons.
int captionWidth(const QWidget &window);
/// Widens every dialog as it is first shown to captionWidth (and no more than its screen).
void installCaptionFit(QApplication &application);

} // namespace kv
