#include "platform/Format.h"

#include "platform/Exceptions.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kv {

namespace {

// ---------------------------------------------------------------------------
// Decimal digits of a double, rounded to the nearest with halves to even on
// the exact binary value (std::to_chars rounds that way and needs no locale).

/// value = 0.d1d2d3... * 10^exponent; digits without leading or trailing
/// zeros, empty for zero.
struct DecimalDigits {
  std::string digits;
  int exponent = 0;
  bool isZero() const { return digits.empty(); }
};

DecimalDigits parseChars(const char *first, const char *last) {
  DecimalDigits r;
  int pointPosition = -1;
  int exponentPart = 0;
  const char *p = first;
  if (p != last && *p == '-')
    ++p;
  for (; p != last; ++p) {
    if (*p == '.') {
      pointPosition = static_cast<int>(r.digits.size());
    } else if (*p == 'e' || *p == 'E') {
      ++p;
      if (p != last && *p == '+')
        ++p;
      std::from_chars(p, last, exponentPart);
      break;
    } else {
      r.digits.push_back(*p);
    }
  }
  if (pointPosition < 0)
    pointPosition = static_cast<int>(r.digits.size());
  r.exponent = pointPosition + exponentPart;
  std::size_t lead = r.digits.find_first_not_of('0');
  if (lead == std::string::npos) {
    r.digits.clear();
    r.exponent = 0;
    return r;
  }
  r.digits.erase(0, lead);
  r.exponent -= static_cast<int>(lead);
  r.digits.erase(r.digits.find_last_not_of('0') + 1);
  return r;
}

/// |value| rounded to a number of significant digits (1 or more).
DecimalDigits roundSignificant(double value, int significant) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific,
                              std::max(significant, 1) - 1);
  return parseChars(buffer, result.ptr);
}

/// |value| rounded to a number of decimals (0 or more).
DecimalDigits roundDecimals(double value, int decimals) {
  char buffer[400];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed, decimals);
  if (result.ec != std::errc())
    return roundSignificant(value, 17);
  return parseChars(buffer, result.ptr);
}

/// Decimal exponent of |value| (value = d.ddd * 10^e); 0 for zero.
int scientificExponent(double value) {
  if (value == 0)
    return 0;
  // 17 digits never round a double up to the next power of ten.
  DecimalDigits d = roundSignificant(value, 17);
  return d.exponent - 1;
}

/// Rounds to `precision` significant digits but to no more than `decimals`
/// decimals, whichever keeps fewer digits (one rounding of the exact value).
DecimalDigits roundFixed(double value, int precision, int decimals) {
  if (value == 0)
    return {};
  if (precision - 1 - scientificExponent(value) <= decimals)
    return roundSignificant(value, precision);
  return roundDecimals(value, decimals);
}

/// Digit at a position of the decimal string (0 = first digit after the
/// point of 0.ddd), '0' outside the significant digits.
char digitAt(const DecimalDigits &d, int position) {
  if (position < 0 || position >= static_cast<int>(d.digits.size()))
    return '0';
  return d.digits[static_cast<std::size_t>(position)];
}

QString integerPart(const DecimalDigits &d) {
  QString s;
  for (int i = 0; i < d.exponent; ++i)
    s += QLatin1Char(digitAt(d, i));
  return s;
}

QString groupThousands(const QString &digits, QChar separator) {
  if (separator.isNull())
    return digits;
  QString s;
  const int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    s += digits[i];
    const int remaining = n - 1 - i;
    if (remaining > 0 && remaining % 3 == 0)
      s += separator;
  }
  return s;
}

