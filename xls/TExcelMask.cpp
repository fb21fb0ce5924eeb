#include "xls/TExcelMask.h"

#include "platform/Exceptions.h"

namespace kv {

namespace {

bool isColorName(const QString &name) {
  static const char *const colors[] = {"BLACK", "CYAN", "MAGENTA", "WHITE", "BLUE", "GREEN", "RED", "YELLOW"};
  for (const char *color : colors)
    if (name.compare(QLatin1String(color), Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

bool isElapsed(const QString &name) {
  if (name.isEmpty())
    return false;
  const QChar first = name[0].toLower();
  if (first != QLatin1Char('h') && first != QLatin1Char('m') && first != QLatin1Char('s'))
    return false;
  for (QChar c : name)
    if (c.toLower() != first)
      return false;
  return true;
}

} // namespace

TExcelMask::TExcelMask(const QString &format) {
  setFormat(format);
}

void TExcelMask::setFormat(const QString &format) {
  if (format.size() >= 256)
    throw Exception(QStringLiteral("Format string more than 255 characthers"));
  format_ = format;
  sections_.clear();
  sections_.emplace_back();
  bool hourSeen = false;
  const qsizetype n = format.size();
  qsizetype i = 0;
  auto add = [this](TTokenKind kind, const QString &text) { sections_.back().push_back({kind, text}); };
  while (i < n) {
    const QChar c = format[i];
    const QChar lower = c.toLower();
    if (c == QLatin1Char(';')) {
      if (sections_.size() >= 4)
        break;
      sections_.emplace_back();
      hourSeen = false;
      ++i;
    } else if (c == QLatin1Char('"')) {
      const qsizetype end = format.indexOf(QLatin1Char('"'), i + 1);
      add(tkQuoted, format.mid(i + 1, end < 0 ? -1 : end - i - 1));
      i = end < 0 ? n : end + 1;
    } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
      const TTokenKind kind = c == QLatin1Char('\\') ? tkEscape : c == QLatin1Char('_') ? tkSpacing : tkFill;
      add(kind, format.mid(i + 1, 1));
      i += 2;
    } else if (c == QLatin1Char('[')) {
      const qsizetype end = format.indexOf(QLatin1Char(']'), i + 1);
      const QString inner = format.mid(i + 1, end < 0 ? -1 : end - i - 1);
      if (isElapsed(inner)) {
        add(tkElapsed, inner);
        if (inner[0].toLower() == QLatin1Char('h'))
          hourSeen = true;
      } else {
        add(isColorName(inner) ? tkColor : tkCondition, inner);
      }
      i = end < 0 ? n : end + 1;
    } else if (c == QLatin1Char('0') || c == QLatin1Char('#') || c == QLatin1Char('?')) {
      add(tkDigit, QString(c));
      ++i;
    } else if (c == QLatin1Char('.')) {
      add(tkDecimal, QString(c));
      ++i;
    } else if (c == QLatin1Char('%')) {
      add(tkPercent, QString(c));
      ++i;
    } else if (c == QLatin1Char(',')) {
      add(tkThousands, QString(c));
      ++i;
    } else if (lower == QLatin1Char('e') && i + 1 < n &&
               (format[i + 1] == QLatin1Char('+') || format[i + 1] == QLatin1Char('-'))) {
      add(tkExponent, format.mid(i, 2));
      i += 2;
    } else if (format.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
      add(tkTime, format.mid(i, 5));
      i += 5;
    } else if (format.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
      add(tkTime, format.mid(i, 3));
      i += 3;
    } else if (lower == QLatin1Char('d') || lower == QLatin1Char('m') || lower == QLatin1Char('y') ||
               lower == QLatin1Char('h') || lower == QLatin1Char('s')) {
      qsizetype count = 1;
      while (i + count < n && format[i + count].toLower() == lower)
        ++count;
      const QString code = format.mid(i, count);
      if (lower == QLatin1Char('h')) {
        hourSeen = true;
        add(tkTime, code);
      } else if (lower == QLatin1Char('s')) {
        add(tkTime, code);
      } else if (lower == QLatin1Char('m') && hourSeen && count <= 2) {
        add(tkTime, code); // minutes
      } else {
        add(tkDate, code);
      }
      i += count;
    } else {
      add(tkLiteral, QString(c));
      ++i;
    }
  }
}

bool TExcelMask::isDateSection(int index) const {
  if (index < 0 || index >= sectionCount())
    return false;
  bool dateCode = false;
  bool decimalSeen = false;
  for (const TToken &token : section(index)) {
    switch (token.kind) {
    case tkDate:
    case tkTime:
    case tkElapsed:
      dateCode = true;
      break;
    case tkDecimal:
      decimalSeen = true;
      break;
    case tkDigit:
      if (!decimalSeen)
        return false;
      break;
    default:
      break;
    }
  }
  return dateCode;
}

} // namespace kv
