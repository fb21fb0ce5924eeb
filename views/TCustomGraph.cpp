#include "views/TCustomGraph.h"

#include "platform/Exceptions.h"
#include "tape/LongNameFile.h"
#include "views/EmfWriter.h"
#include "views/TAxisDlg.h"
#include "views/TGraphOptionsDlg.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDate>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRandomGenerator>
#include <QSvgGenerator>
#include <cmath>

namespace kv {

namespace {

struct TPenSlot {
  unsigned bgr;
  int symbol;
};

// Colours as 0xBBGGRR, as the original keeps them, and the symbol characters.
constexpr TPenSlot kPenSlotDefaults[kPenSlots] = {
    {0xFF0000, 0x6C}, {0x0000FF, 0x6E}, {0x008000, 0x74}, {0xFF00FF, 0xA2},
    {0x000000, 0x70}, {0x800000, 0x54}, {0x00FF00, 0xA4}, {0x000080, 0xAB},
    {0xF0A000, 0xA9}, {0x4080FF, 0xAA}, {0x50D828, 0xAE}, {0xA040F0, 0xB3},
    {0xC0C060, 0xB5}, {0xD85088, 0x52}, {0x20B090, 0xA5}, {0x5070A0, 0xB2},
};

QColor fromBgr(unsigned bgr) {
  return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}
std::int32_t toBgr(const QColor &color) {
  return static_cast<std::int32_t>(static_cast<unsigned>(color.red()) |
                                   static_cast<unsigned>(color.green()) << 8 |
                                   static_cast<unsigned>(color.blue()) << 16);
}

constexpr int kPlotWidth = graphpage::kPlotRight - graphpage::kPlotLeft;
constexpr int kPlotHeight = graphpage::kPlotTop - graphpage::kPlotBottom;

// Segments are clipped to a guard rectangle around the plot before they are
// drawn, so that far-away points of a zoomed curve keep their slopes and no
// device or metafile sees coordinates near the 32-bit limits.
constexpr double kGuardLeft = graphpage::kPlotLeft - 2.0 * kPlotWidth;
constexpr double kGuardRight = graphpage::kPlotRight + 2.0 * kPlotWidth;
constexpr double kGuardBottom = graphpage::kPlotBottom - 2.0 * kPlotHeight;
constexpr double kGuardTop = graphpage::kPlotTop + 2.0 * kPlotHeight;

bool insideGuard(const QPointF &p) {
  return p.x() >= kGuardLeft && p.x() <= kGuardRight && p.y() >= kGuardBottom && p.y() <= kGuardTop;
}

// Liang-Barsky clipping of a segment to the guard rectangle.
bool clipToGuard(QPointF &a, QPointF &b) {
  const double dx = b.x() - a.x();
  const double dy = b.y() - a.y();
  double t0 = 0.0;
  double t1 = 1.0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x() - kGuardLeft, kGuardRight - a.x(), a.y() - kGuardBottom, kGuardTop - a.y()};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0)
        return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1)
      return false;
  }
  const QPointF start(a.x() + t0 * dx, a.y() + t0 * dy);
  const QPointF end(a.x() + t1 * dx, a.y() + t1 * dy);
  a = start;
  b = end;
  return true;
}

/// Collects the average line of a curve in device coordinates, split into
/// runs where the line leaves the guard rectangle.
class TPolylineBuilder {
public:
  explicit TPolylineBuilder(const TGraphCanvas &canvas) : canvas_(canvas) {}

  void add(const QPointF &page) {
    if (!hasPrevious_) {
      hasPrevious_ = true;
      previous_ = page;
      if (insideGuard(page))
        current_ << canvas_.map(page.x(), page.y());
      return;
    }
    const QPointF from = previous_;
    previous_ = page;
    QPointF a = from;
    QPointF b = page;
    const bool fromInside = insideGuard(from);
    const bool toInside = insideGuard(page);
    if (!(fromInside && toInside) && !clipToGuard(a, b)) {
      flush();
      return;
    }
    if (!fromInside)
      flush();
    if (current_.isEmpty())
      current_ << canvas_.map(a.x(), a.y());
    current_ << canvas_.map(b.x(), b.y());
    if (!toInside)
      flush();
  }

  void flush() {
    if (current_.size() > 1)
      runs_.push_back(current_);
    current_.clear();
  }

  std::vector<QPolygonF> &runs() {
    flush();
    return runs_;
  }

private:
  const TGraphCanvas &canvas_;
  QPolygonF current_;
  std::vector<QPolygonF> runs_;
  QPointF previous_;
  bool hasPrevious_ = false;
};

// On a raster device a pen a few pixels wide is drawn as that many 1-pixel
// lines side by side: the same picture, at the speed of plain lines instead
// of outlined wide strokes. Vector devices (pictures, EMF) get the real pen.
int thinStrokes(TGraphCanvas &canvas, double pageWidth) {
  const QPaintDevice *device = canvas.painter().device();
  if (!device || canvas.painter().testRenderHint(QPainter::Antialiasing))
    return 0;
  const int type = device->devType();
  if (type != QInternal::Image && type != QInternal::Pixmap && type != QInternal::Widget)
    return 0;
  const double pixels = pageWidth * canvas.scaleX();
  if (pixels >= 4.5)
    return 0;
  return std::max(1, static_cast<int>(std::lround(pixels)));
}

