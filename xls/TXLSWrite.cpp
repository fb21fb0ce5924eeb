#include "xls/TXLSWrite.h"

#include "platform/Cp1252.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "xls/CompoundFile.h"
#include "xls/XLSBytes.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cstring>

namespace kv {

namespace {

using xls::RecordBuilder;

// Record ids of the BIFF5 workbook.
enum : std::uint16_t {
  rFiller = 0x0000,
  rEOF = 0x000A,
  rCalcCount = 0x000C,
  rCalcMode = 0x000D,
  rPrecision = 0x000E,
  rRefMode = 0x000F,
  rDelta = 0x0010,
  rIteration = 0x0011,
  rProtect = 0x0012,
  rPassword = 0x0013,
  rHeader = 0x0014,
  rFooter = 0x0015,
  rExternCount = 0x0016,
  rExternSheet = 0x0017,
  rWindowProtect = 0x0019,
  rSelection = 0x001D,
  r1904 = 0x0022,
  rPrintHeaders = 0x002A,
  rPrintGridlines = 0x002B,
  rFont = 0x0031,
  rWindow1 = 0x003D,
  rBackup = 0x0040,
  rCodepage = 0x0042,
  rDefColWidth = 0x0055,
  rWriteAccess = 0x005C,
  rUncalced = 0x005E,
  rSaveRecalc = 0x005F,
  rColInfo = 0x007D,
  rGuts = 0x0080,
  rWsBool = 0x0081,
  rGridSet = 0x0082,
  rHCenter = 0x0083,
  rVCenter = 0x0084,
  rBoundSheet = 0x0085,
  rCountry = 0x008C,
  rHideObj = 0x008D,
  rPalette = 0x0092,
  rFnGroupCount = 0x009C,
  rSetup = 0x00A1,
  rBookBool = 0x00DA,
  rXF = 0x00E0,
  rRefreshAll = 0x01B7,
  rNumber = 0x0203,
  rLabel = 0x0204,
  rDefaultRowHeight = 0x0225,
  rWindow2 = 0x023E,
  rStyle = 0x0293,
  rBOF = 0x0809,
  rFormat = 0x041E,
};

constexpr std::array<std::uint8_t, 16> kStyleXF0 = {0x00, 0x00, 0x00, 0x00, 0xF5, 0xFF, 0x20, 0x00,
                                                    0xC0, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr std::array<std::uint8_t, 16> kStyleXF1 = {0x01, 0x00, 0x00, 0x00, 0xF5, 0xFF, 0x20, 0xF4,
                                                    0xC0, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr std::array<std::uint8_t, 16> kStyleXF3 = {0x02, 0x00, 0x00, 0x00, 0xF5, 0xFF, 0x20, 0xF4,
                                                    0xC0, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr std::array<std::uint8_t, 16> kStyleXF5 = {0x00, 0x00, 0x00, 0x00, 0xF5, 0xFF, 0x20, 0xF4,
                                                    0xC0, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr std::array<std::uint8_t, 16> kCellXF15 = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x20, 0x00,
                                                    0xC0, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

/// Palette index written for a colour: position = index, entry = TExcelColor.
constexpr std::array<std::uint8_t, 65> kColorTable = {
    0x38, 0x3F, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x00, 0x27, 0x10, 0x1B, 0x0D, 0x1A, 0x18, 0x1C, 0x08,
    0x0B, 0x05, 0x0A, 0x16, 0x0C, 0x1F, 0x0F, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31,
    0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x1D, 0x24, 0x23, 0x22, 0x25, 0x20, 0x26, 0x21, 0x15, 0x14, 0x12,
    0x19, 0x11, 0x09, 0x0E, 0x17, 0x04, 0x13, 0x03, 0x02, 0x01, 0x1E, 0x06, 0x07, 0x40};

/// The default palette of colour indexes 8 to 63 (0xRRGGBB), index 47 light grey.
constexpr std::array<std::uint32_t, 56> kPalette = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xE3E3E3,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

int colorPosition(TExcelColor color) {
  for (std::size_t i = 0; i < kColorTable.size(); ++i)
    if (kColorTable[i] == color)
      return static_cast<int>(i);
  return 64;
}

/// Texts of a number format in quotes, so that any character stands for itself.
QString quoted(const QString &text) {
  if (text.isEmpty())
    return text;
  QString out = QStringLiteral("\"");
  for (QChar c : text)
    out += c == QLatin1Char('"') ? QStringLiteral("\"\"") : QString(c);
  return out + QLatin1Char('"');
}

/// One currency format from the locale's layout of a sample amount: the
/// digits of the sample become the number pattern, the symbol is quoted.
QString currencyPart(const QString &sample, const QString &symbol, const QString &number) {
  QString out;
  bool numberDone = false;
  for (qsizetype i = 0; i < sample.size();) {
    if (!symbol.isEmpty() && sample.mid(i, symbol.size()) == symbol) {
      out += quoted(symbol);
      i += symbol.size();
    } else if (sample[i].isDigit()) {
      if (!numberDone)
        out += number;
      numberDone = true;
      ++i;
    } else if (sample[i].isSpace()) {
      out += QLatin1Char(' ');
      ++i;
    } else {
      out += sample[i] == QLatin1Char('-') || sample[i] == QLatin1Char('(') || sample[i] == QLatin1Char(')')
                 ? QString(sample[i])
                 : quoted(QString(sample[i]));
      ++i;
    }
  }
  return out;
}

QString currencyFormat(const QString &number) {
  const QLocale locale;
  const QString symbol = locale.currencySymbol();
  return currencyPart(locale.toCurrencyString(1.0, symbol, 0), symbol, number) + QLatin1Char(';') +
         currencyPart(locale.toCurrencyString(-1.0, symbol, 0), symbol, number);
}

} // namespace

// --- TFontList, TCellFormats ----------------------------------------------

int TFontList::add(const TExcelFont &font) {
  for (std::size_t i = 0; i < fonts_.size(); ++i)
    if (fonts_[i] == font)
      return static_cast<int>(i);
  fonts_.push_back(font);
  return static_cast<int>(fonts_.size()) - 1;
}

const TExcelFont &TFontList::item(int index) const {
  if (index < 0 || index >= count())
    throw Exception(QStringLiteral("Font index out of range"));
  return fonts_[static_cast<std::size_t>(index)];
}

TCellFormat &TCellFormats::add() {
  TCellFormat format;
  format.Name = QStringLiteral("Format %1").arg(items_.size());
  items_.push_back(format);
  return items_.back();
}

int TCellFormats::indexOf(const QString &name) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Name == name)
      return static_cast<int>(i);
  return -1;
}

// --- Date and time formats --------------------------------------------------

QString TCustomXLSWrite::dateTimePatternToExcel(const QString &pattern) {
  const TFormatSettings &settings = formatSettings();
  QString out;
  QChar lastToken;
  const qsizetype n = pattern.size();
  qsizetype i = 0;
  auto literal = [&out](QChar c) {
    // Characters that are codes of a number format are escaped.
    static const QString plain = QStringLiteral(" -/.:,()+$");
    if (plain.contains(c) && c != QLatin1Char(','))
      out += c;
    else
      out += QLatin1Char('\\') + QString(c);
  };
  while (i < n) {
    const QChar c = pattern[i];
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      const qsizetype end = pattern.indexOf(c, i + 1);
      const QString text = pattern.mid(i + 1, end < 0 ? -1 : end - i - 1);
      out += quoted(text);
      i = end < 0 ? n : end + 1;
      continue;
    }
    qsizetype count = 1;
    while (i + count < n && pattern[i + count].toUpper() == c.toUpper())
      ++count;
    QChar token = c.toUpper();
    if (token == QLatin1Char('M') && lastToken == QLatin1Char('H'))
      token = QLatin1Char('N');
    if (token.isLetter())
      lastToken = token;
    switch (token.unicode()) {
    case 'Y':
      out += count <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
      break;
    case 'M':
      out += QString(std::min<qsizetype>(count, 4), QLatin1Char('m'));
      break;
    case 'D':
      if (count <= 4)
        out += QString(count, QLatin1Char('d'));
      else
        out += dateTimePatternToExcel(count == 5 ? settings.shortDateFormat : settings.longDateFormat);
      break;
    case 'H':
      out += QString(std::min<qsizetype>(count, 2), QLatin1Char('h'));
      break;
    case 'N':
      out += QString(std::min<qsizetype>(count, 2), QLatin1Char('m'));
      break;
    case 'S':
      out += QString(std::min<qsizetype>(count, 2), QLatin1Char('s'));
      break;
    case 'Z':
      out += count >= 3 ? QStringLiteral("000") : QStringLiteral("0");
      break;
    case 'T':
      out += dateTimePatternToExcel(count == 1 ? settings.shortTimeFormat : settings.longTimeFormat);
      break;
    case 'C':
      out += dateTimePatternToExcel(settings.shortDateFormat) + QLatin1Char(' ') +
             dateTimePatternToExcel(settings.longTimeFormat);
      break;
    case 'A': {
      const QStringView rest = QStringView(pattern).mid(i);
      if (rest.startsWith(u"am/pm", Qt::CaseInsensitive)) {
        out += rest.left(5);
        count = 5;
      } else if (rest.startsWith(u"a/p", Qt::CaseInsensitive)) {
        out += rest.left(3);
        count = 3;
      } else if (rest.startsWith(u"ampm", Qt::CaseInsensitive)) {
        out += QStringLiteral("AM/PM");
        count = 4;
      } else {
        literal(c);
        count = 1;
      }
      break;
    }
    default:
      for (qsizetype k = 0; k < count; ++k) {
        const QChar ch = pattern[i + k];
        if (ch == QLatin1Char('/'))
          literal(settings.dateSeparator);
        else if (ch == QLatin1Char(':'))
          literal(settings.timeSeparator);
        else
          literal(ch);
      }
      break;
    }
    i += count;
  }
  return out;
}

QString TCustomXLSWrite::systemDateFormat() {
  return dateTimePatternToExcel(formatSettings().shortDateFormat);
}

QString TCustomXLSWrite::systemTimeFormat() {
  return dateTimePatternToExcel(formatSettings().shortTimeFormat);
}

// --- TCustomXLSWrite --------------------------------------------------------

TCustomXLSWrite::TCustomXLSWrite() = default;

TCustomXLSWrite::~TCustomXLSWrite() {
  if (fileIsOpen()) {
    try {
      closeFile();
    } catch (...) {
    }
  }
}

void TCustomXLSWrite::setXLSVersion(TXLSVersion version) {
  if (fileIsOpen())
    throw Exception(QStringLiteral("Version can not be changed while file is open"));
  version_ = version;
}

void TCustomXLSWrite::setReservedExtnamesSize(int size) {
  if (size >= 256)
    reservedExtnamesSize_ = std::min(size, maxBuffsize());
}

void TCustomXLSWrite::openFile() {
  if (fileName_.trimmed().isEmpty())
    throw Exception(QStringLiteral("Filename is missing"));
  if (fileIsOpen())
    throw Exception(QStringLiteral("File is allready open"));
  if (version_ != xls50)
    throw Exception(QStringLiteral("Only Excel 5 workbooks can be written"));
  openOutput(createCompoundOutput(fileName_, QStringLiteral("Book")));
}

void TCustomXLSWrite::openOutput(std::unique_ptr<TXLSOutput> output) {
  if (fileIsOpen())
    throw Exception(QStringLiteral("File is allready open"));
  if (version_ != xls50)
    throw Exception(QStringLiteral("Only Excel 5 workbooks can be written"));
  output_ = std::move(output);
  buffer_.reserve(static_cast<std::size_t>(maxBuffsize()));
  currSheetIndex_ = -1;
  try {
    writeGlobals();
    if (!writeGlobalData_)
      nextSheet();
  } catch (...) {
    release();
    throw;
  }
}

void TCustomXLSWrite::release() {
  output_.reset();
  boundSheetOffsets_.clear();
  currSheetIndex_ = -1;
}

void TCustomXLSWrite::writeRecord(std::uint16_t id, const std::vector<std::uint8_t> &data) {
  const std::vector<std::uint8_t> *payload = &data;
  std::vector<std::uint8_t> changed;
  TXLSRecordHeader header{id, static_cast<std::uint16_t>(std::min<std::size_t>(data.size(), 0xffff))};
  if (OnWriteData) {
    changed = data;
    OnWriteData(*this, header, changed);
    payload = &changed;
  }
  if (payload->size() > static_cast<std::size_t>(maxBuffsize()))
    throw Exception(QStringLiteral("Data size to large, max %1 bytes").arg(maxBuffsize()));
  std::uint8_t head[4];
  le::putU16(head, 0, header.id);
  le::putU16(head, 2, static_cast<std::uint16_t>(payload->size()));
  output_->write(head, 4);
  output_->write(payload->data(), payload->size());
}

std::vector<std::uint8_t> TCustomXLSWrite::cellFormatXF(const TCellFormat &format, int index,
                                                        int fontIndex) const {
  std::array<std::uint16_t, 8> w{};
  for (std::size_t i = 0; i < 8; ++i)
    w[i] = static_cast<std::uint16_t>(kCellXF15[2 * i] | kCellXF15[2 * i + 1] << 8);
  w[0] = static_cast<std::uint16_t>(7 + fontIndex);
  if (format.TextFormat == tfUser)
    w[1] = static_cast<std::uint16_t>(59 + index);
  else if (format.TextFormat != tfGeneral)
    w[1] = static_cast<std::uint16_t>(49 + format.TextFormat);
  // Locked and hidden are bits of the protection field.
  w[2] = static_cast<std::uint16_t>(0x0001 | (format.Protection & (cpLocked | cpHidden)));
  std::uint16_t align = 0;
  if (format.Border != 0)
    align |= 0x2000;
  if (format.HorizAlignment != chaGeneral)
    align |= static_cast<std::uint16_t>(0x1000 | format.HorizAlignment);
  if (format.VertAlignment != cvaTop)
    align |= static_cast<std::uint16_t>(0x1000 | format.VertAlignment << 4);
  if (format.WrapText)
    align |= 0x1008;
  if (format.Protection != 0)
    align |= 0x8000;
  w[3] = align;
  w[4] = 0x20C0;
  const int colour = colorPosition(format.CellColor);
  if (colour != 64) {
    w[4] = static_cast<std::uint16_t>(colour | (w[4] & 0xE000));
    w[5] = static_cast<std::uint16_t>((w[5] & 0xFFC0) | 1);
  }
  if (format.Border != 0) {
    w[6] = 0;
    w[7] = 0;
    if (format.Border & cbBottom)
      w[5] = static_cast<std::uint16_t>((w[5] & 0x3F) | 0x40);
    if (format.Border & cbTop)
      w[6] += 1;
    if (format.Border & cbLeft)
      w[6] += 8;
    if (format.Border & cbRight)
      w[6] += 0x40;
    w[5] |= 0x8000;
    w[6] |= 0x8000;
    w[7] = 0x2040;
  }
  std::vector<std::uint8_t> data;
  RecordBuilder b(data);
  for (std::uint16_t word : w)
    b.u16(word);
  return data;
}

void TCustomXLSWrite::writeGlobals() {
  std::vector<std::uint8_t> &d = buffer_;
  RecordBuilder(d).u16(0x0500).u16(0x0005).u16(0x0DBB).u16(0x07CE);
  writeRecord(rBOF, d);
  RecordBuilder(d).u8(0).bytes("                              ", 30).u8(0);
  writeRecord(rWriteAccess, d);
  RecordBuilder(d).u16(1252);
  writeRecord(rCodepage, d);
  RecordBuilder(d).u16(14);
  writeRecord(rFnGroupCount, d);
  RecordBuilder(d).u16(static_cast<unsigned>(sheets_.size()));
  writeRecord(rExternCount, d);
  std::vector<QByteArray> names;
  for (const QString &sheet : sheets_) {
    QByteArray name = toCp1252(sheet).left(255);
    names.push_back(name);
    RecordBuilder(d)
        .u8(static_cast<unsigned>(name.size() + 1) & 0xff)
        .u8(0x03)
        .bytes(name.constData(), name.size());
    writeRecord(rExternSheet, d);
  }
  RecordBuilder(d).u16(0);
  writeRecord(rWindowProtect, d);
  RecordBuilder(d).u16((options_ & soProtected) ? 1 : 0);
  writeRecord(rProtect, d);
  RecordBuilder(d).u16(0);
  writeRecord(rPassword, d);
  RecordBuilder(d).u16(120).u16(120).u16(23820).u16(15720).u16(56).u16(0).u16(0).u16(1).u16(600);
  writeRecord(rWindow1, d);
  for (std::uint16_t id : {rBackup, rHideObj, r1904})
    writeRecord(id, (RecordBuilder(d).u16(0), d));
  writeRecord(rPrecision, (RecordBuilder(d).u16(1), d));
  writeRecord(rRefreshAll, (RecordBuilder(d).u16(0), d));
  writeRecord(rBookBool, (RecordBuilder(d).u16(0), d));

  auto writeFormat = [&](unsigned index, const QString &text) {
    const QByteArray bytes = toCp1252(text).left(255);
    RecordBuilder(d)
        .u16(index)
        .u8(static_cast<unsigned>(bytes.size()))
        .bytes(bytes.constData(), bytes.size());
    writeRecord(rFormat, d);
  };
  writeFormat(50, QStringLiteral("0.00"));
  writeFormat(51, QStringLiteral("#,##0"));
  writeFormat(52, QStringLiteral("#,##0.00"));
  writeFormat(53, QStringLiteral("0.00%"));
  writeFormat(54, currencyFormat(QStringLiteral("#,##0")));
  writeFormat(55, currencyFormat(QStringLiteral("#,##0.00")));
  writeFormat(56, systemDateFormat());
  writeFormat(57, systemTimeFormat());
  writeFormat(58, QStringLiteral("@"));
  for (int i = 0; i < formats_.count(); ++i)
    if (formats_[i].TextFormat == tfUser)
      writeFormat(static_cast<unsigned>(59 + i), formats_[i].TextFormatUser);

  auto writeXF = [&](const std::array<std::uint8_t, 16> &bytes) {
    RecordBuilder(d).bytes(bytes.data(), bytes.size());
    writeRecord(rXF, d);
  };
  writeXF(kStyleXF0);
  writeXF(kStyleXF1);
  writeXF(kStyleXF1);
  writeXF(kStyleXF3);
  writeXF(kStyleXF3);
  for (int i = 5; i <= 14; ++i)
    writeXF(kStyleXF5);
  writeXF(kCellXF15);
  fontList_.clear();
  formatFonts_.clear();
  for (int i = 0; i < formats_.count(); ++i)
    formatFonts_.push_back(fontList_.add(formats_[i].Font));
  for (int i = 0; i < formats_.count(); ++i) {
    writeRecord(rXF, cellFormatXF(formats_[i], i, formatFonts_[static_cast<std::size_t>(i)]));
  }

  auto writeFont = [&](const TExcelFont &font) {
    const QByteArray name = toCp1252(font.Name).left(255);
    unsigned options = 0;
    if (font.Style & xfsItalic)
      options |= 2;
    if (font.Style & xfsStrikeOut)
      options |= 8;
    RecordBuilder(d)
        .u16(static_cast<unsigned>(font.Size * 20))
        .u16(options)
        .u16(static_cast<unsigned>(colorPosition(font.Color)))
        .u16((font.Style & xfsBold) ? 700 : 400)
        .u16(0)
        .u8(font.Underline)
        .u8(0)
        .u8(font.Charset)
        .u8(0)
        .u8(static_cast<unsigned>(name.size()))
        .bytes(name.constData(), name.size());
    writeRecord(rFont, d);
  };
  for (int i = 0; i < 6; ++i)
    writeFont(font_);
  for (int i = 0; i < fontList_.count(); ++i)
    writeFont(fontList_.item(i));

  for (std::uint32_t style : {0xFF038010u, 0xFF068011u, 0xFF048012u, 0xFF078013u, 0xFF008000u, 0xFF058014u})
    writeRecord(rStyle, (RecordBuilder(d).u32(style), d));

  {
    RecordBuilder b(d);
    b.u16(56);
    for (std::uint32_t rgb : kPalette)
      b.u8(rgb >> 16).u8(rgb >> 8).u8(rgb).u8(0);
    b.u8(0x8B).u8(0xC0);
    writeRecord(rPalette, d);
  }

  boundSheetOffsets_.clear();
  for (const QByteArray &name : names) {
    boundSheetOffsets_.push_back(output_->position() + 4);
    RecordBuilder(d)
        .u32(0)
        .u8(0)
        .u8(0)
        .u8(static_cast<unsigned>(name.size()))
        .bytes(name.constData(), name.size());
    writeRecord(rBoundSheet, d);
  }
}

void TCustomXLSWrite::endSheet() {
  std::vector<std::uint8_t> &d = buffer_;
  RecordBuilder(d).u16(120).u16(120).u16(23820).u16(15720).u16(56).u16(0).u16(0).u16(1).u16(600);
  writeRecord(rWindow1, d);
  unsigned options = 0x04B0;
  if (currSheetIndex_ == 0)
    options |= 0x0200;
  if (options_ & soGridlines)
    options |= 0x0002;
  if (options_ & soRowColHeadings)
    options |= 0x0004;
  RecordBuilder(d).u16(options).u16(0).u16(0).u32(0);
  writeRecord(rWindow2, d);
  RecordBuilder(d).u8(3).u16(0).u16(0).u16(0).u16(1).u16(0).u16(0).u8(0).u8(0);
  writeRecord(rSelection, d);
  // The reserved external-names area stays a filler: the program writes no names.
}

void TCustomXLSWrite::beginSheet() {
  ++currSheetIndex_;
  std::uint8_t offset[4];
  const std::int64_t position = output_->position();
  le::putU32(offset, 0, static_cast<std::uint32_t>(position));
  output_->patch(boundSheetOffsets_[static_cast<std::size_t>(currSheetIndex_)], offset, 4);

  std::vector<std::uint8_t> &d = buffer_;
  RecordBuilder(d).u16(0x0500).u16(0x0010).u16(0x0DBB).u16(0x07CE);
  writeRecord(rBOF, d);
  writeRecord(rUncalced, (RecordBuilder(d).u16(0), d));
  writeRecord(rCalcMode, (RecordBuilder(d).u16(1), d));
  writeRecord(rCalcCount, (RecordBuilder(d).u16(100), d));
  writeRecord(rRefMode, (RecordBuilder(d).u16(1), d));
  writeRecord(rIteration, (RecordBuilder(d).u16(0), d));
  writeRecord(rDelta, (RecordBuilder(d).f64(0.001), d));
  writeRecord(rSaveRecalc, (RecordBuilder(d).u16(1), d));
  writeRecord(rPrintHeaders, (RecordBuilder(d).u16(0), d));
  writeRecord(rPrintGridlines, (RecordBuilder(d).u16(0), d));
  writeRecord(rGridSet, (RecordBuilder(d).u16(1), d));
  writeRecord(rGuts, (RecordBuilder(d).zeros(8), d));
  writeRecord(rDefaultRowHeight, (RecordBuilder(d).u16(0).u16(255), d));
  writeRecord(rCountry, (RecordBuilder(d).u16(1).u16(1), d));
  writeRecord(rWsBool, (RecordBuilder(d).u16(0x04C1), d));
  writeRecord(rHeader, (d.clear(), d));
  writeRecord(rFooter, (d.clear(), d));
  writeRecord(rHCenter, (RecordBuilder(d).u16(0), d));
  writeRecord(rVCenter, (RecordBuilder(d).u16(0), d));
  RecordBuilder(d).u16(0).u16(46).u16(1).u16(1).u16(1).u16(4).u16(51794).u16(18).zeros(18);
  writeRecord(rSetup, d);
  writeRecord(rExternCount, (RecordBuilder(d).u16(1), d));
  writeRecord(rExternSheet, (RecordBuilder(d).u8(1).u8(2), d));
  writeRecord(rFiller, (RecordBuilder(d).zeros(static_cast<std::size_t>(reservedExtnamesSize_)), d));
  writeRecord(rDefColWidth, (RecordBuilder(d).u16(8), d));
}

void TCustomXLSWrite::nextSheet() {
  if (!fileIsOpen())
    throw Exception(QStringLiteral("Call to NextSheet without OpenFile"));
  if (currSheetIndex_ + 1 >= sheets_.size())
    throw Exception(QStringLiteral("Sheet index out of range"));
  if (currSheetIndex_ >= 0)
    endSheet();
  writeRecord(rEOF, (buffer_.clear(), buffer_));
  beginSheet();
}

void TCustomXLSWrite::closeFile() {
  if (!fileIsOpen())
    return;
  try {
    while (currSheetIndex_ + 1 < sheets_.size()) {
      if (currSheetIndex_ >= 0)
        endSheet();
      writeRecord(rEOF, (buffer_.clear(), buffer_));
      beginSheet();
    }
    if (currSheetIndex_ >= 0)
      endSheet();
    writeRecord(rEOF, (buffer_.clear(), buffer_));
    output_->close();
  } catch (...) {
    release();
    throw;
  }
  release();
}

void TCustomXLSWrite::checkCellWrite(int column, int row) const {
  if (!fileIsOpen() || currSheetIndex_ < 0)
    throw Exception(QStringLiteral("Can not write cells when file is closed"));
  // A row or column past the worksheet would wrap around in the 16-bit fields.
  if (row < 0 || row >= kMaxRows || column < 0 || column >= kMaxColumns)
    throw Exception(QStringLiteral("Cell R%1,C%2: outside the worksheet").arg(row).arg(column));
}

std::uint16_t TCustomXLSWrite::xfIndex(int format) const {
  if (format < 0)
    return 15;
  if (format >= formats_.count())
    throw Exception(QStringLiteral("Format index out of range"));
  return static_cast<std::uint16_t>(16 + format);
}

void TCustomXLSWrite::writeNumber(int column, int row, double value, int format) {
  checkCellWrite(column, row);
  RecordBuilder(buffer_)
      .u16(static_cast<unsigned>(row))
      .u16(static_cast<unsigned>(column))
      .u16(xfIndex(format))
      .f64(value);
  writeRecord(rNumber, buffer_);
}

void TCustomXLSWrite::writeString(int column, int row, const QString &text, int format) {
  checkCellWrite(column, row);
  if (text.isEmpty())
    return;
  const QByteArray bytes = toCp1252(text);
  const int limit = version_ == xls97 ? 32767 : 255;
  if (bytes.size() > limit)
    throw Exception(
        QStringLiteral("Cell R%1,C%2: String length more than %3 bytes").arg(row).arg(column).arg(limit));
  RecordBuilder(buffer_)
      .u16(static_cast<unsigned>(row))
      .u16(static_cast<unsigned>(column))
      .u16(xfIndex(format))
      .u16(static_cast<unsigned>(bytes.size()))
      .bytes(bytes.constData(), bytes.size())
      .u8(0);
  writeRecord(rLabel, buffer_);
}

void TCustomXLSWrite::writeColumnWidth(int firstColumn, int lastColumn, int width, int format) {
  checkCellWrite(firstColumn, 0);
  checkCellWrite(lastColumn, 0);
  RecordBuilder(buffer_)
      .u16(static_cast<unsigned>(firstColumn))
      .u16(static_cast<unsigned>(lastColumn))
      .u16(static_cast<unsigned>(std::clamp(width, 0, 0xffff)))
      .u16(xfIndex(format))
      .u16(0)
      .u8(0);
  writeRecord(rColInfo, buffer_);
}

} // namespace kv
