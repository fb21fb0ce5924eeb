#include "app/TPrintCommands.h"

#include "app/TMainWnd.h"
#include "app/print/PrintPresentation.h"
#include "app/print/TPageSetupDialog.h"
#include "app/print/TPreviewDialog.h"
#include "app/print/TQtPrintDialog.h"
#include "app/print/TTablePrintForm.h"
#include "data/TDataSheet.h"
#include "platform/Exceptions.h"
#include "platform/UiService.h"
#include "platform/VardaMultiLang.h"
#include "platform/Version.h"
#include "platform/WaitCursor.h"
#include "views/TDataGraph.h"

#include <QAction>
#include <QPrinter>
#include <QTabWidget>
#include <QToolBar>

namespace kv {

namespace {

/// The print support (its printer dialog) is set up on the first command.
void ensurePrintSupport() {
  static const bool installed = [] {
    installQtPrintDialog();
    return true;
  }();
  (void)installed;
}

} // namespace

TPrintCommands::TPrintCommands(TMainWnd &window) : QObject(&window), window_(window) {
  auto bind = [this](const char *name, auto handler) {
    if (QAction *action = window_.action(QString::fromLatin1(name)))
      connect(action, &QAction::triggered, this, handler);
  };
  bind("PageSetupAction", [this] { pageSetupActionExecute(); });
  bind("PreviewPresentation", [this] { printPresentationExecute(true); });
  bind("PrintPresentation", [this] { printPresentationExecute(false); });
  bind("PrintBA", [this] { printPresentationExecute(false); });
}

void TPrintCommands::updateUI() {
  const bool installed = printerInstalled();
  for (const char *name : {"PageSetupAction", "PreviewPresentation", "PrintPresentation", "PrintBA"})
    if (QAction *action = window_.action(QString::fromLatin1(name)))
      action->setEnabled(installed);
}

void TPrintCommands::report(const QString &message) {
  MessageDialog(message, mtError, {mbOK});
}

void TPrintCommands::pageSetupActionExecute() {
  TPageSetupDialog dialog(window_.pageMargins(), window_.printerOrientation(), &window_);
  if (dialog.exec() != QDialog::Accepted)
    return;
  window_.setPageMargins(dialog.margins());
  window_.setPrinterOrientation(dialog.orientation());
  window_.setModified(true);
}

int TPrintCommands::sheetPageCount(bool graphPage) {
  if (graphPage)
    return 1;
  QPrinter printer(QPrinter::HighResolution);
  setUpPrinter(printer, window_.printerOrientation(), nullptr);
  TTablePrintForm form;
  form.setup().margins = window_.pageMargins();
  form.setDataSheet(window_.dataSheet());
  return form.pageCount(printer);
}

bool TPrintCommands::askPrinter(TPrintDialogResult &result, int pageCount) {
  TPrintDialogRequest request;
  request.printers = installedPrinters();
  request.printer = request.printers.value(0);
  request.maxPage = std::max(1, pageCount);
  result = uiService().printDialog(request);
  if (!result.accepted)
    return false;
  const bool pdf = result.printer.isEmpty() || result.printer == QLatin1String(kPdfPrinterName);
  if (pdf && result.outputFile.isEmpty()) {
    TFileDialogRequest file;
    file.kind = TFileDialogKind::Save;
    file.filter = Translate(QStringLiteral("PDF files"), 18582) + QStringLiteral("|*.pdf");
    file.defaultExt = QStringLiteral("pdf");
    file.initialDir = window_.settings().measurementFolder;
    const TFileDialogResult chosen = uiService().fileDialog(file);
    if (!chosen.accepted || chosen.fileName().isEmpty())
      return false;
    result.outputFile = chosen.fileName();
  }
  return true;
}

void TPrintCommands::printSheet(QPrinter &printer, bool graphPage) {
  TReportSetup setup;
  setup.title = window_.presentationTitle();
  setup.footer = productFooterText();
  setup.margins = window_.pageMargins();
  setup.orientation = window_.printerOrientation();
  PrintPresentationSheet(printer, setup, window_.dataSheet(), graphPage ? window_.graph() : nullptr);
}

void TPrintCommands::printPresentationExecute(bool preview) {
  ensurePrintSupport();
  if (!printerInstalled()) {
    report(
        Translate(QStringLiteral("No printer installed.\rUse the Control Panel to install a printer."), 0));
    return;
  }
  if (auto *toolBar = window_.findChild<QToolBar *>(QStringLiteral("ToolBar")))
    if (QWidget *button = toolBar->widgetForAction(window_.action(QStringLiteral("PrintBA"))))
      button->repaint();
  const bool graphPage = window_.pageControl()->currentIndex() == 0;
  try {
    if (preview) {
      QPrinter printer(QPrinter::HighResolution);
      setUpPrinter(printer, window_.printerOrientation(), nullptr);
      TPreviewDialog dialog(
          printer, [this, graphPage](QPrinter *target) { printSheet(*target, graphPage); },
          [this] { printPresentationExecute(false); }, &window_);
      dialog.exec();
      return;
    }
    TPrintDialogResult chosen;
    if (!askPrinter(chosen, sheetPageCount(graphPage)))
      return;
    TWaitCursor wait;
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, window_.printerOrientation(), &chosen);
    printSheet(printer, graphPage);
  } catch (const Exception &error) {
    report(error.message());
  } catch (const std::exception &error) {
    report(QString::fromLocal8Bit(error.what()));
  }
}

} // namespace kv
