#pragma once
// Text formatting with the semantics of the original platform: Format with
// printf-like specifiers, number patterns ("0.000"), date-time patterns
// ("ddddd tt", "hh:nn:ss"), the general format, and the locale's separators
// and month and day names (which the language unit may replace).
// Rounding to a number of digits takes halves to even.

#include "platform/DateTime.h"

#include <QString>
#include <array>
#include <initializer_list>
#include <span>
#include <variant>

class QLocale;

namespace kv {

struct TFormatSettings {
  QChar decimalSeparator = '.';
  QChar thousandSeparator = ',';
  QChar dateSeparator = '/';
  QChar timeSeparator = ':';
  QString shortDateFormat = "m/d/yyyy"; ///< in date-time pattern letters
  QString longDateFormat = "dddd, mmmm d, yyyy";
  QString shortTimeFormat = "h:nn AMPM";
  QString longTimeFormat = "h:nn:ss AMPM";
  QString timeAMString = "AM";
  QString timePMString = "PM";
  std::array<QString, 12> shortMonthNames;
  std::array<QString, 12> longMonthNames;
  std::array<QString, 7> shortDayNames; ///< Sunday first
  std::array<QString, 7> longDayNames;  ///< Sunday first
};

/// The settings in force for the whole program (one user-interface thread).
TFormatSettings &formatSettings();
/// Re-reads separators, date and time formats and month and day names from a locale.
void loadFormatSettings(const QLocale &locale);

/// One argument of Format.
class FormatArg {
public:
  FormatArg(int v) : value_(static_cast<long long>(v)) {}
  FormatArg(unsigned v) : value_(static_cast<long long>(v)) {}
  FormatArg(long v) : value_(static_cast<long long>(v)) {}
  FormatArg(long long v) : value_(v) {}
  FormatArg(unsigned long v) : value_(static_cast<long long>(v)) {}      ///< sizes and counts
  FormatArg(unsigned long long v) : value_(static_cast<long long>(v)) {} ///< sizes and counts
  FormatArg(double v) : value_(v) {}
  FormatArg(const QString &v) : value_(v) {}
  FormatArg(const char *v) : value_(QString::fromUtf8(v)) {}
  const std::variant<long long, double, QString> &value() const { return value_; }

private:
  std::variant<long long, double, QString> value_;
};

/// Format("%s has %d values", {name, count}). Specifiers: %[index:][-][width][.prec]type
/// with type d u e f g n m p s x and %%; a missing or mismatched argument raises
/// EConvertError, as the original does.
QString Format(const QString &pattern, std::initializer_list<FormatArg> args);
/// The same with arguments counted at run time.
QString Format(const QString &pattern, std::span<const FormatArg> args);

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
QString FloatToStrF(double value, TFloatFormat format, int precision, int digits);
/// General format with 15 significant digits.
QString FloatToStr(double value);
/// Number pattern: "0.000", "#,##0.0", "0.00E+00", sections split by ';'.
QString FormatFloat(const QString &pattern, double value);
/// Date-time pattern letters: c d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy
/// h hh n nn s ss z zzz t tt am/pm a/p ampm / : 'quoted' "quoted".
QString FormatDateTime(const QString &pattern, TDateTime value);
QString DateTimeToStr(TDateTime value); ///< "ddddd t" style (c)

/// Accepts the settings' decimal separator; leading and trailing blanks allowed.
bool TryStrToFloat(const QString &text, double &value);
double StrToFloat(const QString &text); ///< EConvertError "'%s' is not a valid floating point value"
bool TryStrToInt(const QString &text, int &value);
int StrToInt(const QString &text); ///< EConvertError "'%s' is not a valid integer value"

/// Nearest integer, halves to even.
long long roundHalfEven(double value);

} // namespace kv
