#pragma once
// A spreadsheet number format ("0.00", "yyyy-mm-dd hh:mm", "[h]:mm",
// "#,##0;[Red]-#,##0") split into its sections and tokens, so that the reader
// can tell date-time cells from number cells.

#include <QString>

#include <vector>

namespace kv {

class TExcelMask {
public:
  enum TTokenKind {
    tkLiteral,   ///< a character standing for itself
    tkQuoted,    ///< quoted text
    tkDigit,     ///< 0 # ?
    tkDecimal,   ///< .
    tkPercent,   ///< %
    tkThousands, ///< ,
    tkDate,      ///< d m y (and m, mm after an hour as minutes)
    tkTime,      ///< h s, AM/PM, a/p
    tkElapsed,   ///< [h] [m] [s]
    tkColor,     ///< [BLACK] .. [YELLOW]
    tkEscape,    ///< \x
    tkSpacing,   ///< _x
    tkFill,      ///< *x
    tkExponent,  ///< E+ E-
    tkCondition, ///< other bracketed parts ([>100], [$-409])
  };
  struct TToken {
    TTokenKind kind = tkLiteral;
    QString text;
  };
  using TSection = std::vector<TToken>;

  TExcelMask() = default;
  /// Raises "Format string more than 255 characthers" for 256 characters or more.
  explicit TExcelMask(const QString &format);
  void setFormat(const QString &format);
  const QString &format() const { return format_; }

  int sectionCount() const { return static_cast<int>(sections_.size()); }
  const TSection &section(int index) const { return sections_.at(static_cast<std::size_t>(index)); }
  /// A section with a date or time code and no digit placeholder before a decimal point.
  bool isDateSection(int index) const;
  /// The first section is a date section.
  bool isDate() const { return !sections_.empty() && isDateSection(0); }

private:
  QString format_;
  std::vector<TSection> sections_;
};

} // namespace kv
