#include "xls/TXLSRead.h"

#include "platform/Cp1252.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "xls/CompoundFile.h"
#include "xls/XLSBytes.h"

#include <QLocale>

#include <algorithm>
#include <bit>
#include <string_view>

namespace kv {

namespace {

using xls::RecordOverrun;
using xls::RecordReader;

/// A failure that ends reading whatever the error level (not a workbook, an
/// older dialect, an encrypted file).
class EXLSFatal : public Exception {
public:
  using Exception::Exception;
};

TXLSRead::TErrorEvent &defaultErrorHandler() {
  static TXLSRead::TErrorEvent handler;
  return handler;
}

enum : std::uint16_t {
  rDimensionsB2 = 0x0000,
  rIntegerB2 = 0x0002,
  rNumberB2 = 0x0003,
  rLabelB2 = 0x0004,
  rFormulaB2 = 0x0006,
  rStringB2 = 0x0007,
  rEOF = 0x000A,
  rName = 0x0018,
  rFormatB2 = 0x001E,
  rExternName = 0x0023,
  rFilePass = 0x002F,
  rFont = 0x0031,
  rContinue = 0x003C,
  rColInfo = 0x007D,
  rRKB2 = 0x007E,
  rBoundSheet = 0x0085,
  rPalette = 0x0092,
  rMulRK = 0x00BD,
  rMulBlank = 0x00BE,
  rShrFmla = 0x00BC,
  rRString = 0x00D6,
  rXF = 0x00E0,
  rSST = 0x00FC,
  rLabelSST = 0x00FD,
  rDimensions = 0x0200,
  rBlank = 0x0201,
  rNumber = 0x0203,
  rLabel = 0x0204,
  rBoolErr = 0x0205,
  rFormulaB3 = 0x0206,
  rString = 0x0207,
  rRow = 0x0208,
  rName2 = 0x0218,
  rExternName2 = 0x0223,
  rFont2 = 0x0231,
  rRK = 0x027E,
  rFormula = 0x0406,
  rShrFmla2 = 0x04BC,
  rFormat = 0x041E,
};

double rkValue(std::uint32_t rk) {
  double value;
  if (rk & 2) {
    value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
    value = std::bit_cast<double>(bits);
  }
  return (rk & 1) ? value / 100.0 : value;
}

QString hex2(unsigned value) {
  return QStringLiteral("%1").arg(value & 0xff, 2, 16, QLatin1Char('0')).toUpper();
}

/// Reads across an SST record and its CONTINUE records; a text that goes on
/// in the next record restates its character width there.
class ContinuedReader {
public:
  explicit ContinuedReader(std::vector<std::span<const std::uint8_t>> pieces) : pieces_(std::move(pieces)) {}

