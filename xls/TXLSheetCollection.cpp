#include "xls/TXLSheetCollection.h"

#include "data/TDataSheet.h"
#include "xls/TXLValues.h"

namespace kv {

int TXLSheetCollection::find(const QString &fileName) const {
  for (std::size_t i = 0; i < sheets_.size(); ++i)
    if (sheets_[i]->fileName().compare(fileName, Qt::CaseInsensitive) == 0)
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

void TXLSheetCollection::rebind(TDataSheet &sheet, TXLSErrorLevel errorLevel) {
  for (int i = 0; i < sheet.columnCount(); ++i)
    if (auto *column = dynamic_cast<TXLValues *>(sheet.column(i)))
      column->XLSheet = get(add(column->FileName, errorLevel));
}

} // namespace kv
