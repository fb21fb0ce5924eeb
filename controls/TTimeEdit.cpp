#include "controls/TTimeEdit.h"

#include "controls/TypedKeys.h"

#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/VardaMultiLang.h"

#include <QFontMetrics>
#include <QKeyEvent>

#include <algorithm>

namespace kv {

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
  const TFormatSettings &s = formatSettings();
  TDateTime shown = 0.0;
  if (mode_ == teDate || !t.contains(QLatin1Char(' ')) || t.contains(s.timeSeparator) ||
      tryReadByPattern(displayFormat(), t, mode_ != teTime, shown))
    return t;
  // A date followed by an hour reads as that hour. A date whose format holds
  // blanks ("13 Oct 2026") is followed by an hour only when the text has more
  // words than that date; an am/pm marker stays behind the hour.
  QStringList words = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  const auto isMarker = [&s](const QString &word) {
    for (const QString &marker : {s.timeAMString, s.timePMString, QStringLiteral("AM"), QStringLiteral("PM")})
      if (!marker.isEmpty() && word.compare(marker, Qt::CaseInsensitive) == 0)
        return true;
    return false;
  };
  const bool marker = words.size() > 1 && isMarker(words.back());
  if (mode_ == teDateTime) {
    const qsizetype dateWords =
        FormatDateTime(s.shortDateFormat, defaultValue()).split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
    if (words.size() - (marker ? 1 : 0) <= dateWords)
      return t;
  }
  const QString hourEnd = s.timeSeparator + QStringLiteral("0");
  if (!marker)
    return t + hourEnd;
  const qsizetype markerStart = t.lastIndexOf(QLatin1Char(' '));
  return t.left(markerStart) + hourEnd + t.mid(markerStart);
}

bool TTimeEdit::parse(const QString &text, TDateTime &value) const {
  // What the field shows reads back exactly; then what a user may type.
  if (tryReadByPattern(displayFormat(), text, mode_ != teTime, value))
    return true;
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
    if (c == s.timeSeparator)
      return true;
    break;
  case teDate:
    if (c == s.dateSeparator)
      return true;
    break;
  case teDateTime:
    if (c == QLatin1Char(' ') || c == s.timeSeparator || c == s.dateSeparator)
      return true;
    break;
  }
  if (c.isLetter() && mode_ != teTime) {
    // A month may be typed by its name, short or long.
    for (int i = 0; i < 12; ++i)
      if (s.shortMonthNames[i].contains(c, Qt::CaseInsensitive) ||
          s.longMonthNames[i].contains(c, Qt::CaseInsensitive))
        return true;
  }
  // Whatever else the field shows may be typed: blanks and dots of the
  // date, am/pm markers, day names.
  return shownCharacters().contains(c, Qt::CaseInsensitive);
}

QString TTimeEdit::shownCharacters() const {
  const QString format = displayFormat();
  QString shown;
  for (int month = 1; month <= 12; ++month)
    for (int hour : {1, 13})
      shown += FormatDateTime(format, encodeDate(2001, month, month) + encodeTime(hour, 0, 0, 0));
  return shown;
}

QSize TTimeEdit::sizeHint() const {
  // A plain line edit is sized for 17 "x"; this one for its widest text.
  const QFontMetrics metrics = fontMetrics();
  const QString format = displayFormat();
  int widest = 0;
  for (int month = 1; month <= 12; ++month)
    for (int hour : {10, 22})
      widest = std::max(
          widest,
          metrics.horizontalAdvance(
              FormatDateTime(format, encodeDate(2028, month, 28) + encodeTime(hour, 58, 58, 0)).toUpper()));
  QSize size = QLineEdit::sizeHint();
  const int plain = metrics.horizontalAdvance(QLatin1Char('x')) * 17;
  size.setWidth(
      std::max(size.width(), size.width() - plain + widest + metrics.horizontalAdvance(QLatin1Char(' '))));
  return size;
}

QSize TTimeEdit::minimumSizeHint() const {
  QSize size = QLineEdit::minimumSizeHint();
  size.setWidth(std::max(size.width(), sizeHint().width()));
  return size;
}

void TTimeEdit::keyPressEvent(QKeyEvent *event) {
  if (refuseTypedKey(event, [this](QChar c) { return acceptsChar(c); }))
    return;
  QLineEdit::keyPressEvent(event);
}

} // namespace kv