  bool atEnd() {
    while (piece_ < pieces_.size() && offset_ >= pieces_[piece_].size()) {
      ++piece_;
      offset_ = 0;
    }
    return piece_ >= pieces_.size();
  }
  std::uint8_t u8(int stringNumber) {
    if (atEnd())
      throw Exception(QStringLiteral("SST Buffer owerflow (%1)").arg(stringNumber));
    return pieces_[piece_][offset_++];
  }
  std::uint16_t u16(int n) { return static_cast<std::uint16_t>(u8(n) | u8(n) << 8); }
  std::uint32_t u32(int n) { return u16(n) | static_cast<std::uint32_t>(u16(n)) << 16; }
  void skip(std::size_t count, int n) {
    while (count > 0) {
      if (atEnd())
        throw Exception(QStringLiteral("SST Buffer owerflow (%1)").arg(n));
      const std::size_t step = std::min(count, pieces_[piece_].size() - offset_);
      offset_ += step;
      count -= step;
    }
  }
  /// Characters of a text; wide may change at a record boundary.
  QString characters(std::size_t count, bool wide, int n) {
    QString text;
    text.reserve(static_cast<qsizetype>(std::min<std::size_t>(count, 8224)));
    while (count > 0) {
      if (offset_ >= pieces_[piece_].size()) {
        if (piece_ + 1 >= pieces_.size())
          throw Exception(QStringLiteral("CONTINUE record missing"));
        ++piece_;
        offset_ = 0;
        if (pieces_[piece_].empty())
          throw Exception(QStringLiteral("SST Buffer owerflow (%1)").arg(n));
        const std::uint8_t flag = pieces_[piece_][offset_++];
        if (flag > 1)
          throw Exception(QStringLiteral("Unknown string [%1] in SST").arg(hex2(flag)));
        wide = flag == 1;
        continue;
      }
      const std::span<const std::uint8_t> piece = pieces_[piece_];
      const std::size_t available = piece.size() - offset_;
      if (wide) {
        const std::size_t take = std::min(count, available / 2);
        if (take == 0)
          throw Exception(QStringLiteral("SST Buffer owerflow (%1)").arg(n));
        for (std::size_t i = 0; i < take; ++i)
          text += QChar(static_cast<char16_t>(piece[offset_ + 2 * i] | piece[offset_ + 2 * i + 1] << 8));
        offset_ += 2 * take;
        count -= take;
      } else {
        const std::size_t take = std::min(count, available);
        for (std::size_t i = 0; i < take; ++i)
          text += QChar(static_cast<char16_t>(piece[offset_ + i]));
        offset_ += take;
        count -= take;
      }
    }
    return text;
  }

private:
  std::vector<std::span<const std::uint8_t>> pieces_;
  std::size_t piece_ = 0;
  std::size_t offset_ = 0;
};

// --- Formula rendering ----------------------------------------------------

struct FunctionInfo {
  int index;
  const char *name;
  int arguments; ///< fixed count, -1 when variable
};

constexpr FunctionInfo kFunctions[] = {
    {0, "COUNT", -1},      {1, "IF", -1},           {2, "ISNA", 1},       {3, "ISERROR", 1},
    {4, "SUM", -1},        {5, "AVERAGE", -1},      {6, "MIN", -1},       {7, "MAX", -1},
    {8, "ROW", -1},        {9, "COLUMN", -1},       {10, "NA", 0},        {11, "NPV", -1},
    {12, "STDEV", -1},     {13, "DOLLAR", -1},      {14, "FIXED", -1},    {15, "SIN", 1},
    {16, "COS", 1},        {17, "TAN", 1},          {18, "ATAN", 1},      {19, "PI", 0},
    {20, "SQRT", 1},       {21, "EXP", 1},          {22, "LN", 1},        {23, "LOG10", 1},
    {24, "ABS", 1},        {25, "INT", 1},          {26, "SIGN", 1},      {27, "ROUND", 2},
    {28, "LOOKUP", -1},    {29, "INDEX", -1},       {30, "REPT", 2},      {31, "MID", 3},
    {32, "LEN", 1},        {33, "VALUE", 1},        {34, "TRUE", 0},      {35, "FALSE", 0},
    {36, "AND", -1},       {37, "OR", -1},          {38, "NOT", 1},       {39, "MOD", 2},
    {46, "VAR", -1},       {48, "TEXT", 2},         {63, "RAND", 0},      {64, "MATCH", -1},
    {65, "DATE", 3},       {66, "TIME", 3},         {67, "DAY", 1},       {68, "MONTH", 1},
    {69, "YEAR", 1},       {70, "WEEKDAY", -1},     {71, "HOUR", 1},      {72, "MINUTE", 1},
    {73, "SECOND", 1},     {74, "NOW", 0},          {76, "ROWS", 1},      {77, "COLUMNS", 1},
    {78, "OFFSET", -1},    {97, "ATAN2", 2},        {98, "ASIN", 1},      {99, "ACOS", 1},
    {100, "CHOOSE", -1},   {101, "HLOOKUP", -1},    {102, "VLOOKUP", -1}, {109, "LOG", -1},
    {111, "CHAR", 1},      {112, "LOWER", 1},       {113, "UPPER", 1},    {114, "PROPER", 1},
    {115, "LEFT", -1},     {116, "RIGHT", -1},      {117, "EXACT", 2},    {118, "TRIM", 1},
    {119, "REPLACE", 4},   {120, "SUBSTITUTE", -1}, {121, "CODE", 1},     {124, "FIND", -1},
    {140, "DATEVALUE", 1}, {141, "TIMEVALUE", 1},   {169, "COUNTA", -1},  {183, "PRODUCT", -1},
    {184, "FACT", 1},      {197, "TRUNC", -1},      {212, "ROUNDUP", 2},  {213, "ROUNDDOWN", 2},
    {220, "DAYS360", -1},  {221, "TODAY", 0},       {227, "MEDIAN", -1},  {285, "FLOOR", 2},
    {288, "CEILING", 2},   {337, "POWER", 2},       {342, "RADIANS", 1},  {343, "DEGREES", 1},
    {344, "SUBTOTAL", -1}, {345, "SUMIF", -1},      {346, "COUNTIF", 2},  {347, "COUNTBLANK", 1},
};

const FunctionInfo *findFunction(int index) {
  for (const FunctionInfo &f : kFunctions)
    if (f.index == index)
      return &f;
  return nullptr;
}

QString columnLetters(int column) {
  QString letters;
  int c = column;
  do {
    letters.prepend(QChar(u'A' + c % 26));
    c = c / 26 - 1;
  } while (c >= 0);
  return letters;
}

} // namespace

// --- TXLSRead ---------------------------------------------------------------

TXLSRead::TXLSRead() {
  const QLocale locale;
  // The list separator is ";" where the decimal separator is ",".
  FuncArgSeparator = locale.decimalPoint() == QStringLiteral(",") ? QStringLiteral(";") : QStringLiteral(",");
}

void TXLSRead::setDefaultErrorHandler(TErrorEvent handler) {
  defaultErrorHandler() = std::move(handler);
}

QStringList TXLSRead::sheetNames() const {
  QStringList names;
  for (const TBoundSheet &sheet : boundSheets_)
    names.append(sheet.name);
  return names;
}

QString TXLSRead::errorText(int code) {
  switch (code) {
  case 0:
    return QStringLiteral("#NULL!");
  case 7:
    return QStringLiteral("#DIV/0!");
  case 15:
    return QStringLiteral("#VALUE!");
  case 23:
    return QStringLiteral("#REF!");
  case 29:
    return QStringLiteral("#NAME?");
  case 36:
    return QStringLiteral("#NUM!");
  case 42:
    return QStringLiteral("#N/A");
  default:
    return QStringLiteral("#???");
  }
}

void TXLSRead::read() {
  if (FileName.trimmed().isEmpty())
    throw Exception(QStringLiteral("Filename is missing"));
  TWorkbookStreamKind kind = TWorkbookStreamKind::wsPlain;
  const std::vector<std::uint8_t> stream = readWorkbookStream(FileName, kind);
  const int maxRecord = kind == TWorkbookStreamKind::wsBook       ? 2080
                        : kind == TWorkbookStreamKind::wsWorkbook ? 8224
                                                                  : 0;
  readBuffer(stream, maxRecord);
}

void TXLSRead::readBuffer(std::span<const std::uint8_t> stream, int maxRecordSize) {
  stream_ = stream;
  position_ = 0;
  maxRecord_ = maxRecordSize > 0 ? static_cast<std::size_t>(maxRecordSize) : 0;
  dialect_ = 0;
  biff_ = 0;
  recordNumber_ = 0;
  lastPercent_ = -1;
  sheetIndex_ = -1;
  inSheet_ = false;
  substreamIndex_ = -1;
  skipPending_ = false;
  boundSheets_.clear();
  formats_.clear();
  xfFormats_.clear();
  xfIsDate_.clear();
  sst_.clear();
  names_.clear();
  externNames_.clear();
  pendingString_ = false;
  lastFormulaColumn_ = lastFormulaRow_ = -1;
  parse();
  stream_ = {};
}

bool TXLSRead::recordError(const QString &message) {
  if (ErrorLevel == xelIgnore)
    return true;
  const TErrorEvent &handler = OnError ? OnError : defaultErrorHandler();
  if (!handler)
    throw Exception(message);
  if (ErrorLevel == xelException) {
    handler(*this, message, false);
    return false;
  }
  return handler(*this, QStringLiteral("%1\nRec# %2\nContinue?").arg(message).arg(recordNumber_), true);
}

void TXLSRead::progress() {
  const int percent = stream_.empty() ? 100 : static_cast<int>(position_ * 100 / stream_.size());
  if (percent > lastPercent_) {
    lastPercent_ = percent;
    if (OnProgress)
      OnProgress(*this, percent);
  }
}

void TXLSRead::parse() {
  const std::size_t size = stream_.size();
  if (size < 4)
    throw EXLSFatal(QStringLiteral("File is not a Excel file"));
  const std::uint16_t firstId = xls::fieldU16(stream_, 0);
  dialect_ = firstId >> 8;
  if ((firstId & 0xff) != 0x09 ||
      (dialect_ != 0x00 && dialect_ != 0x02 && dialect_ != 0x04 && dialect_ != 0x08))
    throw EXLSFatal(QStringLiteral("File is not a Excel file"));
  int skipDepth = 0; // nesting of sub-streams being skipped (charts, macros)
  while (position_ + 4 <= size) {
    const std::size_t start = position_;
    const std::uint16_t id = xls::fieldU16(stream_, start);
    const std::uint16_t length = xls::fieldU16(stream_, start + 2);
    ++recordNumber_;
    if (length > size - start - 4) {
      position_ = size;
      recordError(QStringLiteral("Record %1 runs past the end of the stream").arg(recordNumber_));
      break;
    }
    const std::span<const std::uint8_t> data = stream_.subspan(start + 4, length);
    position_ = start + 4 + length;
    if (OnRecord)
      OnRecord(*this, id, data);
    if (skipDepth > 0) {
      if ((id & 0xff) == 0x09 && id >> 8 <= 0x08)
        ++skipDepth;
      else if (id == rEOF)
        --skipDepth;
      progress();
      continue;
    }
    if (maxRecord_ != 0 && length > maxRecord_ && id != rSST) {
      progress();
      continue;
    }
    TStop stop = TStop::none;
    try {
      if ((id & 0xff) == 0x09 && id >> 8 <= 0x08) {
        stop = handleBOF(data);
      } else {
        stop = handleRecord(id, data);
      }
    } catch (const EXLSFatal &) {
      throw;
    } catch (const RecordOverrun &) {
      if (!recordError(
              QStringLiteral("Record %1 (%2) is too short").arg(recordNumber_).arg(hex2(id >> 8) + hex2(id))))
        stop = TStop::stop;
    } catch (const Exception &error) {
      if (!recordError(error.message()))
        stop = TStop::stop;
    }
    if (stop == TStop::stop)
      break;
    if (skipPending_) {
      skipPending_ = false;
      skipDepth = 1;
    }
    progress();
  }
  position_ = size;
  lastPercent_ = std::min(lastPercent_, 99);
  progress();
}

TXLSRead::TStop TXLSRead::handleBOF(std::span<const std::uint8_t> data) {
  RecordReader r(data);
  const std::uint16_t version = r.u16();
  const std::uint16_t type = r.u16();
  if (version < 0x0500)
    throw EXLSFatal(QStringLiteral("File is not a Excel 95/97 Workbook"));
  if (biff_ == 0) {
    biff_ = version >= 0x0600 ? 8 : 5;
    if (maxRecord_ == 0)
      maxRecord_ = biff_ == 8 ? 8224 : 2080;
  }
  if (inSheet_) {
    // A sub-stream inside a worksheet (an embedded chart): skipped to its EOF.
    skipPending_ = true;
    return TStop::none;
  }
  if (type == 0x0005)
    return TStop::none;
  const std::size_t bofStart = position_ - data.size() - 4;
  ++substreamIndex_;
  if (type != 0x0010) {
    skipPending_ = true;
    return TStop::none;
  }
  // Which formats are dates, as the worksheet's cells will ask.
  xfIsDate_.clear();
  std::vector<std::uint8_t> isDate(xfFormats_.size(), 0);
  for (std::size_t i = 0; i < xfFormats_.size(); ++i)
    isDate[i] = isDateFormat(static_cast<int>(i)) ? 1 : 0;
  xfIsDate_ = std::move(isDate);
  ++sheetIndex_;
  bool readIt = sheetIndex_ == 0;
  const QString name = substreamIndex_ < static_cast<int>(boundSheets_.size())
                           ? boundSheets_[static_cast<std::size_t>(substreamIndex_)].name
                           : QString();
  if (OnSheet)
    OnSheet(*this, name, sheetIndex_, readIt);
  if (readIt) {
    inSheet_ = true;
    return TStop::none;
  }
  const std::size_t next = static_cast<std::size_t>(substreamIndex_) + 1;
  if (next >= boundSheets_.size())
    return TStop::stop;
  const std::size_t offset = boundSheets_[next].offset;
  if (offset <= bofStart || offset + 4 > stream_.size() || (xls::fieldU16(stream_, offset) & 0xff) != 0x09) {
    recordError(QStringLiteral("Worksheet offset outside the stream"));
    return TStop::stop;
  }
  position_ = offset;
  return TStop::none;
}

void TXLSRead::checkXF(int xf) const {
  if (xf < 0 || xf >= static_cast<int>(xfFormats_.size()))
    throw Exception(QStringLiteral("Cell format index %1 out of range").arg(xf));
}

bool TXLSRead::isDateFormat(int xf) const {
  if (xf < 0 || xf >= static_cast<int>(xfFormats_.size()))
    return false;
  if (static_cast<std::size_t>(xf) < xfIsDate_.size() && xfIsDate_.size() == xfFormats_.size())
    return xfIsDate_[static_cast<std::size_t>(xf)] != 0;
  const int format = xfFormats_[static_cast<std::size_t>(xf)];
  const auto it = formats_.find(format);
  if (it != formats_.end())
    return it->second.isDate();
  return (format >= 14 && format <= 22) || (format >= 45 && format <= 47);
}

void TXLSRead::numberCell(int column, int row, int xf, double value, bool isFormula) {
  checkXF(xf);
  if (isDateFormat(xf)) {
    if (OnDateTimeCell)
      OnDateTimeCell(*this, column, row, xf, value, isFormula);
  } else if (OnNumberCell) {
    OnNumberCell(*this, column, row, xf, value, isFormula);
  }
}

QString TXLSRead::bytesText(std::span<const std::uint8_t> data, std::size_t offset, std::size_t count,
                            bool wide) const {
  RecordReader r(data, offset);
  if (biff_ < 8) {
    const auto bytes = r.take(count);
    return fromCp1252(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
  }
  QString text;
  text.reserve(static_cast<qsizetype>(count));
  for (std::size_t i = 0; i < count; ++i)
    text += QChar(static_cast<char16_t>(wide ? r.u16() : r.u8()));
  return text;
}

QString TXLSRead::readText(std::span<const std::uint8_t> data, std::size_t &offset, int lengthBytes) const {
  RecordReader r(data, offset);
  const std::size_t count = lengthBytes == 1 ? r.u8() : r.u16();
  if (biff_ < 8) {
    const QString text = bytesText(data, r.offset(), count, false);
    offset = r.offset() + count;
    return text;
  }
  const std::uint8_t flags = r.u8();
  const std::size_t runs = (flags & 0x08) ? r.u16() : 0;
  const std::size_t ext = (flags & 0x04) ? r.u32() : 0;
  const bool wide = flags & 0x01;
  const QString text = bytesText(data, r.offset(), count, wide);
  r.skip(count * (wide ? 2 : 1));
  r.skip(runs * 4);
  r.skip(ext);
  offset = r.offset();
  return text;
}

void TXLSRead::handleSST(std::span<const std::uint8_t> data) {
  std::vector<std::span<const std::uint8_t>> pieces{data.size() >= 8 ? data.subspan(8) : data.subspan(0, 0)};
  // The CONTINUE records that follow belong to the table.
  while (position_ + 4 <= stream_.size() && xls::fieldU16(stream_, position_) == rContinue) {
    const std::size_t length = xls::fieldU16(stream_, position_ + 2);
    if (length > stream_.size() - position_ - 4)
      break;
    pieces.push_back(stream_.subspan(position_ + 4, length));
    position_ += 4 + length;
    ++recordNumber_;
  }
  RecordReader header(data);
  header.u32();
  const std::uint32_t unique = header.u32();
  ContinuedReader r(std::move(pieces));
  sst_.reserve(std::min<std::size_t>(unique, data.size() / 3 + 1));
  for (std::uint32_t i = 0; i < unique; ++i) {
    const int n = static_cast<int>(i);
    const std::size_t count = r.u16(n);
    const std::uint8_t flags = r.u8(n);
    if (flags & ~0x0D)
      throw Exception(QStringLiteral("Unhandled string in SST [%1]").arg(hex2(flags)));
    const std::size_t runCount = (flags & 0x08) ? r.u16(n) : 0;
    const std::size_t extSize = (flags & 0x04) ? r.u32(n) : 0;
    TSharedString entry;
    entry.text = r.characters(count, flags & 0x01, n);
    for (std::size_t k = 0; k < runCount; ++k) {
      const int at = r.u16(n);
      const int font = r.u16(n);
      entry.runs.emplace_back(at, font);
    }
    r.skip(extSize, n);
    sst_.push_back(std::move(entry));
  }
}

void TXLSRead::handleFormula(std::span<const std::uint8_t> data) {
  RecordReader r(data);
  const int row = r.u16();
  const int column = r.u16();
  const int xf = r.u16();
  const auto result = r.take(8);
  r.u16(); // options
  if (biff_ >= 5)
    r.u32();
  const std::size_t size = r.u16();
  const auto tokens = r.take(size);
  const auto extra = data.subspan(r.offset());
  checkXF(xf);
  lastFormulaColumn_ = column;
  lastFormulaRow_ = row;
  if (OnFormulaCell)
    OnFormulaCell(*this, column, row, renderFormula(tokens, extra));
  if (result[6] == 0xFF && result[7] == 0xFF) {
    switch (result[0]) {
    case 0:
      pendingString_ = true;
      pendingColumn_ = column;
      pendingRow_ = row;
      pendingXF_ = xf;
      break;
    case 1:
      if (OnBoolCell)
        OnBoolCell(*this, column, row, xf, result[2] != 0, true);
      break;
    case 2:
      if (OnStringCell)
        OnStringCell(*this, column, row, xf, errorText(result[2]), true);
      break;
    default:
      if (OnStringCell)
        OnStringCell(*this, column, row, xf, QString(), true);
      break;
    }
    return;
  }
  RecordReader value(result);
  numberCell(column, row, xf, value.f64(), true);
}

TXLSRead::TStop TXLSRead::handleRecord(std::uint16_t id, std::span<const std::uint8_t> data) {
  RecordReader r(data);
  switch (id) {
  case rEOF:
    if (inSheet_) {
      inSheet_ = false;
      if (substreamIndex_ + 1 >= static_cast<int>(boundSheets_.size()))
        return TStop::stop;
    }
    return TStop::none;
  case rFilePass:
    throw EXLSFatal(QStringLiteral("Can not read, file is encrypted"));
  case rBoundSheet: {
    TBoundSheet sheet;
    sheet.offset = r.u32();
    r.u8();
    r.u8();
    std::size_t offset = r.offset();
    sheet.name = readText(data, offset, 1);
    boundSheets_.push_back(sheet);
    return TStop::none;
  }
  case rFormat:
  case rFormatB2: {
    int index = static_cast<int>(formats_.size());
    std::size_t offset = 0;
    QString text;
    if (id == rFormat) {
      index = r.u16();
      offset = 2;
      text = readText(data, offset, biff_ >= 8 ? 2 : 1);
    } else {
      text = readText(data, offset, 1);
    }
    formats_[index] = TExcelMask(text);
    return TStop::none;
  }
  case rXF:
    r.u16();
    xfFormats_.push_back(r.u16());
    return TStop::none;
  case rFont:
  case rFont2:
  case rPalette:
    // Kept by the file; the program shows no fonts or colours of imported cells.
    return TStop::none;
  case rName:
  case rName2: {
    const std::uint16_t options = r.u16();
    r.u8();
    const std::size_t length = r.u8();
    QString name;
    if (options & 0x20) {
      r.seek(14);
      if (biff_ >= 8)
        r.skip(1);
      name = QStringLiteral("<builtin %1>").arg(r.u8());
    } else if (biff_ >= 8) {
      r.seek(14);
      const bool wide = r.u8() & 1;
      name = bytesText(data, 15, length, wide);
    } else {
      name = bytesText(data, 14, length, false);
    }
    names_.push_back(name);
    return TStop::none;
  }
  case rExternName:
  case rExternName2: {
    r.u16();
    r.u32();
    std::size_t offset = r.offset();
    externNames_.push_back(readText(data, offset, 1));
    return TStop::none;
  }
  case rSST:
    handleSST(data);
    return TStop::none;
  case rDimensions:
    return TStop::none;
  default:
    break;
  }
  if (!inSheet_) {
    if (OnUnhandled)
      OnUnhandled(*this, id, data);
    return TStop::none;
  }
  switch (id) {
  case rLabelSST: {
    const int row = r.u16(), column = r.u16(), xf = r.u16();
    const std::uint32_t index = r.u32();
    checkXF(xf);
    if (index >= sst_.size())
      throw Exception(QStringLiteral("Shared string index %1 out of range").arg(index));
    const TSharedString &entry = sst_[index];
    if (!entry.runs.empty() && OnRichCell)
      OnRichCell(*this, column, row, xf, entry.text, entry.runs);
    else if (OnStringCell)
      OnStringCell(*this, column, row, xf, entry.text, false);
    break;
  }
  case rLabel:
  case rLabelB2: {
    const int row = r.u16(), column = r.u16(), xf = id == rLabel ? r.u16() : (r.skip(3), 0);
    std::size_t offset = r.offset();
    const QString text = readText(data, offset, id == rLabel ? 2 : 1);
    if (id == rLabel)
      checkXF(xf);
    if (OnStringCell)
      OnStringCell(*this, column, row, xf, text, false);
    break;
  }
  case rRString: {
    const int row = r.u16(), column = r.u16(), xf = r.u16();
    checkXF(xf);
    const std::size_t count = r.u16();
    std::vector<std::pair<int, int>> runs;
    QString text;
    if (biff_ >= 8) {
      const bool wide = r.u8() & 1;
      text = bytesText(data, r.offset(), count, wide);
      r.skip(count * (wide ? 2 : 1));
      const std::size_t runCount = r.u16();
      for (std::size_t k = 0; k < runCount; ++k) {
        const int at = r.u16();
        runs.emplace_back(at, r.u16());
      }
    } else {
      text = bytesText(data, r.offset(), count, false);
      r.skip(count);
      const std::size_t runCount = r.u8();
      for (std::size_t k = 0; k < runCount; ++k) {
        const int at = r.u8();
        runs.emplace_back(at, r.u8());
      }
    }
    if (OnRichCell)
      OnRichCell(*this, column, row, xf, text, runs);
    else if (OnStringCell)
      OnStringCell(*this, column, row, xf, text, false);
    break;
  }
  case rNumber: {
    const int row = r.u16(), column = r.u16(), xf = r.u16();
    numberCell(column, row, xf, r.f64(), false);
    break;
  }
  case rNumberB2: {
    const int row = r.u16(), column = r.u16();
    r.skip(3);
    if (OnNumberCell)
      OnNumberCell(*this, column, row, 0, r.f64(), false);
    break;
  }
  case rRK:
  case rRKB2: {
    const int row = r.u16(), column = r.u16(), xf = r.u16();
    numberCell(column, row, xf, rkValue(r.u32()), false);
    break;
  }
  case rMulRK: {
    const int row = r.u16();
    const int first = r.u16();
    if (data.size() < 6)
      throw RecordOverrun{};
    const std::size_t count = (data.size() - 6) / 6;
    for (std::size_t k = 0; k < count; ++k) {
      const int xf = r.u16();
      numberCell(first + static_cast<int>(k), row, xf, rkValue(r.u32()), false);
    }
    break;
  }
  case rIntegerB2: {
    const int row = r.u16(), column = r.u16();
    r.skip(3);
    if (OnNumberCell)
      OnNumberCell(*this, column, row, 0, r.u16(), false);
    break;
  }
  case rBlank: {
    const int row = r.u16(), column = r.u16(), xf = r.u16();
    checkXF(xf);
    if (OnBlankCell)
      OnBlankCell(*this, column, row, xf);
    break;
  }
  case rMulBlank: {
    const int row = r.u16();
    const int first = r.u16();
    if (data.size() < 6)
      throw RecordOverrun{};
    const std::size_t count = (data.size() - 6) / 2;
    for (std::size_t k = 0; k < count; ++k) {
      const int xf = r.u16();
      checkXF(xf);
      if (OnBlankCell)
        OnBlankCell(*this, first + static_cast<int>(k), row, xf);
    }
    break;
  }
  case rBoolErr: {
    const int row = r.u16(), column = r.u16(), xf = r.u16();
    const std::uint8_t value = r.u8();
    const std::uint8_t isError = r.u8();
    checkXF(xf);
    if (isError) {
      if (OnStringCell)
        OnStringCell(*this, column, row, xf, errorText(value), false);
    } else if (OnBoolCell) {
      OnBoolCell(*this, column, row, xf, value != 0, false);
    }
    break;
  }
  case rFormulaB2:
  case rFormulaB3:
  case rFormula:
    handleFormula(data);
    break;
  case rString:
  case rStringB2: {
    if (!pendingString_)
      break;
    pendingString_ = false;
    std::size_t offset = 0;
    const QString text = readText(data, offset, id == rString ? 2 : 1);
    if (OnStringCell)
      OnStringCell(*this, pendingColumn_, pendingRow_, pendingXF_, text, true);
    break;
  }
  case rShrFmla:
  case rShrFmla2: {
    const int firstRow = r.u16(), lastRow = r.u16();
    const int firstColumn = r.u8(), lastColumn = r.u8();
    r.u16();
    const std::size_t size = r.u16();
    const QString text = renderFormula(r.take(size), data.subspan(r.offset()));
    // Every cell of the range has its own FORMULA record; the one just read
    // (the range's first cell) keeps the result it has already reported.
    std::size_t cells = 0;
    for (int row = firstRow; row <= lastRow; ++row) {
      for (int column = firstColumn; column <= lastColumn; ++column) {
        if (++cells > 65536)
          return TStop::none;
        if (row == lastFormulaRow_ && column == lastFormulaColumn_)
          continue;
        if (OnFormulaCell)
          OnFormulaCell(*this, column, row, text);
      }
    }
    break;
  }
  case rRow: {
    const int row = r.u16(), first = r.u16(), last = r.u16();
    const std::uint16_t height = r.u16();
    int format = -1;
    if (data.size() >= 16) {
      r.seek(12);
      const std::uint16_t options = r.u16();
      const std::uint16_t xf = r.u16() & 0x0FFF;
      if (options & 0x80)
        format = xf;
    }
    if (OnRow)
      OnRow(*this, row, first, last > 0 ? last - 1 : 0, format, (height & 0x8000) ? -1 : height & 0x7FFF);
    break;
  }
  case rColInfo: {
    const int first = r.u16(), last = r.u16(), width = r.u16(), xf = r.u16();
    if (OnCol)
      OnCol(*this, first, last, xf, width);
    break;
  }
  default:
    if (OnUnhandled)
      OnUnhandled(*this, id, data);
    break;
  }
  return TStop::none;
}

QString TXLSRead::cellName(int row, int column, bool rowRelative, bool columnRelative) {
  return (columnRelative ? QString() : QStringLiteral("$")) + columnLetters(column) +
         (rowRelative ? QString() : QStringLiteral("$")) + QString::number(row + 1);
}

QString TXLSRead::renderFormula(std::span<const std::uint8_t> tokens,
                                std::span<const std::uint8_t> extra) const {
  std::vector<QString> stack;
  RecordReader r(tokens);
  RecordReader constants(extra);
  const bool b8 = biff_ >= 8;
  auto pop = [&stack]() {
    if (stack.empty())
      throw RecordOverrun{};
    QString top = std::move(stack.back());
    stack.pop_back();
    return top;
  };
  auto ref = [&](RecordReader &in) {
    if (b8) {
      const int row = in.u16();
      const std::uint16_t column = in.u16();
      return cellName(row, column & 0xFF, column & 0x8000, column & 0x4000);
    }
    const std::uint16_t row = in.u16();
    const int column = in.u8();
    return cellName(row & 0x3FFF, column, row & 0x8000, row & 0x4000);
  };
  auto area = [&](RecordReader &in) {
    if (b8) {
      const int row1 = in.u16(), row2 = in.u16();
      const std::uint16_t c1 = in.u16(), c2 = in.u16();
      return cellName(row1, c1 & 0xFF, c1 & 0x8000, c1 & 0x4000) + QLatin1Char(':') +
             cellName(row2, c2 & 0xFF, c2 & 0x8000, c2 & 0x4000);
    }
    const std::uint16_t row1 = in.u16(), row2 = in.u16();
    const int c1 = in.u8(), c2 = in.u8();
    return cellName(row1 & 0x3FFF, c1, row1 & 0x8000, row1 & 0x4000) + QLatin1Char(':') +
           cellName(row2 & 0x3FFF, c2, row2 & 0x8000, row2 & 0x4000);
  };
  auto function = [&](int index, int arguments) {
    const FunctionInfo *info = findFunction(index);
    if (arguments < 0) {
      if (!info || info->arguments < 0)
        return false;
      arguments = info->arguments;
    }
    if (static_cast<std::size_t>(arguments) > stack.size())
      return false;
    QStringList args;
    for (int k = 0; k < arguments; ++k)
      args.prepend(pop());
    const QString name = info ? QString::fromLatin1(info->name) : QStringLiteral("FUNC%1").arg(index);
    stack.push_back(name + QLatin1Char('(') + args.join(FuncArgSeparator) + QLatin1Char(')'));
    return true;
  };
  static const char *const binary[] = {
      "+", "-", "*", "/", "^", "&", "<", "<=", "=", ">=", ">", "<>", " ", ",", ":"};
  try {
    while (r.remaining() > 0) {
      const std::uint8_t ptg = r.u8();
      const std::uint8_t base = ptg >= 0x20 ? static_cast<std::uint8_t>((ptg & 0x1F) | 0x20) : ptg;
      if (base >= 0x03 && base <= 0x11) {
        const QString right = pop();
        const QString left = pop();
        stack.push_back(left + QLatin1String(binary[base - 0x03]) + right);
        continue;
      }
      switch (base) {
      case 0x01:
      case 0x02:
        r.skip(4);
        stack.push_back(QStringLiteral("<Shared>"));
        break;
      case 0x12:
        stack.push_back(QLatin1Char('+') + pop());
        break;
      case 0x13:
        stack.push_back(QLatin1Char('-') + pop());
        break;
      case 0x14:
        stack.push_back(pop() + QLatin1Char('%'));
        break;
      case 0x15:
        stack.push_back(QLatin1Char('(') + pop() + QLatin1Char(')'));
        break;
      case 0x16:
        stack.push_back(QString());
        break;
      case 0x17: {
        std::size_t offset = r.offset();
        const QString text = readText(tokens, offset, 1);
        r.seek(offset);
        stack.push_back(QLatin1Char('"') + text + QLatin1Char('"'));
        break;
      }
      case 0x19: {
        const std::uint8_t type = r.u8();
        const std::uint16_t value = r.u16();
        if (type & 0x04)
          r.skip((static_cast<std::size_t>(value) + 1) * 2); // CHOOSE jump table
        if ((type & 0x10) && !stack.empty())
          stack.push_back(QStringLiteral("SUM(") + pop() + QLatin1Char(')'));
        break;
      }
      case 0x1C:
        stack.push_back(errorText(r.u8()));
        break;
      case 0x1D:
        stack.push_back(r.u8() ? StrTRUE : StrFALSE);
        break;
      case 0x1E:
        stack.push_back(QString::number(r.u16()));
        break;
      case 0x1F:
        stack.push_back(QString::number(r.f64(), 'g', 15));
        break;
      case 0x20: {
        r.skip(7);
        const int columns = constants.u8() + 1;
        const int rows = constants.u16() + 1;
        QStringList rowTexts;
        for (int y = 0; y < rows; ++y) {
          QStringList values;
          for (int x = 0; x < columns; ++x) {
            const std::uint8_t type = constants.u8();
            if (type == 0x01) {
              values.append(QString::number(constants.f64(), 'g', 15));
            } else if (type == 0x02) {
              std::size_t offset = constants.offset();
              values.append(QLatin1Char('"') + readText(extra, offset, b8 ? 2 : 1) + QLatin1Char('"'));
              constants.seek(offset);
            } else {
              constants.skip(8);
              values.append(type == 0x04 ? QStringLiteral("TRUE") : QString());
            }
          }
          rowTexts.append(values.join(FuncArgSeparator));
        }
        stack.push_back(QLatin1Char('{') + rowTexts.join(QLatin1Char(';')) + QLatin1Char('}'));
        break;
      }
      case 0x21:
        if (!function(r.u16(), -1))
          return QStringLiteral("[ERROR]");
        break;
      case 0x22: {
        const int arguments = r.u8() & 0x7F;
        if (!function(r.u16() & 0x7FFF, arguments))
          return QStringLiteral("[ERROR]");
        break;
      }
      case 0x23: {
        const int index = r.u16();
        r.skip(b8 ? 2 : 12);
        stack.push_back(index == 0 ? QStringLiteral("<Np0>")
                        : static_cast<std::size_t>(index) <= names_.size()
                            ? names_[static_cast<std::size_t>(index - 1)]
                            : QStringLiteral("[DELETED]"));
        break;
      }
      case 0x24:
        stack.push_back(ref(r));
        break;
      case 0x25:
        stack.push_back(area(r));
        break;
      case 0x26:
      case 0x27:
      case 0x28:
        r.skip(6);
        break;
      case 0x29:
        r.skip(2);
        break;
      case 0x2A:
        r.skip(b8 ? 4 : 3);
        stack.push_back(QStringLiteral("#REF!"));
        break;
      case 0x2B:
        r.skip(b8 ? 8 : 6);
        stack.push_back(QStringLiteral("#REF!"));
        break;
      case 0x2C:
        r.skip(b8 ? 4 : 3);
        stack.push_back(QStringLiteral("<Shared>"));
        break;
      case 0x2D:
        r.skip(b8 ? 8 : 6);
        stack.push_back(QStringLiteral("<Shared>"));
        break;
      case 0x39: {
        int index;
        if (b8) {
          r.u16();
          index = r.u16();
          r.u16();
        } else {
          r.skip(10);
          index = r.u16();
          r.skip(12);
        }
        stack.push_back(QStringLiteral("[EXTERN ???]:") +
                        (index == 0 ? QStringLiteral("<Ep0>")
                         : static_cast<std::size_t>(index) <= externNames_.size()
                             ? externNames_[static_cast<std::size_t>(index - 1)]
                             : QStringLiteral("[DELETED]")));
        break;
      }
      case 0x3A:
      case 0x3C:
        r.skip(b8 ? 6 : 17);
        stack.push_back(QStringLiteral("<??? Ref3d>"));
        break;
      case 0x3B:
      case 0x3D:
        r.skip(b8 ? 10 : 20);
        stack.push_back(QStringLiteral("<??? Ref3d>"));
        break;
      default:
        return QStringLiteral("Unknown ptg[%1]").arg(hex2(ptg));
      }
    }
  } catch (const RecordOverrun &) {
    return QStringLiteral("[ERROR]");
  }
  return stack.size() == 1 ? stack.front() : QStringLiteral("[ERROR]");
}

} // namespace kv