QString specialValue(double value) {
  if (std::isnan(value))
    return QStringLiteral("NAN");
  return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

QString generalFormat(double value, int precision) {
  precision = std::clamp(precision, 1, 18);
  const DecimalDigits d = roundSignificant(value, precision);
  if (d.isZero())
    return QStringLiteral("0");
  const QChar separator = formatSettings().decimalSeparator;
  QString s = value < 0 ? QStringLiteral("-") : QString();
  const int exponent = d.exponent - 1;
  const int n = static_cast<int>(d.digits.size());
  // Scientific from 0.0001 downwards, as the original platform does.
  if (exponent >= precision || exponent < -4) {
    s += QLatin1Char(d.digits[0]);
    if (n > 1) {
      s += separator;
      s += QString::fromLatin1(d.digits.data() + 1, n - 1);
    }
    s += QLatin1Char('E');
    s += QString::number(exponent);
    return s;
  }
  if (d.exponent <= 0) {
    s += QLatin1Char('0');
    s += separator;
    s += QString(-d.exponent, QLatin1Char('0'));
    s += QString::fromLatin1(d.digits.data(), n);
    return s;
  }
  s += integerPart(d);
  if (n > d.exponent) {
    s += separator;
    s += QString::fromLatin1(d.digits.data() + d.exponent, n - d.exponent);
  }
  return s;
}

QString exponentFormat(double value, int precision, int exponentDigits) {
  precision = std::clamp(precision, 1, 18);
  exponentDigits = std::clamp(exponentDigits, 0, 4);
  const DecimalDigits d = roundSignificant(value, precision);
  QString s = value < 0 && !d.isZero() ? QStringLiteral("-") : QString();
  s += QLatin1Char(digitAt(d, 0));
  if (precision > 1) {
    s += formatSettings().decimalSeparator;
    for (int i = 1; i < precision; ++i)
      s += QLatin1Char(digitAt(d, i));
  }
  const int exponent = d.isZero() ? 0 : d.exponent - 1;
  s += QLatin1Char('E');
  s += exponent < 0 ? QLatin1Char('-') : QLatin1Char('+');
  s += QString::number(std::abs(exponent)).rightJustified(exponentDigits, QLatin1Char('0'));
  return s;
}

QString fixedFormat(double value, int precision, int decimals, bool thousands) {
  precision = std::clamp(precision, 1, 18);
  decimals = std::clamp(decimals, 0, 18);
  const DecimalDigits d = roundFixed(value, precision, decimals);
  if (d.exponent > precision)
    return generalFormat(value, precision);
  const TFormatSettings &settings = formatSettings();
  QString s = value < 0 && !d.isZero() ? QStringLiteral("-") : QString();
  QString whole = integerPart(d);
  if (whole.isEmpty())
    whole = QStringLiteral("0");
  s += thousands ? groupThousands(whole, settings.thousandSeparator) : whole;
  if (decimals > 0) {
    s += settings.decimalSeparator;
    for (int i = 0; i < decimals; ++i)
      s += QLatin1Char(digitAt(d, d.exponent + i));
  }
  return s;
}

// ---------------------------------------------------------------------------
// Number patterns of FormatFloat.

struct PatternToken {
  enum Kind { Digit, Point, Exponent, Literal } kind;
  QString text;      ///< literal text; for Exponent the letter
  bool zero = false; ///< Digit: '0' (shown always) rather than '#'
  bool alwaysSign = false;
  int exponentDigits = 0;
};

struct NumberPattern {
  std::vector<PatternToken> tokens;
  int integerPlaceholders = 0;
  int minimumIntegerDigits = 0;
  int fractionPlaceholders = 0;
  int minimumFractionDigits = 0;
  bool thousands = false;
  bool scientific = false;
  bool hasPoint = false;
};

NumberPattern parseNumberPattern(const QString &section) {
  NumberPattern p;
  int firstIntegerZero = -1;
  const int n = static_cast<int>(section.size());
  for (int i = 0; i < n; ++i) {
    const QChar c = section[i];
    if (c == '"' || c == '\'') {
      int end = section.indexOf(c, i + 1);
      if (end < 0)
        end = n;
      p.tokens.push_back({PatternToken::Literal, section.mid(i + 1, end - i - 1)});
      i = end;
    } else if ((c == '0' || c == '#') && !p.scientific) {
      PatternToken t{PatternToken::Digit, {}};
      t.zero = c == '0';
      if (p.hasPoint) {
        ++p.fractionPlaceholders;
        if (t.zero)
          p.minimumFractionDigits = p.fractionPlaceholders;
      } else {
        if (t.zero && firstIntegerZero < 0)
          firstIntegerZero = p.integerPlaceholders;
        ++p.integerPlaceholders;
      }
      p.tokens.push_back(t);
    } else if (c == '.' && !p.hasPoint && !p.scientific) {
      p.hasPoint = true;
      p.tokens.push_back({PatternToken::Point, {}});
    } else if (c == ',' && !p.scientific) {
      p.thousands = true;
    } else if ((c == 'E' || c == 'e') && i + 1 < n && (section[i + 1] == '+' || section[i + 1] == '-') &&
               !p.scientific) {
      PatternToken t{PatternToken::Exponent, QString(c)};
      t.alwaysSign = section[i + 1] == '+';
      i += 2;
      while (i < n && section[i] == '0') {
        ++t.exponentDigits;
        ++i;
      }
      --i;
      p.scientific = true;
      p.tokens.push_back(t);
    } else {
      p.tokens.push_back({PatternToken::Literal, QString(c)});
    }
  }
  if (firstIntegerZero >= 0)
    p.minimumIntegerDigits = p.integerPlaceholders - firstIntegerZero;
  return p;
}

/// Formats |value| with one section; `isZero` tells whether it rounded to zero.
QString formatSection(const NumberPattern &p, double value, bool &isZero) {
  const TFormatSettings &settings = formatSettings();
  QString whole, fraction;
  int exponent = 0;
  if (p.scientific) {
    const int integerDigits = std::max(p.integerPlaceholders, 1);
    const DecimalDigits d = roundSignificant(value, integerDigits + p.fractionPlaceholders);
    isZero = d.isZero();
    for (int i = 0; i < integerDigits; ++i)
      whole += QLatin1Char(digitAt(d, i));
    for (int i = 0; i < p.fractionPlaceholders; ++i)
      fraction += QLatin1Char(digitAt(d, integerDigits + i));
    exponent = isZero ? 0 : d.exponent - integerDigits;
  } else {
    const DecimalDigits d = roundDecimals(value, std::min(p.fractionPlaceholders, 64));
    isZero = d.isZero();
    if (d.exponent > 18)
      return generalFormat(std::fabs(value), 15);
    whole = integerPart(d);
    if (whole.size() < p.minimumIntegerDigits)
      whole = whole.rightJustified(p.minimumIntegerDigits, QLatin1Char('0'));
    for (int i = 0; i < p.fractionPlaceholders; ++i)
      fraction += QLatin1Char(digitAt(d, d.exponent + i));
  }
  while (fraction.size() > p.minimumFractionDigits && fraction.endsWith(QLatin1Char('0')))
    fraction.chop(1);

  const int m = static_cast<int>(whole.size());
  const bool group = p.thousands && !p.scientific && !settings.thousandSeparator.isNull();
  QString out;
  auto emitWholeDigit = [&](int position) {
    out += whole[position];
    const int remaining = m - 1 - position;
    if (group && remaining > 0 && remaining % 3 == 0)
      out += settings.thousandSeparator;
  };
  auto emitLeadingDigits = [&]() { // digits that have no placeholder of their own
    for (int i = 0; i < m - p.integerPlaceholders; ++i)
      emitWholeDigit(i);
  };
  int integerIndex = 0, fractionIndex = 0;
  bool wholeDone = false;
  for (const PatternToken &t : p.tokens) {
    switch (t.kind) {
    case PatternToken::Digit:
      if (!wholeDone && integerIndex < p.integerPlaceholders) {
        if (integerIndex == 0)
          emitLeadingDigits();
        const int position = m - p.integerPlaceholders + integerIndex;
        if (position >= 0)
          emitWholeDigit(position);
        ++integerIndex;
      } else {
        if (fractionIndex < fraction.size())
          out += fraction[fractionIndex];
        ++fractionIndex;
      }
      break;
    case PatternToken::Point:
      if (p.integerPlaceholders == 0)
        emitLeadingDigits();
      wholeDone = true;
      if (!fraction.isEmpty())
        out += settings.decimalSeparator;
      break;
    case PatternToken::Exponent:
      if (p.integerPlaceholders == 0 && !wholeDone) // "E+00" without digits before it
        emitLeadingDigits();
      wholeDone = true;
      out += t.text;
      if (exponent < 0)
        out += QLatin1Char('-');
      else if (t.alwaysSign)
        out += QLatin1Char('+');
      out += QString::number(std::abs(exponent)).rightJustified(t.exponentDigits, QLatin1Char('0'));
      break;
    case PatternToken::Literal:
      out += t.text;
      break;
    }
  }
  return out;
}

QStringList splitSections(const QString &pattern) {
  QStringList sections;
  QString current;
  QChar quote;
  for (QChar c : pattern) {
    if (!quote.isNull()) {
      if (c == quote)
        quote = QChar();
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      sections << current;
      current.clear();
      continue;
    }
    current += c;
  }
  sections << current;
  return sections;
}

// ---------------------------------------------------------------------------
// Date-time patterns.

/// 0001-01-01 and 10000-01-01.
constexpr double kFirstFormattableDate = -693593.0;
constexpr double kLastFormattableDate = 2958466.0;

QString twoDigits(int v) {
  return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

/// Whether an am/pm specifier follows before the next hour specifier.
bool twelveHourClockAhead(const QString &pattern, int from) {
  const int n = static_cast<int>(pattern.size());
  for (int i = from; i < n; ++i) {
    const QChar c = pattern[i];
    if (c == '"' || c == '\'') {
      int end = pattern.indexOf(c, i + 1);
      if (end < 0)
        return false;
      i = end;
    } else if (c == 'h' || c == 'H') {
      return false;
    } else if (c == 'a' || c == 'A') {
      const QStringView rest = QStringView(pattern).mid(i);
      if (rest.startsWith(u"am/pm", Qt::CaseInsensitive) || rest.startsWith(u"a/p", Qt::CaseInsensitive) ||
          rest.startsWith(u"ampm", Qt::CaseInsensitive))
        return true;
    }
  }
  return false;
}

void appendDateTime(QString &out, const QString &pattern, TDateTime value, int level) {
  const TFormatSettings &settings = formatSettings();
  int year, month, day, hour, minute, second, millisecond;
  decodeDate(value, year, month, day);
  decodeTime(value, hour, minute, second, millisecond);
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
    if (token == 'M' && lastToken == 'H')
      token = 'N';
    if (!token.isNull())
      lastToken = token;
    const bool nested = level < 2;
    switch (token.unicode()) {
    case 'Y':
      out += count <= 2 ? twoDigits(year % 100) : QString::number(year).rightJustified(4, QLatin1Char('0'));
      break;
    case 'M':
      if (count <= 2)
        out += count == 1 ? QString::number(month) : twoDigits(month);
      else
        out += count == 3 ? settings.shortMonthNames[month - 1] : settings.longMonthNames[month - 1];
      break;
    case 'D': {
      const int weekday = dayOfWeek(value) - 1;
      if (count <= 2)
        out += count == 1 ? QString::number(day) : twoDigits(day);
      else if (count == 3)
        out += settings.shortDayNames[weekday];
      else if (count == 4)
        out += settings.longDayNames[weekday];
      else if (nested)
        appendDateTime(out, count == 5 ? settings.shortDateFormat : settings.longDateFormat, value,
                       level + 1);
      break;
    }
    case 'H': {
      int h = hour;
      if (twelveHourClockAhead(pattern, i + count)) {
        h %= 12;
        if (h == 0)
          h = 12;
      }
      out += count == 1 ? QString::number(h) : twoDigits(h);
      break;
    }
    case 'N':
      out += count == 1 ? QString::number(minute) : twoDigits(minute);
      break;
    case 'S':
      out += count == 1 ? QString::number(second) : twoDigits(second);
      break;
    case 'Z':
      out += count == 1 ? QString::number(millisecond)
                        : QString::number(millisecond).rightJustified(3, QLatin1Char('0'));
      break;
    case 'T':
      if (nested)
        appendDateTime(out, count == 1 ? settings.shortTimeFormat : settings.longTimeFormat, value,
                       level + 1);
      break;
    case 'C':
      if (nested) {
        appendDateTime(out, settings.shortDateFormat, value, level + 1);
        if (hour != 0 || minute != 0 || second != 0 || millisecond != 0) {
          out += QLatin1Char(' ');
          appendDateTime(out, settings.longTimeFormat, value, level + 1);
        }
      }
      break;
    case 'A': {
      // am/pm and a/p copy the case written in the pattern; ampm uses the
      // locale's strings.
      const QStringView rest = QStringView(pattern).mid(i);
      const bool pm = hour >= 12;
      if (rest.startsWith(u"am/pm", Qt::CaseInsensitive)) {
        out += rest.mid(pm ? 3 : 0, 2);
        count = 5;
      } else if (rest.startsWith(u"a/p", Qt::CaseInsensitive)) {
        out += rest.mid(pm ? 2 : 0, 1);
        count = 3;
      } else if (rest.startsWith(u"ampm", Qt::CaseInsensitive)) {
        out += pm ? settings.timePMString : settings.timeAMString;
        count = 4;
      } else {
        out += c;
        count = 1;
      }
      break;
    }
    default:
      count = 1;
      if (c == '"' || c == '\'') {
        int end = pattern.indexOf(c, i + 1);
        if (end < 0)
          end = n;
        out += QStringView(pattern).mid(i + 1, end - i - 1);
        count = std::min(end, n - 1) - i + 1;
      } else if (c == '/') {
        out += settings.dateSeparator;
      } else if (c == ':') {
        out += settings.timeSeparator;
      } else {
        out += c;
      }
      break;
    }
    i += count;
  }
}

// ---------------------------------------------------------------------------
// Locale patterns to date-time pattern letters.

bool isPatternLiteralSafe(QChar c, const TFormatSettings &s) {
  if (c == '/')
    return s.dateSeparator == '/';
  if (c == ':')
    return s.timeSeparator == ':';
  if (c == '"' || c == '\'')
    return false;
  return !(c.unicode() < 128 && c.isLetter());
}

/// First separator character between the fields of a locale pattern.
QChar patternSeparator(const QString &qtPattern, QChar fallback) {
  bool quoted = false;
  for (QChar c : qtPattern) {
    if (c == '\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted || c.isLetterOrNumber() || c.isSpace() || c.category() == QChar::Other_Format)
      continue;
    return c;
  }
  return fallback;
}

/// Translates a QLocale date or time pattern. Years are always written with
/// four digits; the time-zone field is dropped.
QString translateLocalePattern(const QString &qtPattern, const TFormatSettings &settings) {
  struct Piece {
    bool literal;
    QString text;
  };
  std::vector<Piece> pieces;
  auto addLiteral = [&](const QString &text) {
    if (!pieces.empty() && pieces.back().literal)
      pieces.back().text += text;
    else
      pieces.push_back({true, text});
  };
  const int n = static_cast<int>(qtPattern.size());
  for (int i = 0; i < n;) {
    const QChar c = qtPattern[i];
    if (c == '\'') {
      if (i + 1 < n && qtPattern[i + 1] == '\'') {
        addLiteral(QStringLiteral("'"));
        i += 2;
        continue;
      }
      int end = i + 1;
      QString text;
      while (end < n) {
        if (qtPattern[end] == '\'') {
          if (end + 1 < n && qtPattern[end + 1] == '\'') {
            text += QLatin1Char('\'');
            end += 2;
            continue;
          }
          break;
        }
        text += qtPattern[end++];
      }
      addLiteral(text);
      i = end + 1;
      continue;
    }
    int count = 1;
    while (i + count < n && qtPattern[i + count] == c)
      ++count;
    QString field;
    switch (c.unicode()) {
    case 'd':
      field = QString(std::min(count, 4), QLatin1Char('d'));
      break;
    case 'M':
      field = QString(std::min(count, 4), QLatin1Char('m'));
      break;
    case 'y':
      field = QStringLiteral("yyyy");
      break;
    case 'h':
    case 'H':
      field = count == 1 ? QStringLiteral("h") : QStringLiteral("hh");
      break;
    case 'm':
      field = count == 1 ? QStringLiteral("n") : QStringLiteral("nn");
      break;
    case 's':
      field = count == 1 ? QStringLiteral("s") : QStringLiteral("ss");
      break;
    case 'z':
      field = count == 1 ? QStringLiteral("z") : QStringLiteral("zzz");
      break;
    case 'a':
    case 'A':
      field = QStringLiteral("AMPM");
      if (i + count < n && (qtPattern[i + count] == 'p' || qtPattern[i + count] == 'P'))
        ++count;
      break;
    case 't': // time zone: dropped with the blanks and brackets around it
      if (!pieces.empty() && pieces.back().literal) {
        QString &before = pieces.back().text;
        while (!before.isEmpty() && (before.back().isSpace() || before.back() == '('))
          before.chop(1);
      }
      i += count;
      while (i < n && (qtPattern[i] == ')' || qtPattern[i] == ' '))
        ++i;
      continue;
    default:
      addLiteral(QString(count, c));
      i += count;
      continue;
    }
    pieces.push_back({false, field});
    i += count;
  }
  QString out;
  for (const Piece &piece : pieces) {
    if (!piece.literal) {
      out += piece.text;
      continue;
    }
    bool safe = std::all_of(piece.text.begin(), piece.text.end(),
                            [&](QChar c) { return isPatternLiteralSafe(c, settings); });
    if (safe) {
      out += piece.text;
    } else {
      const QChar quote = piece.text.contains(QLatin1Char('"')) ? QLatin1Char('\'') : QLatin1Char('"');
      out += quote + piece.text + quote;
    }
  }
  return out.trimmed();
}

TFormatSettings englishSettings() {
  TFormatSettings s;
  s.shortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  s.longMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                      "July",    "August",   "September", "October", "November", "December"};
  s.shortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  s.longDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  return s;
}

// ---------------------------------------------------------------------------
// Format.

[[noreturn]] void invalidFormat(const QString &pattern) {
  throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(pattern));
}

