#pragma once
// Pictures of the dialogs, held as Qt resources under their resource numbers.

#include <QPixmap>

namespace kv {

/// The picture of a resource number (200 about dialog, 202 start screen) at
/// its own size; a null pixmap when the program holds no such picture.
QPixmap resourcePicture(int number);

} // namespace kv
