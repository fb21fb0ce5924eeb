// The logger object without a logger: identity, image accessors, derived
// values, raw-to-value conversion and dump conversion on images built byte by
// byte by the test.
#include "plugin/KvArticles.h"
#include "plugin/KvLoggerCom.h"

#include "LoggerTestImage.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "tests/support/TestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using kv::TKalvorLogger;
using namespace kvtest;

/// Makes the default locale U.S. (imperial units) or metric while alive.
class ScopedLocale {
public:
  explicit ScopedLocale(bool us) : previous_(QLocale()) {
    QLocale::setDefault(us ? QLocale(QLocale::English, QLocale::UnitedStates)
                           : QLocale(QLocale::German, QLocale::Germany));
  }
  ~ScopedLocale() { QLocale::setDefault(previous_); }

private:
  QLocale previous_;
};

/// A logger identified from an answer with the given major byte and memory
/// size, with a logger article and neutral calibration.
std::unique_ptr<TKalvorLogger> makeLogger(int major, int sizeKiB, int article, bool us = false) {
  ScopedLocale locale(us);
  auto logger = std::make_unique<TKalvorLogger>();
  EXPECT_EQ(
      logger->ApplyIdentifyAnswer(0, static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(sizeKiB)),
      kv::kvOK);
  auto image = logger->Image();
  put16(image, 92, static_cast<std::uint16_t>(article));
  put32(image, 94, 12345678);
  putFloat(image, 52, 0.0f);
  putFloat(image, 56, 1.0f);
  put16(image, 4, 60); // interval
  return logger;
}

/// Sets up a sensor block (generations 2 and 3) with unit, range and points.
void putSensorBlock(TKalvorLogger &logger, const QString &unit, float low, float high,
                    const std::vector<std::pair<int, float>> &points, int sensorArticle) {
  auto image = logger.Image();
  std::fill(image.begin() + 98, image.begin() + 353, 0);
  const QByteArray bytes = unit.toLatin1();
  std::memcpy(image.data() + 110, bytes.constData(), static_cast<std::size_t>(bytes.size()));
  putFloat(image, 131, 0.0f);
  putFloat(image, 135, 1.0f);
  put16(image, 139, static_cast<std::uint16_t>(points.size()));
  for (std::size_t k = 1; k <= points.size(); ++k) {
    put16(image, static_cast<int>(135 + 6 * k), static_cast<std::uint16_t>(points[k - 1].first));
    putFloat(image, static_cast<int>(135 + 6 * k + 2), points[k - 1].second);
  }
  putFloat(image, 321, low);
  putFloat(image, 325, high);
  auto id = logger.SensorId();
  std::fill(id.begin(), id.end(), 0);
  put16(id, 0, static_cast<std::uint16_t>(sensorArticle));
  logger.ValidateSensorHead();
  logger.BuildLinTable();
}

// ---------------------------------------------------------------------------
// Identity

TEST(LoggerIdentity, GenerationFollowsTheMajorByte) {
  const struct {
    int major, generation;
  } cases[] = {{0, 0},  {2, 0},  {3, 1},  {49, 1},  {50, 2}, {55, 2},
               {79, 2}, {80, 3}, {99, 3}, {100, 0}, {255, 0}};
  for (const auto &c : cases) {
    TKalvorLogger logger;
    ASSERT_EQ(logger.ApplyIdentifyAnswer(7, static_cast<std::uint8_t>(c.major), 8), kv::kvOK);
    EXPECT_EQ(logger.Generation(), c.generation) << "major " << c.major;
    EXPECT_EQ(logger.FirmwareVersion(), c.major * 256 + 7);
    EXPECT_EQ(logger.MemorySize(), 8192);
    EXPECT_EQ(logger.HasSensorHead(), c.generation >= 2);
    EXPECT_EQ(logger.HasStartButton(), c.generation == 1 || c.generation == 2);
  }
}

TEST(LoggerIdentity, CapacityPerGenerationAndSize) {
  const struct {
    int major, sizeKiB, capacity;
  } cases[] = {
      {1, 8, 5396},    {10, 8, 5396},    {55, 8, 5226}, {90, 8, 5226},
      {1, 128, 87316}, {55, 128, 87146}, {1, 2, 1300},
  };
  for (const auto &c : cases) {
    TKalvorLogger logger;
    ASSERT_EQ(logger.ApplyIdentifyAnswer(0, static_cast<std::uint8_t>(c.major),
                                         static_cast<std::uint8_t>(c.sizeKiB)),
              kv::kvOK);
    EXPECT_EQ(logger.Capacity(), c.capacity) << c.major << " " << c.sizeKiB;
  }
}

