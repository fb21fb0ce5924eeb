// The logger memory map over byte strings: each field is found at its address
// in little-endian order, written back to the same bytes, and a field outside
// the bytes given throws instead of touching memory.
#include "plugin/LoggerMemoryMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using kv::LoggerMemoryMap;

struct FieldCase {
  const char *field;
  int address;
  Bytes stored;
  double value;
  std::function<double(const LoggerMemoryMap &)> read;
  std::function<void(const LoggerMemoryMap &, double)> write;
};

std::vector<FieldCase> fieldCases() {
  using M = const LoggerMemoryMap &;
  return {
      {"start time",
       0,
       {0x78, 0x56, 0x34, 0x12},
       0x12345678,
       [](M m) { return m.startTime(); },
       [](M m, double v) { m.setStartTime(static_cast<std::int32_t>(v)); }},
      {"negative start time",
       0,
       {0xFF, 0xFF, 0xFF, 0xFF},
       -1,
       [](M m) { return m.startTime(); },
       [](M m, double v) { m.setStartTime(static_cast<std::int32_t>(v)); }},
      {"interval",
       4,
       {0x10, 0x0E},
       3600,
       [](M m) { return m.interval(); },
       [](M m, double v) { m.setInterval(static_cast<std::uint16_t>(v)); }},
      {"flags",
       6,
       {0x72},
       0x72,
       [](M m) { return m.flags(); },
       [](M m, double v) { m.setFlags(static_cast<std::uint8_t>(v)); }},
      {"log pointer",
       7,
       {0x68, 0x00},
       104,
       [](M m) { return m.logPointer(); },
       [](M m, double v) { m.setLogPointer(static_cast<std::uint16_t>(v)); }},
      {"logger clock",
       9,
       {0x01, 0x02, 0x03, 0x04},
       0x04030201,
       [](M m) { return m.loggerClock(); },
       [](M m, double v) { m.setLoggerClock(static_cast<std::int32_t>(v)); }},
      {"logger calibration date",
       48,
       {0x00, 0x00, 0x01, 0x00},
       65536,
       [](M m) { return m.loggerCalibrationDate(); },
       [](M m, double v) { m.setLoggerCalibrationDate(static_cast<std::int32_t>(v)); }},
      {"logger offset",
       52,
       {0x00, 0x00, 0x00, 0xBF},
       -0.5,
       [](M m) { return m.loggerOffset(); },
       [](M m, double v) { m.setLoggerOffset(static_cast<float>(v)); }},
      {"logger gain",
       56,
       {0x00, 0x00, 0x80, 0x3F},
       1.0,
       [](M m) { return m.loggerGain(); },
       [](M m, double v) { m.setLoggerGain(static_cast<float>(v)); }},
      {"logger calibration months",
       79,
       {12},
       12,
       [](M m) { return m.loggerCalibrationMonths(); },
       [](M m, double v) { m.setLoggerCalibrationMonths(static_cast<std::uint8_t>(v)); }},
      {"logger article",
       92,
       {0x84, 0x48},
       18564,
       [](M m) { return m.loggerArticle(); },
       [](M m, double v) { m.setLoggerArticle(static_cast<std::uint16_t>(v)); }},
      {"logger serial",
       94,
       {0x15, 0xCD, 0x5B, 0x07},
       123456789,
       [](M m) { return m.loggerSerial(); },
       [](M m, double v) { m.setLoggerSerial(static_cast<std::int32_t>(v)); }},
      {"sensor calibration date",
       106,
       {0x10, 0x00, 0x00, 0x00},
       16,
       [](M m) { return m.sensorCalibrationDate(); },
       [](M m, double v) { m.setSensorCalibrationDate(static_cast<std::int32_t>(v)); }},
      {"sensor offset",
       131,
       {0x00, 0x00, 0x20, 0x40},
       2.5,
       [](M m) { return m.sensorOffset(); },
       [](M m, double v) { m.setSensorOffset(static_cast<float>(v)); }},
      {"sensor gain",
       135,
       {0x00, 0x00, 0x00, 0x40},
       2.0,
       [](M m) { return m.sensorGain(); },
       [](M m, double v) { m.setSensorGain(static_cast<float>(v)); }},
      {"point count",
       139,
       {0x1E, 0x00},
       30,
       [](M m) { return m.pointCount(); },
       [](M m, double v) { m.setPointCount(static_cast<std::int16_t>(v)); }},
      {"point 1 raw",
       141,
       {0x5E, 0x00},
       94,
       [](M m) { return m.point(1).raw; },
       [](M m, double v) {
         m.setPoint(1, {static_cast<std::int16_t>(v), m.point(1).value});
       }},
      {"point 1 value",
       143,
       {0x00, 0x00, 0x0C, 0x43},
       140.0,
       [](M m) { return m.point(1).value; },
       [](M m, double v) {
         m.setPoint(1, {m.point(1).raw, static_cast<float>(v)});
       }},
      {"point 30 raw",
       315,
       {0xC4, 0x0F},
       4036,
       [](M m) { return m.point(30).raw; },
       [](M m, double v) {
         m.setPoint(30, {static_cast<std::int16_t>(v), 0});
       }},
      {"lower range end",
       321,
       {0x00, 0x00, 0x20, 0xC2},
       -40.0,
       [](M m) { return m.range(0); },
       [](M m, double v) { m.setRange(0, static_cast<float>(v)); }},
      {"upper range end",
       325,
       {0x00, 0x00, 0x0C, 0x43},
       140.0,
       [](M m) { return m.range(1); },
       [](M m, double v) { m.setRange(1, static_cast<float>(v)); }},
      {"sensor calibration months",
       348,
       {24},
       24,
       [](M m) { return m.sensorCalibrationMonths(); },
       [](M m, double v) { m.setSensorCalibrationMonths(static_cast<std::uint8_t>(v)); }},
  };
}

