// The simulated logger's memory image: field addresses, sample packing,
// wrapped memory, sensor block, and that the samples decode (as a host
// decodes them) to the waveform that was asked for.

#include "platform/LittleEndian.h"
#include "tools/kvsim/ImageBuilder.h"
#include "tools/kvsim/LoggerImage.h"
#include "tools/kvsim/SensorCurve.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kvsim;
using namespace kv::le;

namespace {

constexpr std::int32_t kNow = 852076800; // 2027-01-01 00:00:00 UTC as a logger clock value

// The host's reading of a memory image, written here from the wire format
// alone: the number of samples from the log pointer, and the raw value of
// each, oldest first.
struct Decoded {
  int count = 0;
  int startPosition = 0;
  std::vector<int> raws;
};

Decoded decodeAsHost(const LoggerImage &image) {
  const auto memory = image.memory();
  const int start = image.generation() >= 2 ? 353 : 98;
  const int capacity = (image.memorySize() - start) * 2 / 3;
  const int pointer = getU16(memory, 7);
  const int end = pointer < start ? start : std::min(pointer, image.memorySize());
  const int bytes = end - start;
  int n = 2 * (bytes / 3) + (bytes % 3 > 0 ? 1 : 0);
  Decoded result;
  if (memory[6] & 0x01) {
    result.startPosition = n + 1;
    n = capacity - 1;
  }
  result.count = n;
  int i = result.startPosition;
  for (int j = 1; j <= n; ++j) {
    const int group = (i / 2) * 3;
    const int b0 = memory[start + group];
    const int b1 = memory[start + group + 1];
    int raw = 0;
    if (j == n && i % 2 == 0)
      raw = (b1 & 0xF0) * 16 + b0;
    else if (i % 2 == 1)
      raw = (memory[start + group + 2] & 0x0F) * 256 + b1;
    else
      raw = (memory[start + group + 2] & 0xF0) * 16 + b0;
    result.raws.push_back(raw);
    i = (i + 1) % capacity;
  }
  return result;
}

ImageSetup frozenSetup(int generation, int memoryKiB, std::int64_t samples) {
  ImageSetup setup;
  setup.generation = generation;
  setup.memoryKiB = memoryKiB;
  setup.samples = samples;
  setup.firstSample = kNow - 86400;
  return setup;
}

} // namespace

TEST(SimImage, CapacityAndDataStartByGeneration) {
  struct Case {
    int generation, memory, dataStart, capacity;
  };
  for (const Case &c : {Case{0, 8192, 98, 5396}, Case{1, 8192, 98, 5396}, Case{2, 8192, 353, 5226},
                        Case{3, 131072, 353, 87146}, Case{0, 131072, 98, 87316}}) {
    const LoggerImage image(c.generation, c.memory);
    EXPECT_EQ(image.dataStart(), c.dataStart) << c.generation;
    EXPECT_EQ(image.capacity(), c.capacity) << c.generation << " " << c.memory;
  }
  EXPECT_THROW(LoggerImage(4, 8192), std::invalid_argument);
  EXPECT_THROW(LoggerImage(1, 1000), std::invalid_argument);
  EXPECT_THROW(LoggerImage(1, 132 * 1024), std::invalid_argument);
}

TEST(SimImage, GenerationOfTheMajorByte) {
  struct Case {
    int major, generation;
  };
  for (const Case &c : {Case{0, 0}, Case{2, 0}, Case{3, 1}, Case{49, 1}, Case{50, 2}, Case{55, 2},
                        Case{79, 2}, Case{80, 3}, Case{99, 3}, Case{100, 0}, Case{255, 0}})
    EXPECT_EQ(generationOfMajor(c.major), c.generation) << c.major;
  for (int generation = 0; generation <= 3; ++generation)
    EXPECT_EQ(generationOfMajor(defaultMajorOfGeneration(generation)), generation);
}

