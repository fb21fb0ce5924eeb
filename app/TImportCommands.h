#pragma once
// The import command of the main window's File menu: one column of a
// spreadsheet workbook becomes a data-sheet column (TXLValues), chosen in the
// import wizard over the workbook loaded into the program's sheet collection.

#include "platform/UiService.h"

#include <QObject>

namespace kv {

class TMainWnd;
class TXLValues;

class TImportCommands : public QObject {
public:
  /// Runs the action ImportExcelFile of the window.
  explicit TImportCommands(TMainWnd &window);

  /// The open dialog for workbooks, in the measurement folder.
  TFileDialogRequest workbookOpenRequest() const;
  /// Asks for a workbook and imports a column of it; errors raise.
  void importExcelFile();
  /// Imports a column of a workbook through the wizard; the new column, or
  /// nullptr when the wizard was cancelled. Errors loading the workbook raise.
  TXLValues *importColumn(const QString &fileName);

private:
  TMainWnd &window_;
};

} // namespace kv