/// Diagonal offset of the n-th 1-pixel line: 0, 1, -1, 2, -2.
double strokeOffset(int stroke) {
  return stroke % 2 == 1 ? (stroke + 1) / 2 : -(stroke / 2);
}

double clampToGuardX(double x) {
  return std::clamp(x, kGuardLeft, kGuardRight);
}
double clampToGuardY(double y) {
  return std::clamp(y, kGuardBottom, kGuardTop);
}

} // namespace

QColor defaultPenColor(int slot) {
  return slot >= 0 && slot < kPenSlots ? fromBgr(kPenSlotDefaults[slot].bgr) : QColor(Qt::black);
}

int penSymbolCode(int slot) {
  return slot >= 0 && slot < kPenSlots ? kPenSlotDefaults[slot].symbol : 0;
}

// --- TGraphSeries ---------------------------------------------------------

TGraphSeries::TGraphSeries(TCustomGraph *graph) : graph_(graph) {}

TGraphSeries::~TGraphSeries() = default;

void TGraphSeries::setPenIndex(int index) {
  if (index >= -1 && index < kPenSlots)
    penIndex_ = index;
}

bool TGraphSeries::getLimit(int, double &, bool &) {
  return false;
}

bool TGraphSeries::getPoint(int index, TGraphPoint &point) {
  if (index < 0 || index >= 100)
    return false;
  const int k = graph_ ? graph_->seriesList().indexOf(this) : 0;
  QRandomGenerator *random = QRandomGenerator::global();
  point.time = index;
  point.width = 0.7;
  point.average = 3.0 * k + 20 + index / 30.0 + random->bounded(8);
  point.maximum = point.average + random->bounded(5);
  point.minimum = point.average - random->bounded(5);
  point.gap = false;
  return true;
}

void TGraphSeries::readData(TLongNameReader &reader) {
  const int version = reader.readInteger();
  if (version != 2) {
    setName(reader.readString());
    const int align = reader.readInteger();
    setAxis(graph_ && align >= 0 && align <= 2 ? graph_->axis(align) : nullptr);
  }
  if (version > 2) {
    setPenIndex(reader.readInteger());
    setShowLimits(reader.readBoolean());
  }
}

void TGraphSeries::writeData(TLongNameWriter &writer) const {
  writer.writeInteger(3);
  writer.writeString(writer.header().name());
  writer.writeInteger(axis_ ? static_cast<int>(axis_->axisAlign()) : -1);
  writer.writeInteger(penIndex_);
  writer.writeBoolean(showLimits_);
}

void TGraphSeries::assign(const TGraphSeries &other) {
  axis_ = other.axis_;
  penIndex_ = other.penIndex_;
  showLimits_ = other.showLimits_;
  name_ = other.name_;
}

// --- TGraphSeriesList -----------------------------------------------------

TGraphSeries *TGraphSeriesList::add() {
  std::unique_ptr<TGraphSeries> series;
  try {
    series = graph_->createSeries();
  } catch (...) {
    return nullptr;
  }
  if (!series)
    return nullptr;
  const int pen = graph_->autoAssignPenColor() ? leastUsedPen() : static_cast<int>(items_.size()) % kPenSlots;
  series->setPenIndex(pen);
  items_.push_back(std::move(series));
  return items_.back().get();
}

void TGraphSeriesList::remove(TGraphSeries *series) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->get() == series) {
      items_.erase(it);
      return;
    }
  }
}

TGraphSeries *TGraphSeriesList::at(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)].get() : nullptr;
}

int TGraphSeriesList::indexOf(const TGraphSeries *series) const {
  for (int i = 0; i < count(); ++i)
    if (items_[static_cast<std::size_t>(i)].get() == series)
      return i;
  return -1;
}

int TGraphSeriesList::leastUsedPen() const {
  int uses[kPenSlots] = {};
  for (const auto &series : items_)
    if (series->penIndex() >= 0 && series->penIndex() < kPenSlots)
      ++uses[series->penIndex()];
  for (int n = 0; n <= 5; ++n)
    for (int slot = 0; slot < kPenSlots; ++slot)
      if (uses[slot] == n)
        return slot;
  return -1;
}

// --- TGraphArea -----------------------------------------------------------

TGraphArea::TGraphArea(TCustomGraph *graph) : QWidget(graph), graph_(graph) {
  setMouseTracking(true);
}

void TGraphArea::paintArea(TGraphCanvas &canvas, bool monochrome, bool symbols) {
  paintGrid(canvas, monochrome);
  paintSeries(canvas, monochrome, symbols);
}

