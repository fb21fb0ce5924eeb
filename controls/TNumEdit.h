#pragma once
// Single-line edit control for a number: integer or float, a fixed number of
// decimals or the general format, an optional range. Reading a text that is
// no number, or a number out of range, raises while the control is on
// screen (and takes the focus), else answers 0 and marks the control invalid.

#include "platform/Exceptions.h"

#include <QLineEdit>

namespace kv {

/// A number outside the allowed range ("Value must be in range %g to %g").
KV_DECLARE_EXCEPTION(EInputError, Exception)

enum TNumEditMode { neFloat = 0, neInteger = 1 };

class TNumEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TNumEdit(QWidget *parent = nullptr);

  TNumEditMode mode() const { return mode_; }
  void setMode(TNumEditMode mode);
  /// -1 (general format with 5 significant digits) .. 8.
  int decimals() const { return decimals_; }
  void setDecimals(int decimals);
  double min() const { return min_; }
  double max() const { return max_; }
  /// Min above Max raises Max to it; the value is clamped into the new range.
  void setMin(double min);
  /// Max below Min lowers Min to it; the value is clamped into the new range.
  void setMax(double max);

  /// The number of the text; EConvertError or EInputError while the control
  /// is on screen and enabled, else 0 with the control marked invalid.
  double value();
  /// Writes the value, clamped into the range, in the mode's format.
  void setValue(double value);
  /// The value rounded to the nearest integer.
  long long asInteger();
  /// Reads the value and answers whether it was valid (never raises).
  bool isValid();

  /// Reads the value without raising or taking the focus; false when the
  /// text is no number or out of range.
  bool tryValue(double &value) const { return readQuietly(value); }
  /// The value clamped into Min .. Max (unchanged when both are 0).
  double clamp(double value) const;
  /// Whether a typed character is taken in the current mode.
  bool acceptsChar(QChar c) const;

protected:
  void keyPressEvent(QKeyEvent *event) override;

private:
  /// Reads the value without raising; false when the text is no number or out of range.
  bool readQuietly(double &value) const;
  bool interactive() const;
  void rewrite(double value);

  TNumEditMode mode_ = neFloat;
  int decimals_ = -1;
  double min_ = 0.0;
  double max_ = 0.0;
  bool valid_ = true;
};

} // namespace kv
