#pragma once
// The print commands of the main window: Page Setup, Preview and Print of the
// presentation, with their enabling. The printer dialog is a request of the
// UI service; the print support behind it is set up on the first command.

#include <QObject>

class QPrinter;

namespace kv {

class TMainWnd;
struct TPrintDialogResult;

class TPrintCommands : public QObject {
  Q_OBJECT
public:
  /// Binds the window's actions PageSetupAction, PreviewPresentation,
  /// PrintPresentation and PrintBA.
  explicit TPrintCommands(TMainWnd &window);

  /// The page setup dialog; on OK the presentation is modified.
  void pageSetupActionExecute();
  /// Prints the page shown (graph or table), or previews it.
  void printPresentationExecute(bool preview);
  /// Enabled while a printer is installed ("Print to PDF file" always is).
  void updateUI();

private:
  /// Paints the sheet of the page shown onto a printer set up for it.
  void printSheet(QPrinter &printer, bool graphPage);
  /// Shows the printer dialog; false when it was cancelled.
  bool askPrinter(TPrintDialogResult &result, int pageCount);
  int sheetPageCount(bool graphPage);
  void report(const QString &message);

  TMainWnd &window_;
};

} // namespace kv