void TGraphArea::paintGrid(TGraphCanvas &canvas, bool monochrome) {
  QPainter &painter = canvas.painter();
  painter.setPen(monochrome ? canvas.pagePen(Qt::black, 1, Qt::DotLine)
                            : canvas.pagePen(gridColor_, 1, gridLineStyle_));
  painter.setBrush(Qt::NoBrush);
  canvas.drawRect(graphpage::kPlotLeft, graphpage::kPlotTop, graphpage::kPlotRight, graphpage::kPlotBottom);
  const auto gridLines = [&](TAxis *axis, bool tight, bool horizontal) {
    if (!axis)
      return;
    const int kind = tight && axis->hasOption(axoShowMinorStep) ? 1 : 0;
    double v = axis->firstTick(kind);
    for (int guard = 0; guard < 5000 && axis->nextTick(v); ++guard) {
      double coord = 0.0;
      if (!(v > axis->min()) || !axis->valueToCoordF(v, coord))
        continue;
      coord = std::round(coord);
      if (horizontal)
        canvas.drawLine(graphpage::kPlotLeft, coord, graphpage::kPlotRight, coord);
      else
        canvas.drawLine(coord, graphpage::kPlotBottom, coord, graphpage::kPlotTop);
    }
  };
  if (gridOptions_ & (1u << gridHorz))
    gridLines(horzGridAxis_, gridOptions_ & (1u << gridHorzTight), true);
  if (gridOptions_ & (1u << gridVert))
    gridLines(vertGridAxis_, gridOptions_ & (1u << gridVertTight), false);
}

void TGraphArea::paintSeries(TGraphCanvas &canvas, bool monochrome, bool symbols) {
  QPainter &painter = canvas.painter();
  painter.save();
  canvas.useDeviceTransform();
  painter.setClipRect(QRectF(canvas.map(graphpage::kPlotLeft, graphpage::kPlotTop),
                             canvas.map(graphpage::kPlotRight, graphpage::kPlotBottom))
                          .normalized());
  const double p = canvas.pixelHeight();
  TAxis *timeAxis = graph_->timeAxis();
  const TGraphMode mode = graph_->mode();
  const bool rectangles = mode == gmMinMax || mode == gmAvgMinMax;
  const bool lines = mode == gmAverage || mode == gmAvgMinMax;
  graph_->beforeSeriesPaint();
  int band = 0;
  std::vector<QRectF> boxes;
  for (int k = 0; k < graph_->seriesCount(); ++k) {
    TGraphSeries *series = graph_->series(k);
    if (!series->isShown())
      continue;
    const QColor color = monochrome ? QColor(Qt::black) : graph_->penColor(series->penIndex());
    const QBrush hatch(color, Qt::BDiagPattern);
    TAxis *axis = series->axis();
    const int slot = series->penIndex();

    // Limit lines, dotted, one pixel apart when the limit is exceeded.
    double level = 0.0;
    bool exceeded = false;
    double xs = graphpage::kPlotLeft + 125.0 * (k + 1);
    for (int i = 0; i < 100 && series->getLimit(i, level, exceeded); ++i) {
      double y = 0.0;
      if (!axis || !axis->valueToCoordF(level, y))
        continue;
      y = std::round(y);
      painter.setPen(canvas.pagePen(color, 15, Qt::DotLine));
      canvas.drawLine(graphpage::kPlotLeft, clampToGuardY(y), graphpage::kPlotRight, clampToGuardY(y));
      if (exceeded)
        canvas.drawLine(graphpage::kPlotLeft, clampToGuardY(y + p), graphpage::kPlotRight,
                        clampToGuardY(y + p));
      if (symbols)
        drawGraphSymbol(canvas, slot, xs, y, color);
    }

    xs = graphpage::kPlotLeft + 200.0 * k;
    if (!axis)
      ++band;
    const int seriesBand = band;
    const auto yOf = [&](double v, double &y) {
      if (axis)
        return axis->valueToCoordF(v, y);
      y = std::nearbyint(8500.0 - 7200.0 * seriesBand / 20 + v * 7200.0 / 40);
      return std::isfinite(y);
    };

    TPolylineBuilder line(canvas);
    boxes.clear();
    std::vector<QPointF> symbolPoints;
    TGraphPoint point;
    for (int i = 0;; ++i) {
      point = TGraphPoint();
      if (!series->getPoint(i, point))
        break;
      if (point.gap)
        continue;
      double x1 = 0.0;
      double x2 = 0.0;
      double xm = 0.0;
      double ya = 0.0;
      if (!timeAxis->valueToCoordF(point.time + point.width / 2, xm) || !yOf(point.average, ya))
        continue;
      xm = std::nearbyint(xm);
      ya = std::nearbyint(ya);
      if (rectangles) {
        double yMax = 0.0;
        double yMin = 0.0;
        if (timeAxis->valueToCoordF(point.time, x1) &&
            timeAxis->valueToCoordF(point.time + point.width, x2) && yOf(point.maximum, yMax) &&
            yOf(point.minimum, yMin)) {
          if (std::abs(yMax - yMin) < p)
            yMin -= p;
          x1 = clampToGuardX(std::nearbyint(x1));
          x2 = clampToGuardX(std::nearbyint(x2));
          if (!(x2 < kGuardLeft + 1 || x1 > kGuardRight - 1))
            boxes.push_back(QRectF(canvas.map(x1, clampToGuardY(std::nearbyint(yMax))),
                                   canvas.map(x2, clampToGuardY(std::nearbyint(yMin))))
                                .normalized());
        }
      }
      if (lines)
        line.add(QPointF(xm, ya));
      if (symbols && xm > xs + 2000) {
        symbolPoints.emplace_back(xm, ya);
        xs = xm;
      }
    }
    if (!boxes.empty()) {
      painter.setBrush(hatch);
      const int strokes = thinStrokes(canvas, 15);
      if (strokes == 0) {
        painter.setPen(canvas.pagePen(color, 15));
        painter.drawRects(boxes.data(), static_cast<int>(boxes.size()));
      } else {
        painter.setPen(QPen(color, 0));
        painter.drawRects(boxes.data(), static_cast<int>(boxes.size()));
        painter.setBrush(Qt::NoBrush);
        for (int stroke = 1; stroke < strokes; ++stroke) {
          painter.setWorldTransform(QTransform::fromTranslate(strokeOffset(stroke), strokeOffset(stroke)));
          painter.drawRects(boxes.data(), static_cast<int>(boxes.size()));
        }
        canvas.useDeviceTransform();
      }
    }
    if (lines) {
      const double width = mode == gmAvgMinMax ? 30 : 15;
      const int strokes = thinStrokes(canvas, width);
      painter.setPen(strokes == 0 ? canvas.pagePen(color, width) : QPen(color, 0));
      painter.setBrush(Qt::NoBrush);
      for (int stroke = 0; stroke < std::max(1, strokes); ++stroke) {
        painter.setWorldTransform(QTransform::fromTranslate(strokeOffset(stroke), strokeOffset(stroke)));
        for (const QPolygonF &run : line.runs())
          painter.drawPolyline(run);
      }
      canvas.useDeviceTransform();
    }
    for (const QPointF &at : symbolPoints)
      if (insideGuard(at))
        drawGraphSymbol(canvas, slot, at.x(), at.y(), color);
  }
  painter.setPen(canvas.pagePen(Qt::black, 1));
  painter.setBrush(Qt::white);
  graph_->afterSeriesPaint();
  painter.restore();
}

