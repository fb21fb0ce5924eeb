#include "app/dialogs/DialogResources.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

// Resources of a static library must be registered by name, outside any namespace.
static void registerDialogsResource() {
  Q_INIT_RESOURCE(dialogs);
}

namespace kv {

void initPictureResources() {
  static const bool done = [] {
    registerDialogsResource();
    return true;
  }();
  (void)done;
}

QPixmap resourcePicture(int number) {
  initPictureResources();
  const QString name = QStringLiteral(":/kvlt/pictures/%1.svg").arg(number);
  if (!QFile::exists(name))
    return {};
  QSvgRenderer renderer(name);
  if (!renderer.isValid())
    return {};
  QPixmap pixmap(renderer.defaultSize());
  pixmap.fill(Qt::white);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  return pixmap;
}

} // namespace kv
