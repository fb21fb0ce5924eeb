#include "views/TGraphCanvas.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPolygonF>
#include <QStaticText>
#include <QThread>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace kv {

namespace {

// A character cell of Arial is about 1.15 em high; the original asks fonts by cell height.
constexpr double kCellToEm = 1.0 / 1.15;

// Laid-out texts by font and text. The graph draws the same few labels on
// every painting; laying them out again (shaping) costs more than drawing.
struct TLaidOutText {
  double advance = 0.0;
  bool prepared = false;
  bool oneLine = false; ///< no breaks or tabs, which a layout would treat otherwise
  QStaticText layout;
};

// The font of a height on a page scale, with its metrics.
struct TMadeFont {
  QFont applicationFont; ///< a font takes the attributes it is not given from it
  QString family;
  double height = 0.0;
  double scaleX = 0.0;
  double scaleY = 0.0;
  QFont font;
  QString key;
  double ascent = 0.0;
  double descent = 0.0;
};

class TTextCache {
public:
  TLaidOutText &entry(const QString &fontKey, const QString &text) {
    key_ = fontKey;
    key_ += QChar(u'\n');
    key_ += text;
    auto it = entries_.find(key_);
    if (it != entries_.end())
      return it.value();
    if (entries_.size() >= kLimit)
      entries_.clear();
    registerCleanup();
    return entries_[key_];
  }

  TMadeFont &lastFont() {
    registerCleanup();
    if (!lastFont_)
      lastFont_.emplace();
    return *lastFont_;
  }

  static TTextCache &instance() {
    thread_local TTextCache cache;
    return cache;
  }

private:
  // Layouts and fonts hold font engines: the application's cache goes with
  // the application.
  void registerCleanup() {
    if (!cleanupRegistered_ && QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
      cleanupRegistered_ = true;
      qAddPostRoutine(&TTextCache::clearApplicationCache);
    }
  }

  static void clearApplicationCache() {
    TTextCache &cache = instance();
    cache.entries_.clear();
    cache.lastFont_.reset();
    cache.cleanupRegistered_ = false;
  }

  static constexpr qsizetype kLimit = 2000;
  QHash<QString, TLaidOutText> entries_;
  std::optional<TMadeFont> lastFont_;
  QString key_;
  bool cleanupRegistered_ = false;
};

TTextCache &textCache() {
  return TTextCache::instance();
}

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
  // Looking a font up costs much the first time: a painting that sets another
  // font before any text pays only for the one it uses.
  fontFamily_ = family;
  fontHeight_ = height;
  fontResolved_ = false;
}

void TGraphCanvas::resolveFont() const {
  if (fontResolved_)
    return;
  fontResolved_ = true;
  // Every painting asks the same fonts: the last one made is kept with its metrics.
  TMadeFont &made = textCache().lastFont();
  const QFont applicationFont = QGuiApplication::font();
  if (made.key.isEmpty() || made.family != fontFamily_ || made.height != fontHeight_ ||
      made.scaleX != scaleX_ || made.scaleY != scaleY_ || !(made.applicationFont == applicationFont)) {
    QFont font(fontFamily_);
    font.setStyleHint(QFont::SansSerif);
    // Text is drawn unscaled with a font sized for the device, so that raster
    // devices can use their glyph cache; a page stretched wider than high
    // stretches the letters as the page mapping would.
    const double pixels = fontHeight_ * kCellToEm * scaleY_;
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    if (scaleY_ > 0.0) {
      const int stretch = static_cast<int>(std::lround(100.0 * scaleX_ / scaleY_));
      if (std::abs(stretch - 100) > 1)
        font.setStretch(std::clamp(stretch, 1, 4000));
    }
    const QFontMetricsF metrics(font);
    made = TMadeFont{applicationFont, fontFamily_,      fontHeight_,      scaleX_, scaleY_, font,
                     font.key(),      metrics.ascent(), metrics.descent()};
  }
  font_ = made.font;
  fontKey_ = made.key;
  ascent_ = made.ascent;
  descent_ = made.descent;
}

namespace {
/// The advance of a kept text, measured on first use.
double advanceOf(TLaidOutText &entry, const QFont &font, const QString &text) {
  if (!(entry.advance > 0.0))
    entry.advance = QFontMetricsF(font).horizontalAdvance(text);
  return entry.advance;
}
} // namespace

double TGraphCanvas::advance(const QString &text) const {
  resolveFont();
  return advanceOf(textCache().entry(fontKey_, text), font_, text);
}