void TGraphArea::paintEvent(QPaintEvent *) {
  // The graph paints the page; the area only adds the rubber band.
  if (zoomState_ != 2 && zoomState_ != 3)
    return;
  QPainter painter(this);
  QPen pen(Qt::black, 0, Qt::DotLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(zoomRect().adjusted(0, 0, -1, -1));
}

void TGraphArea::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || !allowZoom_)
    return;
  const QPoint position = event->position().toPoint();
  if (zoomState_ == 3) {
    const QRect chosen = zoomRect();
    update();
    const bool inside = position.x() > chosen.left() && position.x() < chosen.right() &&
                        position.y() > chosen.top() && position.y() < chosen.bottom();
    endZoom();
    if (inside) {
      const double width = std::max(1, this->width());
      const double height = std::max(1, this->height());
      graph_->zoomTo(chosen.left() / width, chosen.top() / height, chosen.right() / width,
                     chosen.bottom() / height);
    }
    return;
  }
  zoomState_ = 1;
  zoomStart_ = zoomEnd_ = position;
  updateCursor(position);
}

void TGraphArea::mouseMoveEvent(QMouseEvent *event) {
  QPoint position = event->position().toPoint();
  if (zoomState_ == 1) {
    zoomEnd_ = position;
    if (std::abs(position.x() - zoomStart_.x()) > 6 && std::abs(position.y() - zoomStart_.y()) > 6) {
      zoomState_ = 2;
      update();
    }
  } else if (zoomState_ == 2) {
    position.setX(std::clamp(position.x(), 0, width() - 1));
    position.setY(std::clamp(position.y(), 0, height() - 1));
    zoomEnd_ = position;
    update();
  }
  updateCursor(position);
}

void TGraphArea::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton)
    return;
  if (zoomState_ == 2) {
    zoomState_ = 3;
    const QRect chosen = zoomRect();
    zoomStart_ = chosen.topLeft();
    zoomEnd_ = chosen.bottomRight();
    if (chosen.width() < width() / 50.0 || chosen.height() < height() / 50.0)
      endZoom();
    update();
    updateCursor(event->position().toPoint());
    return;
  }
  if (zoomState_ != 3)
    endZoom();
}

void TGraphArea::mouseDoubleClickEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton)
    return;
  endZoom();
  if (graph_->editOptions())
    graph_->update();
}

void TGraphArea::endZoom() {
  zoomState_ = 0;
  unsetCursor();
  update();
}