[[noreturn]] void missingArgument(const QString &pattern) {
  throw EConvertError(QStringLiteral("No argument for format '%1'").arg(pattern));
}

/// Bits of an integer argument as the original's 32-bit integers had them.
unsigned long long unsignedBits(long long v) {
  if (v < 0 && v >= INT_MIN)
    return static_cast<unsigned long long>(v) & 0xFFFFFFFFULL;
  return static_cast<unsigned long long>(v);
}

QString integerText(unsigned long long magnitude, bool negative, int precision, int base) {
  QString digits = QString::number(magnitude, base).toUpper();
  if (precision > digits.size())
    digits = digits.rightJustified(precision, QLatin1Char('0'));
  return negative ? QLatin1Char('-') + digits : digits;
}

bool isBlank(QChar c) {
  return c == ' ' || c == '\t';
}

QString trimBlanks(const QString &text) {
  int begin = 0, end = static_cast<int>(text.size());
  while (begin < end && isBlank(text[begin]))
    ++begin;
  while (end > begin && isBlank(text[end - 1]))
    --end;
  return text.mid(begin, end - begin);
}

} // namespace

TFormatSettings &formatSettings() {
  static TFormatSettings settings = englishSettings();
  return settings;
}

void loadFormatSettings(const QLocale &locale) {
  TFormatSettings &s = formatSettings();
  const QString decimal = locale.decimalPoint();
  s.decimalSeparator = decimal.isEmpty() ? QChar('.') : decimal[0];
  const QString group = locale.groupSeparator();
  s.thousandSeparator = group.isEmpty() ? QChar() : group[0];
  const QString qtShortDate = locale.dateFormat(QLocale::ShortFormat);
  const QString qtShortTime = locale.timeFormat(QLocale::ShortFormat);
  s.dateSeparator = patternSeparator(qtShortDate, '/');
  s.timeSeparator = patternSeparator(qtShortTime, ':');
  s.shortDateFormat = translateLocalePattern(qtShortDate, s);
  s.longDateFormat = translateLocalePattern(locale.dateFormat(QLocale::LongFormat), s);
  s.shortTimeFormat = translateLocalePattern(qtShortTime, s);
  s.longTimeFormat = translateLocalePattern(locale.timeFormat(QLocale::LongFormat), s);
  s.timeAMString = locale.amText();
  s.timePMString = locale.pmText();
  for (int i = 0; i < 12; ++i) {
    s.shortMonthNames[i] = locale.standaloneMonthName(i + 1, QLocale::ShortFormat);
    s.longMonthNames[i] = locale.standaloneMonthName(i + 1, QLocale::LongFormat);
  }
  for (int i = 0; i < 7; ++i) {
    const int qtDay = i == 0 ? 7 : i; // Qt counts from Monday = 1
    s.shortDayNames[i] = locale.standaloneDayName(qtDay, QLocale::ShortFormat);
    s.longDayNames[i] = locale.standaloneDayName(qtDay, QLocale::LongFormat);
  }
}

