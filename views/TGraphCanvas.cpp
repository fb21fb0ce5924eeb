#include "views/TGraphCanvas.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <cmath>
#include <numbers>

namespace kv {

namespace {

// A character cell of Arial is about 1.15 em high; the original asks fonts by cell height.
constexpr double kCellToEm = 1.0 / 1.15;

QPolygonF regularStar(double cx, double cy, int points, double outer, double inner, double turn = 0.0) {
  QPolygonF polygon;
  for (int i = 0; i < points * 2; ++i) {
    const double radius = i % 2 == 0 ? outer : inner;
    const double angle = turn + std::numbers::pi * i / points - std::numbers::pi / 2;
    polygon << QPointF(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
  }
  return polygon;
}

} // namespace

TGraphCanvas::TGraphCanvas(QPainter &painter, const QRectF &target)
    : painter_(painter), target_(target), scaleX_(target.width() / graphpage::kWidth),
      scaleY_(target.height() / graphpage::kHeight) {
  setFont(QStringLiteral("Arial"), 275);
}

void TGraphCanvas::useDeviceTransform() {
  painter_.setWorldTransform(QTransform());
}

QPen TGraphCanvas::pagePen(const QColor &color, double width, Qt::PenStyle style) const {
  // Width 0 is Qt's thinnest line, as a 1-unit pen is on the original.
  QPen pen(color, width <= 1.0 ? 0.0 : width * scaleX_, style);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

void TGraphCanvas::setFont(const QString &family, double height) {
  fontHeight_ = height;
  font_ = QFont(family);
  font_.setStyleHint(QFont::SansSerif);
  // Text is drawn unscaled with a font sized for the device, so that raster
  // devices can use their glyph cache; a page stretched wider than high
  // stretches the letters as the page mapping would.
  const double pixels = height * kCellToEm * scaleY_;
  font_.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
  if (scaleY_ > 0.0) {
    const int stretch = static_cast<int>(std::lround(100.0 * scaleX_ / scaleY_));
    if (std::abs(stretch - 100) > 1)
      font_.setStretch(std::clamp(stretch, 1, 4000));
  }
}

double TGraphCanvas::textWidth(const QString &text) const {
  return scaleX_ > 0.0 ? QFontMetricsF(font_).horizontalAdvance(text) / scaleX_ : 0.0;
}

void TGraphCanvas::drawText(double x, double y, const QString &text, THAlign hAlign, TVAlign vAlign) {
  if (text.isEmpty())
    return;
  const QFontMetricsF metrics(font_);
  double dx = 0.0;
  if (hAlign == THAlign::Center)
    dx = -metrics.horizontalAdvance(text) / 2;
  else if (hAlign == THAlign::Right)
    dx = -metrics.horizontalAdvance(text);
  // The reference point is the top, the baseline or the bottom of the cell;
  // the cell is centred on the font's own ascent and descent.
  const double cell = fontHeight_ * scaleY_;
  const double spare = std::max(0.0, cell - (metrics.ascent() + metrics.descent())) / 2;
  double dy = 0.0;
  if (vAlign == TVAlign::Top)
    dy = spare + metrics.ascent();
  else if (vAlign == TVAlign::Bottom)
    dy = -(spare + metrics.descent());
  const QPointF anchor = map(x, y);
  painter_.setFont(font_);
  painter_.setPen(QPen(textColor_));
  painter_.drawText(QPointF(anchor.x() + dx, anchor.y() + dy), text);
}

void TGraphCanvas::drawLine(double x1, double y1, double x2, double y2) {
  painter_.drawLine(map(x1, y1), map(x2, y2));
}

void TGraphCanvas::drawRect(double x1, double y1, double x2, double y2) {
  painter_.drawRect(QRectF(map(x1, y1), map(x2, y2)).normalized());
}

void TGraphCanvas::fillRect(double x1, double y1, double x2, double y2, const QColor &color) {
  painter_.fillRect(QRectF(map(x1, y1), map(x2, y2)).normalized(), color);
}

void drawGraphSymbol(TGraphCanvas &canvas, int slot, double x, double y, const QColor &color) {
  QPainter &painter = canvas.painter();
  canvas.useDeviceTransform();
  painter.save();
  // The shape sits where a 220-high symbol character would: on the baseline
  // 100 below y, about 150 units across.
  const QPointF centre = canvas.map(x, y - 100 + 75);
  const double rx = 70 * canvas.scaleX();
  const double ry = 70 * canvas.scaleY();
  const double r = std::min(rx, ry);
  const QPen outline(color, std::max(1.0, r / 4));
  const QBrush solid(color);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const auto ring = [&](double radius) {
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, radius, radius);
  };
  const auto filled = [&](const QPolygonF &polygon) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(solid);
    painter.drawPolygon(polygon);
  };
  const auto open = [&](const QPolygonF &polygon) {
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(polygon);
  };
  const double cx = centre.x();
  const double cy = centre.y();
  const QPolygonF square(
      {QPointF(cx - r, cy - r), QPointF(cx + r, cy - r), QPointF(cx + r, cy + r), QPointF(cx - r, cy + r)});
  const QPolygonF diamond(
      {QPointF(cx, cy - r * 1.2), QPointF(cx + r, cy), QPointF(cx, cy + r * 1.2), QPointF(cx - r, cy)});
  switch (slot) {
  case 0: // filled circle
    painter.setPen(Qt::NoPen);
    painter.setBrush(solid);
    painter.drawEllipse(centre, r, r);
    break;
  case 1: // filled square
    filled(square);
    break;
  case 2: // filled diamond
    filled(diamond);
    break;
  case 3: // open circle
    ring(r * 0.85);
    break;
  case 4: // open square
    open(QPolygonF({QPointF(cx - r * 0.85, cy - r * 0.85), QPointF(cx + r * 0.85, cy - r * 0.85),
                    QPointF(cx + r * 0.85, cy + r * 0.85), QPointF(cx - r * 0.85, cy + r * 0.85)}));
    break;
  case 5: // snowflake
    painter.setPen(outline);
    for (int i = 0; i < 3; ++i) {
      const double angle = std::numbers::pi * i / 3;
      painter.drawLine(QPointF(cx - r * std::cos(angle), cy - r * std::sin(angle)),
                       QPointF(cx + r * std::cos(angle), cy + r * std::sin(angle)));
    }
    break;
  case 6: // circle with a dot
    ring(r * 0.85);
    painter.setPen(Qt::NoPen);
    painter.setBrush(solid);
    painter.drawEllipse(centre, r * 0.3, r * 0.3);
    break;
  case 7: // five-pointed star
    filled(regularStar(cx, cy, 5, r * 1.15, r * 0.45));
    break;
  case 8: // three-pointed star
    filled(regularStar(cx, cy, 3, r * 1.15, r * 0.35));
    break;
  case 9: // four-pointed star
    filled(regularStar(cx, cy, 4, r * 1.15, r * 0.35));
    break;
  case 10: // eight-pointed star
    filled(regularStar(cx, cy, 8, r * 1.1, r * 0.5));
    break;
  case 11: // open diamond
    open(diamond);
    break;
  case 12: // open five-pointed star
    open(regularStar(cx, cy, 5, r * 1.1, r * 0.45));
    break;
  case 13: // sun: small disc with rays
    painter.setPen(Qt::NoPen);
    painter.setBrush(solid);
    painter.drawEllipse(centre, r * 0.45, r * 0.45);
    painter.setPen(outline);
    for (int i = 0; i < 8; ++i) {
      const double angle = std::numbers::pi * i / 4;
      painter.drawLine(QPointF(cx + r * 0.65 * std::cos(angle), cy + r * 0.65 * std::sin(angle)),
                       QPointF(cx + r * std::cos(angle), cy + r * std::sin(angle)));
    }
    break;
  case 14: // bull's eye
    ring(r * 0.9);
    ring(r * 0.45);
    break;
  default: // open four-pointed star
    open(regularStar(cx, cy, 4, r * 1.15, r * 0.4));
    break;
  }
  painter.restore();
}

} // namespace kv