TEST(LoggerIdentity, MemorySizesTheImageCannotHoldAreRefused) {
  for (int size : {0, 129, 200, 255}) {
    TKalvorLogger logger;
    ASSERT_EQ(logger.ApplyIdentifyAnswer(0, 10, 8), kv::kvOK);
    EXPECT_EQ(logger.ApplyIdentifyAnswer(0, 55, static_cast<std::uint8_t>(size)), kv::kvBadTransfer) << size;
    EXPECT_EQ(logger.MemorySize(), 8192) << "a refused answer changes nothing";
    EXPECT_EQ(logger.Generation(), 1);
  }
  TKalvorLogger logger;
  EXPECT_EQ(logger.ApplyIdentifyAnswer(0, 55, 128), kv::kvOK);
  EXPECT_EQ(logger.MemorySize(), 131072);
}

TEST(LoggerIdentity, FamilyAndModelNames) {
  const struct {
    int article, major;
    const char *family, *familyMarked, *model;
  } cases[] = {
      {18302, 10, "Kalvor", "Kalvor\u00AE", "Nova USB"},
      {18352, 10, "Tripo", "Tripo", "Lyr USB"},
      {18716, 10, "Tripo", "Tripo", "Hygo"},
      {18714, 10, "Tripo", "Tripo", "Vex"},
      {18700, 10, "Tripo", "Tripo", "Lyr"},
      {18500, 1, "Kalvor", "Kalvor\u00AE", "Basis"},
      {18500, 55, "Kalvor", "Kalvor\u00AE", "Duplo"},
      {18500, 85, "Kalvor", "Kalvor\u00AE", "Sirra"},
      {18700, 55, "Tripo", "Tripo", "Duplo"},
      {18366, 85, "Tripo", "Tripo", "Sirra USB"},
      {18700, 1, "Tripo", "Tripo", "Basis"},
  };
  for (const auto &c : cases) {
    auto logger = makeLogger(c.major, 8, c.article);
    EXPECT_EQ(logger->FamilyName(false), QString::fromUtf8(c.family)) << c.article;
    EXPECT_EQ(logger->FamilyName(true), QString::fromUtf8(c.familyMarked)) << c.article;
    EXPECT_EQ(logger->ModelName(), QString::fromUtf8(c.model)) << c.article << " major " << c.major;
  }
}

TEST(LoggerIdentity, DisplayDigits) {
  EXPECT_EQ(makeLogger(1, 8, 18316)->DisplayDigits(), 3); // humidity article
  EXPECT_EQ(makeLogger(10, 8, 18716)->DisplayDigits(), 3);
  EXPECT_EQ(makeLogger(1, 8, 18500)->DisplayDigits(), 4);
  EXPECT_EQ(makeLogger(1, 8, 12345)->DisplayDigits(), 4);

  auto head = makeLogger(55, 8, 18500);
  putSensorBlock(*head,
                 "\xB0"
                 "C",
                 -40, 140, {{100, 100}, {3000, -40}}, 18500);
  EXPECT_EQ(head->DisplayDigits(), 3); // log10(2900) = 3.46
  putSensorBlock(*head, "%", 0, 100, {{10, 0}, {60, 100}}, 18516);
  EXPECT_EQ(head->DisplayDigits(), 2); // log10(50) = 1.70
  putSensorBlock(*head, "%", 0, 100, {}, 18516);
  EXPECT_EQ(head->DisplayDigits(), 3); // no table
}

// ---------------------------------------------------------------------------
// Accessors of the image

TEST(LoggerImage, HeaderFieldsAndFlags) {
  auto g0 = makeLogger(1, 8, 18500);
  g0->SetTitle(QString(40, QLatin1Char('x')));
  EXPECT_EQ(g0->Title(), QString(34, QLatin1Char('x')));
  EXPECT_EQ(g0->Image()[13 + 34], 0);

  g0->SetStartMode(2);
  EXPECT_EQ(g0->StartMode(), 0) << "generation 0 has no start button";
  g0->SetStopButton(true);
  EXPECT_FALSE(g0->StopButton());
  g0->SetStartMode(1);
  EXPECT_EQ(g0->StartMode(), 1);
  EXPECT_EQ(g0->Flags(), 0x40);
  g0->SetWrap(true);
  EXPECT_TRUE(g0->Wrap());
  EXPECT_EQ(g0->Flags(), 0x42);

  auto g1 = makeLogger(10, 8, 18500);
  g1->SetStartMode(2);
  EXPECT_EQ(g1->StartMode(), 2);
  EXPECT_EQ(g1->Flags() & 0x50, 0x10);
  g1->SetStopButton(true);
  EXPECT_EQ(g1->Flags() & 0x20, 0x20);
  g1->SetFlags(0xC0);
  EXPECT_TRUE(g1->Logging());
  EXPECT_TRUE(g1->Waiting());
}

