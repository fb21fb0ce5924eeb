#pragma once
// The cells of one worksheet held in memory, filled by the reader: blanks,
// texts, date-times, numbers, Booleans and formula texts, column by column,
// with the column and row records the reader reported.

#include "xls/TXLSRead.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kv {

struct TXLCell {
  std::uint8_t kind = 0; ///< TXLSheet::TCellKind
  bool boolean = false;
  std::uint16_t format = 0; ///< the cell's XF index
  std::uint32_t text = 0;   ///< index of the text in the sheet's pool (kinds 2 and 6), 0 for none
  double value = 0.0;       ///< number or date-time
};

struct TXLColRecord {
  int firstColumn = 0;
  int lastColumn = 0;
  int format = 0;
  int width = 0;
};

struct TXLRowRecord {
  int row = 0;
  int firstColumn = 0;
  int lastColumn = 0;
  int format = -1;
  int height = -1;
};

class TXLSheet {
public:
  enum TCellKind {
    ckNone = 0,
    ckBlank = 1,
    ckText = 2,
    ckDateTime = 3,
    ckNumber = 4,
    ckBoolean = 5,
    ckFormula = 6
  };
  /// Longest text kept in a cell.
  static constexpr int kMaxText = 255;

  TXLSheet();

  QString fileName() const { return fileName_; }
  void setFileName(const QString &name) { fileName_ = name; }

  /// Reads the first worksheet of a workbook file (errors follow the reader's
  /// error level; those raised leave the cells read so far).
  void load(const QString &fileName, TXLSErrorLevel errorLevel = xelMessage);
  /// The same from a workbook record stream in memory.
  void loadBuffer(std::span<const std::uint8_t> stream, TXLSErrorLevel errorLevel = xelMessage);
  /// Connects a reader's cell, column and row events to this store.
  void connect(TXLSRead &reader);
  void clear();

  int colCount() const { return static_cast<int>(columns_.size()); }
  /// The longest column's length.
  int rowCount() const { return rowCount_; }
  /// A cell outside the store is of kind 0.
  const TXLCell &cell(int column, int row) const;
  int kind(int column, int row) const { return cell(column, row).kind; }
  double value(int column, int row) const { return cell(column, row).value; }
  QString text(int column, int row) const;
  bool boolean(int column, int row) const { return cell(column, row).boolean; }
  bool isDateTime(int column, int row) const { return kind(column, row) == ckDateTime; }
  bool isNumber(int column, int row) const { return kind(column, row) == ckNumber; }

  const std::vector<TXLColRecord> &colRecords() const { return colRecords_; }
  const std::vector<TXLRowRecord> &rowRecords() const { return rowRecords_; }

  // Storing, as the reader's events do.
  void setBlank(int column, int row, int format);
  void setNumber(int column, int row, int format, double value);
  void setDateTime(int column, int row, int format, double value);
  void setBoolean(int column, int row, int format, bool value);
  void setFormula(int column, int row, const QString &formula);
  /// A text is stored as a date-time, number or Boolean when it reads as one.
  void setText(int column, int row, int format, const QString &text,
               const QString &strTrue = QStringLiteral("TRUE"),
               const QString &strFalse = QStringLiteral("FALSE"));

  /// Reads a text in the system's date and time format ("ddddd" date, optional time).
  static bool tryTextToDateTime(const QString &text, double &value);

private:
  TXLCell &at(int column, int row);
  std::uint32_t addText(const QString &text);

  QString fileName_;
  std::vector<std::vector<TXLCell>> columns_;
  std::vector<QString> texts_{QString()};
  std::vector<TXLColRecord> colRecords_;
  std::vector<TXLRowRecord> rowRecords_;
  int rowCount_ = 0;
};

} // namespace kv