QString Format(const QString &pattern, std::initializer_list<FormatArg> args) {
  return Format(pattern, std::span<const FormatArg>(args.begin(), args.size()));
}

QString Format(const QString &pattern, std::span<const FormatArg> args) {
  const FormatArg *argv = args.data();
  const int argc = static_cast<int>(args.size());
  int next = 0;
  auto takeArg = [&]() -> const FormatArg & {
    if (next >= argc)
      missingArgument(pattern);
    return argv[next++];
  };
  auto takeInt = [&]() -> long long {
    const FormatArg &a = takeArg();
    if (const long long *v = std::get_if<long long>(&a.value()))
      return *v;
    invalidFormat(pattern);
  };
  auto readNumber = [&](int &i, int &number) -> bool { // digits or '*'
    const int n = static_cast<int>(pattern.size());
    if (i < n && pattern[i] == '*') {
      const long long v = takeInt();
      number = static_cast<int>(std::clamp<long long>(v, -1000000, 1000000));
      ++i;
      return true;
    }
    bool any = false;
    number = 0;
    while (i < n && pattern[i].isDigit() && pattern[i].unicode() < 128) {
      number = std::min(number * 10 + (pattern[i].unicode() - '0'), 1000000);
      ++i;
      any = true;
    }
    return any;
  };

  QString out;
  const int n = static_cast<int>(pattern.size());
  int i = 0;
  while (i < n) {
    const QChar c = pattern[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i >= n)
      invalidFormat(pattern);
    if (pattern[i] == '%') {
      out += QLatin1Char('%');
      ++i;
      continue;
    }
    bool leftJustify = false, widthRead = false;
    int width = 0, precision = -1, number = 0;
    if (readNumber(i, number)) {
      if (i < n && pattern[i] == ':') {
        if (number < 0 || number >= argc)
          missingArgument(pattern);
        next = number;
        ++i;
      } else {
        width = number;
        widthRead = true;
      }
    }
    if (!widthRead) {
      if (i < n && pattern[i] == '-') {
        leftJustify = true;
        ++i;
      }
      if (readNumber(i, number))
        width = number;
    }
    if (width < 0) { // "*" with a negative argument
      leftJustify = true;
      width = -width;
    }
    if (i < n && pattern[i] == '.') {
      ++i;
      if (!readNumber(i, precision))
        precision = 0;
    }
    if (i >= n)
      invalidFormat(pattern);
    const QChar type = pattern[i++].toLower();
    QString text;
    switch (type.unicode()) {
    case 'd':
    case 'u':
    case 'x':
    case 'p': {
      const long long v = takeInt();
      if (type == 'd') {
        const unsigned long long magnitude =
            v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        text = integerText(magnitude, v < 0, precision, 10);
      } else if (type == 'u') {
        text = integerText(unsignedBits(v), false, precision, 10);
      } else {
        text = integerText(unsignedBits(v), false, type == 'p' ? 8 : precision, 16);
      }
      break;
    }
    case 'e':
    case 'f':
    case 'g':
    case 'n':
    case 'm': {
      const FormatArg &a = takeArg();
      const double *v = std::get_if<double>(&a.value());
      if (!v)
        invalidFormat(pattern);
      if (!std::isfinite(*v))
        text = specialValue(*v);
      else if (type == 'e')
        text = exponentFormat(*v, precision < 0 ? 15 : precision, 3);
      else if (type == 'g')
        text = generalFormat(*v, precision < 0 ? 15 : precision);
      else
        text = fixedFormat(*v, 18, precision < 0 ? 2 : precision, type != 'f');
      break;
    }
    case 's': {
      const FormatArg &a = takeArg();
      const QString *v = std::get_if<QString>(&a.value());
      if (!v)
        invalidFormat(pattern);
      text = precision >= 0 ? v->left(precision) : *v;
      break;
    }
    default:
      invalidFormat(pattern);
    }
    if (width > text.size())
      text = leftJustify ? text.leftJustified(width) : text.rightJustified(width);
    out += text;
  }
  return out;
}

