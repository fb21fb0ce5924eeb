#pragma once
// The program's pictures, held as Qt resources: those of the dialogs under
// their resource numbers, and the tool bar's.

#include <QPixmap>

namespace kv {

/// Registers the pictures' resources; safe to call from any thread, and again.
void initPictureResources();

/// The picture of a resource number (200 about dialog, 202 start screen) at
/// its own size; a null pixmap when the program holds no such picture.
QPixmap resourcePicture(int number);

} // namespace kv
