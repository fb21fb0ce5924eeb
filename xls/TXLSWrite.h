#pragma once
// The spreadsheet writer: workbooks in the BIFF5 record format (Excel 5/95)
// inside a compound document whose workbook stream is "Book". Cell formats
// and their fonts are declared before OpenFile; records are streamed as they
// are produced and only the worksheet offsets in the globals are patched
// afterwards.

#include "xls/CompoundFile.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kv {

enum TXLSVersion { xls40, xls50, xls97 };
enum TSheetOption { soGridlines = 1, soRowColHeadings = 2, soProtected = 4 };
/// A set of TSheetOption bits.
using TSheetOptions = unsigned;

/// Colours of fonts and cells: xcBlack (0), xc1 .. xc38, xcWhite (39), xc40 .. xc63, xcNoColor (64).
using TExcelColor = int;
inline constexpr TExcelColor xcBlack = 0;
inline constexpr TExcelColor xcWhite = 39;
inline constexpr TExcelColor xcNoColor = 64;

enum TExcelFontStyle { xfsBold = 1, xfsItalic = 2, xfsStrikeOut = 4 };
enum TExcelUnderline { xulNone, xulSingle, xulDouble, xulSingleAccount, xulDoubleAccount };
enum TExcelSubSuperScript { xssNone, xssSuperscript, xssSubscript };

struct TExcelFont {
  QString Name = QStringLiteral("Arial");
  int Size = 10; ///< points
  TExcelColor Color = xcNoColor;
  unsigned Style = 0; ///< TExcelFontStyle bits
  TExcelUnderline Underline = xulNone;
  TExcelSubSuperScript SubSuperScript = xssNone; ///< not written to the file
  std::uint8_t Charset = 0;
  bool operator==(const TExcelFont &) const = default;
};

/// The distinct fonts of the cell formats.
class TFontList {
public:
  /// Index of an equal font (name compared exactly), else of the appended one.
  int add(const TExcelFont &font);
  /// Raises "Font index out of range".
  const TExcelFont &item(int index) const;
  int count() const { return static_cast<int>(fonts_.size()); }
  void clear() { fonts_.clear(); }

private:
  std::vector<TExcelFont> fonts_;
};

enum TTextFormat {
  tfGeneral,
  tf2Dec,
  tf0Dec1000,
  tf2Dec1000,
  tfPercent,
  tfCurrency0Dec,
  tfCurrency2Dec,
  tfDate,
  tfTime,
  tfText,
  tfUser
};
enum TCellProtection { cpLocked = 1, cpHidden = 2 };
enum TCellHorizAlignment { chaGeneral, chaLeft, chaCenter, chaRight, chaFill, chaJustify, chaCenterAcross };
enum TCellVertAlignment { cvaTop, cvaCenter, cvaBottom, cvaJustify };
enum TCellBorder { cbLeft = 1, cbTop = 2, cbRight = 4, cbBottom = 8, cbDiag = 16 };

struct TCellFormat {
  QString Name;
  TExcelFont Font;
  TTextFormat TextFormat = tfGeneral;
  QString TextFormatUser; ///< number format text used with tfUser
  bool WrapText = false;
  TExcelColor CellColor = xcNoColor;
  unsigned Protection = 0; ///< TCellProtection bits
  TCellHorizAlignment HorizAlignment = chaGeneral;
  TCellVertAlignment VertAlignment = cvaTop;
  unsigned Border = 0; ///< TCellBorder bits
};

/// The cell formats cells refer to by index; a new one is named "Format " + its index.
class TCellFormats {
public:
  TCellFormat &add();
  int count() const { return static_cast<int>(items_.size()); }
  TCellFormat &operator[](int index) { return items_.at(static_cast<std::size_t>(index)); }
  const TCellFormat &operator[](int index) const { return items_.at(static_cast<std::size_t>(index)); }
  /// Index of the format with the name, or -1.
  int indexOf(const QString &name) const;
  void clear() { items_.clear(); }

private:
  std::vector<TCellFormat> items_;
};

struct TXLSRecordHeader {
  std::uint16_t id = 0;
  std::uint16_t length = 0;
};

class TCustomXLSWrite {
public:
  using TWriteDataEvent =
      std::function<void(TCustomXLSWrite &sender, TXLSRecordHeader &header, std::vector<std::uint8_t> &data)>;