void TGraphArea::updateCursor(const QPoint &position) {
  switch (zoomState_) {
  case 1:
  case 2:
    setCursor(Qt::CrossCursor);
    break;
  case 3:
    // "Zoom" inside the chosen rectangle, "NoZoom" outside.
    setCursor(zoomRect().contains(position) ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
    break;
  default:
    unsetCursor();
    break;
  }
}

// --- TLegend --------------------------------------------------------------

TLegend::TLegend(TCustomGraph *graph) : QWidget(graph), graph_(graph) {}

QString TLegend::fitName(const TGraphCanvas &canvas, const QString &name, double width) {
  if (canvas.textWidth(name) <= width)
    return name;
  QString kept = name;
  // Characters go before the "..." until it fits, but never below none.
  while (!kept.isEmpty() && canvas.textWidth(kept + QStringLiteral("...")) > width)
    kept.chop(1);
  return kept + QStringLiteral("...");
}

std::vector<TLegendEntry> TLegend::entries(const TGraphCanvas &canvas) const {
  std::vector<TLegendEntry> result;
  std::vector<TGraphSeries *> shown;
  for (int k = 0; k < graph_->seriesCount(); ++k)
    if (graph_->series(k)->isShown())
      shown.push_back(graph_->series(k));
  const int n = static_cast<int>(shown.size());
  if (n == 0)
    return result;
  const int w = kPlotWidth / ((n - 1) / 4 + 1);
  for (int j = 0; j < n; ++j) {
    TLegendEntry entry;
    entry.top = 10000 - (j % 4) * 295 - 100;
    entry.left = graphpage::kPlotLeft + w * (j / 4);
    entry.width = w;
    entry.penIndex = shown[static_cast<std::size_t>(j)]->penIndex();
    entry.text = fitName(canvas, shown[static_cast<std::size_t>(j)]->name(), w - 300);
    result.push_back(entry);
  }
  return result;
}

void TLegend::paintLegend(TGraphCanvas &canvas, bool monochrome, bool symbols) {
  for (const TLegendEntry &entry : entries(canvas)) {
    canvas.setTextColor(Qt::black);
    canvas.drawText(entry.left + 300, entry.top + 20, entry.text, THAlign::Left, TVAlign::Top);
    const QColor color = monochrome ? QColor(Qt::black) : graph_->penColor(entry.penIndex);
    if (symbols)
      drawGraphSymbol(canvas, entry.penIndex, entry.left + 100, entry.top - 200, color);
    else
      canvas.fillRect(entry.left + 50, entry.top - 50, entry.left + 200, entry.top - 200, color);
  }
}

void TLegend::mouseDoubleClickEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton)
    graph_->legendDblClick();
}

// --- TGraphMetafile -------------------------------------------------------

void TGraphMetafile::draw(QPainter &painter, const QRectF &target) const {
  painter.save();
  painter.translate(target.topLeft());
  painter.scale(target.width() / graphpage::kWidth, target.height() / graphpage::kHeight);
  painter.drawPicture(0, 0, picture);
  painter.restore();
}

void TGraphMetafile::saveToFile(const QString &fileName) const {
  TEmfWriter emf(fileName, QSize(graphpage::kWidth, graphpage::kHeight));
  {
    QPainter painter(&emf);
    draw(painter, QRectF(0, 0, graphpage::kWidth, graphpage::kHeight));
  }
  emf.finish();
}

// --- TCustomGraph ---------------------------------------------------------

TCustomGraph::TCustomGraph(QWidget *parent) : QWidget(parent), series_(this) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  for (int i = 0; i < 3; ++i)
    axes_[static_cast<std::size_t>(i)] = new TAxis(this, static_cast<TAxisAlign>(i));
  axes_[2]->setAxisVisible(false);
  legend_ = new TLegend(this);
  area_ = new TGraphArea(this);
  area_->setHorzGridAxis(axes_[1]);
  area_->setVertGridAxis(axes_[0]);
  resetPenColors();
  setMinimumSize(100, 70);
  layoutChildren();
}

TCustomGraph::~TCustomGraph() {
  useZoomStack_ = false;
  zoomStack_.clear();
  series_.clear();
}

void TCustomGraph::setGridAlign(TGridAlign align) {
  gridAlign_ = align;
  area_->setHorzGridAxis(axes_[align == gaRight ? 2 : 1]);
  area_->setVertGridAxis(axes_[0]);
  update();
}

void TCustomGraph::setGridColor(const QColor &color) {
  area_->gridColor_ = color;
  update();
}

void TCustomGraph::setGridLineStyle(Qt::PenStyle style) {
  area_->gridLineStyle_ = style;
  update();
}

void TCustomGraph::setGridOptions(TGridOptions options) {
  area_->gridOptions_ = options & kAllGridOptions;
  update();
}

void TCustomGraph::setMode(TGraphMode mode) {
  mode_ = mode;
  update();
}

void TCustomGraph::setPaintSymbols(bool on) {
  paintSymbols_ = on;
  update();
}

void TCustomGraph::setRightAxisVisible(bool visible) {
  axes_[2]->setAxisVisible(visible);
  update();
}

