#pragma once
// The event-driven workbook reader: walks the records of a BIFF5 or BIFF8
// workbook stream and reports cells, columns, rows and worksheets through
// events. The stream comes from a compound document, a plain record file, or
// a byte buffer (readBuffer: no file, as the fuzz target uses it).

#include "xls/TExcelMask.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

namespace kv {

enum TXLSErrorLevel { xelException, xelMessage, xelIgnore };

class TXLSRead {
public:
  using TBlankCellEvent = std::function<void(TXLSRead &sender, int column, int row, int format)>;
  using TNumberCellEvent =
      std::function<void(TXLSRead &sender, int column, int row, int format, double value, bool isFormula)>;
  using TStringCellEvent = std::function<void(TXLSRead &sender, int column, int row, int format,
                                              const QString &value, bool isFormula)>;
  using TBoolCellEvent =
      std::function<void(TXLSRead &sender, int column, int row, int format, bool value, bool isFormula)>;
  /// Runs as pairs of character position and font index.
  using TRichCellEvent =
      std::function<void(TXLSRead &sender, int column, int row, int format, const QString &value,
                         const std::vector<std::pair<int, int>> &runs)>;
  using TFormulaCellEvent =
      std::function<void(TXLSRead &sender, int column, int row, const QString &formula)>;
  using TColEvent =
      std::function<void(TXLSRead &sender, int firstColumn, int lastColumn, int format, int width)>;
  /// format -1 when the row has none, height -1 when default.
  using TRowEvent =
      std::function<void(TXLSRead &sender, int row, int firstColumn, int lastColumn, int format, int height)>;
  using TSheetEvent = std::function<void(TXLSRead &sender, const QString &name, int index, bool &readIt)>;
  using TRecordEvent = std::function<void(TXLSRead &sender, int id, std::span<const std::uint8_t> data)>;
  using TProgressEvent = std::function<void(TXLSRead &sender, int percent)>;
  /// Shows a record error. With ask, the text ends with "Continue?" and the
  /// answer says whether to go on; without, reading stops after it.
  using TErrorEvent = std::function<bool(TXLSRead &sender, const QString &text, bool ask)>;

  TXLSRead();

  QString FileName;
  QString StrTRUE = QStringLiteral("TRUE");
  QString StrFALSE = QStringLiteral("FALSE");
  TXLSErrorLevel ErrorLevel = xelMessage;
  QString FuncArgSeparator;

  TBlankCellEvent OnBlankCell;
  TNumberCellEvent OnNumberCell;
  TNumberCellEvent OnDateTimeCell;
  TStringCellEvent OnStringCell;
  TBoolCellEvent OnBoolCell;
  TRichCellEvent OnRichCell;
  TFormulaCellEvent OnFormulaCell;
  TColEvent OnCol;
  TRowEvent OnRow;
  TSheetEvent OnSheet;
  TRecordEvent OnRecord;
  TRecordEvent OnUnhandled;
  TProgressEvent OnProgress;
  /// When empty, the default handler (setDefaultErrorHandler) is used; with
  /// neither, a record error that would be shown is raised to the caller.
  TErrorEvent OnError;

  /// The program's message boxes for record errors (set by the user interface).
  static void setDefaultErrorHandler(TErrorEvent handler);

  /// Opens FileName, reads it, closes it.
  void read();
  /// Reads a workbook record stream held in memory. maxRecordSize 0 takes
  /// the largest record of the stream's dialect (2080 bytes BIFF5, 8224 BIFF8).
  void readBuffer(std::span<const std::uint8_t> stream, int maxRecordSize = 0);

  /// 5 or 8 after a BOF has been read; 0 before.
  int biffVersion() const { return biff_; }
  /// Worksheet names from the BOUNDSHEET records.
  QStringList sheetNames() const;
  /// The text of an error code of BOOLERR and formula results.
  static QString errorText(int code);

private:
  struct TBoundSheet {
    QString name;
    std::uint32_t offset = 0;
  };
  struct TSharedString {
    QString text;
    std::vector<std::pair<int, int>> runs;
  };
  enum class TStop { none, stop };

  void parse();
  /// The handling of one record; raises for a damaged record.
  TStop handleRecord(std::uint16_t id, std::span<const std::uint8_t> data);
  TStop handleBOF(std::span<const std::uint8_t> data);
  void handleSST(std::span<const std::uint8_t> data);
  void handleFormula(std::span<const std::uint8_t> data);
  /// True when the error is to be ignored and reading goes on.
  bool recordError(const QString &message);

  QString readText(std::span<const std::uint8_t> data, std::size_t &offset, int lengthBytes) const;
  QString bytesText(std::span<const std::uint8_t> data, std::size_t offset, std::size_t count,
                    bool wide) const;
  void numberCell(int column, int row, int xf, double value, bool isFormula);
  bool isDateFormat(int xf) const;
  void checkXF(int xf) const;
  QString renderFormula(std::span<const std::uint8_t> tokens, std::span<const std::uint8_t> extra) const;
  static QString cellName(int row, int column, bool rowRelative, bool columnRelative);
  void progress();

  std::span<const std::uint8_t> stream_;
  std::size_t position_ = 0;
  std::size_t maxRecord_ = 2080;
  int dialect_ = 0;
  int biff_ = 0;
  int recordNumber_ = 0;
  int lastPercent_ = -1;
  int sheetIndex_ = -1;      ///< worksheets met
  int substreamIndex_ = -1;  ///< sheets of any kind met, the position in the BOUNDSHEET list
  bool skipPending_ = false; ///< the BOF just read opens a sub-stream to skip
  bool inSheet_ = false;
  std::vector<TBoundSheet> boundSheets_;
  std::map<int, TExcelMask> formats_;
  std::vector<std::uint16_t> xfFormats_;
  std::vector<std::uint8_t> xfIsDate_;
  std::vector<TSharedString> sst_;
  std::vector<QString> names_;
  std::vector<QString> externNames_;
  // A formula with a string result waits for its STRING record.
  bool pendingString_ = false;
  int pendingColumn_ = 0;
  int pendingRow_ = 0;
  int pendingXF_ = 0;
  // The cell of the last FORMULA record (its shared formula follows it).
  int lastFormulaColumn_ = -1;
  int lastFormulaRow_ = -1;
};

} // namespace kv
