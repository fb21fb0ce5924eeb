#pragma once
// Icons drawn from the program's own SVG pictures. The picture is rendered by
// QtSvg when a button first shows it, at the size asked for, and kept; the
// disabled and selected looks come from the style, as for any other icon.
// Going to QtSvg directly, instead of through QIcon's file loading, keeps
// the image-format and icon-engine plug-ins from being loaded at start.

#include <QHash>
#include <QIconEngine>
#include <QSize>

#include <optional>

namespace kv {

/// The size of the tool bar's pictures; the pictures rendered ahead have it.
inline constexpr QSize kToolBarPictureSize(32, 32);

class TSvgIconEngine : public QIconEngine {
public:
  /// The picture at the resource path (":/...svg").
  explicit TSvgIconEngine(QString resource);

  void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
  QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
  QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
  QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
  QIconEngine *clone() const override;
  QString key() const override;
  bool isNull() override;

private:
  QString resource_;
  std::optional<bool> exists_;
  QHash<QString, QPixmap> cache_;
};

/// The tool bar's picture of the given name ("open", "print", "start",
/// "dump", "show", "setup", "zoomout", "help").
QIcon toolBarIcon(const QString &name);

/// Renders the tool bar's pictures at their tool bar size ahead of the first
/// paint, from any thread; their icons then take these instead of rendering.
/// An icon asked for meanwhile waits for its picture.
void prerenderToolBarPictures();

} // namespace kv