TEST(LoggerImage, IntervalIsClampedAndRoundedToWholeSeconds) {
  auto logger = makeLogger(10, 8, 18500);
  const struct {
    double seconds;
    int stored;
  } cases[] = {{0, 1}, {-5, 1}, {1.5, 2}, {2.5, 2}, {600, 600}, {13 * 3600, 43200}, {43200, 43200}};
  for (const auto &c : cases) {
    logger->SetTime(kv::ktInterval, c.seconds / 86400.0);
    EXPECT_EQ(logger->Image()[4] | (logger->Image()[5] << 8), c.stored) << c.seconds;
  }
  put16(logger->Image(), 4, 0);
  EXPECT_DOUBLE_EQ(logger->Time(kv::ktInterval), 1.0 / 86400.0);
}

TEST(LoggerImage, LocalTimesAreStoredAsUtcLoggerClockAndReadBackUnchanged) {
  kvtest::ScopedTimeZone zone("Europe/Berlin");
  auto logger = makeLogger(10, 8, 18500);
  const struct {
    int year, month, day, hour, minute;
    std::int32_t clock;
  } cases[] = {
      {2026, 7, 15, 14, 30, clockOf(2026, 7, 15, 12, 30, 0)}, // summer: UTC+2
      {2026, 1, 15, 14, 30, clockOf(2026, 1, 15, 13, 30, 0)}, // winter: UTC+1
  };
  for (const auto &c : cases) {
    const kv::TDateTime local =
        kv::encodeDate(c.year, c.month, c.day) + kv::encodeTime(c.hour, c.minute, 0, 0);
    for (kv::TKvTime which : {kv::ktStart, kv::ktLoggerClock, kv::ktLoggerCalibration}) {
      logger->SetTime(which, local);
      EXPECT_EQ(logger->ClockValue(which), c.clock) << c.month;
      EXPECT_NEAR(logger->Time(which), local, 1e-9) << c.month;
    }
    EXPECT_EQ(get32(logger->Image(), 0), c.clock);
    EXPECT_NEAR(logger->LastTime(), local + 1.0 / 86400.0, 1e-9);
  }
}

TEST(LoggerImage, CalibrationFieldsFollowTheActiveBlock) {
  auto g1 = makeLogger(10, 8, 18500);
  g1->SetCalibratedBy(QStringLiteral("A very long name of a technician"));
  EXPECT_EQ(g1->CalibratedBy(), QStringLiteral("A very long name of"));
  g1->SetCalibrationMonths(12);
  EXPECT_EQ(g1->Image()[79], 12);
  EXPECT_EQ(g1->CalibratedBy().size(), 19) << "months byte does not run into the text";
  std::fill(g1->Image().begin() + 80, g1->Image().begin() + 92, 0xAA);
  g1->SetOffset(kv::kbActive, 0.5f);
  EXPECT_EQ(g1->Image()[80], 0);
  EXPECT_EQ(g1->Image()[91], 0);
  EXPECT_FLOAT_EQ(getFloat(g1->Image(), 52), 0.5f);
  putFloat(g1->Image(), 56, 0.0f);
  EXPECT_EQ(g1->Gain(kv::kbLogger), 1.0f) << "a gain of 0 reads as 1";
  put16(g1->Image(), 92, 0xFFFF);
  EXPECT_EQ(g1->Article(kv::kbLogger), 0);
  put32(g1->Image(), 94, 0x80000001u);
  EXPECT_EQ(g1->SerialNumber(kv::kbLogger), 0u);

  auto g2 = makeLogger(55, 8, 18500);
  putSensorBlock(*g2,
                 "\xB0"
                 "C",
                 -40, 140, {{100, 100}, {3000, -40}}, 18500);
  g2->SetCalibratedBy(QStringLiteral("Lab"));
  g2->SetCalibrationMonths(6);
  g2->SetOffset(kv::kbActive, 1.25f);
  EXPECT_EQ(g2->Image()[348], 6);
  EXPECT_EQ(g2->Image()[329], 'L');
  EXPECT_FLOAT_EQ(getFloat(g2->Image(), 131), 1.25f);
  EXPECT_FLOAT_EQ(getFloat(g2->Image(), 52), 0.0f);
}

