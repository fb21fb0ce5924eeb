#include "views/EmfWriter.h"

#include "platform/Exceptions.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainterPath>
#include <QTextItem>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kv {

namespace {

// Record types.
constexpr std::uint32_t EMR_HEADER = 1;
constexpr std::uint32_t EMR_POLYGON = 3;
constexpr std::uint32_t EMR_POLYLINE = 4;
constexpr std::uint32_t EMR_POLYPOLYGON = 8;
constexpr std::uint32_t EMR_SETWINDOWEXTEX = 9;
constexpr std::uint32_t EMR_SETWINDOWORGEX = 10;
constexpr std::uint32_t EMR_SETVIEWPORTEXTEX = 11;
constexpr std::uint32_t EMR_SETVIEWPORTORGEX = 12;
constexpr std::uint32_t EMR_EOF = 14;
constexpr std::uint32_t EMR_SETMAPMODE = 17;
constexpr std::uint32_t EMR_SETBKMODE = 18;
constexpr std::uint32_t EMR_SETPOLYFILLMODE = 19;
constexpr std::uint32_t EMR_SETTEXTALIGN = 22;
constexpr std::uint32_t EMR_SETTEXTCOLOR = 24;
constexpr std::uint32_t EMR_INTERSECTCLIPRECT = 30;
constexpr std::uint32_t EMR_SAVEDC = 33;
constexpr std::uint32_t EMR_RESTOREDC = 34;
constexpr std::uint32_t EMR_SELECTOBJECT = 37;
constexpr std::uint32_t EMR_CREATEPEN = 38;
constexpr std::uint32_t EMR_CREATEBRUSHINDIRECT = 39;
constexpr std::uint32_t EMR_DELETEOBJECT = 40;
constexpr std::uint32_t EMR_EXTCREATEFONTINDIRECTW = 82;
constexpr std::uint32_t EMR_EXTTEXTOUTW = 84;

constexpr std::uint32_t MM_ANISOTROPIC = 8;
constexpr std::uint32_t TRANSPARENT = 1;
constexpr std::uint32_t ALTERNATE = 1;
constexpr std::uint32_t WINDING = 2;
constexpr std::uint32_t TA_BASELINE = 24;
constexpr std::uint32_t PS_SOLID = 0;
constexpr std::uint32_t PS_DASH = 1;
constexpr std::uint32_t PS_DOT = 2;
constexpr std::uint32_t PS_DASHDOT = 3;
constexpr std::uint32_t PS_DASHDOTDOT = 4;
constexpr std::uint32_t BS_SOLID = 0;
constexpr std::uint32_t BS_HATCHED = 2;
constexpr std::uint32_t HS_HORIZONTAL = 0;
constexpr std::uint32_t HS_VERTICAL = 1;
constexpr std::uint32_t HS_FDIAGONAL = 2;
constexpr std::uint32_t HS_BDIAGONAL = 3;
constexpr std::uint32_t HS_CROSS = 4;
constexpr std::uint32_t HS_DIAGCROSS = 5;
constexpr std::uint32_t NULL_BRUSH = 0x80000005;
constexpr std::uint32_t NULL_PEN = 0x80000008;

// Handle slots: two each for pens, brushes and fonts, used in turn so that
// the new object is selected before the old one is deleted.
constexpr std::uint32_t kPenHandles[2] = {1, 2};
constexpr std::uint32_t kBrushHandles[2] = {3, 4};
constexpr std::uint32_t kFontHandles[2] = {5, 6};
constexpr std::uint16_t kHandleCount = 7;

// The reference device: a screen of 96 pixels an inch, as the file is made
// without a printer to ask.
constexpr std::int32_t kDevicePixelsX = 1920;
constexpr std::int32_t kDevicePixelsY = 1080;
constexpr std::int32_t kDeviceMmX = 508;
constexpr std::int32_t kDeviceMmY = 286;

constexpr double kCoordinateLimit = 1.0e8;

std::int32_t coordinate(double value) {
  if (!std::isfinite(value))
    return 0;
  return static_cast<std::int32_t>(std::lround(std::clamp(value, -kCoordinateLimit, kCoordinateLimit)));
}

std::uint32_t colorRef(const QColor &color) {
  return static_cast<std::uint32_t>(color.red()) | static_cast<std::uint32_t>(color.green()) << 8 |
         static_cast<std::uint32_t>(color.blue()) << 16;
}

/// One record being assembled; sizes are padded to 4 bytes.
class TRecord {
public:
  explicit TRecord(std::uint32_t type) {
    u32(type);
    u32(0);
  }
  TRecord &u32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
      data_.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
    return *this;
  }
  TRecord &i32(std::int32_t value) { return u32(static_cast<std::uint32_t>(value)); }
  TRecord &u16(std::uint16_t value) {
    data_.push_back(static_cast<char>(value & 0xFF));
    data_.push_back(static_cast<char>(value >> 8));
    return *this;
  }
  TRecord &u8(std::uint8_t value) {
    data_.push_back(static_cast<char>(value));
    return *this;
  }
  TRecord &f32(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return u32(bits);
  }
  TRecord &rect(const QRect &r) { return i32(r.left()).i32(r.top()).i32(r.right()).i32(r.bottom()); }
  std::size_t size() const { return data_.size(); }
  QByteArray finish() {
    while (data_.size() % 4 != 0)
      data_.push_back(0);
    const auto size = static_cast<std::uint32_t>(data_.size());
    for (int i = 0; i < 4; ++i)
      data_[4 + i] = static_cast<char>(size >> (8 * i) & 0xFF);
    return QByteArray(data_.data(), static_cast<qsizetype>(data_.size()));
  }

private:
  std::vector<char> data_;
};

} // namespace