QString FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  if (!std::isfinite(value))
    return specialValue(value);
  switch (format) {
  case TFloatFormat::ffGeneral:
    return generalFormat(value, precision);
  case TFloatFormat::ffExponent:
    return exponentFormat(value, precision, digits);
  case TFloatFormat::ffFixed:
    return fixedFormat(value, precision, digits, false);
  case TFloatFormat::ffNumber:
  case TFloatFormat::ffCurrency: // no currency symbol in the settings: as a number
    return fixedFormat(value, precision, digits, true);
  }
  return generalFormat(value, precision);
}

QString FloatToStr(double value) {
  return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0);
}

QString FormatFloat(const QString &pattern, double value) {
  const QStringList sections = splitSections(pattern);
  if (!std::isfinite(value) || sections[0].isEmpty())
    return FloatToStr(value);
  bool isZero = false;
  QString text;
  if (value < 0 && sections.size() > 1 && !sections[1].isEmpty()) {
    text = formatSection(parseNumberPattern(sections[1]), value, isZero);
  } else {
    text = formatSection(parseNumberPattern(sections[0]), value, isZero);
    if (value < 0 && !isZero)
      text.prepend(QLatin1Char('-'));
  }
  if (isZero) {
    // A value that rounds to zero shows the zero section, or zero without a sign.
    bool zero;
    if (sections.size() > 2 && !sections[2].isEmpty())
      return formatSection(parseNumberPattern(sections[2]), 0.0, zero);
    if (value < 0)
      return formatSection(parseNumberPattern(sections[0]), 0.0, zero);
  }
  return text;
}

