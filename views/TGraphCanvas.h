#pragma once
// The graph's logical page and the canvas that draws on it. The page spans
// x 0..15000 (left to right) and y 0..10000 (bottom to top); one painting code
// draws it on any QPaintDevice (screen, image, QPicture, printer, EMF writer)
// by mapping the page onto a target rectangle of the device. Text stays
// upright although y grows upwards, as on the original's anisotropic mapping.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace kv {

namespace graphpage {
inline constexpr int kWidth = 15000;
inline constexpr int kHeight = 10000;
inline constexpr int kPlotLeft = 1400;
inline constexpr int kPlotRight = 13600;
inline constexpr int kPlotBottom = 1300;
inline constexpr int kPlotTop = 8500;
/// Width to height ratio of the page.
inline constexpr double kRatio = 1.5;
} // namespace graphpage

/// Horizontal and vertical anchoring of a text at its reference point.
enum class THAlign { Left, Center, Right };
enum class TVAlign { Top, Baseline, Bottom };

/// Number of curve colour and symbol slots.
inline constexpr int kPenSlots = 16;

/// Draws the symbol shape of a slot (0..15) centred horizontally at x with its
/// baseline 100 units below y, in the given colour. The shapes stand for the
/// original's Wingdings characters of each slot.
class TGraphCanvas;
void drawGraphSymbol(TGraphCanvas &canvas, int slot, double x, double y, const QColor &color);

class TGraphCanvas {
public:
  /// Maps the page onto `target` (device coordinates of the painter's device).
  TGraphCanvas(QPainter &painter, const QRectF &target);

  QPainter &painter() { return painter_; }
  const QRectF &target() const { return target_; }

  /// Page point to device point.
  QPointF map(double x, double y) const {
    return QPointF(target_.left() + x * scaleX_, target_.top() + (graphpage::kHeight - y) * scaleY_);
  }
  double scaleX() const { return scaleX_; }
  double scaleY() const { return scaleY_; }
  /// The height of one device pixel in page units.
  double pixelHeight() const { return scaleY_ > 0.0 ? 1.0 / scaleY_ : 1.0; }

  /// Identity world transform: every shape is drawn in device coordinates, so
  /// that pen widths scale with a picture that is replayed stretched.
  void useDeviceTransform();

  /// A pen whose width is given in page units (1 or less: the thinnest line).
  QPen pagePen(const QColor &color, double width, Qt::PenStyle style = Qt::SolidLine) const;

  /// The text font: family and height of the character cell in page units.
  /// The font is looked up when text is first measured or drawn with it.
  void setFont(const QString &family, double height);
  const QFont &font() const {
    resolveFont();
    return font_;
  }
  double fontHeight() const { return fontHeight_; }
  void setTextColor(const QColor &color) { textColor_ = color; }
  /// Text at a page point with the given anchoring. Texts laid out once are
  /// kept (by font and text) and drawn again from their layout on a raster
  /// device; other devices get the text itself.
  void drawText(double x, double y, const QString &text, THAlign hAlign, TVAlign vAlign);
  /// Width of a text in page units with the current font.
  double textWidth(const QString &text) const;
  /// The box that drawText fills with the text (its character cell, or the
  /// font's height when that is taller), in page units; y counts upwards,
  /// so the rectangle's y is the box's bottom.
  QRectF textBox(double x, double y, const QString &text, THAlign hAlign, TVAlign vAlign) const;

  // Shapes in page units, mapped to the device.
  /// A line with the current pen. On a raster device a level or upright
  /// line of a solid pen (1 pixel, or wider with flat ends) is filled as a
  /// rectangle of whole pixels: the pixels the painter would set, without
  /// its stroking work.
  void drawLine(double x1, double y1, double x2, double y2);
  /// Rectangle with the current pen and brush; corners in any order.
  void drawRect(double x1, double y1, double x2, double y2);
  void fillRect(double x1, double y1, double x2, double y2, const QColor &color);

private:
  /// Whether shapes may be filled straight on the raster device: an image,
  /// pixmap or widget painted without transformation or antialiasing.
  bool rasterDirect() const;
  /// Fills whole pixels with an opaque colour (on a raster device).
  void fillPixels(const QRect &pixels, const QColor &color);

  QPainter &painter_;
  QRectF target_;
  double scaleX_;
  double scaleY_;
  /// Advance of a text in device pixels with the current font.
  double advance(const QString &text) const;
  /// Makes the font asked for by setFont() current, with its metrics.
  void resolveFont() const;

  QString fontFamily_ = QStringLiteral("Arial");
  double fontHeight_ = 275.0;
  // The font of fontFamily_ and fontHeight_ once resolved.
  mutable bool fontResolved_ = false;
  mutable QFont font_;
  mutable QString fontKey_;
  mutable double ascent_ = 0.0;
  mutable double descent_ = 0.0;
  QColor textColor_ = Qt::black;
};

} // namespace kv
