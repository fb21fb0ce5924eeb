/*
 * Gives all column classes their shared behaviour. Decimals are chosen from the statistics, and
 * the statistics pass and cumulative sum are built on the virtual per-row accessors. Loading is
 * wrapped in the sheet's change notifications, and the base settings are stored with a version
 * number. A process-wide translator hook turns data-layer texts into the user's language. The
 * class registry maps class names, compared without case, to factories. It comes pre-filled with
 * the four data-layer classes, so stored sheets can create their columns by name.
 */
#include "data/TValues.h"

#include "data/TCalcValues.h"
#include "data/TDataSheet.h"
#include "data/TDataValues.h"
#include "data/TLoggedValues.h"
#include "data/TTimeValues.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "tape/LongNameFile.h"

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// A function-local static is created on first use, so setDataTranslator and translateData always
// reach the same hook.
TDataTranslator &translator() {
  static TDataTranslator instance;
  return instance;
}

} // namespace

std::optional<int> automaticDecimals(int digits, double high, double low) {
  // Values that differ only below float precision count as an empty range.
  const double h = static_cast<float>(high);
  const double l = static_cast<float>(low);
  if (std::isnan(h) || std::isnan(l))
    return std::nullopt;
  if (h <= l)
    return 4;
  const double magnitude = std::log10(h - l);
  if (!std::isfinite(magnitude))
    return std::nullopt;
  // For example, high 123.4 and low 0 give log10 = 2.09, so 4 - 3 = 1 decimal. A range of 0.05
  // gives log10 = -1.30, truncated to -1, so 4 decimals.
  const int decimals = digits - (static_cast<int>(std::trunc(magnitude)) + 1);
  return decimals < 0 ? 0 : decimals > 9 ? 9 : decimals;
}

void setDataTranslator(TDataTranslator translator_) {
  translator() = std::move(translator_);
}

QString translateData(const QString &text, int textNumber) {
  const TDataTranslator &t = translator();
  if (!t)
    return text;
  const QString translated = t(text, textNumber);
  // An empty translation falls back to the English text.
  return translated.isEmpty() ? text : translated;
}

// --- TValues ---------------------------------------------------------------

TValues::TValues(TDataSheet *sheet) : sheet_(sheet) {}

TValues::~TValues() = default;

int TValues::effectiveDecimals() const {
  // Bounds at or beyond ±1e100 outward, AutoDecimals off, or a range without a finite logarithm
  // all use the fixed decimals.
  if (autoDecimals_ && maximum_ < 1.0e100 && minimum_ > -1.0e100) {
    if (const std::optional<int> decimals = automaticDecimals(4, maximum_, minimum_))
      return *decimals;
  }
  return decimals_;
}

void TValues::computeStatistics() {
  double maximum = -1.0e100;
  double minimum = 1.0e100;
  double sum = 0.0;
  int count = 0;
  const int rows = size();
  for (int row = 0; row < rows; ++row) {
    if (rowState(row) != kValid)
      continue;
    // rowMax and rowMin let columns with per-row extremes widen the range, while the sum and
    // average use value.
    maximum = std::max(maximum, rowMax(row));
    minimum = std::min(minimum, rowMin(row));
    sum += value(row);
    ++count;
  }
  setStatistics(maximum, minimum, sum, count);
}

void TValues::setStatistics(double maximum, double minimum, double sum, int count) {
  maximum_ = maximum;
  minimum_ = minimum;
  sum_ = sum;
  statisticCount_ = count;
  average_ = count > 0 ? sum / count : 0.0;
}

// States valid 5 (last 6), no value, not qualified, then valid 2 give 5 + 6 + 0 + 2 = 13. A row
// past the end is clamped to the last row, and a negative row gives 0.
double TValues::cumulativeSum(int row) const {
  double sum = 0.0;
  double lastValid = 0.0;
  const int last = std::min(row, size() - 1);
  for (int r = 0; r <= last; ++r) {
    switch (rowState(r)) {
    case kValid:
      sum += value(r);
      lastValid = rowLast(r);
      break;
    case kNoValue:
      sum += lastValid;
      break;
    default:
      break;
    }
  }
  return sum;
}

void TValues::limitRows(int &) const {}

void TValues::extendDataRange(double &, double &, double &) {}

