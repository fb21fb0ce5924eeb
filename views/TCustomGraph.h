#pragma once
// The graph engine: a control that draws curves against a time axis and two
// value axes on a fixed logical page (TGraphCanvas), so that one painting code
// serves the screen, pictures, the clipboard and the printer. It owns its three
// axes, the legend, the plot area (rubber-band zooming, grid) and its curves;
// a curve answers its points through virtual operations, which the data graph
// implements over the data sheet. A zoom stack can undo zooms one by one.

#include "views/TAxis.h"
#include "views/TGraphCanvas.h"

#include <QColor>
#include <QImage>
#include <QPicture>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace kv {

class TCustomGraph;
class TLongNameReader;
class TLongNameWriter;
class TAxisDlg;
class TGraphOptDlg;

enum TGraphMode { gmAverage = 0, gmMinMax = 1, gmAvgMinMax = 2, gmStat = 3 };
enum TGridAlign { gaLeft = 0, gaRight = 1 };
enum TGridOption { gridHorz = 0, gridVert = 1, gridHorzTight = 2, gridVertTight = 3 };
/// A set of TGridOption, bit n for element n (stored as one byte).
using TGridOptions = std::uint8_t;
inline constexpr TGridOptions kAllGridOptions = 0x0f;
enum TGraphUserOption { guoAllowZoom = 0, guoChangeXAxis = 1, guoChangeYAxis = 2 };
using TGraphUserOptions = std::uint8_t;
inline constexpr TGraphUserOptions kAllGraphUserOptions = 0x07;

/// One point of a curve: the span of a row and its average, maximum and minimum.
struct TGraphPoint {
  double time = 0.0;
  double width = 0.0; ///< days
  double average = 0.0;
  double maximum = 0.0;
  double minimum = 0.0;
  bool gap = false;
};

/// Default colour (as QColor) and symbol character of a slot.
QColor defaultPenColor(int slot);
int penSymbolCode(int slot);

/// A curve of the graph. The base class draws 100 demonstration points.
class TGraphSeries {
public:
  explicit TGraphSeries(TCustomGraph *graph);
  virtual ~TGraphSeries();
  TGraphSeries(const TGraphSeries &) = delete;
  TGraphSeries &operator=(const TGraphSeries &) = delete;

  TCustomGraph *graph() const { return graph_; }
  TAxis *axis() const { return axis_; }
  void setAxis(TAxis *axis) { axis_ = axis; }
  /// -1 (not drawn) to 15; other values are ignored.
  int penIndex() const { return penIndex_; }
  void setPenIndex(int index);
  bool showLimits() const { return showLimits_; }
  void setShowLimits(bool show) { showLimits_ = show; }
  QString name() const { return getName(); }
  /// A curve is drawn and listed when it has a name and a colour slot.
  bool isShown() const { return penIndex_ >= 0 && !getName().isEmpty(); }

  virtual bool getLimit(int index, double &level, bool &exceeded);
  virtual bool getPoint(int index, TGraphPoint &point);
  virtual QString getName() const { return name_; }
  virtual QString getUnit() const { return QString(); }
  virtual void setName(const QString &name) { name_ = name; }
  /// The curve record of the graph block.
  virtual void readData(TLongNameReader &reader);
  virtual void writeData(TLongNameWriter &writer) const;
  /// Copies axis, colour slot, limit display and name.
  virtual void assign(const TGraphSeries &other);

private:
  TCustomGraph *graph_;
  TAxis *axis_ = nullptr;
  int penIndex_ = 0;
  bool showLimits_ = false;
  QString name_;
};

/// The curves of a graph; owns them.
class TGraphSeriesList {
public:
  explicit TGraphSeriesList(TCustomGraph *graph) : graph_(graph) {}
  /// A new curve of the graph's curve class with a colour slot; nullptr when creation fails.
  TGraphSeries *add();
  void remove(TGraphSeries *series);
  void clear() { items_.clear(); }
  int count() const { return static_cast<int>(items_.size()); }
  TGraphSeries *at(int index) const;
  int indexOf(const TGraphSeries *series) const;
  /// The least-used colour slot: the first slot used exactly n times for n = 0..5; -1 when none.
  int leastUsedPen() const;

private:
  TCustomGraph *graph_;
  std::vector<std::unique_ptr<TGraphSeries>> items_;
};

/// The plot area: frame, grid, curves, and the rubber band of mouse zooming.
class TGraphArea : public QWidget {
  Q_OBJECT
public:
  explicit TGraphArea(TCustomGraph *graph);

