#include "xls/TXLSheet.h"

#include "platform/DateOrder.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

#include <QRegularExpression>

namespace kv {

namespace {

const TXLCell kNoCell;

/// Rows and columns a worksheet can address (BIFF8 rows, 256 columns).
constexpr int kMaxRow = 65535;
constexpr int kMaxColumn = 255;

bool parseTime(const QString &text, double &value) {
  static const QRegularExpression pattern(
      QStringLiteral("^\\s*(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:[.,](\\d{1,3}))?)?\\s*([AaPp][Mm]?)?\\s*$"));
  const QString separator = QString(formatSettings().timeSeparator);
  QString normal = text;
  if (separator != QStringLiteral(":"))
    normal.replace(separator, QStringLiteral(":"));
  const QRegularExpressionMatch m = pattern.match(normal);
  if (!m.hasMatch())
    return false;
  int hour = m.captured(1).toInt();
  const int minute = m.captured(2).toInt();
  const int second = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
  const int millisecond =
      m.captured(4).isEmpty() ? 0 : m.captured(4).leftJustified(3, QLatin1Char('0')).toInt();
  const QString half = m.captured(5).toUpper();
  if (!half.isEmpty()) {
    if (hour < 1 || hour > 12)
      return false;
    hour = hour % 12 + (half.startsWith(QLatin1Char('P')) ? 12 : 0);
  }
  if (hour > 23 || minute > 59 || second > 59)
    return false;
  value = encodeTime(hour, minute, second, millisecond);
  return true;
}

} // namespace

bool TXLSheet::tryTextToDateTime(const QString &text, double &value) {
  const TFormatSettings &settings = formatSettings();
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty())
    return false;
  const qsizetype space = trimmed.indexOf(QLatin1Char(' '));
  const QString datePart = space < 0 ? trimmed : trimmed.left(space);
  const QString timePart = space < 0 ? QString() : trimmed.mid(space + 1);
  const QStringList parts = datePart.split(settings.dateSeparator);
  if (parts.size() != 3) {
    // A time alone is a date-time of day 0.
    return space < 0 ? parseTime(trimmed, value) : false;
  }
  int numbers[3];
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    numbers[i] = parts[i].toInt(&ok);
    if (!ok || parts[i].isEmpty() || parts[i].size() > 4)
      return false;
  }
  const QString order = dateOrder(settings.shortDateFormat);
  int year = 0, month = 0, day = 0;
  assignDateParts(order, numbers, year, month, day);
  const int yearIndex = static_cast<int>(order.indexOf(QLatin1Char('Y')));
  if (parts[yearIndex].size() <= 2)
    year += year < 50 ? 2000 : 1900;
  double date = 0.0;
  if (!tryEncodeDate(year, month, day, date))
    return false;
  double time = 0.0;
  if (!timePart.isEmpty() && !parseTime(timePart, time))
    return false;
  value = date + (date < 0 ? -time : time);
  return true;
}

TXLSheet::TXLSheet() = default;

void TXLSheet::clear() {
  columns_.clear();
  texts_.assign(1, QString());
  colRecords_.clear();
  rowRecords_.clear();
  rowCount_ = 0;
}

void TXLSheet::connect(TXLSRead &reader) {
  reader.OnBlankCell = [this](TXLSRead &, int c, int r, int f) { setBlank(c, r, f); };
  reader.OnBoolCell = [this](TXLSRead &, int c, int r, int f, bool v, bool) { setBoolean(c, r, f, v); };
  reader.OnNumberCell = [this](TXLSRead &, int c, int r, int f, double v, bool) { setNumber(c, r, f, v); };
  reader.OnDateTimeCell = [this](TXLSRead &, int c, int r, int f, double v, bool) {
    setDateTime(c, r, f, v);
  };
  reader.OnStringCell = [this](TXLSRead &sender, int c, int r, int f, const QString &v, bool) {
    setText(c, r, f, v, sender.StrTRUE, sender.StrFALSE);
  };
  reader.OnFormulaCell = [this](TXLSRead &, int c, int r, const QString &v) { setFormula(c, r, v); };
  reader.OnCol = [this](TXLSRead &, int first, int last, int format, int width) {
    colRecords_.push_back({first, last, format, width});
  };
  reader.OnRow = [this](TXLSRead &, int row, int first, int last, int format, int height) {
    rowRecords_.push_back({row, first, last, format, height});
  };
}

