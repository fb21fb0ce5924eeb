#pragma once
// A calculated column: one formula evaluated for every row of the sheet.
// Names in the formula refer to columns (by title, without regard to case)
// and to named constants; a row's state is the lowest state of the rows it
// reads, so a referenced row without value leaves the calculated row invalid.

#include "data/Evaluator.h"
#include "data/TValues.h"

#include <map>

namespace kv {

class TCalcValues : public TValues {
public:
  explicit TCalcValues(TDataSheet *sheet);
  ~TCalcValues() override;
  QString className() const override { return QStringLiteral("TCalcValues"); }

  QString expression() const { return evaluator_.expression(); }
  /// Parses and reloads; a formula that does not parse leaves the column without rows.
  void setExpression(const QString &text);
  const TEvaluator &evaluator() const { return evaluator_; }

  double value(int row) const override;
  int rowState(int row) const override;
  bool isDigital() const override { return evaluator_.isComparison(); }
  void beginLoad() override;
  void finishLoad() override;

  void readState(TLongNameReader &reader) override;
  void writeState(TLongNameWriter &writer) const override;
  void assign(const TValues &other) override;

  /// Handles of constants are odd, those of columns even (never 0).
  static TVarHandle columnHandle(int columnId) { return static_cast<TVarHandle>(columnId) * 2; }
  static TVarHandle constantHandle(int constantId) { return static_cast<TVarHandle>(constantId) * 2 + 1; }

private:
  /// Evaluates a row into the cache unless it is the cached one.
  void calculate(int row) const;
  TVarHandle variableHandle(const QString &name);
  TVarHandle parameterHandle(const QString &name);
  QString handleName(TVarHandle handle) const;
  bool variableValue(TVarHandle handle, double &value) const;

  mutable TEvaluator evaluator_;
  /// Names as resolved, so that a formula whose column was removed keeps its text.
  mutable std::map<TVarHandle, QString> resolvedNames_;
  mutable int cachedRow_ = -1;
  mutable double cachedValue_ = 0.0;
  mutable int cachedState_ = kNoRow;
  // The evaluation in progress (nested evaluations save and restore them).
  mutable int evaluatedRow_ = -1;
  mutable int evaluatedState_ = kNoRow;
};

} // namespace kv
