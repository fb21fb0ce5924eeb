#include "app/TImportCommands.h"

#include "app/TMainWnd.h"
#include "app/dialogs/TViewXLSheetDialog.h"
#include "data/TDataSheet.h"
#include "platform/Exceptions.h"
#include "platform/VardaMultiLang.h"
#include "platform/WaitCursor.h"
#include "xls/TXLSheetCollection.h"
#include "xls/TXLValues.h"

#include <QAction>

namespace kv {

TImportCommands::TImportCommands(TMainWnd &window) : QObject(&window), window_(window) {
  if (QAction *action = window_.action(QStringLiteral("ImportExcelFile")))
    connect(action, &QAction::triggered, this, [this] {
      try {
        importExcelFile();
      } catch (const Exception &error) {
        TArrowCursor arrow;
        MessageDialog(error.message(), mtError, {mbOK});
      }
      window_.updateUI();
    });
}

TFileDialogRequest TImportCommands::workbookOpenRequest() const {
  TFileDialogRequest request;
  request.kind = TFileDialogKind::Open;
  request.filter = Translate(QStringLiteral("Excel files"), 18128) + QStringLiteral("|*.xls");
  request.defaultExt = QStringLiteral("xls");
  request.initialDir = window_.settings().measurementFolder;
  return request;
}

void TImportCommands::importExcelFile() {
  const TFileDialogResult result = uiService().fileDialog(workbookOpenRequest());
  if (result.accepted && !result.fileName().isEmpty())
    importColumn(result.fileName());
}

TXLValues *TImportCommands::importColumn(const QString &fileName) {
  TXLSheetCollection &sheets = window_.xlSheets();
  std::shared_ptr<TXLSheet> sheet;
  {
    TWaitCursor wait;
    sheet = sheets.get(sheets.add(fileName));
  }
  TDataSheet &data = window_.dataSheet();
  auto *column = data.addColumn<TXLValues>();
  column->XLSheet = sheet;
  column->TimeCol = 0;
  column->ValueCol = 1;
  column->StartRow = TXLValues::firstDataRow(*sheet);

  TViewXLSheetDialog wizard(&window_);
  wizard.setSheet(sheet, column->TimeCol, column->ValueCol, column->StartRow);
  if (wizard.exec() != QDialog::Accepted) {
    data.removeColumn(column);
    data.notifySheetChanged();
    return nullptr;
  }
  column->TimeCol = wizard.timeCol();
  column->ValueCol = wizard.valueCol();
  column->StartRow = wizard.startRow();
  const QString heading =
      sheet->kind(column->ValueCol, 0) == TXLSheet::ckText ? sheet->text(column->ValueCol, 0) : QString();
  column->setTitle(
      data.uniqueTitle(heading.isEmpty() ? Translate(QStringLiteral("Imported"), 18148) : heading, column));
  column->FileName = sheet->fileName();
  column->RelativeTime = false;
  column->Interpolish = true;
  data.notifyColumnChanged(*column, coRenamed);
  TWaitCursor wait;
  data.resetTimeRange();
  data.recalculate();
  data.notifySheetChanged();
  return column;
}

} // namespace kv
