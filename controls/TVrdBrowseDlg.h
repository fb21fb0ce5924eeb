#pragma once
// The folder chooser component: shows the folder dialog of the UI service,
// rooted at a special folder, with a title and a preselected folder.

#include <QObject>
#include <QString>

class QWidget;

namespace kv {

enum TBrowseFor { bfDirectories, bfFiles, bfComputers, bfPrinters };
enum TDialogPostion { dpDefault, dpScreenCenter, dpOwnerFormCenter };
/// Special folders of the system the browser can be rooted at.
enum TRootID {
  idDesktop = 0,
  idInternet,
  idPrograms,
  idControlPanel,
  idPrinters,
  idPersonal,
  idFavorites,
  idStartup,
  idRecent,
  idSendTo,
  idRecycleBin,
  idStartMenu,
  idDesktopDirectory,
  idDrives,
  idNetwork,
  idNetHood,
  idFonts,
  idTemplates,
  idCommonStartMenu,
  idCommonPrograms,
  idCommonStartup,
  idCommonDesktopDirectory,
  idAppData,
  idPrintHood,
  idDesktopExpanded = 24
};

class TVrdBrowseDlg : public QObject {
  Q_OBJECT
public:
  explicit TVrdBrowseDlg(QObject *owner = nullptr);

  TBrowseFor browseFor() const { return browseFor_; }
  /// Also sets Root: drives for folders and files, the network for
  /// computers, the printers for printers.
  void setBrowseFor(TBrowseFor browseFor);
  bool newStyle() const { return newStyle_; }
  void setNewStyle(bool newStyle) { newStyle_ = newStyle; }
  TDialogPostion position() const { return position_; }
  void setPosition(TDialogPostion position) { position_ = position; }
  TRootID root() const { return root_; }
  void setRoot(TRootID root) { root_ = root; }
  QString selected() const { return selected_; }
  void setSelected(const QString &selected) { selected_ = selected; }
  QString title() const { return title_; }
  void setTitle(const QString &title) { title_ = title; }

  /// Shows the folder dialog; true with Selected set when the user confirmed.
  bool execute();

  /// The folder a root stands for on this system (the file system's root for
  /// drives and the network; the home folder for the desktop).
  static QString rootFolder(TRootID root);

private:
  TBrowseFor browseFor_ = bfDirectories;
  bool newStyle_ = false;
  TDialogPostion position_ = dpDefault;
  TRootID root_ = idDrives;
  QString selected_;
  QString title_;
};

} // namespace kv