TEST(LoggerImage, ErasedCalibrationBlockReadsAsNeutral) {
  for (int sizeKiB : {2, 8}) {
    TKalvorLogger logger;
    ASSERT_EQ(logger.ApplyIdentifyAnswer(0, 10, static_cast<std::uint8_t>(sizeKiB)), kv::kvOK);
    std::fill(logger.Image().begin() + 48, logger.Image().begin() + 98, 0xFF);
    logger.ValidateLoggerCalibration();
    EXPECT_EQ(logger.Offset(kv::kbLogger), 0.0f);
    EXPECT_EQ(logger.Gain(kv::kbLogger), 1.0f);
    EXPECT_EQ(logger.CalibratedBy(), QString());
    EXPECT_EQ(logger.CalibrationMonths(), 0);
    EXPECT_EQ(logger.Article(kv::kbLogger), sizeKiB > 2 ? 18501 : 18500);
  }
}

TEST(LoggerImage, OutOfRangeCalibrationValuesAreReplaced) {
  const struct {
    float offset, gain, wantOffset, wantGain;
  } cases[] = {
      {2e10f, 1.5f, 0, 1.5f}, {-3, 1e-11f, -3, 1}, {1, -2e10f, 1, 1}, {NAN, NAN, 0, 1}, {0.25f, 0, 0.25f, 1},
  };
  for (const auto &c : cases) {
    auto logger = makeLogger(10, 8, 18500);
    putFloat(logger->Image(), 52, c.offset);
    putFloat(logger->Image(), 56, c.gain);
    logger->ValidateLoggerCalibration();
    EXPECT_EQ(logger->Offset(kv::kbLogger), c.wantOffset);
    EXPECT_EQ(logger->Gain(kv::kbLogger), c.wantGain);
  }
}

TEST(LoggerImage, BlankSensorBlockIsResetAndMarkedInvalid) {
  auto logger = makeLogger(55, 8, 18500);
  std::fill(logger->Image().begin() + 98, logger->Image().begin() + 353, 0xFF);
  logger->ValidateSensorHead();
  EXPECT_FALSE(logger->SensorHeadValid());
  EXPECT_EQ(logger->Gain(kv::kbSensor), 1.0f);
  EXPECT_EQ(logger->Offset(kv::kbSensor), 0.0f);
  EXPECT_EQ(logger->RangeLimit(0), 0.0f);
  EXPECT_EQ(logger->RangeLimit(1), 100.0f);
  EXPECT_EQ(logger->UnitText(), QString());

  // Only the calibration erased: reset, but the head stays valid.
  putSensorBlock(*logger, "%", 0, 100, {{1000, 10}, {3000, 90}}, 18516);
  put32(logger->Image(), 135, 0xFFFFFFFFu);
  logger->ValidateSensorHead();
  EXPECT_TRUE(logger->SensorHeadValid());
  EXPECT_EQ(logger->Image()[139], 0) << "block reset";
}

TEST(LoggerImage, SensorRangeFromTheTableIsStoredInTheSensorUnit) {
  // A U.S. computer and a temperature head: the range taken from the points
  // stays in °C (it is not converted as if it were °F).
  auto logger = makeLogger(55, 8, 18500, true);
  ASSERT_TRUE(logger->ImperialUnits());
  putSensorBlock(*logger,
                 "\xB0"
                 "C",
                 0, 0, {{500, 120.0f}, {2000, 20.0f}, {3500, -30.0f}}, 18500);
  EXPECT_FLOAT_EQ(getFloat(logger->Image(), 321), -30.0f);
  EXPECT_FLOAT_EQ(getFloat(logger->Image(), 325), 120.0f);
  EXPECT_FLOAT_EQ(logger->RangeLimit(0), -22.0f);
  EXPECT_FLOAT_EQ(logger->RangeLimit(1), 248.0f);
  // The setter takes display units.
  logger->SetRangeLimit(1, 212.0f);
  EXPECT_FLOAT_EQ(getFloat(logger->Image(), 325), 100.0f);
  // No points: 0 and 100.
  putSensorBlock(*logger,
                 "\xB0"
                 "C",
                 0, 0, {}, 18500);
  EXPECT_FLOAT_EQ(getFloat(logger->Image(), 321), 0.0f);
  EXPECT_FLOAT_EQ(getFloat(logger->Image(), 325), 100.0f);
}