QString FormatDateTime(const QString &pattern, TDateTime value) {
  // Values outside the years 1 to 9999 (or not numbers at all) have no
  // calendar date: they give an empty text rather than a made-up date.
  if (!(value >= kFirstFormattableDate && value < kLastFormattableDate))
    return {};
  QString out;
  appendDateTime(out, pattern.isEmpty() ? QStringLiteral("c") : pattern, value, 0);
  return out;
}

QString DateTimeToStr(TDateTime value) {
  return FormatDateTime(QStringLiteral("c"), value);
}

bool TryStrToFloat(const QString &text, double &value) {
  const QString t = trimBlanks(text);
  const QChar separator = formatSettings().decimalSeparator;
  std::string ascii;
  int i = 0;
  const int n = static_cast<int>(t.size());
  auto digitsAt = [&]() {
    int count = 0;
    while (i < n && t[i].unicode() >= '0' && t[i].unicode() <= '9') {
      ascii.push_back(static_cast<char>(t[i].unicode()));
      ++i;
      ++count;
    }
    return count;
  };
  if (i < n && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-')
      ascii.push_back('-');
    ++i;
  }
  int mantissaDigits = digitsAt();
  if (i < n && t[i] == separator) {
    ascii.push_back('.');
    ++i;
    mantissaDigits += digitsAt();
  }
  if (mantissaDigits == 0)
    return false;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ascii.push_back('e');
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) {
      ascii.push_back(static_cast<char>(t[i].unicode()));
      ++i;
    }
    if (digitsAt() == 0)
      return false;
  }
  if (i != n)
    return false;
  double result = 0;
  const char *first = ascii.data();
  const char *last = first + ascii.size();
  auto r = std::from_chars(first, last, result);
  if (r.ec == std::errc::result_out_of_range) {
    // Too small for a double becomes zero (or a subnormal); too large fails.
    long double wide = 0;
    auto w = std::from_chars(first, last, wide);
    if (w.ec != std::errc() || std::fabs(wide) > static_cast<long double>(std::numeric_limits<double>::max()))
      return false;
    result = static_cast<double>(wide);
  } else if (r.ec != std::errc() || r.ptr != last) {
    return false;
  }
  value = result;
  return true;
}

