#pragma once
// The export commands of the main window's File menu: raw data from a tape,
// the values of the table view, the graph as a picture and the constants;
// their file dialogs, which start in the measurement folder, and their
// enabling rules.

#include "platform/UiService.h"

#include <QObject>
#include <QString>

namespace kv {

class TCustomGraph;
class TDataSheet;
class TMainWnd;

/// Format of a table-values export.
enum class TTableFormat { Xls, Xlsx, Text };
/// Format of a graph picture.
enum class TPictureFormat { Metafile, Bitmap, Png, Svg };

class TExportCommands : public QObject {
public:
  /// Picture width of the bitmap formats; the height follows the page ratio.
  static constexpr int kPictureWidth = 800;

  /// Runs the actions ExportTape, ExportTable, ExportGraph and ExportConstants of the window.
  explicit TExportCommands(TMainWnd &window);

  /// Enabled: the exports of data when the sheet has a column besides the
  /// time, the constants when any is defined.
  void updateUI();

  void exportTape();
  void exportTable();
  void exportGraph();
  void exportConstants();

  /// The spreadsheet save dialog: ".xls" first, tab-separated text second,
  /// ".xlsx" third; the graph save dialog: metafile, bitmap, PNG, SVG.
  TFileDialogRequest spreadsheetSaveRequest() const;
  TFileDialogRequest graphSaveRequest() const;

  /// The format of a table export: the typed extension (.xls, .xlsx, .txt,
  /// any case), otherwise the chosen filter.
  static TTableFormat tableFormat(const QString &fileName, int filterIndex);
  static void writeTable(const TDataSheet &sheet, const QString &fileName, TTableFormat format);
  /// ".emf" in any case a metafile, ".png" and ".svg" those, otherwise a bitmap.
  static TPictureFormat pictureFormat(const QString &fileName);
  static QSize pictureSize();
  static void writeGraph(TCustomGraph &graph, const QString &fileName);

private:
  /// Runs a command, showing its error in a box.
  void run(void (TExportCommands::*command)());

  TMainWnd &window_;
};

} // namespace kv