TEST(LoggerImage, SensorIdCopiesToTheHead) {
  auto logger = makeLogger(55, 8, 18500);
  putSensorBlock(*logger, "%", 0, 100, {{1000, 10}, {3000, 90}}, 18516);
  auto id = logger->SensorId();
  // Identity block: unit, offset, gain, three points, range.
  id[12] = 'r';
  id[13] = 'H';
  id[14] = 0;
  putFloat(id, 12 + 21, 0.0f);
  putFloat(id, 12 + 25, 1.0f);
  put16(id, 41, 3);
  const std::pair<int, float> points[] = {{500, 0}, {2000, 50}, {3500, 100}};
  for (int k = 1; k <= 3; ++k) {
    put16(id, 12 + (135 + 6 * k - 110), static_cast<std::uint16_t>(points[k - 1].first));
    putFloat(id, 12 + (135 + 6 * k - 110) + 2, points[k - 1].second);
  }
  putFloat(id, 12 + (321 - 110), 0);
  putFloat(id, 12 + (325 - 110), 100);
  put32(id, 8, 0x12345678);
  ASSERT_TRUE(logger->SensorHasLinTable());
  logger->CopySensorIdToHead();
  EXPECT_EQ(logger->UnitText(), QStringLiteral("rH"));
  EXPECT_EQ(logger->LinTable().Count(), 3);
  EXPECT_EQ(get32(logger->Image(), 106), 0x12345678);
  EXPECT_NEAR(logger->RawToValue(2000), 50.0f, 1e-4);

  put16(id, 41, 31);
  EXPECT_FALSE(logger->SensorHasLinTable());
}

// ---------------------------------------------------------------------------
// Units and raw-to-value conversion

TEST(LoggerUnits, ImperialShowsTemperatureInFahrenheitOnly) {
  const struct {
    int major, loggerArticle, sensorArticle;
    const char *unit;
    bool fahrenheit;
  } cases[] = {
      {10, 18500, 0, "\u00B0F", true},     // temperature logger
      {10, 18516, 0, "%", false},          // humidity logger
      {10, 18540, 0, "", false},           // not a temperature article
      {55, 18500, 18500, "\u00B0F", true}, // temperature head
      {55, 18500, 18516, "%", false},      // humidity head on a temperature logger
      {55, 18516, 18500, "\u00B0F", true}, // temperature head on a humidity logger
      {85, 18500, 18500, "\u00B0F", true}, // generation 3: own article
  };
  for (const auto &c : cases) {
    auto logger = makeLogger(c.major, 8, c.loggerArticle, true);
    if (c.major >= 50) {
      const bool temperature = kv::IsTemperatureArticle(c.sensorArticle);
      putSensorBlock(*logger,
                     temperature ? QStringLiteral("\xB0"
                                                  "C")
                                 : QStringLiteral("%"),
                     temperature ? -40 : 0, temperature ? 140 : 100, {{0, 0}, {4000, 4000}}, c.sensorArticle);
    }
    EXPECT_EQ(logger->UnitText(), QString::fromUtf8(c.unit)) << c.loggerArticle << "/" << c.sensorArticle;
    const float value = c.major >= 50 ? logger->RawToValue(25) : logger->ToDisplayUnit(25.0f);
    EXPECT_FLOAT_EQ(value, c.fahrenheit ? 77.0f : 25.0f) << c.loggerArticle << "/" << c.sensorArticle;
  }
  // The unit setter turns °F back into °C for a temperature head.
  auto logger = makeLogger(55, 8, 18500, true);
  putSensorBlock(*logger, "x", -40, 140, {}, 18500);
  logger->SetUnitText(QStringLiteral("\u00B0F"));
  EXPECT_EQ(logger->Image()[110], 0xB0);
  EXPECT_EQ(logger->Image()[111], 'C');
  EXPECT_EQ(logger->UnitText(), QStringLiteral("\u00B0F"));
}

TEST(LoggerUnits, MetricComputerShowsCelsius) {
  auto logger = makeLogger(10, 8, 18500, false);
  EXPECT_FALSE(logger->ImperialUnits());
  EXPECT_EQ(logger->UnitText(), QStringLiteral("\u00B0C"));
  EXPECT_FLOAT_EQ(logger->ToDisplayUnit(25), 25);
}