double StrToFloat(const QString &text) {
  double value = 0;
  if (!TryStrToFloat(text, value))
    throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
  return value;
}

bool TryStrToInt(const QString &text, int &value) {
  const QString t = trimBlanks(text);
  int i = 0;
  const int n = static_cast<int>(t.size());
  bool negative = false;
  if (i < n && (t[i] == '+' || t[i] == '-')) {
    negative = t[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < n && t[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < n && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= n)
    return false;
  unsigned long long magnitude = 0;
  for (; i < n; ++i) {
    int d = t[i].unicode() < 128 ? t[i].digitValue() : -1;
    if (base == 16 && d < 0) {
      const char16_t u = t[i].toUpper().unicode();
      d = u >= 'A' && u <= 'F' ? u - 'A' + 10 : -1;
    }
    if (d < 0 || d >= base)
      return false;
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    if (magnitude > 0xFFFFFFFFULL)
      return false;
  }
  long long result;
  if (base == 16) {
    // Hexadecimal gives the 32 bits of an integer ("$FFFFFFFF" is -1).
    result = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    if (negative)
      result = -result;
  } else {
    result = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  }
  if (result < INT_MIN || result > INT_MAX)
    return false;
  value = static_cast<int>(result);
  return true;
}

int StrToInt(const QString &text) {
  int value = 0;
  if (!TryStrToInt(text, value))
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
  return value;
}

long long roundHalfEven(double value) {
  if (std::isnan(value))
    return 0;
  if (value >= 9.2233720368547758e18)
    return LLONG_MAX;
  if (value <= -9.2233720368547758e18)
    return LLONG_MIN;
  const double floor = std::floor(value);
  const double diff = value - floor; // exact for every double
  long long result = static_cast<long long>(floor);
  if (diff > 0.5 || (diff == 0.5 && (result % 2) != 0))
    ++result;
  return result;
}

} // namespace kv
