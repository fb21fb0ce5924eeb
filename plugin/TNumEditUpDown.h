#pragma once
// TNumEditUpDown: a numeric edit with an up-down arrow pair at its right. The
// arrows add or subtract one step (1 in integer mode or with general
// decimals, else 10 to the power -Decimals); value, range, mode and
// decimals are those of the edit.

#include "controls/TNumEdit.h"

#include <QWidget>

class QToolButton;

namespace kv {

class TNumEditUpDown : public QWidget {
  Q_OBJECT
public:
  explicit TNumEditUpDown(QWidget *parent = nullptr);

  TNumEdit *Edit() const { return edit_; }
  double Value() const;
  void SetValue(double value) { edit_->setValue(value); }
  /// The value to the nearest whole number; 0 when the text is no number.
  long long IntValue() const;
  void SetMin(double min) { edit_->setMin(min); }
  void SetMax(double max) { edit_->setMax(max); }
  void SetMode(TNumEditMode mode) { edit_->setMode(mode); }
  void SetDecimals(int decimals) { edit_->setDecimals(decimals); }
  double Step() const;
  /// One step up (+1) or down (-1), kept in the range.
  void StepBy(int steps);

  QToolButton *UpBtn;
  QToolButton *DownBtn;

signals:
  /// Whenever the edit's text changes.
  void changed();

protected:
  void changeEvent(QEvent *event) override;

private:
  TNumEdit *edit_;
};

} // namespace kv