  /// Rows and columns of a BIFF5 worksheet (Excel 5/95 sheets end at row 16384).
  static constexpr int kMaxRows = 16384;
  static constexpr int kMaxColumns = 256;

  TCustomXLSWrite();
  /// Closes an open file (errors are swallowed there).
  virtual ~TCustomXLSWrite();
  TCustomXLSWrite(const TCustomXLSWrite &) = delete;
  TCustomXLSWrite &operator=(const TCustomXLSWrite &) = delete;

  QString fileName() const { return fileName_; }
  void setFileName(const QString &name) { fileName_ = name; }
  TXLSVersion xlsVersion() const { return version_; }
  /// Raises "Version can not be changed while file is open".
  void setXLSVersion(TXLSVersion version);
  QStringList &sheets() { return sheets_; }
  const QStringList &sheets() const { return sheets_; }
  TSheetOptions options() const { return options_; }
  void setOptions(TSheetOptions options) { options_ = options; }
  TExcelFont &font() { return font_; }
  TCellFormats &formats() { return formats_; }
  const TCellFormats &formats() const { return formats_; }
  bool writeGlobalData() const { return writeGlobalData_; }
  void setWriteGlobalData(bool on) { writeGlobalData_ = on; }
  bool recalcFormulas() const { return recalcFormulas_; }
  void setRecalcFormulas(bool on) { recalcFormulas_ = on; }
  QChar funcArgSeparator() const { return funcArgSeparator_; }
  void setFuncArgSeparator(QChar separator) { funcArgSeparator_ = separator; }
  QString strTRUE() const { return strTrue_; }
  void setStrTRUE(const QString &text) { strTrue_ = text; }
  QString strFALSE() const { return strFalse_; }
  void setStrFALSE(const QString &text) { strFalse_ = text; }
  int reservedExtnamesSize() const { return reservedExtnamesSize_; }
  /// Taken only for 256 or more, capped at MaxBuffsize.
  void setReservedExtnamesSize(int size);
  int maxBuffsize() const { return version_ == xls97 ? 8224 : 2080; }
  int currSheetIndex() const { return currSheetIndex_; }
  bool fileIsOpen() const { return output_ != nullptr; }

  void openFile();
  /// Writes the workbook into an output of the caller's (tests, benchmarks).
  void openOutput(std::unique_ptr<TXLSOutput> output);
  void nextSheet();
  void closeFile();

  void writeNumber(int column, int row, double value, int format);
  /// An empty text writes nothing.
  void writeString(int column, int row, const QString &text, int format);
  /// Width in 1/256 of a character.
  void writeColumnWidth(int firstColumn, int lastColumn, int width, int format);

  TWriteDataEvent OnWriteData;

  /// The FORMAT text of formats 56 and 57 (the system's short date and time).
  static QString systemDateFormat();
  static QString systemTimeFormat();
  /// A date-time pattern of the program's formatting ("dd/mm/yyyy hh:nn") as a spreadsheet number format.
  static QString dateTimePatternToExcel(const QString &pattern);

private:
  void writeRecord(std::uint16_t id, const std::vector<std::uint8_t> &data);
  void writeGlobals();
  void beginSheet();
  void endSheet();
  void checkCellWrite(int column, int row) const;
  std::uint16_t xfIndex(int format) const;
  std::vector<std::uint8_t> cellFormatXF(const TCellFormat &format, int index, int fontIndex) const;
  void release();

  QString fileName_;
  TXLSVersion version_ = xls50;
  QStringList sheets_{QStringLiteral("Sheet1")};
  TSheetOptions options_ = soGridlines | soRowColHeadings;
  TExcelFont font_;
  TCellFormats formats_;
  bool writeGlobalData_ = false;
  bool recalcFormulas_ = true;
  QChar funcArgSeparator_ = QLatin1Char(';');
  QString strTrue_ = QStringLiteral("TRUE");
  QString strFalse_ = QStringLiteral("FALSE");
  int reservedExtnamesSize_ = 256;
  int currSheetIndex_ = -1;

  std::unique_ptr<TXLSOutput> output_;
  std::vector<std::uint8_t> buffer_;
  std::vector<std::int64_t> boundSheetOffsets_; ///< stream position of each BOUNDSHEET's offset field
  TFontList fontList_;
  std::vector<int> formatFonts_; ///< TFontList index of each cell format
};

/// The writer as the program's forms use it.
class TXLSWrite : public TCustomXLSWrite {};

} // namespace kv
