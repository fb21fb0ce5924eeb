#include "platform/Format.h"
#include "platform/Exceptions.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>

// Readable failure messages for texts.
static void PrintTo(const QString &text, std::ostream *os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

using kv::TDateTime;
using kv::TFloatFormat;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

/// Restores the program-wide settings after each test.
class FormatTest : public testing::Test {
protected:
  void SetUp() override { saved_ = kv::formatSettings(); }
  void TearDown() override { kv::formatSettings() = saved_; }
  static void useGermanSeparators() {
    kv::formatSettings().decimalSeparator = ',';
    kv::formatSettings().thousandSeparator = '.';
  }

private:
  kv::TFormatSettings saved_;
};

TDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return kv::encodeDate(y, mo, d) + kv::encodeTime(h, mi, s, ms);
}

QString convertErrorOf(const std::function<void()> &call) {
  try {
    call();
  } catch (const kv::EConvertError &e) {
    return e.message();
  }
  return QStringLiteral("(no error)");
}

TEST_F(FormatTest, FormatTable) {
  struct Case {
    const char *pattern;
    std::initializer_list<kv::FormatArg> args;
    const char *expected;
  };
  const Case cases[] = {
      {"%s has %d values", {"T1", 42}, "T1 has 42 values"},
      {"[Channel %d]", {3}, "[Channel 3]"},
      {"%.*f", {2, 3.14159}, "3.14"},
      {"%.*f", {2, 0.125}, "0.12"},  // exact half: to even
      {"%.*f", {2, 0.375}, "0.38"},  // exact half: to even
      {"%.*f", {0, 2.5}, "2"},       // exact half: to even
      {"%.2f", {2.675}, "2.67"},     // binary value lies below the half
      {"%.3f", {0.0005}, "0.001"},   // binary value lies above the half
      {"%.0f", {-1.5}, "-2"},        //
      {"%.2f", {-0.001}, "0.00"},    // no sign on a zero result
      {"%f", {1.0}, "1.00"},         // default two decimals
      {"%0.*f", {1, 2.25}, "2.2"},   //
      {"%4.*f", {1, 2.25}, " 2.2"},  //
      {"%8.3f", {-1.5}, "  -1.500"}, //
      {"%3.0f ", {5.0}, "  5 "},
      {"%.0fd ", {3.0}, "3d "},
      {"%.5g", {1234567.0}, "1.2346E6"},
      {"%.5g", {12345.6}, "12346"},
      {"%.5g", {123456.0}, "1.2346E5"},
      {"%.5g", {0.5}, "0.5"},
      {"%.6g", {1234567.0}, "1.23457E6"},
      {"%.6g", {0.00001}, "1E-5"},
      {"%.6g", {0.0001}, "0.0001"},
      {"%.6g", {-2.5e-7}, "-2.5E-7"},
      {"%.8g", {0.1}, "0.1"},
      {"%g", {1.0 / 3}, "0.333333333333333"},
      {"%g - %g %s", {1.5, 2.0, "\u00B0C"}, "1.5 - 2 \u00B0C"},
      {"%e", {1234.5}, "1.23450000000000E+003"},
      {"%.3e", {-0.00012345}, "-1.23E-004"},
      {"%n", {1234567.891}, "1,234,567.89"},
      {"%.2f", {kNaN}, "NAN"},
      {"%g", {-kInf}, "-INF"},
      {"%d", {-5}, "-5"},
      {"%.3d", {-5}, "-005"},
      {"%.8d", {1234}, "00001234"},
      {"%u", {-1}, "4294967295"},
      {"%x", {255}, "FF"},
      {"%x", {-1}, "FFFFFFFF"},
      {"Unknown ptg[%.2X]", {10}, "Unknown ptg[0A]"},
      {"%d", {1234567890123LL}, "1234567890123"},
      {"%d", {std::size_t{3}}, "3"},
      {"%-10s|", {"ab"}, "ab        |"},
      {"%5s|", {"ab"}, "   ab|"},
      {"%.3s", {"abcdef"}, "abc"},
      {"%*d", {4, 7}, "   7"},
      {"%-*d|", {4, 7}, "7   |"},
      {"%*d|", {-4, 7}, "7   |"},
      {"%1:s %0:s %s", {"a", "b"}, "b a b"},
      {"%dd  %s", {2, "01:00:00"}, "2d  01:00:00"},
      {"100%%", {}, "100%"},
      {"%d%%", {50}, "50%"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(kv::Format(c.pattern, c.args), QString(c.expected)) << c.pattern;
}

TEST_F(FormatTest, FormatErrors) {
  EXPECT_EQ(convertErrorOf([] { kv::Format("%d", {1.5}); }),
            "Format '%d' invalid or incompatible with argument");
  EXPECT_EQ(convertErrorOf([] { kv::Format("%.2f", {1}); }),
            "Format '%.2f' invalid or incompatible with argument");
  EXPECT_EQ(convertErrorOf([] { kv::Format("%s", {7}); }),
            "Format '%s' invalid or incompatible with argument");
  EXPECT_EQ(convertErrorOf([] {
              kv::Format("%.*f", {1.0, 2.0});
            }),
            "Format '%.*f' invalid or incompatible with argument");
  EXPECT_EQ(convertErrorOf([] { kv::Format("%q", {1}); }),
            "Format '%q' invalid or incompatible with argument");
  EXPECT_EQ(convertErrorOf([] { kv::Format("50%", {}); }),
            "Format '50%' invalid or incompatible with argument");
  EXPECT_EQ(convertErrorOf([] { kv::Format("%d %d", {1}); }), "No argument for format '%d %d'");
  EXPECT_EQ(convertErrorOf([] { kv::Format("%2:s", {"a"}); }), "No argument for format '%2:s'");
}

TEST_F(FormatTest, FloatFormatsUseDecimalSeparator) {
  useGermanSeparators();
  EXPECT_EQ(kv::Format("%.2f|%g|%n|%.3e", {1.5, 0.5, 1234.5, 2.0}), "1,50|0,5|1.234,50|2,00E+000");
  EXPECT_EQ(kv::FloatToStr(-2.5e-7), "-2,5E-7");
  EXPECT_EQ(kv::FormatFloat("#,##0.00", 1234.5), "1.234,50");
}

TEST_F(FormatTest, FloatToStrFTable) {
  struct Case {
    double value;
    TFloatFormat format;
    int precision, digits;
    const char *expected;
  };
  const Case cases[] = {
      {1234.5678, TFloatFormat::ffFixed, 15, 2, "1234.57"},
      {1234.5678, TFloatFormat::ffNumber, 15, 2, "1,234.57"},
      {-1234567.5, TFloatFormat::ffNumber, 15, 0, "-1,234,568"},
      {1234.5678, TFloatFormat::ffExponent, 4, 2, "1.235E+03"},
      {0.0, TFloatFormat::ffExponent, 3, 2, "0.00E+00"},
      {1234.5678, TFloatFormat::ffGeneral, 6, 0, "1234.57"},
      {1234567.0, TFloatFormat::ffGeneral, 6, 0, "1.23457E6"},
      {1.23456789, TFloatFormat::ffFixed, 4, 6, "1.235000"}, // precision limits the digits
      {0.000123, TFloatFormat::ffFixed, 2, 6, "0.000120"},
      {1e20, TFloatFormat::ffFixed, 15, 2, "1E20"}, // too many digits for fixed
      {-0.0, TFloatFormat::ffGeneral, 15, 0, "0"},
      {kNaN, TFloatFormat::ffFixed, 15, 2, "NAN"},
      {kInf, TFloatFormat::ffGeneral, 15, 0, "INF"},
      {-kInf, TFloatFormat::ffNumber, 15, 2, "-INF"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(kv::FloatToStrF(c.value, c.format, c.precision, c.digits), QString(c.expected)) << c.expected;

  const std::pair<double, const char *> general[] = {
      {1.0 / 3, "0.333333333333333"},
      {0.1 + 0.2, "0.3"},
      {100.0, "100"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1e100, "1E100"},
      {1e-5, "1E-5"},
      {0.0001, "0.0001"},
      {-2.5e-7, "-2.5E-7"},
      {0.0000442615029219009, "4.42615029219009E-5"},
      {0.0, "0"},
  };
  for (const auto &[value, expected] : general)
    EXPECT_EQ(kv::FloatToStr(value), QString(expected)) << expected;
}

TEST_F(FormatTest, FormatFloatTable) {
  struct Case {
    const char *pattern;
    double value;
    const char *expected;
  };
  const Case cases[] = {
      {"0", 2.5, "2"},
      {"0", 3.5, "4"},
      {"0", -0.4, "0"},
      {"0.000", 1.0005, "1.000"}, // binary value lies below the half
      {"0.000", -12.34567, "-12.346"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0.00", -1234.5, "-1,234.50"},
      {"#,##0.00", 0.5, "0.50"},
      {"0.00E+00", 1234.5, "1.23E+03"},
      {"0.00E+00", 0.00012345, "1.23E-04"},
      {"0.00E-00", 1234.5, "1.23E03"},
      {"0.00E+00", 0.0, "0.00E+00"},
      {"0.###", 2.0, "2"},
      {"0.###", 2.5, "2.5"},
      {"0.###", 2.12345, "2.123"},
      {"0.0#", 2.0, "2.0"},
      {"#.##", 0.5, ".5"},
      {"000", 7, "007"},
      {"00-00", 1234, "12-34"},
      {"0.00;(0.00);zero", 1.5, "1.50"},
      {"0.00;(0.00);zero", -1.5, "(1.50)"},
      {"0.00;(0.00);zero", 0.0, "zero"},
      {"0.00;(0.00);zero", -0.001, "zero"},
      {"0.0;;\"nil\"", -2.0, "-2.0"},
      {"\"Value: \"0.0 'units'", 3.14, "Value: 3.1 units"},
      {"0 \"x;y\"", 3, "3 x;y"},
      {"", 1.5, "1.5"},
      {"0", 1e25, "1E25"},
      {"0.00", kNaN, "NAN"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(kv::FormatFloat(c.pattern, c.value), QString(c.expected)) << c.pattern << " " << c.value;
}

TEST_F(FormatTest, FormatDateTimeTable) {
  const TDateTime afternoon = at(2026, 3, 5, 14, 7, 9, 45); // a Thursday
  struct Case {
    const char *pattern;
    TDateTime value;
    const char *expected;
  };
  const Case cases[] = {
      {"dd.mm.yyyy hh:nn", afternoon, "05.03.2026 14:07"},
      {"d/m/yy", afternoon, "5/3/26"},
      {"yyyy-mm-dd", afternoon, "2026-03-05"},
      {"mmmm d, yyyy", afternoon, "March 5, 2026"},
      {"ddd dddd mmm", afternoon, "Thu Thursday Mar"},
      {"hh:nn:ss", afternoon, "14:07:09"},
      {"h:mm", afternoon, "14:07"}, // m after h is minutes
      {"nn:ss", afternoon, "07:09"},
      {"hh:nn:ss.zzz z", afternoon, "14:07:09.045 45"},
      {"h:nn am/pm", afternoon, "2:07 pm"},
      {"h:nn AM/PM", at(2026, 3, 5, 0, 30), "12:30 AM"},
      {"h a/p", afternoon, "2 p"},
      {"hh ampm", afternoon, "02 PM"},
      {"ddddd", afternoon, "3/5/2026"},
      {"dddddd", afternoon, "Thursday, March 5, 2026"},
      {"t", afternoon, "2:07 PM"},
      {"tt", afternoon, "2:07:09 PM"},
      {"ddddd tt", afternoon, "3/5/2026 2:07:09 PM"},
      {"ddddd t", afternoon, "3/5/2026 2:07 PM"},
      {"c", afternoon, "3/5/2026 2:07:09 PM"},
      {"c", at(2026, 3, 5), "3/5/2026"}, // time left out at midnight
      {"'at' hh \"o'clock\"", afternoon, "at 14 o'clock"},
      {"hh:nn", at(2026, 3, 5, 23, 59, 59, 999) + 0.4 / 86400000.0, "23:59"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(kv::FormatDateTime(c.pattern, c.value), QString(c.expected)) << c.pattern;
  EXPECT_EQ(kv::DateTimeToStr(afternoon), "3/5/2026 2:07:09 PM");
  EXPECT_EQ(kv::FormatDateTime("yyyy-mm-dd", -693593.0), "0001-01-01");
  for (double noDate : {kNaN, kInf, -1e12, 2958466.0})
    EXPECT_EQ(kv::FormatDateTime("ddddd tt", noDate), "") << noDate;

  kv::formatSettings().dateSeparator = '.';
  kv::formatSettings().timeSeparator = '.';
  EXPECT_EQ(kv::FormatDateTime("d/m hh:nn", afternoon), "5.3 14.07");
}

TEST_F(FormatTest, ReplacedNamesAreUsed) {
  kv::TFormatSettings &s = kv::formatSettings();
  s.longMonthNames[2] = "Maerz";
  s.shortMonthNames[2] = "Mrz";
  s.longDayNames[4] = "Donnerstag";
  s.shortDayNames[4] = "Do";
  const TDateTime day = at(2026, 3, 5);
  EXPECT_EQ(kv::FormatDateTime("ddd dddd mmm mmmm", day), "Do Donnerstag Mrz Maerz");
  EXPECT_EQ(kv::FormatDateTime("dddddd", day), "Donnerstag, Maerz 5, 2026");
}

TEST_F(FormatTest, LoadFormatSettingsFromLocales) {
  const TDateTime afternoon = at(2026, 3, 5, 14, 7, 9);
  kv::loadFormatSettings(QLocale("de_DE"));
  const kv::TFormatSettings &s = kv::formatSettings();
  EXPECT_EQ(s.decimalSeparator, QChar(','));
  EXPECT_EQ(s.thousandSeparator, QChar('.'));
  EXPECT_EQ(s.dateSeparator, QChar('.'));
  EXPECT_EQ(s.timeSeparator, QChar(':'));
  EXPECT_EQ(s.shortDateFormat, "dd.mm.yyyy");
  EXPECT_EQ(s.longDateFormat, "dddd, d. mmmm yyyy");
  EXPECT_EQ(s.shortTimeFormat, "hh:nn");
  EXPECT_EQ(s.longTimeFormat, "hh:nn:ss");
  EXPECT_EQ(s.longMonthNames[2], QString::fromUtf8("M\u00e4rz"));
  EXPECT_EQ(s.longDayNames[0], "Sonntag");
  EXPECT_EQ(s.longDayNames[4], "Donnerstag");
  EXPECT_EQ(kv::FormatDateTime("ddddd tt", afternoon), "05.03.2026 14:07:09");
  EXPECT_EQ(kv::FormatDateTime("dddddd", afternoon), QString::fromUtf8("Donnerstag, 5. M\u00e4rz 2026"));
  EXPECT_EQ(kv::FloatToStr(1.5), "1,5");
  EXPECT_EQ(kv::Format("%.5g", {0.25}), "0,25");
  EXPECT_EQ(kv::StrToFloat(" 1,5 "), 1.5);
  double value;
  EXPECT_FALSE(kv::TryStrToFloat("1.5", value));

  kv::loadFormatSettings(QLocale("en_US"));
  EXPECT_EQ(s.decimalSeparator, QChar('.'));
  EXPECT_EQ(s.shortDateFormat, "m/d/yyyy");
  EXPECT_EQ(s.longDateFormat, "dddd, mmmm d, yyyy");
  EXPECT_EQ(s.shortTimeFormat, "h:nn AMPM");
  EXPECT_EQ(s.longTimeFormat, "h:nn:ss AMPM");
  EXPECT_EQ(s.shortDayNames[0], "Sun");
  EXPECT_EQ(kv::FormatDateTime("ddddd tt", afternoon), "3/5/2026 2:07:09 PM");

  kv::loadFormatSettings(QLocale("de_CH"));
  EXPECT_EQ(s.decimalSeparator, QChar('.'));
  EXPECT_EQ(s.thousandSeparator, QChar(0x2019));
  EXPECT_EQ(s.shortDateFormat, "dd.mm.yyyy");
  EXPECT_EQ(kv::FormatFloat("#,##0.00", 1234.5), QString::fromUtf8("1\u2019234.50"));

  // Literal letters in a locale's pattern stay literal.
  kv::loadFormatSettings(QLocale("es_ES"));
  EXPECT_EQ(kv::FormatDateTime("dddddd", afternoon), "jueves, 5 de marzo de 2026");
}

TEST_F(FormatTest, StrToFloatTable) {
  const std::pair<const char *, double> good[] = {
      {"1.5", 1.5}, {" 1.5 ", 1.5}, {"-2.5e3", -2500}, {"1E-5", 1e-5}, {"+.5", 0.5},
      {"5.", 5},    {"  -0 ", 0},   {"1e-400", 0},     {"0.1", 0.1},
  };
  for (const auto &[text, expected] : good) {
    double value = -1;
    EXPECT_TRUE(kv::TryStrToFloat(text, value)) << text;
    EXPECT_EQ(value, expected) << text;
  }
  for (const char *text : {"", " ", "abc", "1.5x", "1,5", "1e", "1e400", "-", ".", "1 5", "0x10"}) {
    double value = 7;
    EXPECT_FALSE(kv::TryStrToFloat(text, value)) << text;
    EXPECT_EQ(value, 7) << text;
  }
  EXPECT_EQ(convertErrorOf([] { kv::StrToFloat("x1"); }), "'x1' is not a valid floating point value");
}

TEST_F(FormatTest, StrToIntTable) {
  const std::pair<const char *, int> good[] = {
      {"42", 42},
      {" -17 ", -17},
      {"+3", 3},
      {"$FF", 255},
      {"0x1f", 31},
      {"$FFFFFFFF", -1},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
  };
  for (const auto &[text, expected] : good) {
    int value = 0;
    EXPECT_TRUE(kv::TryStrToInt(text, value)) << text;
    EXPECT_EQ(value, expected) << text;
  }
  for (const char *text : {"", "12a", "1.0", "$", "2147483648", "-2147483649", "$100000000", "- 1"}) {
    int value = 7;
    EXPECT_FALSE(kv::TryStrToInt(text, value)) << text;
  }
  EXPECT_EQ(kv::StrToInt("$10"), 16);
  EXPECT_EQ(convertErrorOf([] { kv::StrToInt("12a"); }), "'12a' is not a valid integer value");
}

TEST_F(FormatTest, RoundHalfEven) {
  const std::pair<double, long long> cases[] = {
      {0.5, 0},    {1.5, 2},       {2.5, 2},   {-0.5, 0},          {-1.5, -2},          {-2.5, -2},
      {2.4999, 2}, {2.5000001, 3}, {-7.2, -7}, {1e300, LLONG_MAX}, {-1e300, LLONG_MIN}, {kNaN, 0},
  };
  for (const auto &[value, expected] : cases)
    EXPECT_EQ(kv::roundHalfEven(value), expected) << value;
}

} // namespace
