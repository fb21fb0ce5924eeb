#pragma once
// Fixtures of the graph tests: a tape with a temperature and a humidity
// channel written by the test, a sheet over it with a calculated column,
// and pixel helpers for pictures of the graph.

#include "data/TCalcValues.h"
#include "data/TDataSheet.h"
#include "data/TLoggedValues.h"
#include "data/TTimeValues.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/VardaMultiLang.h"
#include "tape/TLogFile.h"
#include "tape/TLogFileCluster.h"
#include "tape/TLogFileStream.h"
#include "tests/support/TestSupport.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

inline void PrintTo(const QString &text, std::ostream *os) {
  *os << '"' << text.toStdString() << '"';
}

namespace graphtest {

struct Channel {
  QString name;
  QString unit;
  std::vector<std::pair<double, float>> values; ///< system time (UTC), value
  float highLimit = 0.0f;                       ///< 0: none
};

/// Writes dir/<title>.!ld with the channels and answers its path.
inline QString makeTape(const QString &dir, const QString &title, const std::vector<Channel> &channels,
                        double start) {
  kv::TLogFile tape;
  tape.setFileName(dir + "/placeholder");
  tape.setTitle(title);
  EXPECT_TRUE(tape.createTape());
  for (const Channel &channel : channels) {
    const int index = tape.addChannel(channel.name);
    tape.channel(index)->unit = channel.unit;
    if (channel.highLimit != 0.0f)
      tape.channel(index)->limits.add(kv::ltHigh, channel.highLimit);
  }
  tape.saveChannels();
  for (const Channel &channel : channels)
    for (const auto &[time, value] : channel.values)
      tape.addValue(tape.indexOf(channel.name), value, time);
  tape.stream()->setStartTime(start);
  const QString path = tape.fullName();
  tape.setActive(false);
  return path;
}

/// Counts the sheet notices.
class CountingLink : public kv::TDataSheetLink {
public:
  void sheetChanged(kv::TDataSheet &) override { ++changed; }
  void sheetChanging(kv::TDataSheet &) override { ++changing; }
  int changed = 0;
  int changing = 0;
};

/// A day of samples every 15 minutes: temperature 20..35 °C (over its 30 °C
/// limit in the afternoon), humidity 40..60 %rH, and a calculated column
/// "Double" = Temp * 2 in °C.
class TapeSheet {
public:
  explicit TapeSheet(const QString &dir) {
    const double t0 = kv::dateTimeToSystemTime(day);
    Channel temp{"Temp", "\u00b0C", {}, 30.0f};
    Channel hum{"Hum", "%rH", {}, 0.0f};
    for (int i = 0; i < 96; ++i) {
      const double phase = i / 96.0 * 2 * M_PI;
      temp.values.emplace_back(t0 + i * 900.0, static_cast<float>(27.5 - 7.5 * std::cos(phase)));
      hum.values.emplace_back(t0 + i * 900.0, static_cast<float>(50 + 10 * std::sin(phase)));
    }
    const QString path = makeTape(dir, "Run", {temp, hum}, t0);
    tape = cluster.tape(cluster.addTape(path));
    kv::TTimeValues *time = sheet.timeColumn();
    time->setStartTime(day);
    time->setEndTime(day + 1);
    time->setInterval(1.0 / 96);
    tempColumn = sheet.addColumn<kv::TLoggedValues>();
    tempColumn->setDataFile(tape);
    tempColumn->setLogChannel("Temp");
    humColumn = sheet.addColumn<kv::TLoggedValues>();
    humColumn->setDataFile(tape);
    humColumn->setLogChannel("Hum");
    calcColumn = sheet.addColumn<kv::TCalcValues>();
    calcColumn->setTitle("Double");
    calcColumn->setValueUnit("\u00b0C");
    calcColumn->setExpression("Temp*2");
    sheet.recalculate();
  }

  const kv::TDateTime day = kv::encodeDate(2026, 6, 1);
  kv::TLogFileCluster cluster;
  kv::TLogFile *tape = nullptr;
  kv::TDataSheet sheet;
  kv::TLoggedValues *tempColumn = nullptr;
  kv::TLoggedValues *humColumn = nullptr;
  kv::TCalcValues *calcColumn = nullptr;
};

/// Decimal point and 24-hour times while a test runs.
class FormatScope {
public:
  FormatScope() : saved_(startLanguage()) {
    kv::TFormatSettings &s = kv::formatSettings();
    s.decimalSeparator = '.';
    s.timeSeparator = ':';
    s.dateSeparator = '.';
    s.shortTimeFormat = "hh:nn";
    s.longTimeFormat = "hh:nn:ss";
    s.shortDateFormat = "dd.mm.yyyy";
  }
  ~FormatScope() { kv::formatSettings() = saved_; }

private:
  // The language unit re-reads the locale's formats when it starts: start it first.
  static kv::TFormatSettings startLanguage() {
    kv::Translate(QString(), 0);
    return kv::formatSettings();
  }
  kv::TFormatSettings saved_;
};

/// Pixels matching a test, and their bounding box.
struct PixelStats {
  int count = 0;
  QRect box;
};

inline PixelStats findPixels(const QImage &image, const std::function<bool(QRgb)> &match) {
  PixelStats stats;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      if (!match(line[x]))
        continue;
      ++stats.count;
      stats.box = stats.box.isNull() ? QRect(x, y, 1, 1) : stats.box.united(QRect(x, y, 1, 1));
    }
  }
  return stats;
}

/// A strongly coloured pixel close to the colour (for antialiased renderings).
inline std::function<bool(QRgb)> near(const QColor &color, int tolerance = 60) {
  return [color, tolerance](QRgb pixel) {
    return std::abs(qRed(pixel) - color.red()) <= tolerance &&
           std::abs(qGreen(pixel) - color.green()) <= tolerance &&
           std::abs(qBlue(pixel) - color.blue()) <= tolerance;
  };
}

} // namespace graphtest