  QColor gridColor() const { return gridColor_; }
  Qt::PenStyle gridLineStyle() const { return gridLineStyle_; }
  TGridOptions gridOptions() const { return gridOptions_; }
  bool allowZoom() const { return allowZoom_; }
  void setAllowZoom(bool allow) { allowZoom_ = allow; }
  TAxis *horzGridAxis() const { return horzGridAxis_; }
  TAxis *vertGridAxis() const { return vertGridAxis_; }
  void setHorzGridAxis(TAxis *axis) { horzGridAxis_ = axis; }
  void setVertGridAxis(TAxis *axis) { vertGridAxis_ = axis; }
  /// 0 idle, 1 pressed, 2 dragging, 3 rectangle chosen.
  int zoomState() const { return zoomState_; }
  QRect zoomRect() const { return QRect(zoomStart_, zoomEnd_).normalized(); }

  void paintArea(TGraphCanvas &canvas, bool monochrome, bool symbols);

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
  friend class TCustomGraph;
  void paintGrid(TGraphCanvas &canvas, bool monochrome);
  void paintSeries(TGraphCanvas &canvas, bool monochrome, bool symbols);
  void endZoom();
  void updateCursor(const QPoint &position);

  TCustomGraph *graph_;
  QColor gridColor_ = QColor(0xC0, 0xC0, 0xC0);
  Qt::PenStyle gridLineStyle_ = Qt::SolidLine;
  TGridOptions gridOptions_ = kAllGridOptions;
  bool allowZoom_ = true;
  TAxis *horzGridAxis_ = nullptr;
  TAxis *vertGridAxis_ = nullptr;
  int zoomState_ = 0;
  QPoint zoomStart_;
  QPoint zoomEnd_;
};

/// One legend entry as painted: the shortened name, the top-left corner of
/// its cell and the cell width (page units), and the curve's colour slot.
struct TLegendEntry {
  QString text;
  int left = 0;
  int top = 0;
  int width = 0;
  int penIndex = 0;
};

/// The legend above the plot: one entry per shown curve, four rows a column.
class TLegend : public QWidget {
  Q_OBJECT
public:
  explicit TLegend(TCustomGraph *graph);
  void paintLegend(TGraphCanvas &canvas, bool monochrome, bool symbols);
  std::vector<TLegendEntry> entries(const TGraphCanvas &canvas) const;
  /// A name cut with "..." until it fits the width (page units) with the canvas font.
  static QString fitName(const TGraphCanvas &canvas, const QString &name, double width);

protected:
  void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
  TCustomGraph *graph_;
};

/// A picture of the graph: 150 x 100 mm, recorded in page units (15000 x
/// 10000, y downwards as on a device).
class TGraphMetafile {
public:
  QPicture picture;
  /// Replays the picture stretched into a device rectangle.
  void draw(QPainter &painter, const QRectF &target) const;
  /// Writes an enhanced metafile (".emf"); raises EFCreateError or EWriteError.
  void saveToFile(const QString &fileName) const;
};

class TCustomGraph : public QWidget {
  Q_OBJECT
public:
  explicit TCustomGraph(QWidget *parent = nullptr);
  ~TCustomGraph() override;

  /// 0 bottom (time), 1 left, 2 right.
  TAxis *axis(int index) const { return axes_.at(static_cast<std::size_t>(index)); }
  TAxis *timeAxis() const { return axes_[0]; }
  TLegend *legend() const { return legend_; }
  TGraphArea *area() const { return area_; }

  bool autoAssignPenColor() const { return autoAssignPenColor_; }
  void setAutoAssignPenColor(bool on) { autoAssignPenColor_ = on; }
  TAxisDlg *axisDlg() const { return axisDlg_; }
  void setAxisDlg(TAxisDlg *dialog) { axisDlg_ = dialog; }
  TGraphOptDlg *optionDlg() const { return optionDlg_; }
  void setOptionDlg(TGraphOptDlg *dialog) { optionDlg_ = dialog; }
  TGridAlign gridAlign() const { return gridAlign_; }
  void setGridAlign(TGridAlign align);
  QColor gridColor() const { return area_->gridColor_; }
  void setGridColor(const QColor &color);
  Qt::PenStyle gridLineStyle() const { return area_->gridLineStyle_; }
  void setGridLineStyle(Qt::PenStyle style);
  TGridOptions gridOptions() const { return area_->gridOptions_; }
  void setGridOptions(TGridOptions options);
  TGraphMode mode() const { return mode_; }
  void setMode(TGraphMode mode);
  bool paintSymbols() const { return paintSymbols_; }
  void setPaintSymbols(bool on);
  QString printTitle() const { return printTitle_; }
  void setPrintTitle(const QString &title) { printTitle_ = title; }
  QString printInfo() const { return printInfo_; }
  void setPrintInfo(const QString &info) { printInfo_ = info; }
  bool printTime() const { return printTime_; }
  void setPrintTime(bool on) { printTime_ = on; }
  bool rightAxisVisible() const { return axes_[2]->axisVisible(); }
  void setRightAxisVisible(bool visible);
  TGraphUserOptions userOptions() const { return userOptions_; }
  void setUserOptions(TGraphUserOptions options);
  bool useZoomStack() const { return useZoomStack_; }
  void setUseZoomStack(bool on);
  int zoomStackDepth() const { return static_cast<int>(zoomStack_.size()); }