TEST(SimImage, SamplesPackTwoInThreeBytes) {
  LoggerImage image(0, 2048);
  image.writeSample(0, 0xA34);
  // Alone in its group: low byte, then the high nibble in the second byte.
  EXPECT_EQ(image.memory()[98], 0x34);
  EXPECT_EQ(image.memory()[99], 0xA0);
  EXPECT_EQ(image.readSample(0, true), 0xA34);
  image.writeSample(1, 0xB12);
  EXPECT_EQ(image.memory()[98], 0x34);
  EXPECT_EQ(image.memory()[99], 0x12);
  EXPECT_EQ(image.memory()[100], 0xAB);
  EXPECT_EQ(image.readSample(0, false), 2612);
  EXPECT_EQ(image.readSample(1, false), 2834);
  EXPECT_EQ(LoggerImage::bytesForSamples(4), 6);
  EXPECT_EQ(LoggerImage::bytesForSamples(5), 8);
  EXPECT_THROW(image.writeSample(image.capacity(), 1), std::out_of_range);
}

TEST(SimImage, SetupHeaderAndCalibrationFields) {
  ImageSetup setup = frozenSetup(1, 8, 10);
  setup.title = "Fridge 4";
  setup.intervalSeconds = 900;
  setup.article = 18516;
  setup.serialNumber = 123;
  setup.loggerOffset = 0.5;
  setup.loggerGain = 1.25;
  setup.calibratedBy = "Lab";
  setup.calibrationMonths = 6;
  setup.calibrationDate = kNow - 1000;
  setup.stopButton = true;
  const SimulatedLogger logger = buildLogger(setup, kNow);
  const auto memory = logger.image().memory();

  EXPECT_EQ(getI32(memory, 0), kNow - 86400 - 1 + 10 * 900); // next sample's time - 1
  EXPECT_EQ(getU16(memory, 4), 900);
  EXPECT_EQ(memory[6], flag::Logging | flag::StopButton);
  EXPECT_EQ(getU16(memory, 7), 98 + 15);
  EXPECT_EQ(getI32(memory, 9), kNow - 86400);
  EXPECT_EQ(logger.image().text(13, 34), "Fridge 4");
  EXPECT_EQ(getI32(memory, 48), kNow - 1000);
  EXPECT_FLOAT_EQ(getF32(memory, 52), 0.5f);
  EXPECT_FLOAT_EQ(getF32(memory, 56), 1.25f);
  EXPECT_EQ(logger.image().text(60, 19), "Lab");
  EXPECT_EQ(memory[79], 6);
  for (int a = 80; a < 92; ++a)
    EXPECT_EQ(memory[a], 0) << a;
  EXPECT_EQ(getU16(memory, 92), 18516);
  EXPECT_EQ(getU32(memory, 94), 123u);
  EXPECT_EQ(logger.image().identifyAnswer(), (std::array<std::uint8_t, 3>{0, 20, 8}));
}

TEST(SimImage, SensorBlockAndIdentity) {
  ImageSetup setup = frozenSetup(2, 8, 0);
  setup.sensorArticle = 18316;
  setup.sensorSerialNumber = 4711;
  setup.unit = "%RH";
  setup.range = {0, 100};
  setup.points = std::vector<CurvePoint>{{1000, 10}, {3000, 90}, {2000, 50}};
  setup.sensorOffset = -1.5;
  setup.sensorGain = 1.1;
  setup.calibratedBy = "Sensor lab";
  setup.calibrationMonths = 24;
  setup.calibrationDate = kNow - 5000;
  const SimulatedLogger logger = buildLogger(setup, kNow);
  const LoggerImage &image = logger.image();
  const auto memory = image.memory();

  EXPECT_EQ(getI32(memory, 106), kNow - 5000);
  EXPECT_EQ(image.text(110, 20), "%RH");
  EXPECT_NE(memory[130], 0xFF);
  EXPECT_FLOAT_EQ(getF32(memory, 131), -1.5f);
  EXPECT_FLOAT_EQ(getF32(memory, 135), 1.1f);
  EXPECT_EQ(getI16(memory, 139), 3);
  // Point k at 135 + 6k, in the order given.
  EXPECT_EQ(getI16(memory, 141), 1000);
  EXPECT_FLOAT_EQ(getF32(memory, 143), 10.0f);
  EXPECT_EQ(getI16(memory, 153), 2000);
  EXPECT_FLOAT_EQ(getF32(memory, 155), 50.0f);
  EXPECT_FLOAT_EQ(getF32(memory, 321), 0.0f);
  EXPECT_FLOAT_EQ(getF32(memory, 325), 100.0f);
  EXPECT_EQ(image.text(329, 19), "Sensor lab");
  EXPECT_EQ(memory[348], 24);
  EXPECT_EQ(getU16(memory, 7), 353);

  const auto identity = image.sensorIdentity();
  EXPECT_EQ(getU16(identity, 0), 18316);
  EXPECT_EQ(getU32(identity, 2), 4711u);
  EXPECT_EQ(getI32(identity, 8), kNow - 5000);
  EXPECT_EQ(getI16(identity, 41), 3); // the point count, as at address 139
  EXPECT_TRUE(std::equal(identity.begin() + 12, identity.begin() + 231, memory.begin() + 110));
}