void TCustomGraph::setUserOptions(TGraphUserOptions options) {
  userOptions_ = options & kAllGraphUserOptions;
  axes_[0]->setAllowUserChange(userOptions_ & (1u << guoChangeXAxis));
  axes_[1]->setAllowUserChange(userOptions_ & (1u << guoChangeYAxis));
  axes_[2]->setAllowUserChange(userOptions_ & (1u << guoChangeYAxis));
  area_->setAllowZoom(userOptions_ & (1u << guoAllowZoom));
}

void TCustomGraph::setUseZoomStack(bool on) {
  useZoomStack_ = on;
  if (!on)
    zoomStack_.clear();
}

QColor TCustomGraph::penColor(int slot) const {
  return slot >= 0 && slot < kPenSlots ? penColors_[static_cast<std::size_t>(slot)] : QColor(Qt::black);
}

void TCustomGraph::setPenColor(int slot, const QColor &color) {
  if (slot >= 0 && slot < kPenSlots)
    penColors_[static_cast<std::size_t>(slot)] = color;
}

void TCustomGraph::resetPenColors() {
  for (int slot = 0; slot < kPenSlots; ++slot)
    penColors_[static_cast<std::size_t>(slot)] = defaultPenColor(slot);
}

void TCustomGraph::paintTo(QPainter &painter, const QRectF &target, bool monochrome, bool fillWhite,
                           bool small, bool symbols) {
  painter.save();
  TGraphCanvas canvas(painter, target);
  canvas.useDeviceTransform();
  canvas.setFont(QStringLiteral("Arial"), small ? 330 : 275);
  canvas.setTextColor(Qt::black);
  if (fillWhite)
    canvas.fillRect(0, graphpage::kHeight, graphpage::kWidth, 0, Qt::white);
  painter.setPen(canvas.pagePen(Qt::black, 1));
  painter.setBrush(Qt::NoBrush);
  canvas.drawRect(0, graphpage::kHeight, graphpage::kWidth, 0);
  for (TAxis *axis : axes_)
    axis->paint(canvas, monochrome, symbols);
  legend_->paintLegend(canvas, monochrome, symbols);
  area_->paintArea(canvas, monochrome, symbols);
  painter.restore();
}

void TCustomGraph::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const bool small = width() < 600 || height() < 450;
  paintTo(painter, QRectF(rect()), false, false, small, paintSymbols_);
}

void TCustomGraph::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  layoutChildren();
}

void TCustomGraph::layoutChildren() {
  const double w = width();
  const double h = height();
  const int left = static_cast<int>(std::lround(graphpage::kPlotLeft * w / graphpage::kWidth));
  const int right = static_cast<int>(std::lround(graphpage::kPlotRight * w / graphpage::kWidth));
  const int top =
      static_cast<int>(std::lround((graphpage::kHeight - graphpage::kPlotTop) * h / graphpage::kHeight));
  const int bottom =
      static_cast<int>(std::lround((graphpage::kHeight - graphpage::kPlotBottom) * h / graphpage::kHeight));
  area_->setGeometry(left, top, right - left, bottom - top);
  axes_[0]->setGeometry(0, bottom, width(), height() - bottom);
  axes_[1]->setGeometry(0, 0, left, bottom);
  axes_[2]->setGeometry(right, 0, width() - right, bottom);
  legend_->setGeometry(left, 0, right - left, top);
}

void TCustomGraph::paintPicture(QPainter &painter, const QRectF &target, bool monochrome) {
  // Pictures get a dotted dark-grey grid, whatever the screen shows.
  const QColor savedColor = area_->gridColor_;
  const Qt::PenStyle savedStyle = area_->gridLineStyle_;
  area_->gridColor_ = QColor(0x50, 0x50, 0x50);
  area_->gridLineStyle_ = Qt::DotLine;
  try {
    paintTo(painter, target, monochrome, true, false, monochrome || paintSymbols_);
  } catch (...) {
    area_->gridColor_ = savedColor;
    area_->gridLineStyle_ = savedStyle;
    throw;
  }
  area_->gridColor_ = savedColor;
  area_->gridLineStyle_ = savedStyle;
}

TGraphMetafile TCustomGraph::asMetafile(bool monochrome) {
  TGraphMetafile metafile;
  metafile.picture.setBoundingRect(QRect(0, 0, graphpage::kWidth, graphpage::kHeight));
  QPainter painter(&metafile.picture);
  paintPicture(painter, QRectF(0, 0, graphpage::kWidth, graphpage::kHeight), monochrome);
  return metafile;
}

QImage TCustomGraph::asBitmap(int width, int height, bool monochrome) {
  // The picture is painted straight at the bitmap's size: a recorded picture
  // replayed smaller would thin pens below a pixel and lose dotted lines.
  QImage image(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    paintPicture(painter, QRectF(0, 0, image.width(), image.height()), monochrome);
  }
  if (monochrome)
    return image.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::MonoOnly);
  return image;
}

