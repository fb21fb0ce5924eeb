#include "controls/TNumEdit.h"

#include "controls/TypedKeys.h"

#include "platform/DesignScale.h"
#include "platform/Format.h"
#include "platform/VardaMultiLang.h"

#include <QKeyEvent>

#include <algorithm>
#include <cmath>

namespace kv {

TNumEdit::TNumEdit(QWidget *parent) : QLineEdit(parent) {
  resize(designWidth(45), sizeHint().height());
  rewrite(0.0);
  // Letters (the exponent) are shown in upper case.
  connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
    const QString upper = text.toUpper();
    if (upper != text) {
      const int cursor = cursorPosition();
      setText(upper);
      setCursorPosition(cursor);
    }
  });
}

bool TNumEdit::interactive() const {
  return isVisible() && isEnabled();
}

double TNumEdit::clamp(double value) const {
  if (min_ == 0.0 && max_ == 0.0)
    return value;
  return std::clamp(value, min_, max_);
}

void TNumEdit::rewrite(double value) {
  value = clamp(value);
  QString text;
  if (mode_ == neInteger) {
    text = QString::number(roundHalfEven(value));
  } else {
    if (std::fabs(value) < 1e-8)
      value = 0.0;
    text = decimals_ < 0 ? FloatToStrF(value, TFloatFormat::ffGeneral, 5, 0)
                         : FloatToStrF(value, TFloatFormat::ffFixed, 15, decimals_);
  }
  setText(text.toUpper());
  valid_ = true;
}

void TNumEdit::setValue(double value) {
  rewrite(value);
}

bool TNumEdit::readQuietly(double &value) const {
  value = 0.0;
  double read = 0.0;
  if (!TryStrToFloat(text(), read) || !std::isfinite(read))
    return false;
  if (!(min_ == 0.0 && max_ == 0.0) && (read < min_ || read > max_))
    return false;
  value = read;
  return true;
}

double TNumEdit::value() {
  double read = 0.0;
  if (!TryStrToFloat(text(), read) || !std::isfinite(read)) {
    valid_ = false;
    if (interactive()) {
      setFocus();
      selectAll();
      throw EConvertError(Format(Translate(QStringLiteral("%s is not a valid value!"), 212), {text()}));
    }
    return 0.0;
  }
  if (!(min_ == 0.0 && max_ == 0.0) && (read < min_ || read > max_)) {
    valid_ = false;
    if (interactive()) {
      setFocus();
      selectAll();
      throw EInputError(
          Format(Translate(QStringLiteral("Value must be in range %g to %g"), 211), {min_, max_}));
    }
    return 0.0;
  }
  valid_ = true;
  return read;
}

long long TNumEdit::asInteger() {
  return roundHalfEven(value());
}

bool TNumEdit::isValid() {
  try {
    value();
  } catch (const Exception &) {
    return false;
  }
  return valid_;
}

void TNumEdit::setMode(TNumEditMode mode) {
  double current = 0.0;
  readQuietly(current);
  mode_ = mode;
  rewrite(current);
}

void TNumEdit::setDecimals(int decimals) {
  double current = 0.0;
  readQuietly(current);
  decimals_ = std::clamp(decimals, -1, 8);
  rewrite(current);
}

void TNumEdit::setMin(double min) {
  double current = 0.0;
  const bool valid = readQuietly(current);
  min_ = min;
  if (min_ > max_)
    max_ = min_;
  if (valid)
    rewrite(current);
  else
    rewrite(clamp(0.0));
}

void TNumEdit::setMax(double max) {
  double current = 0.0;
  const bool valid = readQuietly(current);
  max_ = max;
  if (max_ < min_)
    min_ = max_;
  if (valid)
    rewrite(current);
  else
    rewrite(clamp(0.0));
}

bool TNumEdit::acceptsChar(QChar c) const {
  if (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('\b') || c == QLatin1Char('\r') ||
      c == QLatin1Char('\n'))
    return true;
  if (mode_ == neFloat)
    return c == QLatin1Char('+') || c == QLatin1Char('E') || c == QLatin1Char('e') ||
           c == formatSettings().decimalSeparator;
  return false;
}

void TNumEdit::keyPressEvent(QKeyEvent *event) {
  if (refuseTypedKey(event, [this](QChar c) { return acceptsChar(c); }))
    return;
  QLineEdit::keyPressEvent(event);
}

} // namespace kv
