#pragma once
// The base of every data-sheet column: a title, a unit, decimals, print
// options, alarm limits and statistics over the column's rows, with the
// virtual operations every column class answers (value, state, text per row,
// loading in steps, persistence). Also the registry of column classes by
// class name, through which stored sheets create their columns.

#include "tape/TLogLimit.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class TDataSheet;
class TLongNameReader;
class TLongNameWriter;

enum TValuesPrintOption { vpoSum = 0, vpoAverage = 1, vpoMax = 2, vpoMin = 3, vpoTitle = 4, vpoData = 5 };
/// A set of TValuesPrintOption: bit n = option n (stored as one byte).
using TValuesPrintOptions = std::uint8_t;
inline constexpr TValuesPrintOptions kAllPrintOptions = 0x3f;
constexpr TValuesPrintOptions printOption(TValuesPrintOption option) {
  return static_cast<TValuesPrintOptions>(1u << option);
}

/// Graph settings read after a column from old presentations; kept for the graph.
struct TGraphHint {
  int kind = 0;
  bool flag = false;
};

/// Decimals for `digits` significant digits over the range (high, low), both
/// taken as 32-bit floats: 4 for an empty range, else
/// digits - (trunc(log10(high - low)) + 1) limited to 0..9. Empty when the
/// range gives no finite logarithm.
std::optional<int> automaticDecimals(int digits, double high, double low);

/// Translates a text of the data layer by its text number. The program sets
/// the language unit's lookup; without one the built-in English text is used.
using TDataTranslator = std::function<QString(const QString &text, int textNumber)>;
void setDataTranslator(TDataTranslator translator);
QString translateData(const QString &text, int textNumber);

class TValues {
public:
  /// Row states shared by all columns and views.
  static constexpr int kNoRow = 0;
  static constexpr int kNoValue = 1;
  static constexpr int kValid = 2;
  static constexpr int kNotQualified = 3; ///< shown with the prefix "! "

  explicit TValues(TDataSheet *sheet);
  virtual ~TValues();
  TValues(const TValues &) = delete;
  TValues &operator=(const TValues &) = delete;

  /// The name under which the class is registered and stored.
  virtual QString className() const = 0;

  TDataSheet *sheet() const { return sheet_; }
  /// A number the sheet gives the column, unique for the sheet's lifetime
  /// (formulas refer to columns by it).
  int id() const { return id_; }

  bool autoDecimals() const { return autoDecimals_; }
  void setAutoDecimals(bool on) { autoDecimals_ = on; }
  /// The fixed decimals (used when AutoDecimals is off, and as fallback).
  int decimals() const { return decimals_; }
  void setDecimals(int decimals) { decimals_ = decimals; }
  /// The decimals in force: automatic over the statistics' range, or the fixed ones.
  int effectiveDecimals() const;

  TValuesPrintOptions printOptions() const { return printOptions_; }
  void setPrintOptions(TValuesPrintOptions options) { printOptions_ = options & kAllPrintOptions; }
  TLogLimitList &limits() { return limits_; }
  const TLogLimitList &limits() const { return limits_; }

  QString title() const { return title_; }
  void setTitle(const QString &title) { title_ = title; }
  QString valueUnit() const { return valueUnit_; }
  void setValueUnit(const QString &unit) { valueUnit_ = unit; }

  // Statistics over the rows of state 2, computed by FinishLoad.
  double maximum() const { return maximum_; }
  double minimum() const { return minimum_; }
  double average() const { return average_; }
  double sum() const { return sum_; }
  /// Number of rows that counted.
  int statisticCount() const { return statisticCount_; }
  virtual void computeStatistics();

  const std::optional<TGraphHint> &graphHint() const { return graphHint_; }
  void setGraphHint(const std::optional<TGraphHint> &hint) { graphHint_ = hint; }

  // Operations of every column class.
  /// Sum over rows 0..row: the value of valid rows, the last value of the
  /// latest valid row for rows without value, nothing for rows not qualified.
  virtual double cumulativeSum(int row) const;
  /// Lowers limit to the most rows the column can take.
  virtual void limitRows(int &limit) const;
  /// Widens (start, end, duration) to the column's own data.
  virtual void extendDataRange(double &start, double &end, double &duration);
  virtual bool isDigital() const { return false; }
  virtual void setDigital(bool) {}
  virtual double rowMax(int row) const { return value(row); }
  virtual double rowMin(int row) const { return value(row); }
  virtual double rowLast(int row) const { return value(row); }
  virtual int size() const { return rowCount_; }
  virtual void setSize(int rows) { rowCount_ = rows < 0 ? 0 : rows; }
  virtual int rowState(int row) const { return row >= 0 && row < rowCount_ ? kValid : kNoRow; }
  virtual double value(int) const { return 0.0; }
  virtual void setValue(int, double) {}
  virtual bool isEditable() const { return false; }
  /// Empty below state 2; else the value with the column's decimals, "! " in
  /// front when not qualified.
  virtual QString valueText(int row) const;
  virtual int firstRowOffset() const { return 0; }

  /// Loading, driven by the sheet's state machine.
  virtual void prepareLoad();
  virtual void beginLoad() {}
  /// One step of loading; true when finished.
  virtual bool loadStep() { return true; }
  virtual void finishLoad();
  /// BeginLoad, then steps until finished.
  virtual bool load();

  virtual void readState(TLongNameReader &reader);
  virtual void writeState(TLongNameWriter &writer) const;
  /// Copies the settings of another column (not the sheet or the id).
  virtual void assign(const TValues &other);

protected:
  /// Stores the statistics of a column's own pass over its rows.
  void setStatistics(double maximum, double minimum, double sum, int count);

  int rowCount_ = 0;

private:
  friend class TDataSheet;
  TDataSheet *sheet_;
  int id_ = 0;
  bool autoDecimals_ = true;
  int decimals_ = 2;
  TValuesPrintOptions printOptions_ = kAllPrintOptions;
  TLogLimitList limits_;
  QString title_;
  QString valueUnit_;
  double maximum_ = -1.0e100;
  double minimum_ = 1.0e100;
  double average_ = 0.0;
  double sum_ = 0.0;
  int statisticCount_ = 0;
  std::optional<TGraphHint> graphHint_;
};

/// Creates the columns of a stored sheet by class name. The data layer
/// registers its own classes; other layers register theirs (imported
/// spreadsheet columns) at start-up.
class TValuesClassRegistry {
public:
  using TFactory = std::function<std::unique_ptr<TValues>(TDataSheet *sheet)>;

  static TValuesClassRegistry &instance();
  /// Registers or replaces a class; names compare without regard to case.
  void registerClass(const QString &className, TFactory factory);
  bool contains(const QString &className) const;
  QStringList classNames() const;
  /// Raises kv::Exception "Class <name> not found" for an unknown name.
  std::unique_ptr<TValues> create(const QString &className, TDataSheet *sheet) const;

private:
  TValuesClassRegistry();
  struct Entry {
    QString name;
    TFactory factory;
  };
  const Entry *find(const QString &className) const;
  std::vector<Entry> entries_;
};

} // namespace kv