void TCustomGraph::copyToClipboard() {
  const TGraphMetafile metafile = asMetafile(false);
  auto *data = new QMimeData;
  data->setImageData(asBitmap(1200, 800, false));
  QByteArray svg;
  {
    QBuffer buffer(&svg);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(QSize(1500, 1000));
    generator.setViewBox(QRect(0, 0, 1500, 1000));
    generator.setTitle(QStringLiteral("Graph"));
    QPainter painter(&generator);
    metafile.draw(painter, QRectF(0, 0, 1500, 1000));
  }
  data->setData(QStringLiteral("image/svg+xml"), svg);
  QApplication::clipboard()->setMimeData(data);
}

void TCustomGraph::zoomTo(double fx1, double fy1, double fx2, double fy2) {
  if (!(fx1 < fx2 && fy1 < fy2))
    return;
  if (useZoomStack_) {
    std::array<TZoomEntry, 3> entry{};
    for (std::size_t i = 0; i < 3; ++i)
      entry[i] = {axes_[i]->min(), axes_[i]->max(), axes_[i]->step(), axes_[i]->minorStep(),
                  axes_[i]->options()};
    zoomStack_.push_back(entry);
  }
  axisModified(nullptr, amiZoom);
  TAxis *time = axes_[0];
  const double newMin = time->coordToValue(graphpage::kPlotLeft + fx1 * kPlotWidth);
  const double newMax = time->coordToValue(graphpage::kPlotLeft + fx2 * kPlotWidth);
  time->setMin(newMin);
  time->setMax(newMax);
  time->setOption(axoAutoMin, false);
  time->setOption(axoAutoMax, false);
  for (int i = 1; i <= 2; ++i) {
    TAxis *axis = axes_[static_cast<std::size_t>(i)];
    const double low = axis->coordToValue(graphpage::kPlotTop - fy2 * kPlotHeight);
    const double high = axis->coordToValue(graphpage::kPlotTop - fy1 * kPlotHeight);
    axis->setMin(low);
    axis->setMax(high);
    axis->setOption(axoAutoMin, false);
    axis->setOption(axoAutoMax, false);
    axis->autoScale();
    axisChanged(*axis);
  }
  time->autoScale();
  axisChanged(*time);
  zoomChanged();
}

void TCustomGraph::zoomOut() {
  if (useZoomStack_ && !zoomStack_.empty()) {
    const std::array<TZoomEntry, 3> entry = zoomStack_.back();
    zoomStack_.pop_back();
    for (std::size_t i = 0; i < 3; ++i) {
      TAxis *axis = axes_[i];
      axis->setMin(entry[i].min);
      axis->setMax(entry[i].max);
      axis->setStep(entry[i].step);
      axis->setMinorStep(entry[i].minorStep);
      axis->setOptions(entry[i].options);
      axisChanged(*axis);
    }
    axisModified(nullptr, amiZoom);
  } else {
    for (TAxis *axis : axes_) {
      axis->setOption(axoAutoMin, true);
      axis->setOption(axoAutoMax, true);
    }
    resetView();
    for (TAxis *axis : axes_)
      axisChanged(*axis);
  }
  zoomChanged();
}

bool TCustomGraph::isZoomed() const {
  if (useZoomStack_ && !zoomStack_.empty())
    return true;
  const auto automatic = [](const TAxis *axis) {
    return axis->hasOption(axoAutoMin) && axis->hasOption(axoAutoMax);
  };
  const bool unzoomed =
      automatic(axes_[0]) && automatic(axes_[1]) && (!rightAxisVisible() || automatic(axes_[2]));
  return !unzoomed;
}

void TCustomGraph::resetAxes() {
  for (TAxis *axis : axes_) {
    axis->setCaption(QString());
    axis->setAxisUnit(QString());
    axis->setOptions(kAllAxisOptions);
  }
  axes_[0]->setMode(axes_[0]->mode());
  for (TAxis *axis : axes_)
    axis->autoScale();
  area_->gridOptions_ = kAllGridOptions;
  area_->gridColor_ = QColor(0xC0, 0xC0, 0xC0);
  setGridAlign(gaLeft);
  mode_ = gmAverage;
  graphChanged();
  update();
}

TAxis *TCustomGraph::axisForUnit(const QString &unit) {
  for (int i = 1; i <= 2; ++i)
    if (axes_[static_cast<std::size_t>(i)]->axisUnit().compare(unit, Qt::CaseInsensitive) == 0)
      return axes_[static_cast<std::size_t>(i)];
  if (unit.isEmpty())
    return nullptr;
  for (int i = 1; i <= 2; ++i) {
    TAxis *axis = axes_[static_cast<std::size_t>(i)];
    if (axis->axisUnit().isEmpty()) {
      axis->setAxisUnit(unit);
      return axis;
    }
  }
  return nullptr;
}

void TCustomGraph::clearSeries() {
  series_.clear();
}

void TCustomGraph::axisChanged(TAxis &) {}

void TCustomGraph::getDataRange(TAxis &axis, double &lo, double &hi) {
  lo = axis.min();
  hi = axis.max();
}

void TCustomGraph::graphChanged() {
  if (OnGraphChanged)
    OnGraphChanged(*this);
}

