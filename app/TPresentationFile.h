#pragma once
// The presentation file (".kvp"): a long-name file of the type "TGVP" holding
// the tape cluster, the data sheet, the graph, the page shown, the constants,
// the page set-up and the title of the main window's presentation. Reading
// also re-attaches the tapes and imported workbooks of the columns. Tape and
// workbook paths inside the measurement folder are stored relative to it.

#include <QString>

namespace kv {

class TMainWnd;
class TXLSheetCollection;

/// File type of presentations.
inline constexpr char kPresentationFileType[5] = "TGVP";
/// Version written into presentations.
inline constexpr int kPresentationVersion = 4;

class TPresentationFile {
public:
  /// Reads into and writes from the window's presentation; the workbooks of
  /// imported columns are loaded through the collection.
  TPresentationFile(TMainWnd &window, TXLSheetCollection &sheets) : window_(window), sheets_(sheets) {}

  /// Reads a presentation into the current (new) one; errors raise.
  void read(const QString &fileName);
  /// Writes the presentation to a file; errors raise.
  void write(const QString &fileName);
  /// The path translation of tapes and workbooks (1 saving, 2 loading).
  void translatePath(int direction, QString &path) const;
  /// Drops the tapes no tape column uses; true when any was dropped.
  bool dropUnusedTapes();

private:
  /// Binds every tape column to the tape at its stored index (or none).
  void bindTapeColumns();
  /// Gives the imported columns their workbooks back; a workbook that cannot
  /// be read is reported and leaves its column empty.
  void rebindImportedColumns();

  TMainWnd &window_;
  TXLSheetCollection &sheets_;
};

} // namespace kv