QString TValues::valueText(int row) const {
  const int state = rowState(row);
  if (state < kValid)
    return QString();
  const QString text = Format(QStringLiteral("%.*f"), {effectiveDecimals(), value(row)});
  return state == kNotQualified ? QStringLiteral("! ") + text : text;
}

void TValues::prepareLoad() {
  if (sheet_)
    sheet_->notifySheetChanging();
}

void TValues::finishLoad() {
  // Statistics are computed before the changed notification, so listeners already see the new
  // ones.
  computeStatistics();
  if (sheet_)
    sheet_->notifySheetChanged();
}

bool TValues::load() {
  // Runs beginLoad and a single loadStep, returning whether that step finished.
  beginLoad();
  return loadStep();
}

void TValues::readState(TLongNameReader &reader) {
  const int version = reader.readInteger();
  title_ = reader.readString();
  valueUnit_ = reader.readString();
  // Version 1 streams hold only title and unit; print options and decimals keep their current
  // values.
  if (version >= 2) {
    std::uint8_t options = 0;
    ReadBinaryBlock(reader, &options, 1);
    setPrintOptions(options);
    decimals_ = reader.readInteger();
    autoDecimals_ = reader.readBoolean();
  }
}

void TValues::writeState(TLongNameWriter &writer) const {
  writer.writeInteger(3);
  writer.writeString(title_);
  writer.writeString(valueUnit_);
  const std::uint8_t options = printOptions_;
  WriteBinaryBlock(writer, &options, 1);
  // The decimals in force are stored, so with AutoDecimals on the automatic value becomes the
  // fixed decimals when read back.
  writer.writeInteger(effectiveDecimals());
  writer.writeBoolean(autoDecimals_);
}

void TValues::assign(const TValues &other) {
  // Only settings are copied; statistics, rowCount_, sheet and id stay as they are.
  autoDecimals_ = other.autoDecimals_;
  decimals_ = other.decimals_;
  printOptions_ = other.printOptions_;
  limits_.assign(&other.limits_);
  title_ = other.title_;
  valueUnit_ = other.valueUnit_;
  graphHint_ = other.graphHint_;
}

// --- TValuesClassRegistry --------------------------------------------------

TValuesClassRegistry::TValuesClassRegistry() {
  // These four factories exist from the first call to instance(). Registering the same name later,
  // in any case, replaces the factory.
  registerClass(QStringLiteral("TTimeValues"),
                [](TDataSheet *sheet) { return std::make_unique<TTimeValues>(sheet); });
  registerClass(QStringLiteral("TDataValues"),
                [](TDataSheet *sheet) { return std::make_unique<TDataValues>(sheet); });
  registerClass(QStringLiteral("TCalcValues"),
                [](TDataSheet *sheet) { return std::make_unique<TCalcValues>(sheet); });
  registerClass(QStringLiteral("TLoggedValues"),
                [](TDataSheet *sheet) { return std::make_unique<TLoggedValues>(sheet); });
}

TValuesClassRegistry &TValuesClassRegistry::instance() {
  static TValuesClassRegistry registry;
  return registry;
}

const TValuesClassRegistry::Entry *TValuesClassRegistry::find(const QString &className) const {
  for (const Entry &entry : entries_)
    if (entry.name.compare(className, Qt::CaseInsensitive) == 0)
      return &entry;
  return nullptr;
}

void TValuesClassRegistry::registerClass(const QString &className, TFactory factory) {
  for (Entry &entry : entries_) {
    if (entry.name.compare(className, Qt::CaseInsensitive) == 0) {
      // A replacement keeps the first spelling and position, so classNames is unchanged.
      entry.factory = std::move(factory);
      return;
    }
  }
  entries_.push_back({className, std::move(factory)});
}

bool TValuesClassRegistry::contains(const QString &className) const {
  return find(className) != nullptr;
}

QStringList TValuesClassRegistry::classNames() const {
  QStringList names;
  for (const Entry &entry : entries_)
    names.append(entry.name);
  return names;
}

std::unique_ptr<TValues> TValuesClassRegistry::create(const QString &className, TDataSheet *sheet) const {
  const Entry *entry = find(className);
  // An entry with an empty factory also throws here, though contains still reports it.
  if (!entry || !entry->factory)
    throw Exception(QStringLiteral("Class %1 not found").arg(className));
  return entry->factory(sheet);
}

} // namespace kv
