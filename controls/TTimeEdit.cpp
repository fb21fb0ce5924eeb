#include "controls/TTimeEdit.h"

#include "controls/TypedKeys.h"

#include "platform/DateOrder.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/VardaMultiLang.h"

#include <QKeyEvent>

namespace kv {

namespace {

bool readNumber(const QString &part, int &number) {
  const QString trimmed = part.trimmed();
  if (trimmed.isEmpty() || trimmed.size() > 9)
    return false;
  for (QChar c : trimmed)
    if (!c.isDigit())
      return false;
  number = trimmed.toInt();
  return true;
}

} // namespace

bool tryStrToTime(const QString &text, TDateTime &value) {
  const TFormatSettings &s = formatSettings();
  QString t = text.trimmed();
  int pm = -1; // -1 no marker, 0 AM, 1 PM
  const auto takeMarker = [&](const QString &marker, int which) {
    if (!marker.isEmpty() && t.endsWith(marker, Qt::CaseInsensitive)) {
      t.chop(marker.size());
      t = t.trimmed();
      pm = which;
      return true;
    }
    return false;
  };
  if (!takeMarker(s.timeAMString, 0) && !takeMarker(s.timePMString, 1) && !takeMarker("AM", 0))
    takeMarker("PM", 1);
  if (t.isEmpty())
    return false;
  const QStringList parts = t.split(s.timeSeparator);
  if (parts.size() > 3)
    return false;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  if (!readNumber(parts[0], hour))
    return false;
  if (parts.size() > 1 && !readNumber(parts[1], minute))
    return false;
  if (parts.size() > 2) {
    QString secondPart = parts[2];
    const qsizetype dot = secondPart.indexOf(s.decimalSeparator);
    if (dot >= 0) {
      QString fraction = secondPart.mid(dot + 1);
      secondPart = secondPart.left(dot);
      if (!readNumber(fraction, millisecond) || fraction.size() > 3)
        return false;
      millisecond *= fraction.size() == 1 ? 100 : fraction.size() == 2 ? 10 : 1;
    }
    if (!readNumber(secondPart, second))
      return false;
  }
  if (pm >= 0) {
    if (hour < 1 || hour > 12)
      return false;
    hour = hour % 12 + (pm == 1 ? 12 : 0);
  }
  if (hour > 23 || minute > 59 || second > 59)
    return false;
  value = encodeTime(hour, minute, second, millisecond);
  return true;
}

bool tryStrToDate(const QString &text, TDateTime &value) {
  const TFormatSettings &s = formatSettings();
  QString t = text.trimmed();
  if (t.endsWith(s.dateSeparator))
    t.chop(1); // "24.12." as some locales write a date without year
  const QStringList parts = t.split(s.dateSeparator);
  if (parts.size() < 2 || parts.size() > 3)
    return false;
  int numbers[3] = {0, 0, 0};
  for (qsizetype i = 0; i < parts.size(); ++i)
    if (!readNumber(parts[i], numbers[i]))
      return false;
  const QString order = dateOrder(s.shortDateFormat);
  int year = 0, month = 0, day = 0;
  bool yearGiven = true;
  if (parts.size() == 2) {
    // Without a year: the two numbers are day and month in their order, this year.
    int thisYear, thisMonth, thisDay;
    decodeDate(nowLocal(), thisYear, thisMonth, thisDay);
    year = thisYear;
    yearGiven = false;
    const QString dm = QString(order).remove(QLatin1Char('Y'));
    day = dm[0] == QLatin1Char('D') ? numbers[0] : numbers[1];
    month = dm[0] == QLatin1Char('D') ? numbers[1] : numbers[0];
  } else {
    assignDateParts(order, numbers, year, month, day);
  }
  const int yearDigits =
      yearGiven ? static_cast<int>(parts[order.indexOf(QLatin1Char('Y'))].trimmed().size()) : 4;
  if (yearDigits <= 2)
    year += year < 50 ? 2000 : 1900;
  return tryEncodeDate(year, month, day, value);
}

bool tryStrToDateTime(const QString &text, TDateTime &value) {
  const QString t = text.trimmed();
  const qsizetype blank = t.indexOf(QLatin1Char(' '));
  TDateTime date = 0.0;
  if (blank < 0)
    return tryStrToDate(t, value);
  if (!tryStrToDate(t.left(blank), date))
    return false;
  TDateTime time = 0.0;
  if (!tryStrToTime(t.mid(blank + 1), time))
    return false;
  value = date < 0 ? date - time : date + time;
  return true;
}

TTimeEdit::TTimeEdit(QWidget *parent) : QLineEdit(parent) {
  setValue(defaultValue());
  connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
    const QString upper = text.toUpper();
    if (upper != text) {
      const int cursor = cursorPosition();
      setText(upper);
      setCursorPosition(cursor);
    }
  });
}