TEST(RawToValue, ArticleTablesAndRanges) {
  const struct {
    int article, raw;
    float expected;
  } cases[] = {
      {18540, 0, 0},      {18540, 50, 50},      {18540, 150, 100},       // no table, range 0 to 100
      {18316, 1735, 33},  {18316, 2090, 76},    {18316, 1912, 54.4394f}, // humidity, two points
      {18316, 4000, 100}, {18316, 0, 0},                                 // clamped to the range
      {18500, 2048, 25},  {18300, 2048, 24.9f},                          // tables B and A at a point
      {18500, 10, 140},   {18500, 4095, -40},                            // beyond the range
      {40000, 77, 77},                                                   // unlisted article
  };
  for (const auto &c : cases) {
    auto logger = makeLogger(10, 8, c.article);
    logger->BuildLinTable();
    EXPECT_NEAR(logger->RawToValue(c.raw), c.expected, 1e-3) << c.article << " raw " << c.raw;
  }
}

TEST(RawToValue, CalibrationIsAppliedSensorFirstThenLogger) {
  auto logger = makeLogger(55, 8, 18500);
  putSensorBlock(*logger, "V", -1000, 1000, {{0, 0}, {4000, 400}}, 18540);
  logger->SetOffset(kv::kbSensor, 2.0f);
  logger->SetGain(kv::kbSensor, 3.0f);
  logger->SetOffset(kv::kbLogger, 1.0f);
  logger->SetGain(kv::kbLogger, 0.5f);
  // ((100 + 2) * 3 + 1) * 0.5
  EXPECT_FLOAT_EQ(logger->RawToValue(1000), 153.5f);

  auto plain = makeLogger(10, 8, 18540);
  plain->BuildLinTable();
  plain->SetOffset(kv::kbLogger, 10.0f);
  plain->SetGain(kv::kbLogger, 2.0f);
  EXPECT_FLOAT_EQ(plain->RawToValue(20), 60.0f);
  EXPECT_FLOAT_EQ(plain->RawToValue(60), 100.0f) << "clamped after calibration";
}

TEST(RawToValue, ArithmeticFailureGivesZero) {
  auto logger = makeLogger(55, 8, 18500);
  putSensorBlock(*logger, "V", -1e38f, 3e38f, {{0, 0}, {1, 3e38f}}, 18540);
  logger->SetGain(kv::kbSensor, 1e10f);
  EXPECT_EQ(logger->RawToValue(10), 0.0f);
}

TEST(RawToValue, ArticleWithoutTableDropsThePreviousTable) {
  auto logger = makeLogger(10, 8, 18500);
  logger->BuildLinTable();
  EXPECT_NEAR(logger->RawToValue(2048), 25.0f, 1e-3);
  put16(logger->Image(), 92, 18540);
  logger->BuildLinTable();
  EXPECT_EQ(logger->LinTable().Count(), 0);
  EXPECT_EQ(logger->RawToValue(42), 42.0f);
}

TEST(RawToValue, SplineOfTableBMatchesAnIndependentSpline) {
  // Natural cubic spline by the textbook tridiagonal solution (second
  // derivatives M), written here independently of the plug-in.
  std::vector<double> x, y;
  for (const auto &p : kv::ArticleTablePoints(kv::TArticleLinearisation::TableB)) {
    x.push_back(p.Raw);
    y.push_back(p.Value);
  }
  const std::size_t n = x.size();
  std::vector<double> h(n - 1), m(n, 0.0), a(n, 0.0), b(n, 0.0), c(n, 0.0), r(n, 0.0);
  for (std::size_t i = 0; i + 1 < n; ++i)
    h[i] = x[i + 1] - x[i];
  for (std::size_t i = 1; i + 1 < n; ++i) {
    a[i] = h[i - 1];
    b[i] = 2 * (h[i - 1] + h[i]);
    c[i] = h[i];
    r[i] = 6 * ((y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1]);
  }
  for (std::size_t i = 2; i + 1 < n; ++i) { // Thomas algorithm
    const double w = a[i] / b[i - 1];
    b[i] -= w * c[i - 1];
    r[i] -= w * r[i - 1];
  }
  for (std::size_t i = n - 2; i >= 1; --i)
    m[i] = (r[i] - c[i] * m[i + 1]) / b[i];
  auto reference = [&](double v) {
    std::size_t k = 0;
    while (k + 2 < n && v > x[k + 1])
      ++k;
    const double t = v - x[k];
    const double s = x[k + 1] - v;
    return m[k] * s * s * s / (6 * h[k]) + m[k + 1] * t * t * t / (6 * h[k]) +
           (y[k] / h[k] - m[k] * h[k] / 6) * s + (y[k + 1] / h[k] - m[k + 1] * h[k] / 6) * t;
  };
  auto logger = makeLogger(10, 8, 18500);
  logger->BuildLinTable();
  for (int raw = 100; raw <= 4000; raw += 37) {
    const double expected = std::clamp(reference(raw), -40.0, 140.0);
    EXPECT_NEAR(logger->RawToValue(raw), expected, 2e-4) << raw;
  }
}