class TEmfPaintEngine : public QPaintEngine {
public:
  TEmfPaintEngine(QSize logicalSize, QSize frame)
      : QPaintEngine(AllFeatures), logicalSize_(logicalSize), frame_(frame) {}

  bool begin(QPaintDevice *) override {
    if (records_.isEmpty())
      writePrologue();
    setActive(true);
    return true;
  }
  bool end() override {
    if (clipped_) {
      add(TRecord(EMR_RESTOREDC).i32(-1).finish());
      clipped_ = false;
    }
    setActive(false);
    return true;
  }
  Type type() const override { return QPaintEngine::User; }

  void updateState(const QPaintEngineState &state) override;
  void drawPolygon(const QPointF *points, int pointCount, PolygonDrawMode mode) override;
  void drawPolygon(const QPoint *points, int pointCount, PolygonDrawMode mode) override {
    std::vector<QPointF> converted(points, points + pointCount);
    drawPolygon(converted.data(), pointCount, mode);
  }
  void drawLines(const QLineF *lines, int lineCount) override {
    for (int i = 0; i < lineCount; ++i) {
      const QPointF points[2] = {lines[i].p1(), lines[i].p2()};
      drawPolygon(points, 2, PolylineMode);
    }
  }
  void drawLines(const QLine *lines, int lineCount) override {
    for (int i = 0; i < lineCount; ++i) {
      const QPointF points[2] = {QPointF(lines[i].p1()), QPointF(lines[i].p2())};
      drawPolygon(points, 2, PolylineMode);
    }
  }
  void drawRects(const QRectF *rects, int rectCount) override {
    for (int i = 0; i < rectCount; ++i) {
      const QRectF &r = rects[i];
      const QPointF points[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
      drawPolygon(points, 4, WindingMode);
    }
  }
  void drawRects(const QRect *rects, int rectCount) override {
    for (int i = 0; i < rectCount; ++i) {
      const QRectF r(rects[i]);
      drawRects(&r, 1);
    }
  }
  void drawPath(const QPainterPath &path) override;
  void drawTextItem(const QPointF &position, const QTextItem &textItem) override;
  void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}

  QByteArray bytes() const;

private:
  void add(const QByteArray &record) {
    records_.append(record);
    ++recordCount_;
  }
  void writePrologue();
  void selectPen();
  void selectBrush();
  void selectFont(const QFont &font, double pixelHeight);
  void applyClip(const QPaintEngineState &state);
  void reselectAll();
  void extendBounds(const QRect &r) { bounds_ = bounds_.isNull() ? r : bounds_.united(r); }
  QPoint mapPoint(const QPointF &point) const {
    const QPointF mapped = transform_.map(point);
    return QPoint(coordinate(mapped.x()), coordinate(mapped.y()));
  }
  double transformScale() const {
    const double sx = std::hypot(transform_.m11(), transform_.m12());
    const double sy = std::hypot(transform_.m21(), transform_.m22());
    return (sx + sy) / 2;
  }
  void polyRecord(std::uint32_t type, const std::vector<QPoint> &points);