TEST(LoggerMemoryMap, FieldsAtTheirAddresses) {
  for (const FieldCase &c : fieldCases()) {
    Bytes memory(353, 0);
    std::copy(c.stored.begin(), c.stored.end(), memory.begin() + c.address);
    const LoggerMemoryMap map(memory);
    EXPECT_EQ(c.read(map), c.value) << c.field;

    Bytes written(353, 0);
    c.write(LoggerMemoryMap(written), c.value);
    EXPECT_EQ(
        Bytes(written.begin() + c.address, written.begin() + c.address + static_cast<int>(c.stored.size())),
        c.stored)
        << c.field;
    // Nothing else changes.
    EXPECT_EQ(std::count(written.begin(), written.end(), 0),
              353 - std::count_if(c.stored.begin(), c.stored.end(), [](std::uint8_t b) { return b != 0; }))
        << c.field;
  }
}

TEST(LoggerMemoryMap, Texts) {
  Bytes memory(353, 0xEE);
  const LoggerMemoryMap map(memory);
  map.setTitle(QStringLiteral("A title that is longer than thirty-four characters"));
  EXPECT_EQ(map.title(), QStringLiteral("A title that is longer than thirty"));
  EXPECT_EQ(memory[13 + 33], 'y');
  EXPECT_EQ(memory[13 + 34], 0); // the field's last byte ends the text
  EXPECT_EQ(memory[48], 0xEE);   // the calibration block is untouched

  map.setUnit(QStringLiteral("\u00B0C"));
  EXPECT_EQ(memory[110], 0xB0); // Windows-1252
  EXPECT_EQ(memory[111], 'C');
  EXPECT_EQ(memory[112], 0);
  EXPECT_EQ(map.unit(), QStringLiteral("\u00B0C"));

  // Calibrated-by keeps the months byte after its 19 characters.
  memory[79] = 6;
  map.setLoggerCalibratedBy(QStringLiteral("Calibration laboratory Zurich"));
  EXPECT_EQ(map.loggerCalibratedBy(), QStringLiteral("Calibration laborat"));
  EXPECT_EQ(memory[79], 6);
  map.setSensorCalibratedBy(QStringLiteral("Lab"));
  EXPECT_EQ(map.sensorCalibratedBy(), QStringLiteral("Lab"));
  EXPECT_EQ(memory[332], 0);
}

