#include "host/kpiInclude.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Reads a little-endian value at a byte offset of a record, as a foreign
// plug-in would lay it out.
template <typename T> T valueAt(const void *record, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const char *>(record) + offset, sizeof value);
  return value;
}

TEST(KpiShortString, CutsLongTextToItsCapacity) {
  kv::TString16 digits{};
  digits.setText(QStringLiteral("0123456789ABCDEFGHIJ"));
  EXPECT_EQ(digits.Length, 16);
  EXPECT_EQ(digits.text(), QStringLiteral("0123456789ABCDEF"));

  kv::TString255 name{};
  name = QString(300, QLatin1Char('x'));
  EXPECT_EQ(name.Length, 255);
  EXPECT_EQ(name.text(), QString(255, QLatin1Char('x')));
}

TEST(KpiShortString, NonAsciiTextTravelsAsWindows1252) {
  kv::TString255 unit{};
  unit.setText(QStringLiteral("°C µS Ä€"));
  ASSERT_EQ(unit.Length, 8);
  EXPECT_EQ(unit.bytes(), QByteArray("\xB0"
                                     "C \xB5S \xC4\x80"));
  EXPECT_EQ(unit.text(), QStringLiteral("°C µS Ä€"));

  // Characters the code page lacks become '?', one per character.
  unit.setText(QStringLiteral("a\u4E2Db\U0001F600"));
  EXPECT_EQ(unit.bytes(), QByteArray("a?b?"));

  // Cutting counts characters, not UTF-8 bytes.
  kv::TString16 text{};
  text.setText(QStringLiteral("ÄÖÜäöüßéèêëïîôûç€"));
  EXPECT_EQ(text.Length, 16);
  EXPECT_EQ(text.text(), QStringLiteral("ÄÖÜäöüßéèêëïîôûç"));
}

TEST(KpiShortString, LengthByteBeyondCapacityReadsAsCapacity) {
  kv::TString16 damaged{};
  std::memset(damaged.Chars, 'z', sizeof damaged.Chars);
  damaged.Length = 200;
  EXPECT_EQ(damaged.text(), QString(16, QLatin1Char('z')));
  kv::TString16 empty{};
  EXPECT_TRUE(empty.text().isEmpty());
}

TEST(KpiRecords, FieldsLandAtTheirByteOffsets) {
  kv::TSensorInfo sensor{};
  sensor.ChannelCount = 1;
  sensor.Detachable = true;
  sensor.Calibrated = 45000.5;
  sensor.CalibratedBy = QStringLiteral("Lab");
  sensor.CalibrationExpires = 45365.25;
  const auto *bytes = reinterpret_cast<const unsigned char *>(&sensor);
  EXPECT_EQ(valueAt<std::int32_t>(&sensor, 1024), 1);
  EXPECT_EQ(bytes[1028], 1);
  EXPECT_EQ(valueAt<double>(&sensor, 1029), 45000.5);
  EXPECT_EQ(bytes[1037], 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes) + 1038, 3), "Lab");
  EXPECT_EQ(valueAt<double>(&sensor, 1293), 45365.25);

  kv::TChannelInfo channel{};
  channel.ADBits = 12;
  channel.Gain = 1.25;
  channel.ValueCount = 70000;
  EXPECT_EQ(valueAt<std::uint16_t>(&channel, 545), 12);
  EXPECT_EQ(valueAt<double>(&channel, 555), 1.25);
  EXPECT_EQ(valueAt<std::int32_t>(&channel, 563), 70000);

  kv::TPluginInfo plugin{};
  plugin.Capabilities = kv::pcConfigure | kv::pcStart | kv::pcDump | kv::pcOnLine | kv::pcCalibrate;
  plugin.Digits = QStringLiteral("0123456789ABCDEF");
  plugin.Mark = 1;
  EXPECT_EQ(valueAt<std::int32_t>(&plugin, 768), 31);
  EXPECT_EQ(valueAt<std::uint8_t>(&plugin, 772), 16);
  EXPECT_EQ(valueAt<std::int32_t>(&plugin, 789), 1);
  EXPECT_EQ(valueAt<std::uint8_t>(&plugin, 793), 0);
}

TEST(KpiRecords, AnyNonZeroBooleanByteIsTrue) {
  kv::TStartInfo start{};
  EXPECT_FALSE(start.StartButton);
  reinterpret_cast<unsigned char *>(&start)[24] = 0xFF;
  EXPECT_TRUE(start.StartButton);
  start.StopButton = true;
  EXPECT_EQ(reinterpret_cast<unsigned char *>(&start)[25], 1);
}

TEST(KpiExports, TwentyDistinctNames) {
  std::set<std::string> names;
  for (const char *name : kv::kpi::kExportNames)
    names.insert(name);
  EXPECT_EQ(names.size(), 20u);
  EXPECT_TRUE(names.count("InstallCallbackProc"));
  EXPECT_TRUE(names.count("DisplayOnLineValues"));
  EXPECT_FALSE(names.count(kv::kpi::PrintLoggerInfo));
}

} // namespace
