#pragma once
// Enhanced metafile (".emf") output: a paint device whose paint engine turns
// QPainter calls into EMF records (lines, polygons, hatched and solid
// brushes, clipping rectangles, wide-character text), so that pictures of the
// graph can be placed in other programs. The logical page of the device is
// given in logical units; the file maps it anisotropically onto its frame.

#include <QByteArray>
#include <QPaintDevice>
#include <QSize>
#include <QString>
#include <memory>

namespace kv {

class TEmfPaintEngine;

class TEmfWriter : public QPaintDevice {
public:
  /// `logicalSize`: the drawing area in logical units (15000 x 10000 for the
  /// graph page), shown as `frameMillimetres` (150 x 100 mm by default, one
  /// logical unit a hundredth of a millimetre).
  explicit TEmfWriter(const QString &fileName, QSize logicalSize, QSize frameHundredthsMm = QSize());
  ~TEmfWriter() override;
  TEmfWriter(const TEmfWriter &) = delete;
  TEmfWriter &operator=(const TEmfWriter &) = delete;

  QPaintEngine *paintEngine() const override;

  /// The records written so far with header and end record, as the file
  /// will hold them.
  QByteArray bytes() const;
  /// Writes the file (after the painter has ended); raises EFCreateError or EWriteError.
  void finish();

protected:
  int metric(PaintDeviceMetric metric) const override;

private:
  QString fileName_;
  QSize logicalSize_;
  QSize frame_;
  std::unique_ptr<TEmfPaintEngine> engine_;
};

} // namespace kv
