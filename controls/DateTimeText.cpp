#include "controls/DateTimeText.h"

#include "platform/DateOrder.h"
#include "platform/Format.h"

#include <QStringList>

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

bool isBlank(QChar c) {
  return c == QLatin1Char(' ');
}

QString withoutTrailingDot(const QString &name) {
  return name.endsWith(QLatin1Char('.')) ? name.chopped(1) : name;
}

int thisYear() {
  int year, month, day;
  decodeDate(nowLocal(), year, month, day);
  return year;
}

/// Years written with one or two digits are taken in 1950..2049.
int fullYear(int year, int digits) {
  return digits <= 2 ? year + (year < 50 ? 2000 : 1900) : year;
}

/// The parts of a date and a time as read from a text.
struct TReadFields {
  int year = -1;
  int yearDigits = 4;
  int month = -1;
  int day = -1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int pm = -1; ///< -1 no marker, 0 before noon, 1 after noon
};

/// Reads a text along a date-time pattern, field by field, the way
/// FormatDateTime writes it.
class TPatternReader {
public:
  explicit TPatternReader(const QString &text) : text_(text) {}

  bool read(const QString &pattern, int level);
  bool atEnd() {
    skipBlanks();
    return position_ == text_.size();
  }
  TReadFields fields;

private:
  void skipBlanks() {
    while (position_ < text_.size() && isBlank(text_[position_]))
      ++position_;
  }
  bool number(int maxDigits, int &value, int *digits = nullptr) {
    skipBlanks();
    const qsizetype start = position_;
    while (position_ < text_.size() && position_ - start < maxDigits && text_[position_].isDigit() &&
           text_[position_].unicode() < 128)
      ++position_;
    if (position_ == start)
      return false;
    value = text_.mid(start, position_ - start).toInt();
    if (digits)
      *digits = static_cast<int>(position_ - start);
    return true;
  }
  /// A literal text; a blank in it stands for any number of blanks.
  bool literal(const QString &expected) {
    for (QChar c : expected) {
      if (isBlank(c)) {
        skipBlanks();
        continue;
      }
      if (position_ >= text_.size() ||
          QString(text_[position_]).compare(QString(c), Qt::CaseInsensitive) != 0)
        return false;
      ++position_;
    }
    return true;
  }
  /// The longest of the names that the text continues with; its index or -1.
  template <class Names> int name(const Names &names) {
    skipBlanks();
    int best = -1;
    qsizetype bestLength = 0;
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
      const QString &candidate = names[static_cast<std::size_t>(i)];
      if (candidate.size() > bestLength &&
          QStringView(text_).mid(position_).startsWith(candidate, Qt::CaseInsensitive)) {
        best = i;
        bestLength = candidate.size();
      }
    }
    position_ += bestLength;
    return best;
  }
  /// A month by its short or long name.
  bool monthName() {
    const TFormatSettings &s = formatSettings();
    std::array<QString, 24> names;
    for (std::size_t i = 0; i < 12; ++i) {
      names[i] = s.shortMonthNames[i];
      names[i + 12] = s.longMonthNames[i];
    }
    const int index = name(names);
    if (index < 0)
      return false;
    fields.month = index % 12 + 1;
    return true;
  }
  bool dayName() {
    const TFormatSettings &s = formatSettings();
    return name(s.longDayNames) >= 0 || name(s.shortDayNames) >= 0;
  }
  bool marker(const QString &am, const QString &pm) {
    skipBlanks();
    const QStringView rest = QStringView(text_).mid(position_);
    // The longer string first, so that "a" does not take the start of "am".
    const bool amFirst = am.size() >= pm.size();
    for (int k = 0; k < 2; ++k) {
      const bool isAm = (k == 0) == amFirst;
      const QString &candidate = isAm ? am : pm;
      if (!candidate.isEmpty() && rest.startsWith(candidate, Qt::CaseInsensitive)) {
        position_ += candidate.size();
        fields.pm = isAm ? 0 : 1;
        return true;
      }
    }
    return false;
  }

  const QString text_;
  qsizetype position_ = 0;
};