TDateTime TTimeEdit::defaultValue() {
  return encodeDate(1995, 1, 1) + encodeTime(12, 0, 0, 0);
}

QString TTimeEdit::displayFormat() const {
  const TFormatSettings &s = formatSettings();
  const QString separator(s.timeSeparator);
  const QString timePart = (relativeTime_ ? QStringLiteral("hh") + separator + QStringLiteral("nn") +
                                                separator + QStringLiteral("ss")
                                          : s.longTimeFormat)
                               .left(20);
  const QString datePart = s.shortDateFormat.left(20);
  switch (mode_) {
  case teTime:
    return timePart;
  case teDate:
    return datePart;
  case teDateTime:
    break;
  }
  return datePart + QLatin1Char(' ') + timePart;
}

void TTimeEdit::setValue(TDateTime value) {
  setText(FormatDateTime(displayFormat(), value).toUpper());
  valid_ = true;
}

QString TTimeEdit::cleanedText() const {
  QString t = text();
  while (t.endsWith(QLatin1Char(' ')))
    t.chop(1);
  // A date followed by an hour reads as that hour.
  if (mode_ != teDate && t.contains(QLatin1Char(' ')) && !t.contains(formatSettings().timeSeparator))
    t += formatSettings().timeSeparator + QStringLiteral("0");
  return t;
}

bool TTimeEdit::parse(const QString &text, TDateTime &value) const {
  switch (mode_) {
  case teTime:
    return tryStrToTime(text, value);
  case teDate:
    return tryStrToDate(text, value);
  case teDateTime:
    break;
  }
  return tryStrToDateTime(text, value);
}

TDateTime TTimeEdit::value() {
  const QString t = cleanedText();
  if (t != text())
    setText(t);
  TDateTime result = 0.0;
  if (parse(t, result)) {
    valid_ = true;
    return result;
  }
  valid_ = false;
  if (isVisible() && isEnabled()) {
    setFocus();
    selectAll();
    static const char *const kMessages[] = {"%s is not a valid time!", "%s is not a valid date!",
                                            "%s is not a valid date and time!"};
    throw EConvertError(Format(Translate(QString::fromLatin1(kMessages[mode_]), 215 + mode_), {t}));
  }
  return 0.0;
}

bool TTimeEdit::isValid() {
  try {
    value();
  } catch (const Exception &) {
    return false;
  }
  return valid_;
}

void TTimeEdit::setMode(TTimeEditMode mode) {
  mode_ = mode;
  setValue(defaultValue());
}

void TTimeEdit::setRelativeTime(bool relative) {
  TDateTime current = 0.0;
  const bool readable = parse(cleanedText(), current);
  relativeTime_ = relative;
  setValue(readable ? current : 0.0);
}

bool TTimeEdit::acceptsChar(QChar c) const {
  if (c.isDigit() || c == QLatin1Char('\b') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
    return true;
  const TFormatSettings &s = formatSettings();
  switch (mode_) {
  case teTime:
    return c == s.timeSeparator;
  case teDate:
    return c == s.dateSeparator;
  case teDateTime:
    break;
  }
  return c == QLatin1Char(' ') || c == s.timeSeparator || c == s.dateSeparator;
}

void TTimeEdit::keyPressEvent(QKeyEvent *event) {
  if (refuseTypedKey(event, [this](QChar c) { return acceptsChar(c); }))
    return;
  QLineEdit::keyPressEvent(event);
}

} // namespace kv
