#pragma once
// Single-line edit control for a time of day (or a duration), a date, or a
// date with a time, in the locale's formats. Reading a text that cannot be
// read raises while the control is on screen (and takes the focus), else
// answers 0 and marks the control invalid.

#include "controls/DateTimeText.h"
#include "platform/DateTime.h"

#include <QLineEdit>

namespace kv {

enum TTimeEditMode { teTime = 0, teDate = 1, teDateTime = 2 };

class TTimeEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TTimeEdit(QWidget *parent = nullptr);

  TTimeEditMode mode() const { return mode_; }
  /// Resets the text to 1995-01-01 12:00:00 in the new mode's format.
  void setMode(TTimeEditMode mode);
  /// A duration: the time part is "hh:mm:ss" whatever the locale says.
  bool relativeTime() const { return relativeTime_; }
  /// Keeps the value and rewrites it.
  void setRelativeTime(bool relative);

  /// The format in force (date-time pattern letters).
  QString displayFormat() const;

  /// Cleans and reads the text; EConvertError while the control is on
  /// screen and enabled, else 0 with the control marked invalid.
  TDateTime value();
  void setValue(TDateTime value);
  /// Reads the value and answers whether it was valid (never raises).
  bool isValid();

  bool acceptsChar(QChar c) const;

  /// 1995-01-01 12:00:00, the text of a new control.
  static TDateTime defaultValue();

  /// Wide enough for the widest text of the format (month names differ).
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void keyPressEvent(QKeyEvent *event) override;

private:
  bool parse(const QString &text, TDateTime &value) const;
  QString cleanedText() const;
  /// Every character the field shows in its format, over a year of samples.
  QString shownCharacters() const;

  TTimeEditMode mode_ = teTime;
  bool relativeTime_ = false;
  bool valid_ = true;
};

} // namespace kv