bool TPatternReader::read(const QString &pattern, int level) {
  const TFormatSettings &s = formatSettings();
  QChar lastToken;
  const int n = static_cast<int>(pattern.size());
  int i = 0;
  while (i < n) {
    const QChar c = pattern[i];
    int count = 1;
    while (i + count < n && pattern[i + count] == c)
      ++count;
    QChar token = c.toUpper();
    if (token.unicode() > 127 || !token.isLetter())
      token = QChar();
    if (token == QLatin1Char('M') && lastToken == QLatin1Char('H'))
      token = QLatin1Char('N');
    if (!token.isNull())
      lastToken = token;
    const bool nested = level < 2;
    bool ok = true;
    switch (token.unicode()) {
    case 'Y':
      ok = number(count <= 2 ? 2 : 4, fields.year, &fields.yearDigits);
      break;
    case 'M':
      ok = count <= 2 ? number(2, fields.month) : monthName();
      break;
    case 'D':
      if (count <= 2)
        ok = number(2, fields.day);
      else if (count <= 4)
        ok = dayName();
      else if (nested && count <= 6)
        ok = read(count == 5 ? s.shortDateFormat : s.longDateFormat, level + 1);
      break;
    case 'H':
      ok = number(2, fields.hour);
      break;
    case 'N':
      ok = number(2, fields.minute);
      break;
    case 'S':
      ok = number(2, fields.second);
      break;
    case 'Z':
      ok = number(3, fields.millisecond);
      break;
    case 'T':
      if (nested)
        ok = read(count == 1 ? s.shortTimeFormat : s.longTimeFormat, level + 1);
      break;
    case 'C':
      if (nested) {
        ok = read(s.shortDateFormat, level + 1);
        // The time follows only when it is not midnight.
        const qsizetype before = position_;
        if (ok && !(literal(QStringLiteral(" ")) && read(s.longTimeFormat, level + 1)))
          position_ = before;
      }
      break;
    case 'A': {
      const QStringView rest = QStringView(pattern).mid(i);
      if (rest.startsWith(u"am/pm", Qt::CaseInsensitive)) {
        ok = marker(QStringLiteral("am"), QStringLiteral("pm"));
        count = 5;
      } else if (rest.startsWith(u"a/p", Qt::CaseInsensitive)) {
        ok = marker(QStringLiteral("a"), QStringLiteral("p"));
        count = 3;
      } else if (rest.startsWith(u"ampm", Qt::CaseInsensitive)) {
        ok = marker(s.timeAMString, s.timePMString);
        count = 4;
      } else {
        ok = literal(QString(c));
        count = 1;
      }
      break;
    }
    default:
      count = 1;
      if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
        int end = static_cast<int>(pattern.indexOf(c, i + 1));
        if (end < 0)
          end = n;
        ok = literal(pattern.mid(i + 1, end - i - 1));
        count = std::min(end, n - 1) - i + 1;
      } else if (c == QLatin1Char('/')) {
        ok = literal(QString(s.dateSeparator));
      } else if (c == QLatin1Char(':')) {
        ok = literal(QString(s.timeSeparator));
      } else {
        ok = literal(QString(c));
      }
      break;
    }
    if (!ok)
      return false;
    i += count;
  }
  return true;
}

bool timeOfDay(const TReadFields &f, TDateTime &value) {
  int hour = f.hour;
  if (f.pm >= 0) {
    if (hour < 1 || hour > 12)
      return false;
    hour = hour % 12 + (f.pm == 1 ? 12 : 0);
  }
  if (hour > 23 || f.minute > 59 || f.second > 59 || f.millisecond > 999)
    return false;
  value = encodeTime(hour, f.minute, f.second, f.millisecond);
  return true;
}

TDateTime dateWithTime(TDateTime date, TDateTime time) {
  return date < 0 ? date - time : date + time;
}

} // namespace

int monthOfName(const QString &word) {
  const QString w = withoutTrailingDot(word.trimmed());
  if (w.isEmpty())
    return 0;
  const TFormatSettings &s = formatSettings();
  for (int i = 0; i < 12; ++i)
    if (w.compare(withoutTrailingDot(s.shortMonthNames[i]), Qt::CaseInsensitive) == 0 ||
        w.compare(s.longMonthNames[i], Qt::CaseInsensitive) == 0)
      return i + 1;
  if (w.size() < 3)
    return 0;
  int found = 0;
  for (int i = 0; i < 12; ++i) {
    if (s.longMonthNames[i].startsWith(w, Qt::CaseInsensitive)) {
      if (found)
        return 0; // more than one month starts so
      found = i + 1;
    }
  }
  return found;
}

bool tryReadByPattern(const QString &pattern, const QString &text, bool withDate, TDateTime &value) {
  TPatternReader reader(text);
  if (!reader.read(pattern, 0) || !reader.atEnd())
    return false;
  const TReadFields &f = reader.fields;
  TDateTime time = 0.0;
  if (!timeOfDay(f, time))
    return false;
  if (!withDate) {
    value = time;
    return true;
  }
  if (f.month < 0 || f.day < 0)
    return false;
  const int year = f.year < 0 ? thisYear() : fullYear(f.year, f.yearDigits);
  TDateTime date = 0.0;
  if (!tryEncodeDate(year, f.month, f.day, date))
    return false;
  value = dateWithTime(date, time);
  return true;
}

