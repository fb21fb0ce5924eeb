#pragma once
// The data sheet: the one model behind graph, table, printing, exports and
// presentations. An ordered list of columns sharing one row axis; column 0
// is the time column, whose window and interval define the rows. Columns
// load in steps through a small state machine that lets the user interface
// run between steps; views observe the sheet through TDataSheetLink and learn
// of new data from one change notice at the end of loading.

#include "data/TValues.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kv {

class TConstantList;
class TDataSheet;
class TTimeValues;

/// What happened to a column, as told to the links.
enum TColumnOperation { coAdded = 0, coRemoving = 1, coRenamed = 2 };

/// An observer of a sheet. Views subclass it and override the three
/// operations, or set the event slots; the base operations call the slots.
class TDataSheetLink {
public:
  TDataSheetLink() = default;
  /// Unregisters from its sheet.
  virtual ~TDataSheetLink();
  TDataSheetLink(const TDataSheetLink &) = delete;
  TDataSheetLink &operator=(const TDataSheetLink &) = delete;

  virtual void sheetChanged(TDataSheet &sheet);
  virtual void sheetChanging(TDataSheet &sheet);
  /// operation: TColumnOperation.
  virtual void columnChanged(TValues &column, int operation);

  /// The sheet the link is registered with, or nullptr.
  TDataSheet *sheet() const { return sheet_; }

  std::function<void(TDataSheet &sheet)> OnSheetChanged;
  std::function<void(TDataSheet &sheet)> OnSheetChanging;
  std::function<void(TValues &column, int operation)> OnColumnChanged;

private:
  friend class TDataSheet;
  TDataSheet *sheet_ = nullptr;
};

class TDataSheet {
public:
  /// Rows of a sheet whatever its columns.
  static constexpr int kMaxRows = 100000000;
  enum TStatus { dsIdle = 0, dsStarting = 1, dsLoading = 2, dsFinishing = 3 };

  TDataSheet();
  /// Aborts loading and frees the columns; links are detached.
  ~TDataSheet();
  TDataSheet(const TDataSheet &) = delete;
  TDataSheet &operator=(const TDataSheet &) = delete;

  /// Creates a column of a registered class, appends it and tells the links
  /// (coAdded); nullptr when the creation fails.
  TValues *addColumn(const QString &className);
  template <class T> T *addColumn() { return static_cast<T *>(appendColumn(std::make_unique<T>(this))); }
  /// Tells the links (coRemoving), then takes the column out and frees it.
  void removeColumn(TValues *column);
  /// Removes every column but the time column.
  void clearColumns();

  int columnCount() const { return static_cast<int>(columns_.size()); }
  TValues *column(int index) const;
  TTimeValues *timeColumn() const;
  TValues *columnById(int id) const;
  int indexOf(const TValues *column) const;
  /// The first column with the title, without regard to case; nullptr when none.
  TValues *findColumn(const QString &title) const;
  /// 0 when the column or row does not exist.
  double value(int columnIndex, int row) const;
  int rowCount(int columnIndex) const;
  /// The title, or the title followed by 1, 2, ... until no column other than
  /// `column` has it.
  QString uniqueTitle(const QString &title, const TValues *column) const;
  /// Titles of the columns from 1 on that are not excluded, each with its column.
  std::vector<std::pair<QString, TValues *>> columnTitles(const std::vector<TValues *> &excluded = {}) const;

  /// The span of the data of all columns (start, end as local date-times,
  /// the longest duration in days); false when no column has data.
  bool dataRange(double &start, double &end, double &duration);
  /// The smallest row limit of the sheet and its columns.
  int rowLimit() const;
  /// Sets the time window to the data range (or the relative window to its duration).
  void resetTimeRange();
  /// Resets the window when the columns' data starts differ, then recalculates.
  void updateRange();

  // Loading.
  /// Starts loading (aborting a running one); false for an empty window.
  bool beginRecalculation();
  /// One step of the state machine.
  void recalculationStep();
  /// Loads to the end, letting the user interface run between steps.
  void recalculate();
  /// Stops loading where it is.
  void abort();
  int status() const { return status_; }
  int loadingColumn() const { return loadingColumn_; }
  bool updating() const { return updating_; }
  int currentRow() const { return currentRow_; }
  void setCurrentRow(int row) { currentRow_ = row; }

  /// The constants formulas refer to (not owned; may be nullptr).
  TConstantList *constants() const { return constants_; }
  void setConstants(TConstantList *constants) { constants_ = constants; }

  /// A link is registered once, and with one sheet at a time.
  void registerLink(TDataSheetLink *link);
  void unregisterLink(TDataSheetLink *link);
  int linkCount() const { return static_cast<int>(links_.size()); }

  // Notices to the links; a handler's exception is swallowed. Sheet notices
  // are held back while the sheet is updating.
  void notifySheetChanged();
  void notifySheetChanging();
  void notifyColumnChanged(TValues &column, int operation);

  /// Titles, units, then one line per row: the time's text and every other
  /// column's valid value formatted "%.8g", separated by tabs.
  QStringList copyAsText() const;

  /// The data-sheet block of a presentation. Reading replaces every column;
  /// a block whose first column is not a time column fails with
  /// "Wrong type for TValues object!" (the sheet is left with a new time column).
  void read(TLongNameReader &reader);
  void write(TLongNameWriter &writer) const;
  /// Takes the other sheet's columns: its time column's settings, then a
  /// column of the same class for each further column.
  void assign(const TDataSheet &other);

  std::function<void(TDataSheet &sender)> OnStatusChange;

private:
  TValues *appendColumn(std::unique_ptr<TValues> column);
  void resetColumns();
  void setStatus(int status);
  template <class F> void forEachLink(F &&notify);

  std::vector<std::unique_ptr<TValues>> columns_;
  std::vector<TDataSheetLink *> links_;
  TConstantList *constants_ = nullptr;
  int status_ = dsIdle;
  int loadingColumn_ = 0;
  bool updating_ = false;
  int currentRow_ = 0;
  int nextColumnId_ = 1;
};

} // namespace kv