void TXLSheet::load(const QString &fileName, TXLSErrorLevel errorLevel) {
  clear();
  fileName_ = fileName;
  TXLSRead reader;
  reader.FileName = fileName;
  reader.ErrorLevel = errorLevel;
  connect(reader);
  reader.read();
}

void TXLSheet::loadBuffer(std::span<const std::uint8_t> stream, TXLSErrorLevel errorLevel) {
  clear();
  TXLSRead reader;
  reader.ErrorLevel = errorLevel;
  connect(reader);
  reader.readBuffer(stream);
}

const TXLCell &TXLSheet::cell(int column, int row) const {
  if (column < 0 || column >= colCount() || row < 0)
    return kNoCell;
  const std::vector<TXLCell> &cells = columns_[static_cast<std::size_t>(column)];
  return static_cast<std::size_t>(row) < cells.size() ? cells[static_cast<std::size_t>(row)] : kNoCell;
}

QString TXLSheet::text(int column, int row) const {
  const TXLCell &c = cell(column, row);
  return c.text < texts_.size() ? texts_[c.text] : QString();
}

TXLCell &TXLSheet::at(int column, int row) {
  if (column < 0 || column > kMaxColumn || row < 0 || row > kMaxRow)
    throw Exception(QStringLiteral("Cell R%1,C%2: outside the worksheet").arg(row).arg(column));
  if (static_cast<std::size_t>(column) >= columns_.size())
    columns_.resize(static_cast<std::size_t>(column) + 1);
  std::vector<TXLCell> &cells = columns_[static_cast<std::size_t>(column)];
  if (static_cast<std::size_t>(row) >= cells.size()) {
    cells.resize(static_cast<std::size_t>(row) + 1);
    rowCount_ = std::max(rowCount_, row + 1);
  }
  return cells[static_cast<std::size_t>(row)];
}

std::uint32_t TXLSheet::addText(const QString &text) {
  if (text.isEmpty())
    return 0;
  texts_.push_back(text.left(kMaxText));
  return static_cast<std::uint32_t>(texts_.size() - 1);
}

void TXLSheet::setBlank(int column, int row, int format) {
  TXLCell &c = at(column, row);
  c = TXLCell{};
  c.kind = ckBlank;
  c.format = static_cast<std::uint16_t>(format);
}

void TXLSheet::setNumber(int column, int row, int format, double value) {
  TXLCell &c = at(column, row);
  c = TXLCell{};
  c.kind = ckNumber;
  c.format = static_cast<std::uint16_t>(format);
  c.value = value;
}

void TXLSheet::setDateTime(int column, int row, int format, double value) {
  setNumber(column, row, format, value);
  at(column, row).kind = ckDateTime;
}

void TXLSheet::setBoolean(int column, int row, int format, bool value) {
  TXLCell &c = at(column, row);
  c = TXLCell{};
  c.kind = ckBoolean;
  c.format = static_cast<std::uint16_t>(format);
  c.boolean = value;
}

void TXLSheet::setFormula(int column, int row, const QString &formula) {
  TXLCell &c = at(column, row);
  const std::uint16_t format = c.format;
  c = TXLCell{};
  c.kind = ckFormula;
  c.format = format;
  c.text = addText(formula);
}

void TXLSheet::setText(int column, int row, int format, const QString &text, const QString &strTrue,
                       const QString &strFalse) {
  double value = 0.0;
  if (tryTextToDateTime(text, value)) {
    setDateTime(column, row, format, value);
  } else if (TryStrToFloat(text, value)) {
    setNumber(column, row, format, value);
  } else if (text.compare(strTrue, Qt::CaseInsensitive) == 0 ||
             text.compare(strFalse, Qt::CaseInsensitive) == 0) {
    setBoolean(column, row, format, text.compare(strTrue, Qt::CaseInsensitive) == 0);
  } else {
    TXLCell &c = at(column, row);
    c = TXLCell{};
    c.kind = ckText;
    c.format = static_cast<std::uint16_t>(format);
    c.text = addText(text);
  }
}

} // namespace kv
