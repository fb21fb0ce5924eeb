#include "xls/TXLSheetCollection.h"

#include "data/TDataSheet.h"
#include "platform/Exceptions.h"
#include "xls/TXLValues.h"

namespace kv {

int TXLSheetCollection::find(const QString &fileName) const {
  for (std::size_t i = 0; i < sheets_.size(); ++i)
    if (sheets_[i]->fileName().compare(fileName, Qt::CaseSensitive) == 0)
      return static_cast<int>(i);
  return -1;
}

int TXLSheetCollection::add(const QString &fileName, TXLSErrorLevel errorLevel) {
  const int existing = find(fileName);
  if (existing >= 0)
    return existing;
  auto sheet = std::make_shared<TXLSheet>();
  sheet->load(fileName, errorLevel);
  sheets_.push_back(std::move(sheet));
  return count() - 1;
}

std::shared_ptr<TXLSheet> TXLSheetCollection::get(int index) const {
  return index >= 0 && index < count() ? sheets_[static_cast<std::size_t>(index)] : nullptr;
}

QStringList TXLSheetCollection::rebind(TDataSheet &sheet, TXLSErrorLevel errorLevel) {
  QStringList errors;
  QStringList failed;
  for (int i = 0; i < sheet.columnCount(); ++i) {
    auto *column = dynamic_cast<TXLValues *>(sheet.column(i));
    if (!column)
      continue;
    column->XLSheet = nullptr;
    if (failed.contains(column->FileName))
      continue;
    try {
      column->XLSheet = get(add(column->FileName, errorLevel));
    } catch (const Exception &error) {
      failed.append(column->FileName);
      errors.append(error.message());
    }
  }
  return errors;
}

} // namespace kv
