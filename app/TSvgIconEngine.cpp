#include "app/TSvgIconEngine.h"

#include "app/dialogs/DialogResources.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

#include <condition_variable>
#include <mutex>

namespace kv {

namespace {

/// The SVG picture drawn over a transparent image of the given pixel size; a
/// null image when the resource is missing or not a picture.
QImage renderSvg(const QString &resource, const QSize &size) {
  QSvgRenderer renderer(resource);
  if (!renderer.isValid())
    return {};
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter);
  return image;
}

/// Pictures rendered ahead of their first use, shared by all threads.
class TPictureStore {
public:
  static TPictureStore &instance() {
    static TPictureStore store;
    return store;
  }

  void setRendering(bool rendering) {
    {
      const std::lock_guard lock(mutex_);
      rendering_ = rendering;
    }
    changed_.notify_all();
  }

  void add(const QString &resource, const QImage &image) {
    {
      const std::lock_guard lock(mutex_);
      images_.insert(resource, image);
    }
    changed_.notify_all();
  }

  /// Hands over the picture rendered ahead, waiting while it is being
  /// rendered; null when nobody renders it.
  QImage take(const QString &resource) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !rendering_ || images_.contains(resource); });
    return images_.take(resource);
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool rendering_ = false;
  QHash<QString, QImage> images_;
};

} // namespace

TSvgIconEngine::TSvgIconEngine(QString resource) : resource_(std::move(resource)) {}

void TSvgIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) {
  const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
}

QSize TSvgIconEngine::actualSize(const QSize &size, QIcon::Mode, QIcon::State) {
  // The pictures are square; the largest square that fits.
  const int side = std::min(size.width(), size.height());
  return {side, side};
}

QPixmap TSvgIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) {
  return scaledPixmap(size, mode, state, 1.0);
}

QPixmap TSvgIconEngine::scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) {
  const QSize side = actualSize(size, mode, state);
  if (side.isEmpty())
    return {};
  const QString key = QStringLiteral("%1x%2@%3/%4").arg(side.width()).arg(side.height()).arg(scale).arg(mode);
  if (const auto it = cache_.constFind(key); it != cache_.constEnd())
    return *it;
  QPixmap result;
  if (mode == QIcon::Normal || mode == QIcon::Active) {
    const QSize pixels = side * scale;
    QImage image;
    if (pixels == kToolBarPictureSize)
      image = TPictureStore::instance().take(resource_);
    if (image.isNull())
      image = renderSvg(resource_, pixels);
    if (image.isNull())
      return {};
    image.setDevicePixelRatio(scale);
    result = QPixmap::fromImage(std::move(image));
  } else {
    const QPixmap normal = scaledPixmap(size, QIcon::Normal, state, scale);
    if (normal.isNull())
      return {};
    QStyleOption option;
    option.palette = QApplication::palette();
    result = QApplication::style()->generatedIconPixmap(mode, normal, &option);
  }
  cache_.insert(key, result);
  return result;
}

QIconEngine *TSvgIconEngine::clone() const {
  return new TSvgIconEngine(*this);
}

QString TSvgIconEngine::key() const {
  return QStringLiteral("TSvgIconEngine");
}

bool TSvgIconEngine::isNull() {
  // Buttons ask often; the resources do not change while the program runs.
  if (!exists_)
    exists_ = QFile::exists(resource_);
  return !*exists_;
}

QIcon toolBarIcon(const QString &name) {
  initPictureResources();
  return QIcon(new TSvgIconEngine(QStringLiteral(":/kvlt/toolbar/%1.svg").arg(name)));
}

void prerenderToolBarPictures() {
  initPictureResources();
  TPictureStore &store = TPictureStore::instance();
  store.setRendering(true);
  // Whatever happens, icons must not wait for pictures that will never come.
  const auto done = qScopeGuard([&store] { store.setRendering(false); });
  // Every picture of the tool bar's resource folder.
  const QDir pictures(QStringLiteral(":/kvlt/toolbar"));
  for (const QString &file : pictures.entryList({QStringLiteral("*.svg")}, QDir::Files)) {
    const QString resource = pictures.filePath(file);
    store.add(resource, renderSvg(resource, kToolBarPictureSize));
  }
}

} // namespace kv