  /// Colour of a slot 0..15; the slots can be replaced and reset.
  QColor penColor(int slot) const;
  void setPenColor(int slot, const QColor &color);
  void resetPenColors();

  std::function<void(TCustomGraph &sender, TAxis *axis, TAxisModifiedInfo info)> OnAxisModified;
  std::function<void(TCustomGraph &sender)> OnGraphChanged;
  std::function<void(TCustomGraph &sender)> OnLegendDblClick;
  std::function<void(TCustomGraph &sender)> OnZoomChanged;

  // Curves.
  TGraphSeriesList &seriesList() { return series_; }
  TGraphSeries *series(int index) const { return series_.at(index); }
  int seriesCount() const { return series_.count(); }
  /// Adds a curve of the graph's class; nullptr when that fails.
  TGraphSeries *addSeries() { return series_.add(); }

  /// The common drawing of the page onto a device rectangle.
  void paintTo(QPainter &painter, const QRectF &target, bool monochrome, bool fillWhite, bool small,
               bool symbols);
  /// The drawing of pictures: filled white, dotted dark-grey grid.
  void paintPicture(QPainter &painter, const QRectF &target, bool monochrome);
  /// The graph as a picture (150 x 100 mm) with a dotted dark-grey grid.
  TGraphMetafile asMetafile(bool monochrome);
  /// The same picture as a bitmap (1-bit when monochrome).
  QImage asBitmap(int width, int height, bool monochrome);
  /// The colour picture to the clipboard, as an image and as SVG.
  void copyToClipboard();

  /// Fractions of the area's width and height (0 at the top).
  void zoomTo(double fx1, double fy1, double fx2, double fy2);
  void zoomOut();
  bool isZoomed() const;
  /// Captions and units cleared, options all on, grid and mode to defaults, axes auto-scaled.
  void resetAxes();
  /// The value axis for a unit (left, then right), taking over an axis without
  /// unit for a new one; nullptr when none fits.
  TAxis *axisForUnit(const QString &unit);

  // Virtual operations for descendants.
  virtual void afterSeriesPaint() {}
  virtual void beforeSeriesPaint() {}
  virtual void clearSeries();
  virtual void axisChanged(TAxis &axis);
  virtual void getDataRange(TAxis &axis, double &lo, double &hi);
  virtual void graphChanged();
  /// Day zero of relative time.
  virtual double timeBase() const;
  /// Creates a curve of the graph's curve class.
  virtual std::unique_ptr<TGraphSeries> createSeries();
  virtual void resetView() {}
  /// The graph block of a presentation.
  virtual void readData(TLongNameReader &reader);
  virtual void writeData(TLongNameWriter &writer) const;
  /// Called by readData after the curve list (the data graph drops curves without a column).
  virtual void seriesRead() {}

  // Event dispatchers.
  void axisModified(TAxis *axis, TAxisModifiedInfo info);
  void legendDblClick();
  void zoomChanged();
  /// Runs the axis dialog for an axis; true after OK.
  bool editAxis(TAxis &axis);
  /// Runs the grid options dialog; after OK the graph reports the change and
  /// repaints (the menu and the plot's double-click share this); true after OK.
  bool editOptions();

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

  /// Axis record of the graph block.
  static void readAxis(TLongNameReader &reader, TAxis &axis);
  static void writeAxis(TLongNameWriter &writer, const TAxis &axis);

private:
  struct TZoomEntry {
    double min, max, step, minorStep;
    TAxisOptions options;
  };
  void layoutChildren();

  std::array<TAxis *, 3> axes_{};
  TLegend *legend_ = nullptr;
  TGraphArea *area_ = nullptr;
  TGraphSeriesList series_;
  bool autoAssignPenColor_ = false;
  TAxisDlg *axisDlg_ = nullptr;
  TGraphOptDlg *optionDlg_ = nullptr;
  TGridAlign gridAlign_ = gaLeft;
  TGraphMode mode_ = gmAverage;
  bool paintSymbols_ = false;
  QString printTitle_;
  QString printInfo_;
  bool printTime_ = false;
  TGraphUserOptions userOptions_ = kAllGraphUserOptions;
  bool useZoomStack_ = false;
  std::vector<std::array<TZoomEntry, 3>> zoomStack_;
  std::array<QColor, kPenSlots> penColors_;
};

} // namespace kv
