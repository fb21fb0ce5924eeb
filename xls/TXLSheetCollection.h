#pragma once
// The worksheets loaded for imported columns, one per workbook file, shared
// by every column that imports from the same file.

#include "xls/TXLSheet.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kv {

class TDataSheet;

class TXLSheetCollection {
public:
  /// The index of the sheet of the file; a new sheet is loaded from the file
  /// (errors propagate). Names compare exactly: "Run.xls" and "run.xls" are
  /// two files.
  int add(const QString &fileName, TXLSErrorLevel errorLevel = xelMessage);
  int find(const QString &fileName) const;
  /// The sheet at the index, or nullptr.
  std::shared_ptr<TXLSheet> get(int index) const;
  int count() const { return static_cast<int>(sheets_.size()); }
  /// Drops every sheet (columns holding one keep it until they let go).
  void clear() { sheets_.clear(); }
  /// Gives every imported column of the data sheet the sheet of its file. A
  /// workbook that cannot be opened leaves its columns without a sheet; the
  /// messages of those failures are returned, one per file.
  QStringList rebind(TDataSheet &sheet, TXLSErrorLevel errorLevel = xelMessage);

private:
  std::vector<std::shared_ptr<TXLSheet>> sheets_;
};

} // namespace kv
