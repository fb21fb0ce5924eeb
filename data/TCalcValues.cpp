#include "data/TCalcValues.h"

#include "data/Constants.h"
#include "data/TDataSheet.h"
#include "data/TTimeValues.h"
#include "platform/Format.h"
#include "tape/LongNameFile.h"

namespace kv {

namespace {

/// Order of the row states from worst to best: 0, 1, 3, 2. A calculated row
/// takes the worst state of the rows it reads.
int stateRank(int state) {
  switch (state) {
  case TValues::kValid:
    return 3;
  case TValues::kNotQualified:
    return 2;
  case TValues::kNoValue:
    return 1;
  default:
    return 0;
  }
}

int lowerState(int current, int input) {
  return stateRank(input) < stateRank(current) ? input : current;
}

/// A formula stored with another decimal separator gets the local one
/// (quoted names are left alone).
QString localiseDecimalSeparators(const QString &text) {
  const QChar local = formatSettings().decimalSeparator;
  const QChar foreign = local == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
  QString result = text;
  bool quoted = false;
  for (QChar &c : result) {
    if (c == QLatin1Char('"'))
      quoted = !quoted;
    else if (!quoted && c == foreign)
      c = local;
  }
  return result;
}

} // namespace

TCalcValues::TCalcValues(TDataSheet *sheet) : TValues(sheet) {
  evaluator_.OnGetVarHandle = [this](const QString &name) { return variableHandle(name); };
  evaluator_.OnGetVarName = [this](TVarHandle handle) { return handleName(handle); };
  evaluator_.OnGetVarValue = [this](TVarHandle handle, double &value) {
    return variableValue(handle, value);
  };
  evaluator_.OnGetParamHandle = [this](const QString &name) { return parameterHandle(name); };
  evaluator_.OnGetParamName = [this](TVarHandle handle) { return handleName(handle); };
}

TCalcValues::~TCalcValues() = default;

void TCalcValues::setExpression(const QString &text) {
  resolvedNames_.clear();
  try {
    evaluator_.setExpression(text);
  } catch (const Exception &) {
    // The failed text and its error position stay with the evaluator.
  }
  load();
}

TVarHandle TCalcValues::variableHandle(const QString &name) {
  if (TVarHandle handle = parameterHandle(name))
    return handle;
  if (!sheet())
    return 0;
  if (TConstantList *constants = sheet()->constants()) {
    if (TConstant *constant = constants->find(name)) {
      const TVarHandle handle = constantHandle(constant->id());
      resolvedNames_[handle] = constant->name();
      return handle;
    }
  }
  return 0;
}

TVarHandle TCalcValues::parameterHandle(const QString &name) {
  if (!sheet())
    return 0;
  TValues *column = sheet()->findColumn(name);
  if (!column)
    return 0;
  const TVarHandle handle = columnHandle(column->id());
  resolvedNames_[handle] = column->title();
  return handle;
}

QString TCalcValues::handleName(TVarHandle handle) const {
  if (sheet()) {
    QString name;
    if (handle % 2 == 0) {
      if (TValues *column = sheet()->columnById(static_cast<int>(handle / 2)))
        name = column->title();
    } else if (TConstantList *constants = sheet()->constants()) {
      if (TConstant *constant = constants->findById(static_cast<int>(handle / 2)))
        name = constant->name();
    }
    // The latest name is kept for when the column or constant is gone.
    if (!name.isEmpty())
      return resolvedNames_[handle] = name;
  }
  const auto it = resolvedNames_.find(handle);
  return it != resolvedNames_.end() ? it->second : QString();
}

bool TCalcValues::variableValue(TVarHandle handle, double &value) const {
  if (!sheet()) {
    evaluatedState_ = kNoRow;
    return false;
  }
  if (handle % 2 != 0) {
    TConstantList *constants = sheet()->constants();
    TConstant *constant = constants ? constants->findById(static_cast<int>(handle / 2)) : nullptr;
    if (!constant) {
      evaluatedState_ = kNoRow;
      return false;
    }
    value = constant->value();
    return true;
  }
  TValues *column = sheet()->columnById(static_cast<int>(handle / 2));
  if (!column) {
    evaluatedState_ = kNoRow;
    return false;
  }
  try {
    const int state = column->rowState(evaluatedRow_);
    value = column->value(evaluatedRow_);
    evaluatedState_ = lowerState(evaluatedState_, state);
  } catch (...) {
    evaluatedState_ = kNoRow;
    return false;
  }
  return evaluatedState_ >= kValid;
}

void TCalcValues::calculate(int row) const {
  if (row == cachedRow_)
    return;
  const int savedRow = evaluatedRow_;
  const int savedState = evaluatedState_;
  evaluatedRow_ = row;
  evaluatedState_ = kValid;
  if (sheet())
    sheet()->setCurrentRow(row);
  double result = 0.0;
  int state = kNoRow;
  try {
    result = evaluator_.evaluate();
    state = evaluator_.resultStatus() == rsValid ? evaluatedState_ : kNoRow;
  } catch (...) {
    // A formula that reaches itself, or a failing column: the row is invalid.
    result = 0.0;
    state = kNoRow;
  }
  cachedRow_ = row;
  cachedValue_ = result;
  cachedState_ = state;
  evaluatedRow_ = savedRow;
  evaluatedState_ = savedState;
}

double TCalcValues::value(int row) const {
  if (row < 0 || row >= rowCount_)
    return 0.0;
  calculate(row);
  return cachedRow_ == row ? cachedValue_ : 0.0;
}

int TCalcValues::rowState(int row) const {
  if (row < 0 || row >= rowCount_)
    return kNoRow;
  calculate(row);
  return cachedRow_ == row ? cachedState_ : kNoRow;
}

void TCalcValues::beginLoad() {
  cachedRow_ = -1;
  if (evaluator_.errorPosition() != 0) {
    const QString text = evaluator_.expression();
    resolvedNames_.clear();
    try {
      evaluator_.setExpression(text);
    } catch (const Exception &) {
    }
  }
  if (evaluator_.errorPosition() != 0 || !sheet() || !sheet()->timeColumn())
    rowCount_ = 0;
  else
    rowCount_ = sheet()->timeColumn()->size();
}

void TCalcValues::finishLoad() {
  // A row read while the columns it refers to were still loading is computed again.
  cachedRow_ = -1;
  TValues::finishLoad();
}

void TCalcValues::readState(TLongNameReader &reader) {
  TValues::readState(reader);
  reader.readInteger();
  setExpression(localiseDecimalSeparators(reader.readString()));
}

void TCalcValues::writeState(TLongNameWriter &writer) const {
  TValues::writeState(writer);
  writer.writeInteger(1);
  writer.writeString(expression());
}

void TCalcValues::assign(const TValues &other) {
  TValues::assign(other);
  if (const auto *calc = dynamic_cast<const TCalcValues *>(&other))
    setExpression(calc->expression());
}

} // namespace kv