  QSize logicalSize_;
  QSize frame_;
  QByteArray records_;
  std::uint32_t recordCount_ = 0;
  QRect bounds_;
  QTransform transform_;
  QPen pen_;
  QBrush brush_;
  bool penSelected_ = false;
  bool brushSelected_ = false;
  int penTurn_ = 0;
  int brushTurn_ = 0;
  int fontTurn_ = 0;
  bool penCreated_[2] = {false, false};
  bool brushCreated_[2] = {false, false};
  bool fontCreated_[2] = {false, false};
  QString fontKey_;
  std::uint32_t textColor_ = 0xFFFFFFFF;
  std::uint32_t fillMode_ = 0;
  bool clipped_ = false;
  QRect clipRect_;
};

void TEmfPaintEngine::writePrologue() {
  add(TRecord(EMR_SETMAPMODE).u32(MM_ANISOTROPIC).finish());
  add(TRecord(EMR_SETWINDOWORGEX).i32(0).i32(0).finish());
  add(TRecord(EMR_SETWINDOWEXTEX).i32(logicalSize_.width()).i32(logicalSize_.height()).finish());
  add(TRecord(EMR_SETVIEWPORTORGEX).i32(0).i32(0).finish());
  const auto viewportX =
      static_cast<std::int32_t>(std::lround(frame_.width() * double(kDevicePixelsX) / (kDeviceMmX * 100.0)));
  const auto viewportY =
      static_cast<std::int32_t>(std::lround(frame_.height() * double(kDevicePixelsY) / (kDeviceMmY * 100.0)));
  add(TRecord(EMR_SETVIEWPORTEXTEX).i32(viewportX).i32(viewportY).finish());
  add(TRecord(EMR_SETBKMODE).u32(TRANSPARENT).finish());
  add(TRecord(EMR_SETTEXTALIGN).u32(TA_BASELINE).finish());
}

void TEmfPaintEngine::updateState(const QPaintEngineState &state) {
  const QPaintEngine::DirtyFlags flags = state.state();
  if (flags & DirtyTransform)
    transform_ = state.transform();
  if (flags & DirtyPen) {
    pen_ = state.pen();
    penSelected_ = false;
  }
  if (flags & DirtyBrush) {
    brush_ = state.brush();
    brushSelected_ = false;
  }
  if (flags & (DirtyClipPath | DirtyClipRegion | DirtyClipEnabled))
    applyClip(state);
}

void TEmfPaintEngine::applyClip(const QPaintEngineState &state) {
  QRect wanted;
  bool enabled = state.isClipEnabled() && state.clipOperation() != Qt::NoClip;
  if (enabled) {
    QRectF area;
    if (state.state() & DirtyClipRegion)
      area = transform_.mapRect(QRectF(state.clipRegion().boundingRect()));
    else
      area = transform_.map(state.clipPath()).boundingRect();
    wanted = QRect(QPoint(coordinate(area.left()), coordinate(area.top())),
                   QPoint(coordinate(area.right()), coordinate(area.bottom())));
    enabled = !area.isEmpty() || state.clipOperation() != Qt::NoClip;
  }
  if (clipped_ && enabled && wanted == clipRect_)
    return;
  if (clipped_) {
    add(TRecord(EMR_RESTOREDC).i32(-1).finish());
    clipped_ = false;
    reselectAll();
  }
  if (enabled) {
    add(TRecord(EMR_SAVEDC).finish());
    // The clip rectangle excludes its right and bottom edges.
    add(TRecord(EMR_INTERSECTCLIPRECT)
            .i32(wanted.left())
            .i32(wanted.top())
            .i32(wanted.right() + 1)
            .i32(wanted.bottom() + 1)
            .finish());
    clipped_ = true;
    clipRect_ = wanted;
  }
}

void TEmfPaintEngine::reselectAll() {
  // Restoring the device context also restored the objects selected at the
  // save; select the current ones again.
  penSelected_ = false;
  brushSelected_ = false;
  fontKey_.clear();
  textColor_ = 0xFFFFFFFF;
  fillMode_ = 0;
}