double TGraphCanvas::textWidth(const QString &text) const {
  return scaleX_ > 0.0 ? advance(text) / scaleX_ : 0.0;
}

QRectF TGraphCanvas::textBox(double x, double y, const QString &text, THAlign hAlign, TVAlign vAlign) const {
  const double width = textWidth(text); // resolves the font
  const double left = hAlign == THAlign::Left ? x : hAlign == THAlign::Center ? x - width / 2 : x - width;
  // As drawText places the text: the font's ascent and descent centred in
  // the cell, or beyond it when the font is taller than the cell.
  const double textHeight = scaleY_ > 0.0 ? (ascent_ + descent_) / scaleY_ : 0.0;
  const double height = std::max(fontHeight_, textHeight);
  double top = y;
  if (vAlign == TVAlign::Bottom) {
    top = y + height;
  } else if (vAlign == TVAlign::Baseline && scaleY_ > 0.0) {
    const double spare = std::max(0.0, fontHeight_ * scaleY_ - (ascent_ + descent_)) / 2;
    top = y + (spare + ascent_) / scaleY_;
  }
  return QRectF(left, top - height, width, height);
}

void TGraphCanvas::drawText(double x, double y, const QString &text, THAlign hAlign, TVAlign vAlign) {
  if (text.isEmpty())
    return;
  resolveFont();
  TLaidOutText &entry = textCache().entry(fontKey_, text);
  double dx = 0.0;
  if (hAlign == THAlign::Center)
    dx = -advanceOf(entry, font_, text) / 2;
  else if (hAlign == THAlign::Right)
    dx = -advanceOf(entry, font_, text);
  // The reference point is the top, the baseline or the bottom of the cell;
  // the cell is centred on the font's own ascent and descent.
  const double cell = fontHeight_ * scaleY_;
  const double spare = std::max(0.0, cell - (ascent_ + descent_)) / 2;
  double dy = 0.0;
  if (vAlign == TVAlign::Top)
    dy = spare + ascent_;
  else if (vAlign == TVAlign::Bottom)
    dy = -(spare + descent_);
  const QPointF anchor = map(x, y);
  const QPointF baseline(anchor.x() + dx, anchor.y() + dy);
  painter_.setFont(font_);
  painter_.setPen(QPen(textColor_));
  if (!rasterDirect()) {
    painter_.drawText(baseline, text);
    return;
  }
  if (!entry.prepared) {
    entry.oneLine = std::none_of(text.begin(), text.end(), [](QChar c) {
      return c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
    if (entry.oneLine) {
      entry.layout.setText(text);
      entry.layout.setTextFormat(Qt::PlainText);
      entry.layout.prepare(QTransform(), font_);
    }
    entry.prepared = true;
  }
  if (!entry.oneLine) {
    painter_.drawText(baseline, text);
    return;
  }
  // A laid-out text is placed by the top of its line, the ascent above the baseline.
  painter_.drawStaticText(QPointF(baseline.x(), baseline.y() - ascent_), entry.layout);
}

bool TGraphCanvas::rasterDirect() const {
  const QPaintDevice *device = painter_.device();
  if (!device || painter_.testRenderHint(QPainter::Antialiasing) || device->devicePixelRatio() != 1.0)
    return false;
  const int type = device->devType();
  if (type != QInternal::Image && type != QInternal::Pixmap && type != QInternal::Widget)
    return false;
  return painter_.paintEngine() && painter_.paintEngine()->type() == QPaintEngine::Raster &&
         painter_.deviceTransform().isIdentity();
}

void TGraphCanvas::fillPixels(const QRect &pixels, const QColor &color) {
  // On an image painted without clipping, an opaque colour replaces the
  // pixels: the rows are stored straight, without the painter's work for
  // each row of a band one pixel wide.
  QPaintDevice *device = painter_.device();
  if (device && device->devType() == QInternal::Image && !painter_.hasClipping() &&
      painter_.paintEngine()->systemClip().isEmpty() &&
      painter_.compositionMode() == QPainter::CompositionMode_SourceOver && painter_.opacity() == 1.0) {
    auto *image = static_cast<QImage *>(device);
    const QImage::Format format = image->format();
    if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
        format == QImage::Format_ARGB32_Premultiplied) {
      const QRect band = pixels.intersected(image->rect());
      if (band.isEmpty())
        return;
      const QRgb value = color.rgba() | 0xff000000u;
      uchar *bits = image->bits();
      const qsizetype stride = image->bytesPerLine();
      for (int y = band.top(); y <= band.bottom(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(bits + y * stride) + band.left();
        std::fill(row, row + band.width(), value);
      }
      return;
    }
  }
  painter_.fillRect(pixels, color);
}

void TGraphCanvas::drawLine(double x1, double y1, double x2, double y2) {
  const QPointF a = map(x1, y1);
  const QPointF b = map(x2, y2);
  const bool level = a.y() == b.y();
  const bool upright = a.x() == b.x();
  const QPen &pen = painter_.pen();
  if (level != upright && pen.style() == Qt::SolidLine && pen.brush().style() == Qt::SolidPattern &&
      pen.color().alpha() == 255) {
    const double from = level ? std::min(a.x(), b.x()) : std::min(a.y(), b.y());
    const double to = level ? std::max(a.x(), b.x()) : std::max(a.y(), b.y());
    const double across = level ? a.y() : a.x();
    const double width = pen.widthF();
    const bool thin = width == 0.0;
    const bool wide = !pen.isCosmetic() && width >= 1.05 && width < 100.0 && pen.capStyle() == Qt::FlatCap;
    // Lines shorter than a pixel follow other rules and keep the stroker.
    if ((thin || wide) && to - from >= 1.0 && std::abs(across) < 1.0e6 && std::abs(from) < 1.0e6 &&
        std::abs(to) < 1.0e6 && rasterDirect()) {
      const auto centre = [](double edge) { return static_cast<int>(std::floor(edge + 0.5)); };
      QRect pixels;
      if (thin) {
        // The 1-pixel stroker sets the pixels whose centres lie in
        // [from, to) along the line, in the row or column that holds it.
        const int line = static_cast<int>(std::floor(across));
        pixels = level ? QRect(QPoint(centre(from), line), QPoint(centre(to) - 1, line))
                       : QRect(QPoint(line, centre(from)), QPoint(line, centre(to) - 1));
      } else {
        // A wide pen fills the pixels whose centres lie inside its
        // rectangle; an edge through a pixel centre is left to the painter,
        // whose choice there depends on the direction of the line.
        const double low = across - width / 2;
        const double high = across + width / 2;
        const auto nearCentre = [](double edge) {
          return std::abs(edge - std::floor(edge) - 0.5) < 1.0 / 32;
        };
        if (nearCentre(from) || nearCentre(to) || nearCentre(low) || nearCentre(high)) {
          painter_.drawLine(a, b);
          return;
        }
        pixels = level ? QRect(QPoint(centre(from), centre(low)), QPoint(centre(to) - 1, centre(high) - 1))
                       : QRect(QPoint(centre(low), centre(from)), QPoint(centre(high) - 1, centre(to) - 1));
      }
      if (pixels.isValid())
        fillPixels(pixels, pen.color());
      return;
    }
  }
  painter_.drawLine(a, b);
}

void TGraphCanvas::drawRect(double x1, double y1, double x2, double y2) {
  const QRectF rect = QRectF(map(x1, y1), map(x2, y2)).normalized();
  const QPen &pen = painter_.pen();
  // An outline of a solid 1-pixel pen sets the border pixels of the whole
  // pixels that hold its corners: four 1-pixel bands on a raster device.
  if (rect.width() >= 2.0 && rect.height() >= 2.0 && painter_.brush().style() == Qt::NoBrush &&
      pen.style() == Qt::SolidLine && pen.widthF() == 0.0 && pen.brush().style() == Qt::SolidPattern &&
      pen.color().alpha() == 255 && std::abs(rect.left()) < 1.0e6 && std::abs(rect.top()) < 1.0e6 &&
      std::abs(rect.right()) < 1.0e6 && std::abs(rect.bottom()) < 1.0e6 && rasterDirect()) {
    const int left = static_cast<int>(std::floor(rect.left()));
    const int top = static_cast<int>(std::floor(rect.top()));
    const int right = static_cast<int>(std::floor(rect.right()));
    const int bottom = static_cast<int>(std::floor(rect.bottom()));
    const QColor color = pen.color();
    fillPixels(QRect(left, top, right - left + 1, 1), color);
    fillPixels(QRect(left, bottom, right - left + 1, 1), color);
    fillPixels(QRect(left, top + 1, 1, bottom - top - 1), color);
    fillPixels(QRect(right, top + 1, 1, bottom - top - 1), color);
    return;
  }
  painter_.drawRect(rect);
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