// ---------------------------------------------------------------------------
// Value count and dump conversion

TEST(Convert, LogPointerGivesTheNumberOfSamples) {
  const struct {
    int major, pointer, count;
    int convError; // -1: none
  } cases[] = {
      {1, 98, 0, kv::kvcNoData},
      {1, 50, 0, kv::kvcBadPointer},
      {1, 0, 0, kv::kvcBadPointer},
      {1, 104, 4, -1},
      {1, 105, 5, -1},
      {1, 99, 1, -1},
      {1, 60000, 5396, -1},
      {55, 353, 0, kv::kvcNoData},
      {55, 300, 0, kv::kvcBadPointer},
      {55, 359, 4, -1},
  };
  for (const auto &c : cases) {
    auto logger = makeLogger(c.major, 8, 18540);
    if (c.major >= 50)
      putSensorBlock(*logger, "V", 0, 4095, {}, 18540);
    put16(logger->Image(), 7, static_cast<std::uint16_t>(c.pointer));
    int reported = -1;
    logger->OnConvertError = [&](TKalvorLogger *, kv::TKVConvError e) { reported = e; };
    logger->Convert();
    EXPECT_EQ(logger->LoggedValues().Count(), c.count) << c.pointer;
    EXPECT_EQ(reported, c.convError) << c.pointer;
  }
}

TEST(Convert, RawValuesFromBytes) {
  auto logger = makeLogger(1, 8, 40000); // unlisted: raw passes, range 0 to 100
  auto image = logger->Image();
  const std::uint8_t bytes[] = {0x34, 0x12, 0xAB, 0x21, 0x43, 0x65, 0x78, 0x9C};
  std::copy(std::begin(bytes), std::end(bytes), image.begin() + 98);
  put16(image, 7, 98 + 8); // two full groups and two bytes of the third
  logger->Convert();
  const auto &values = logger->LoggedValues();
  ASSERT_EQ(values.Count(), 5);
  const int expected[] = {0xA34, 0xB12, 0x621, 0x543, 0x978};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(values.Raw(i), expected[i]) << i;
  EXPECT_EQ(values.Value(0), 100.0f);
}

TEST(Convert, WrappedMemoryStartsAfterTheCurrentCycle) {
  // 2 KiB holds 1300 samples in full groups; 4 KiB holds 2665, the last one
  // alone in a group of two bytes at the end of the memory.
  for (int sizeKiB : {2, 4}) {
    auto logger = makeLogger(1, sizeKiB, 40000);
    const int capacity = logger->Capacity();
    ASSERT_EQ(capacity, sizeKiB == 2 ? 1300 : 2665);
    std::vector<int> raws(static_cast<std::size_t>(capacity));
    for (int i = 0; i < capacity; ++i)
      raws[static_cast<std::size_t>(i)] = (i * 3 + 4093) % 4096;
    packSamples(logger->Image(), 98, raws);
    put16(logger->Image(), 7, 98 + 6); // 6 bytes (4 samples) written in this cycle
    logger->SetFlags(0x01 | 0x02 | 0x80);
    logger->Convert();
    EXPECT_EQ(logger->StartPosition(), 5);
    const auto &values = logger->LoggedValues();
    ASSERT_EQ(values.Count(), capacity - 1);
    int position = 5;
    for (int j = 0; j < values.Count(); ++j) {
      ASSERT_EQ(values.Raw(j), raws[static_cast<std::size_t>(position)]) << sizeKiB << " " << j;
      position = (position + 1) % capacity;
    }
    EXPECT_EQ(values.Raw(values.Count() - 1), raws[3]) << "the newest sample comes last";
  }
}