void TEmfPaintEngine::selectPen() {
  if (penSelected_)
    return;
  penSelected_ = true;
  if (pen_.style() == Qt::NoPen || pen_.brush().style() == Qt::NoBrush) {
    add(TRecord(EMR_SELECTOBJECT).u32(NULL_PEN).finish());
    return;
  }
  std::uint32_t style = PS_SOLID;
  switch (pen_.style()) {
  case Qt::DashLine:
    style = PS_DASH;
    break;
  case Qt::DotLine:
    style = PS_DOT;
    break;
  case Qt::DashDotLine:
    style = PS_DASHDOT;
    break;
  case Qt::DashDotDotLine:
    style = PS_DASHDOTDOT;
    break;
  default:
    break;
  }
  const double width = pen_.isCosmetic() ? 0.0 : pen_.widthF() * transformScale();
  const std::uint32_t handle = kPenHandles[penTurn_];
  add(TRecord(EMR_CREATEPEN)
          .u32(handle)
          .u32(style)
          .i32(coordinate(width))
          .i32(0)
          .u32(colorRef(pen_.color()))
          .finish());
  add(TRecord(EMR_SELECTOBJECT).u32(handle).finish());
  const int other = 1 - penTurn_;
  if (penCreated_[other]) {
    add(TRecord(EMR_DELETEOBJECT).u32(kPenHandles[other]).finish());
    penCreated_[other] = false;
  }
  penCreated_[penTurn_] = true;
  penTurn_ = other;
}

void TEmfPaintEngine::selectBrush() {
  if (brushSelected_)
    return;
  brushSelected_ = true;
  std::uint32_t style = BS_SOLID;
  std::uint32_t hatch = 0;
  switch (brush_.style()) {
  case Qt::NoBrush:
    add(TRecord(EMR_SELECTOBJECT).u32(NULL_BRUSH).finish());
    return;
  case Qt::HorPattern:
    style = BS_HATCHED;
    hatch = HS_HORIZONTAL;
    break;
  case Qt::VerPattern:
    style = BS_HATCHED;
    hatch = HS_VERTICAL;
    break;
  case Qt::CrossPattern:
    style = BS_HATCHED;
    hatch = HS_CROSS;
    break;
  case Qt::BDiagPattern:
    style = BS_HATCHED;
    hatch = HS_BDIAGONAL;
    break;
  case Qt::FDiagPattern:
    style = BS_HATCHED;
    hatch = HS_FDIAGONAL;
    break;
  case Qt::DiagCrossPattern:
    style = BS_HATCHED;
    hatch = HS_DIAGCROSS;
    break;
  default:
    break;
  }
  const std::uint32_t handle = kBrushHandles[brushTurn_];
  add(TRecord(EMR_CREATEBRUSHINDIRECT)
          .u32(handle)
          .u32(style)
          .u32(colorRef(brush_.color()))
          .u32(hatch)
          .finish());
  add(TRecord(EMR_SELECTOBJECT).u32(handle).finish());
  const int other = 1 - brushTurn_;
  if (brushCreated_[other]) {
    add(TRecord(EMR_DELETEOBJECT).u32(kBrushHandles[other]).finish());
    brushCreated_[other] = false;
  }
  brushCreated_[brushTurn_] = true;
  brushTurn_ = other;
}

void TEmfPaintEngine::selectFont(const QFont &font, double pixelHeight) {
  const auto height = static_cast<std::int32_t>(std::lround(pixelHeight));
  const int weight = font.bold() ? 700 : 400;
  const QString key =
      QStringLiteral("%1|%2|%3|%4").arg(font.family()).arg(height).arg(weight).arg(font.italic());
  if (key == fontKey_)
    return;
  fontKey_ = key;
  const std::uint32_t handle = kFontHandles[fontTurn_];
  TRecord record(EMR_EXTCREATEFONTINDIRECTW);
  record.u32(handle);
  record.i32(-std::max(1, height)); // negative: the em height
  record.i32(0).i32(0).i32(0).i32(weight);
  record.u8(font.italic() ? 1 : 0).u8(font.underline() ? 1 : 0).u8(font.strikeOut() ? 1 : 0);
  record.u8(0);                   // ANSI_CHARSET
  record.u8(0).u8(0).u8(0).u8(0); // precisions, quality, pitch and family
  const QString face = font.family().left(31);
  for (int i = 0; i < 32; ++i)
    record.u16(i < face.size() ? face.at(i).unicode() : 0);
  add(record.finish());
  add(TRecord(EMR_SELECTOBJECT).u32(handle).finish());
  const int other = 1 - fontTurn_;
  if (fontCreated_[other]) {
    add(TRecord(EMR_DELETEOBJECT).u32(kFontHandles[other]).finish());
    fontCreated_[other] = false;
  }
  fontCreated_[fontTurn_] = true;
  fontTurn_ = other;
}

