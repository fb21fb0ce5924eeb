#include "controls/TVrdBrowseDlg.h"

#include "platform/Paths.h"
#include "platform/UiService.h"

#include <QDir>
#include <QStandardPaths>

namespace kv {

TVrdBrowseDlg::TVrdBrowseDlg(QObject *owner) : QObject(owner) {}

void TVrdBrowseDlg::setBrowseFor(TBrowseFor browseFor) {
  browseFor_ = browseFor;
  switch (browseFor) {
  case bfDirectories:
  case bfFiles:
    root_ = idDrives;
    break;
  case bfComputers:
    root_ = idNetwork;
    break;
  case bfPrinters:
    root_ = idPrinters;
    break;
  }
}

QString TVrdBrowseDlg::rootFolder(TRootID root) {
  switch (root) {
  case idDesktop:
  case idDesktopExpanded:
    return QDir::homePath();
  case idDesktopDirectory:
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  case idPersonal:
    return documentsFolder();
  case idAppData:
    return configHome();
  case idFonts:
    return QStandardPaths::writableLocation(QStandardPaths::FontsLocation);
  default:
    return QDir::rootPath();
  }
}

bool TVrdBrowseDlg::execute() {
  TFolderDialogRequest request;
  request.caption = title_;
  // A preselected folder opens the dialog there; else the root folder.
  request.initialDir = selected_.isEmpty() ? rootFolder(root_) : selected_;
  const std::optional<QString> chosen = uiService().folderDialog(request);
  if (!chosen)
    return false;
  selected_ = QDir::toNativeSeparators(*chosen);
  return true;
}

} // namespace kv