bool tryStrToTime(const QString &text, TDateTime &value) {
  const TFormatSettings &s = formatSettings();
  QString t = text.trimmed();
  TReadFields f;
  const auto takeMarker = [&](const QString &marker, int which) {
    if (!marker.isEmpty() && t.endsWith(marker, Qt::CaseInsensitive)) {
      t.chop(marker.size());
      t = t.trimmed();
      f.pm = which;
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
  if (!readNumber(parts[0], f.hour))
    return false;
  if (parts.size() > 1 && !readNumber(parts[1], f.minute))
    return false;
  if (parts.size() > 2) {
    QString secondPart = parts[2];
    const qsizetype dot = secondPart.indexOf(s.decimalSeparator);
    if (dot >= 0) {
      QString fraction = secondPart.mid(dot + 1);
      secondPart = secondPart.left(dot);
      if (!readNumber(fraction, f.millisecond) || fraction.size() > 3)
        return false;
      f.millisecond *= fraction.size() == 1 ? 100 : fraction.size() == 2 ? 10 : 1;
    }
    if (!readNumber(secondPart, f.second))
      return false;
  }
  return timeOfDay(f, value);
}

bool tryStrToDate(const QString &text, TDateTime &value) {
  const TFormatSettings &s = formatSettings();
  // Split into runs of digits and runs of letters; the characters between
  // them must be separators.
  QStringList numbers;
  int month = 0;
  QString run;
  bool digits = false;
  const auto endRun = [&]() {
    if (run.isEmpty())
      return true;
    bool ok = true;
    if (digits) {
      numbers << run;
    } else {
      const int named = monthOfName(run);
      ok = named != 0 && month == 0;
      month = named;
    }
    run.clear();
    return ok;
  };
  for (QChar c : text) {
    const bool digit = c.isDigit() && c.unicode() < 128;
    if (digit || c.isLetter()) {
      if (!run.isEmpty() && digit != digits && !endRun())
        return false;
      digits = digit;
      run += c;
      continue;
    }
    if (!endRun())
      return false;
    if (!(isBlank(c) || c == s.dateSeparator || c == QLatin1Char('.') || c == QLatin1Char('/') ||
          c == QLatin1Char('-') || c == QLatin1Char(',')))
      return false;
  }
  if (!endRun())
    return false;

  int values[3] = {0, 0, 0};
  for (qsizetype i = 0; i < numbers.size() && i < 3; ++i)
    if (!readNumber(numbers[i], values[i]))
      return false;
  // A year of four digits first is an ISO date ("2026-10-13"), whatever the locale's order.
  const QString order = numbers.size() == 3 && numbers[0].size() == 4 && month == 0
                            ? QStringLiteral("YMD")
                            : dateOrder(s.shortDateFormat);
  int year = 0, day = 0;
  int yearDigits = 4;
  const auto yearAt = [&](int i) {
    year = values[i];
    yearDigits = static_cast<int>(numbers[i].size());
  };
  if (month != 0) {
    // The month by name: one number is the day of this year; two are day
    // and year in the order of the format.
    if (numbers.size() == 1) {
      day = values[0];
      year = thisYear();
    } else if (numbers.size() == 2) {
      const bool dayFirst = order.indexOf(QLatin1Char('D')) < order.indexOf(QLatin1Char('Y'));
      day = values[dayFirst ? 0 : 1];
      yearAt(dayFirst ? 1 : 0);
    } else {
      return false;
    }
  } else if (numbers.size() == 2) {
    // Without a year: the two numbers are day and month in their order, this year.
    year = thisYear();
    const bool dayFirst = order.indexOf(QLatin1Char('D')) < order.indexOf(QLatin1Char('M'));
    day = values[dayFirst ? 0 : 1];
    month = values[dayFirst ? 1 : 0];
  } else if (numbers.size() == 3) {
    assignDateParts(order, values, year, month, day);
    yearAt(static_cast<int>(order.indexOf(QLatin1Char('Y'))));
  } else {
    return false;
  }
  return tryEncodeDate(fullYear(year, yearDigits), month, day, value);
}

bool tryStrToDateTime(const QString &text, TDateTime &value) {
  const QString t = text.trimmed();
  if (tryStrToDate(t, value))
    return true;
  // The date ends at one of the blanks: the first split that reads as a date
  // followed by a time (a date may hold blanks itself, as "13 Oct 2026").
  for (qsizetype blank = t.indexOf(QLatin1Char(' ')); blank >= 0;
       blank = t.indexOf(QLatin1Char(' '), blank + 1)) {
    TDateTime date = 0.0;
    TDateTime time = 0.0;
    if (tryStrToDate(t.left(blank), date) && tryStrToTime(t.mid(blank + 1), time)) {
      value = dateWithTime(date, time);
      return true;
    }
  }
  return false;
}

} // namespace kv