void TEmfPaintEngine::polyRecord(std::uint32_t type, const std::vector<QPoint> &points) {
  QRect box;
  for (const QPoint &p : points)
    box = box.isNull() ? QRect(p, p) : box.united(QRect(p, p));
  extendBounds(box);
  TRecord record(type);
  record.rect(box).u32(static_cast<std::uint32_t>(points.size()));
  for (const QPoint &p : points)
    record.i32(p.x()).i32(p.y());
  add(record.finish());
}

void TEmfPaintEngine::drawPolygon(const QPointF *points, int pointCount, PolygonDrawMode mode) {
  if (pointCount < 2)
    return;
  std::vector<QPoint> mapped;
  mapped.reserve(static_cast<std::size_t>(pointCount));
  for (int i = 0; i < pointCount; ++i)
    mapped.push_back(mapPoint(points[i]));
  selectPen();
  if (mode == PolylineMode) {
    polyRecord(EMR_POLYLINE, mapped);
    return;
  }
  selectBrush();
  const std::uint32_t fill = mode == OddEvenMode ? ALTERNATE : WINDING;
  if (fill != fillMode_) {
    add(TRecord(EMR_SETPOLYFILLMODE).u32(fill).finish());
    fillMode_ = fill;
  }
  polyRecord(EMR_POLYGON, mapped);
}

void TEmfPaintEngine::drawPath(const QPainterPath &path) {
  const QList<QPolygonF> polygons = path.toSubpathPolygons(transform_);
  if (polygons.isEmpty())
    return;
  selectPen();
  if (brush_.style() == Qt::NoBrush) {
    for (const QPolygonF &polygon : polygons) {
      std::vector<QPoint> mapped;
      for (const QPointF &p : polygon)
        mapped.emplace_back(coordinate(p.x()), coordinate(p.y()));
      if (mapped.size() >= 2)
        polyRecord(EMR_POLYLINE, mapped);
    }
    return;
  }
  selectBrush();
  const std::uint32_t fill = path.fillRule() == Qt::OddEvenFill ? ALTERNATE : WINDING;
  if (fill != fillMode_) {
    add(TRecord(EMR_SETPOLYFILLMODE).u32(fill).finish());
    fillMode_ = fill;
  }
  QRect box;
  std::vector<QPoint> all;
  std::vector<std::uint32_t> counts;
  for (const QPolygonF &polygon : polygons) {
    if (polygon.size() < 2)
      continue;
    counts.push_back(static_cast<std::uint32_t>(polygon.size()));
    for (const QPointF &p : polygon) {
      const QPoint point(coordinate(p.x()), coordinate(p.y()));
      box = box.isNull() ? QRect(point, point) : box.united(QRect(point, point));
      all.push_back(point);
    }
  }
  if (counts.empty())
    return;
  extendBounds(box);
  TRecord record(EMR_POLYPOLYGON);
  record.rect(box).u32(static_cast<std::uint32_t>(counts.size())).u32(static_cast<std::uint32_t>(all.size()));
  for (std::uint32_t count : counts)
    record.u32(count);
  for (const QPoint &p : all)
    record.i32(p.x()).i32(p.y());
  add(record.finish());
}

void TEmfPaintEngine::drawTextItem(const QPointF &position, const QTextItem &textItem) {
  const QString text = textItem.text();
  if (text.isEmpty())
    return;
  const QFont font = textItem.font();
  const double fontPixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
  const double scaleY = std::hypot(transform_.m21(), transform_.m22());
  const double scaleX = std::hypot(transform_.m11(), transform_.m12());
  selectFont(font, fontPixels * scaleY);
  const std::uint32_t color = colorRef(state->pen().color());
  if (color != textColor_) {
    add(TRecord(EMR_SETTEXTCOLOR).u32(color).finish());
    textColor_ = color;
  }
  const QPoint reference = mapPoint(position);
  // Character advances in logical units, so that every reader spaces the
  // text as it was laid out here.
  const QFontMetricsF metrics(font);
  std::vector<std::int32_t> dx;
  double total = 0.0;
  double placed = 0.0;
  for (const QChar c : text) {
    total += metrics.horizontalAdvance(c) * scaleX;
    const auto next = static_cast<std::int32_t>(std::lround(total));
    dx.push_back(next - static_cast<std::int32_t>(std::lround(placed)));
    placed = total;
  }
  const QRect box(reference.x(), reference.y() - static_cast<int>(metrics.ascent() * scaleY),
                  static_cast<int>(total) + 1,
                  static_cast<int>((metrics.ascent() + metrics.descent()) * scaleY) + 1);
  extendBounds(box);
  const auto chars = static_cast<std::uint32_t>(text.size());
  const std::uint32_t offString = 76;
  const std::uint32_t stringBytes = (chars * 2 + 3) / 4 * 4;
  const std::uint32_t offDx = offString + stringBytes;
  TRecord record(EMR_EXTTEXTOUTW);
  record.rect(box).u32(1).f32(0.0f).f32(0.0f); // bounds, GM_COMPATIBLE, scales unused
  record.i32(reference.x()).i32(reference.y()).u32(chars).u32(offString).u32(0);
  record.i32(0).i32(0).i32(-1).i32(-1); // no clipping rectangle
  record.u32(offDx);
  for (const QChar c : text)
    record.u16(c.unicode());
  while (record.size() < offDx)
    record.u8(0);
  for (std::int32_t advance : dx)
    record.i32(advance);
  add(record.finish());
}