double TCustomGraph::timeBase() const {
  if (axes_[0]->mode() == axmTime)
    return axes_[0]->min();
  return static_cast<double>(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
}

std::unique_ptr<TGraphSeries> TCustomGraph::createSeries() {
  return std::make_unique<TGraphSeries>(this);
}

void TCustomGraph::axisModified(TAxis *axis, TAxisModifiedInfo info) {
  if (OnAxisModified)
    OnAxisModified(*this, axis, info);
}

void TCustomGraph::legendDblClick() {
  if (OnLegendDblClick)
    OnLegendDblClick(*this);
}

void TCustomGraph::zoomChanged() {
  graphChanged();
  if (OnZoomChanged)
    OnZoomChanged(*this);
  update();
}

bool TCustomGraph::editAxis(TAxis &axis) {
  return axisDlg_ && axisDlg_->execute(axis);
}

bool TCustomGraph::editOptions() {
  if (!optionDlg_ || !optionDlg_->execute(*this))
    return false;
  graphChanged();
  update();
  return true;
}

// --- Graph block ----------------------------------------------------------

void TCustomGraph::writeAxis(TLongNameWriter &writer, const TAxis &axis) {
  writer.writeInteger(3);
  writer.writeString(axis.caption());
  writer.writeString(axis.axisUnit());
  writer.writeFloat(axis.min());
  writer.writeFloat(axis.max());
  writer.writeFloat(axis.step());
  writer.writeFloat(axis.minorStep());
  writer.writeFloat(axis.relTimeFactor());
  writer.writeInteger(axis.mode());
  const std::uint8_t options = axis.options();
  WriteBinaryBlock(writer, &options, 1);
  writer.writeBoolean(axis.axisVisible());
  writer.writeBoolean(axis.logarithm());
}

void TCustomGraph::readAxis(TLongNameReader &reader, TAxis &axis) {
  const int version = reader.readInteger();
  axis.setCaption(reader.readString());
  axis.setAxisUnit(reader.readString());
  axis.setMin(reader.readFloat());
  axis.setMax(reader.readFloat());
  axis.setStep(reader.readFloat());
  axis.setMinorStep(reader.readFloat());
  if (version > 1)
    axis.setRelTimeFactor(reader.readFloat());
  const int mode = reader.readInteger();
  axis.setMode(mode == axmTime ? axmTime : mode == axmRelTime ? axmRelTime : axmValue);
  std::uint8_t options = 0;
  ReadBinaryBlock(reader, &options, 1);
  axis.setOptions(options);
  axis.setAxisVisible(reader.readBoolean());
  if (version > 2)
    axis.setLogarithm(reader.readBoolean());
}

void TCustomGraph::writeData(TLongNameWriter &writer) const {
  writer.writeInteger(2);
  writer.writeListBegin();
  for (const TAxis *axis : axes_) {
    writer.writeInteger(6001);
    writeAxis(writer, *axis);
  }
  writer.writeListEnd();
  writer.writeListBegin();
  for (int i = 0; i < series_.count(); ++i) {
    writer.writeInteger(6002);
    series_.at(i)->writeData(writer);
  }
  writer.writeListEnd();
  writer.writeInteger(6000);
  writer.writeInteger(mode_);
  const std::uint8_t options = area_->gridOptions_;
  WriteBinaryBlock(writer, &options, 1);
  writer.writeInteger(toBgr(area_->gridColor_));
  writer.writeInteger(gridAlign_ == gaRight ? 1 : 0);
}

void TCustomGraph::readData(TLongNameReader &reader) {
  clearSeries();
  reader.readInteger();
  reader.readListBegin();
  int index = 0;
  while (!reader.endOfList()) {
    if (reader.readInteger() != 6001)
      throw EReadError(QStringLiteral("Wrong type for TCustomGraph.Axis.Load"));
    readAxis(reader, *axes_[static_cast<std::size_t>(std::min(index, 2))]);
    ++index;
  }
  reader.readListEnd();
  reader.readListBegin();
  int element = 0;
  while (!reader.endOfList()) {
    if (reader.readInteger() != 6002)
      throw EReadError(QStringLiteral("Wrong type for TGraphSeries.Load"));
    TGraphSeries *series = addSeries();
    if (!series)
      throw EReadError(QStringLiteral("Wrong type for TGraphSeries.Load"));
    series->setPenIndex(element);
    series->readData(reader);
    ++element;
  }
  reader.readListEnd();
  seriesRead();
  if (reader.readInteger() != 6000)
    throw EReadError(QStringLiteral("Wrong type for TCustomGraph.Load"));
  const int mode = reader.readInteger();
  mode_ = mode >= gmAverage && mode <= gmStat ? static_cast<TGraphMode>(mode) : gmAverage;
  std::uint8_t options = 0;
  ReadBinaryBlock(reader, &options, 1);
  area_->gridOptions_ = options & kAllGridOptions;
  area_->gridColor_ = fromBgr(static_cast<unsigned>(reader.readInteger()));
  setGridAlign(reader.readInteger() == 1 ? gaRight : gaLeft);
  update();
}

} // namespace kv