TEST(LoggerMemoryMap, ErasedFieldsAndReserve) {
  Bytes memory(353, 0xFF);
  const LoggerMemoryMap map(memory);
  EXPECT_TRUE(map.loggerOffsetErased());
  EXPECT_TRUE(map.loggerGainErased());
  EXPECT_TRUE(map.sensorOffsetErased());
  EXPECT_TRUE(map.sensorGainErased());
  EXPECT_TRUE(map.sensorBlockBlank());
  memory[58] = 0x7F;
  EXPECT_FALSE(map.loggerGainErased());
  map.clearCalibrationReserve();
  EXPECT_EQ(std::count(memory.begin() + 80, memory.begin() + 92, 0), 12);
  EXPECT_EQ(memory[79], 0xFF);
  EXPECT_EQ(memory[92], 0xFF);
  EXPECT_EQ(map.sensorBlock().size(), 255u);
  EXPECT_EQ(map.sensorBlock().data(), memory.data() + 98);
}

TEST(LoggerMemoryMap, FieldsOutsideTheBytesThrow) {
  // A memory that ends after the setup header: the calibration and sensor
  // fields lie outside it.
  Bytes header(48, 0);
  const LoggerMemoryMap map(header);
  EXPECT_NO_THROW(map.title());
  EXPECT_THROW(map.loggerOffset(), std::out_of_range);
  EXPECT_THROW(map.setLoggerGain(1), std::out_of_range);
  EXPECT_THROW(map.clearCalibrationReserve(), std::out_of_range);
  EXPECT_THROW(map.sensorBlock(), std::out_of_range);
  EXPECT_THROW(map.unit(), std::out_of_range);

  Bytes memory(353, 0);
  const LoggerMemoryMap full(memory);
  EXPECT_THROW(full.point(0), std::out_of_range);
  EXPECT_THROW(full.point(31), std::out_of_range);
  // The last byte of the sensor block is the last byte of a 353-byte memory.
  Bytes short352(352, 0);
  EXPECT_THROW(LoggerMemoryMap(short352).sensorBlock(), std::out_of_range);
}

TEST(SensorIdentityMap, FieldsAtTheirOffsets) {
  Bytes block(255, 0);
  block[0] = 0x84;
  block[1] = 0x48; // article 18564
  block[2] = 0x15;
  block[3] = 0xCD;
  block[4] = 0x5B;
  block[5] = 0x07;  // serial 123456789
  block[8] = 0x10;  // calibration date 16
  block[41] = 0x05; // 5 linearisation points
  block[12] = 'X';
  const kv::SensorIdentityMap id(block);
  EXPECT_EQ(id.article(), 18564);
  EXPECT_EQ(id.serial(), 123456789u);
  EXPECT_EQ(id.calibrationDate(), 16);
  EXPECT_EQ(id.pointCount(), 5);
  EXPECT_EQ(id.copyArea().size(), 219u);
  EXPECT_EQ(id.copyArea()[0], 'X');
  id.setArticle(18300);
  EXPECT_EQ(block[0] | block[1] << 8, 18300);
  id.setSerial(0x01020304);
  EXPECT_EQ(block[2], 0x04);
  EXPECT_EQ(block[5], 0x01);

  Bytes tooShort(40, 0);
  EXPECT_THROW(kv::SensorIdentityMap(tooShort).pointCount(), std::out_of_range);
}

} // namespace