TEST(Convert, WrappedAtTheEndOfACycleStartsAtSampleOne) {
  auto logger = makeLogger(1, 2, 40000);
  const int capacity = logger->Capacity();
  std::vector<int> raws(static_cast<std::size_t>(capacity));
  for (int i = 0; i < capacity; ++i)
    raws[static_cast<std::size_t>(i)] = 4095 - i;
  packSamples(logger->Image(), 98, raws);
  put16(logger->Image(), 7, 98);
  logger->SetFlags(0x01 | 0x02);
  logger->Convert();
  EXPECT_EQ(logger->StartPosition(), 1);
  ASSERT_EQ(logger->LoggedValues().Count(), capacity - 1);
  EXPECT_EQ(logger->LoggedValues().Raw(0), raws[1]);
  EXPECT_EQ(logger->LoggedValues().Raw(capacity - 2), raws[static_cast<std::size_t>(capacity - 1)]);
}

TEST(Convert, ValuesAndUtcTimesOfAFullMemory) {
  auto logger = makeLogger(55, 8, 18500);
  putSensorBlock(*logger, "mV", 0, 4095, {}, 18540); // no table: values are the raw readings
  const int capacity = logger->Capacity();
  std::vector<int> raws(static_cast<std::size_t>(capacity));
  for (int i = 0; i < capacity; ++i)
    raws[static_cast<std::size_t>(i)] = (i * 7 + 11) % 4096;
  const int end = packSamples(logger->Image(), 353, raws);
  put16(logger->Image(), 7, static_cast<std::uint16_t>(end));
  const std::int32_t start = clockOf(2026, 3, 1, 8, 0, 0);
  put32(logger->Image(), 0, static_cast<std::uint32_t>(start));
  put16(logger->Image(), 4, 90);
  logger->Convert();
  const auto &values = logger->LoggedValues();
  ASSERT_EQ(values.Count(), capacity);
  EXPECT_DOUBLE_EQ(values.Interval, 90.0 / 86400.0);
  for (int i = 0; i < capacity; ++i) {
    ASSERT_EQ(values.Value(i), static_cast<float>(raws[static_cast<std::size_t>(i)])) << i;
    const double expected = utcDateTimeOfClock(start + 1.0 - 90.0 * (capacity - i));
    ASSERT_NEAR(values.Time(i), expected, 1e-3 / 86400.0) << i;
  }
  EXPECT_THROW(values.Value(capacity), kv::Exception);
  EXPECT_THROW(values.Time(-1), kv::Exception);
  try {
    values.Value(capacity);
  } catch (const kv::Exception &e) {
    EXPECT_EQ(e.message(), QStringLiteral("TLoggedValues: Index out of range!"));
  }
}

TEST(Convert, SamplesAcrossTheEndOfSummerTimeStayEquallySpacedInUtc) {
  kvtest::ScopedTimeZone zone("Europe/Berlin");
  auto logger = makeLogger(10, 8, 40000);
  const int n = 200;
  std::vector<int> raws(n, 50);
  const int end = packSamples(logger->Image(), 98, raws);
  put16(logger->Image(), 7, static_cast<std::uint16_t>(end));
  // Summer time ends 2026-10-25 01:00 UTC; 200 samples of 10 minutes end
  // at 09:00 UTC and begin the evening before.
  const std::int32_t start = clockOf(2026, 10, 25, 9, 0, 0);
  put32(logger->Image(), 0, static_cast<std::uint32_t>(start));
  put16(logger->Image(), 4, 600);
  logger->Convert();
  const auto &values = logger->LoggedValues();
  ASSERT_EQ(values.Count(), n);
  const auto ms = [](double dateTime) { return std::llround(dateTime * 86400000.0); };
  for (int i = 1; i < n; ++i)
    EXPECT_EQ(ms(values.Time(i)) - ms(values.Time(i - 1)), 600000) << i;
  EXPECT_EQ(ms(values.Time(n - 1)), ms(utcDateTimeOfClock(start + 1.0 - 600.0)));
  EXPECT_EQ(ms(values.Time(0)), ms(utcDateTimeOfClock(start + 1.0 - 600.0 * n)));
}

TEST(LoggedValues, SetCountZeroFillsOnChange) {
  kv::plugin::TLoggedValues values;
  values.SetCount(3);
  values.Put(1, 7, 1.5f);
  EXPECT_EQ(values.Value(1), 1.5f);
  EXPECT_EQ(values.Raw(1), 7);
  values.SetCount(3);
  EXPECT_EQ(values.Value(1), 1.5f) << "same count keeps the values";
  values.SetCount(4);
  EXPECT_EQ(values.Value(1), 0.0f);
  values.SetCount(0);
  EXPECT_THROW(values.Put(0, 0, 0), kv::Exception);
}

} // namespace