TEST(SimImage, MissingSensorHeadReadsAsErasedMemory) {
  ImageSetup setup = frozenSetup(2, 8, 0);
  setup.sensorConnected = false;
  const SimulatedLogger logger = buildLogger(setup, kNow);
  for (int a = 98; a < 353; ++a)
    ASSERT_EQ(logger.image().memory()[a], 0xFF) << a;
  EXPECT_EQ(getU16(logger.image().sensorIdentity(), 0), 0xFFFF);
}

TEST(SimImage, GenerationThreeIdentityIsTheLoggers) {
  ImageSetup setup = frozenSetup(3, 8, 0);
  setup.article = 18702;
  setup.serialNumber = 99;
  setup.sensorArticle = 18316; // the sensor's own numbers are not asked of a generation 3 logger
  const SimulatedLogger logger = buildLogger(setup, kNow);
  const auto identity = logger.image().sensorIdentity();
  EXPECT_EQ(getU16(identity, 0), 18702);
  EXPECT_EQ(getU32(identity, 2), 99u);
  EXPECT_TRUE(std::all_of(identity.begin() + 6, identity.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(SimImage, SamplesDecodeToTheWaveform) {
  struct Case {
    int generation;
    int article;
    std::int64_t samples;
    const char *wave;
    double tolerance;
  };
  // Temperature (table B, spline), humidity (two points), an article without
  // a table (raw is the value), and a sensor head with its own points.
  for (const Case &c : {Case{0, 18501, 101, "ramp:-30,120", 0.2}, Case{1, 18516, 100, "sine:50,30,40", 0.1},
                        Case{1, 18540, 7, "ramp:10,70", 0.5}, Case{2, 18501, 333, "sine:20,15,50", 0.2}}) {
    ImageSetup setup = frozenSetup(c.generation, 8, c.samples);
    setup.article = c.article;
    setup.wave = c.wave;
    const SimulatedLogger logger = buildLogger(setup, kNow);
    const Decoded decoded = decodeAsHost(logger.image());
    ASSERT_EQ(decoded.count, c.samples);
    const Waveform wave = Waveform::parse(c.wave, static_cast<double>(c.samples));
    for (int k = 0; k < decoded.count; ++k)
      ASSERT_NEAR(logger.model().value(decoded.raws[static_cast<std::size_t>(k)]), wave.at(k), c.tolerance)
          << c.wave << " sample " << k;
  }
}

TEST(SimImage, WrappedMemoryHoldsTheNewestSamplesOldestFirst) {
  // 2 KiB generation 1: capacity 1300. 1300 + 1305 samples: the current cycle
  // has written 5 (an odd number, so the newest stands alone in its group).
  ImageSetup setup = frozenSetup(1, 2, 2605);
  setup.replaceOldest = true;
  setup.wave = "ramp:0,99999,100000"; // sample k has the value k, and raw = value without a table
  setup.article = 18540;
  const SimulatedLogger logger = buildLogger(setup, kNow);
  const LoggerImage &image = logger.image();
  EXPECT_EQ(image.flags() & (flag::Wrapped | flag::ReplaceOldest | flag::Logging),
            flag::Wrapped | flag::ReplaceOldest | flag::Logging);
  EXPECT_EQ(image.logPointer(), 98 + LoggerImage::bytesForSamples(5));

  const Decoded decoded = decodeAsHost(image);
  ASSERT_EQ(decoded.count, 1299);
  EXPECT_EQ(decoded.startPosition, 6);
  for (int j = 0; j < decoded.count; ++j)
    ASSERT_EQ(decoded.raws[static_cast<std::size_t>(j)], 2605 - 1299 + j) << j;
  // The host times the newest sample at start field + 1 - interval.
  EXPECT_EQ(image.startField() + 1 - image.intervalSeconds(), kNow - 86400 + 2604 * 60);
}

TEST(SimImage, SetupsNoLoggerCouldHoldAreRefused) {
  auto refused = [](auto change) {
    ImageSetup setup = frozenSetup(1, 8, 10);
    change(setup);
    EXPECT_THROW(buildLogger(setup, kNow), std::invalid_argument);
  };
  refused([](ImageSetup &s) { s.samples = 5397; });               // more than fit, no wrap
  refused([](ImageSetup &s) { s.versionMajor = 55; });            // major of generation 2
  refused([](ImageSetup &s) { s.unit = "%"; });                   // no sensor block on generation 1
  refused([](ImageSetup &s) { s.title = std::string(35, 'x'); }); // title field holds 34
  refused([](ImageSetup &s) { s.state = LoggerState::Waiting; }); // waiting with samples
  refused([](ImageSetup &s) {
    s.generation = 0;
    s.stopButton = true;
  });
  refused([](ImageSetup &s) { s.firstSample = INT32_MAX - 100; }); // last sample beyond the clock
  ImageSetup full = frozenSetup(1, 8, -1);
  EXPECT_EQ(decodeAsHost(buildLogger(full, kNow).image()).count, 5396);
  // A memory full without wrap has stopped logging.
  EXPECT_EQ(buildLogger(full, kNow).image().flags() & flag::Logging, 0);
}

TEST(SimImage, LoadTakesMemoryFromTheFileBytes) {
  ImageSetup setup = frozenSetup(2, 4, 50);
  const SimulatedLogger built = buildLogger(setup, kNow);
  const auto memory = built.image().memory();
  const std::vector<std::uint8_t> bytes(memory.begin(), memory.end());
  ImageSetup loadSetup;
  loadSetup.generation = 2;
  loadSetup.sensorArticle = 18501;
  loadSetup.sensorSerialNumber = 20000001;
  const SimulatedLogger loaded = loadLogger(bytes, loadSetup);
  EXPECT_TRUE(std::equal(memory.begin(), memory.end(), loaded.image().memory().begin()));
  EXPECT_EQ(loaded.image().memorySize(), 4096);
  EXPECT_TRUE(std::equal(built.image().sensorIdentity().begin(), built.image().sensorIdentity().end(),
                         loaded.image().sensorIdentity().begin()));
  EXPECT_THROW(loadLogger(std::vector<std::uint8_t>(1000), loadSetup), std::invalid_argument);
  EXPECT_THROW(loadLogger(std::vector<std::uint8_t>(129 * 1024), loadSetup), std::invalid_argument);
}

TEST(SimCurve, LinearisationFollowsTheTableRules) {
  EXPECT_DOUBLE_EQ(SensorCurve({{1000, 20}}).evaluate(1234), 1234);
  const SensorCurve linear({{2000, 50}, {1000, 20}, {1000, 25}});
  ASSERT_EQ(linear.points().size(), 2u);
  EXPECT_DOUBLE_EQ(linear.points()[0].value, 20);
  EXPECT_DOUBLE_EQ(linear.evaluate(0), -10);
  EXPECT_DOUBLE_EQ(linear.evaluate(1500), 35);
  const SensorCurve spline({{0, 0}, {1, 1}, {2, 0}});
  EXPECT_DOUBLE_EQ(spline.evaluate(1), 1);
  EXPECT_DOUBLE_EQ(spline.evaluate(0.5), 0.6875);
  // Table B at its own points.
  const SensorCurve tableB(articleInfo(18501).table);
  EXPECT_NEAR(tableB.evaluate(2048), 25.0, 1e-5);
  EXPECT_NEAR(tableB.evaluate(94), 139.95, 1e-4);
}

TEST(SimCurve, ValueModelAppliesCalibrationAndInverts) {
  ImageSetup setup = frozenSetup(1, 8, 0);
  setup.article = 18540; // no table: the raw value is the value
  setup.loggerOffset = 2;
  setup.loggerGain = 0.5;
  const SimulatedLogger logger = buildLogger(setup, kNow);
  EXPECT_DOUBLE_EQ(logger.model().value(100), 51);
  EXPECT_EQ(logger.model().rawFor(51), 100);
  EXPECT_EQ(logger.model().rawFor(-1000), 0);
  EXPECT_EQ(logger.model().rawFor(1e9), 4095);
}
