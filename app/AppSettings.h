#pragma once
// The program's settings: the measurement folder (from settings.ini, else
// the per-user registry file), the start screen, the export-on-dump flag and
// the main window's position, with the fitting of a window rectangle into a
// screen's work area.

#include <QRect>
#include <QString>

namespace kv {

/// A window's place as "WinPos" stores it: left, top, width, height, state.
struct TWindowPlacement {
  QRect rect;
  bool maximized = false;
};

/// Fits a window rectangle into a work area: an empty width or height gives
/// 800 x 600 centred; no larger than the area; moved right or down onto the
/// area's left or top edge, else left or up so that it ends inside.
QRect fitWindowRect(const QRect &rect, const QRect &workArea);

/// Reads "left,top,width,height,state"; a missing or unreadable item keeps
/// the value of `current`.
TWindowPlacement parseWinPos(const QString &text, const TWindowPlacement &current);
QString formatWinPos(const TWindowPlacement &placement);

class TAppSettings {
public:
  /// "Software\Varda\Kalvor LT\4.0": the registry root plug-ins are told.
  static QString registryRoot();

  /// Without trailing delimiter; empty until chosen.
  QString measurementFolder;
  /// settings.ini names the folder: it is never written to the registry.
  bool folderFixed = false;
  bool showStartScreen = true;
  /// Kept and saved; no command uses it.
  bool exportOnDump = false;
  /// "WinPos" as read (empty when none).
  QString winPos;

  /// Reads settings.ini, then the registry file; missing values give defaults.
  void load();
  /// Writes the registry values (and the folder unless it is fixed).
  void save() const;
};

/// The folder without trailing delimiters (a lone "/" stays).
QString withoutTrailingDelimiter(const QString &folder);

} // namespace kv