QByteArray TEmfPaintEngine::bytes() const {
  QByteArray eof = TRecord(EMR_EOF).u32(0).u32(0x10).u32(20).finish();
  const std::uint32_t headerSize = 108;
  const auto total = static_cast<std::uint32_t>(headerSize + records_.size() + eof.size());
  const QRect frameDevice(
      0, 0, static_cast<int>(std::lround(frame_.width() * double(kDevicePixelsX) / (kDeviceMmX * 100.0))),
      static_cast<int>(std::lround(frame_.height() * double(kDevicePixelsY) / (kDeviceMmY * 100.0))));
  TRecord header(EMR_HEADER);
  // Bounds in reference-device pixels, inclusive.
  header.i32(0).i32(0).i32(frameDevice.width() - 1).i32(frameDevice.height() - 1);
  header.i32(0).i32(0).i32(frame_.width() - 1).i32(frame_.height() - 1); // frame in 0.01 mm, inclusive
  header.u32(0x464D4520).u32(0x10000).u32(total).u32(recordCount_ + 2);
  header.u16(kHandleCount).u16(0);
  header.u32(0).u32(0).u32(0);                          // no description, no palette
  header.i32(kDevicePixelsX).i32(kDevicePixelsY);       // reference device in pixels
  header.i32(kDeviceMmX).i32(kDeviceMmY);               // and in millimetres
  header.u32(0).u32(0).u32(0);                          // no pixel format, no OpenGL
  header.i32(kDeviceMmX * 1000).i32(kDeviceMmY * 1000); // device in micrometres
  QByteArray result = header.finish();
  result.append(records_);
  result.append(eof);
  return result;
}

TEmfWriter::TEmfWriter(const QString &fileName, QSize logicalSize, QSize frameHundredthsMm)
    : fileName_(fileName), logicalSize_(logicalSize),
      frame_(frameHundredthsMm.isValid() ? frameHundredthsMm : logicalSize),
      engine_(std::make_unique<TEmfPaintEngine>(logicalSize_, frame_)) {}

TEmfWriter::~TEmfWriter() = default;

QPaintEngine *TEmfWriter::paintEngine() const {
  return engine_.get();
}

QByteArray TEmfWriter::bytes() const {
  return engine_->bytes();
}

void TEmfWriter::finish() {
  QFile file(fileName_);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName_, file.errorString()));
  const QByteArray data = bytes();
  if (file.write(data) != data.size() || !file.flush())
    throw EWriteError(QStringLiteral("Error writing file \"%1\". %2").arg(fileName_, file.errorString()));
}

int TEmfWriter::metric(PaintDeviceMetric metric) const {
  switch (metric) {
  case PdmWidth:
    return logicalSize_.width();
  case PdmHeight:
    return logicalSize_.height();
  case PdmWidthMM:
    return frame_.width() / 100;
  case PdmHeightMM:
    return frame_.height() / 100;
  case PdmNumColors:
    return 0x7fffffff;
  case PdmDepth:
    return 32;
  case PdmDpiX:
  case PdmPhysicalDpiX:
    return 96;
  case PdmDpiY:
  case PdmPhysicalDpiY:
    return 96;
  case PdmDevicePixelRatio:
    return 1;
  case PdmDevicePixelRatioScaled:
    return static_cast<int>(devicePixelRatioFScale());
  default:
    return QPaintDevice::metric(metric);
  }
}

} // namespace kv
