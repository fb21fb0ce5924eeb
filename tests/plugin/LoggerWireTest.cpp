// The logger's wire layer over byte strings, without a port: frames, the
// checks of answers, the decoders and the 12-bit unpacking. Expected values
// are written out by hand from the protocol's description.
#include "plugin/LoggerWire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using kv::wire::Parse;
using Bytes = std::vector<std::uint8_t>;

TEST(LoggerWire, CommandLettersOfBothTables) {
  struct Case {
    int generation;
    int index;
    std::uint8_t letter;
  };
  const Case cases[] = {
      {0, 0, 'P'}, {0, 1, 'A'},  {0, 2, 'N'},   {0, 3, 'S'}, {0, 4, 'k'}, {0, 5, 'K'}, {0, 6, 'I'},
      {0, 7, '?'}, {0, 9, '?'},  {0, 11, 0x90}, {1, 3, 's'}, {1, 4, 'c'}, {2, 7, 'g'}, {2, 8, 'G'},
      {3, 9, 'o'}, {3, 10, 'O'}, {3, 11, 0x90}, {2, 12, 0},  {1, -1, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(kv::wire::commandLetter(c.generation, c.index), c.letter) << c.generation << "/" << c.index;
}

TEST(LoggerWire, CommandFrame) {
  const auto frame = kv::wire::commandFrame('s');
  EXPECT_EQ(Bytes(frame.begin(), frame.end()), (Bytes{0x01, 0x85, 's'}));
}

TEST(LoggerWire, GenerationOfMajor) {
  const std::pair<int, int> cases[] = {{0, 0},  {2, 0},  {3, 1},  {49, 1},  {50, 2}, {55, 2},
                                       {79, 2}, {80, 3}, {99, 3}, {100, 0}, {255, 0}};
  for (const auto &[major, generation] : cases)
    EXPECT_EQ(kv::wire::generationOfMajor(major), generation) << major;
}

TEST(LoggerWire, AcknowledgementEchoAndTerminator) {
  struct Case {
    const char *what;
    Bytes received;
    Parse ack; // checked for the letter 'P'
  };
  const Case cases[] = {
      {"nothing yet", {}, Parse::needMore},
      {"two bytes", {0x06, 0x85}, Parse::needMore},
      {"right", {0x06, 0x85, 'P'}, Parse::complete},
      {"refused", {0x15, 0x85, 'P'}, Parse::wrong},
      {"other address", {0x06, 0x86, 'P'}, Parse::wrong},
      {"other letter", {0x06, 0x85, 'p'}, Parse::wrong},
      {"more bytes after it", {0x06, 0x85, 'P', 0x37}, Parse::complete},
  };
  for (const Case &c : cases)
    EXPECT_EQ(kv::wire::checkAcknowledge(c.received, 'P'), c.ack) << c.what;

  EXPECT_EQ(kv::wire::checkEcho(Bytes{}, 0x41), Parse::needMore);
  EXPECT_EQ(kv::wire::checkEcho(Bytes{0x41}, 0x41), Parse::complete);
  EXPECT_EQ(kv::wire::checkEcho(Bytes{0x40}, 0x41), Parse::wrong);
  EXPECT_EQ(kv::wire::checkTerminator(Bytes{}), Parse::needMore);
  EXPECT_EQ(kv::wire::checkTerminator(Bytes{0x04}), Parse::complete);
  EXPECT_EQ(kv::wire::checkTerminator(Bytes{0x06}), Parse::wrong);
}

TEST(LoggerWire, IdentifyAnswers) {
  struct Case {
    const char *what;
    Bytes received;
    Parse result;
    int generation, memorySize, firmware;
  };
  const Case cases[] = {
      {"generation 0, 8 KiB", {0x07, 2, 8}, Parse::complete, 0, 8192, 2 * 256 + 7},
      {"generation 1", {0x00, 10, 32}, Parse::complete, 1, 32768, 10 * 256},
      {"generation 2 from major 55", {0x01, 55, 32}, Parse::complete, 2, 32768, 55 * 256 + 1},
      {"generation 3, 128 KiB", {0x02, 80, 128}, Parse::complete, 3, 131072, 80 * 256 + 2},
      {"major 100 is generation 0", {0x00, 100, 2}, Parse::complete, 0, 2048, 100 * 256},
      {"two bytes", {0x00, 55}, Parse::needMore, 0, 2048, 256},
      {"four bytes", {0x00, 55, 32, 0x37}, Parse::wrong, 0, 2048, 256},
      {"no memory", {0x00, 10, 0}, Parse::wrong, 0, 2048, 256},
      {"above 128 KiB", {0x00, 10, 129}, Parse::wrong, 0, 2048, 256},
  };
  for (const Case &c : cases) {
    kv::wire::IdentifyAnswer answer;
    EXPECT_EQ(kv::wire::decodeIdentify(c.received, 131072, answer), c.result) << c.what;
    EXPECT_EQ(answer.generation, c.generation) << c.what;
    EXPECT_EQ(answer.memorySize, c.memorySize) << c.what;
    EXPECT_EQ(answer.firmwareVersion(), c.firmware) << c.what;
  }
  // A size the image cannot hold is refused for that image.
  kv::wire::IdentifyAnswer answer;
  EXPECT_EQ(kv::wire::decodeIdentify(Bytes{0, 55, 32}, 16384, answer), Parse::wrong);
  EXPECT_EQ(kv::wire::decodeIdentify(Bytes{0, 55, 16}, 16384, answer), Parse::complete);
}

TEST(LoggerWire, RawValueAnswers) {
  struct Case {
    Bytes received;
    Parse result;
    int raw;
  };
  const Case cases[] = {
      {{0x34, 0x1F}, Parse::complete, 3892}, // 0xF34 & 0x0FFF
      {{0xFF, 0xFF}, Parse::complete, 4095}, {{0x00, 0x10}, Parse::complete, 0},
      {{0x34}, Parse::needMore, -1},         {{}, Parse::needMore, -1},
  };
  for (const Case &c : cases) {
    int raw = -1;
    EXPECT_EQ(kv::wire::decodeRawValue(c.received, raw), c.result);
    EXPECT_EQ(raw, c.raw);
  }
}

TEST(LoggerWire, UnpacksGroupsAndALastSampleAlone) {
  EXPECT_EQ(kv::wire::unpackGroup(0x34, 0x12, 0xAB).even, 0xA34);
  EXPECT_EQ(kv::wire::unpackGroup(0x34, 0x12, 0xAB).odd, 0xB12);
  EXPECT_EQ(kv::wire::unpackLoneEven(0x34, 0xA0), 0xA34);

  struct Case {
    const char *what;
    Bytes memory;
    int capacity, start, count;
    std::vector<std::int16_t> raw;
  };
  const Case cases[] = {
      {"two full groups", {0x34, 0x12, 0xAB, 0x01, 0x02, 0x3C}, 4, 0, 4, {0xA34, 0xB12, 0x301, 0xC02}},
      {"five samples: the last alone",
       {0x34, 0x12, 0xAB, 0x01, 0x02, 0x3C, 0x55, 0x70},
       5,
       0,
       5,
       {0xA34, 0xB12, 0x301, 0xC02, 0x755}},
      {"from an odd ring position", {0x34, 0x12, 0xAB, 0x01, 0x02, 0x3C}, 4, 1, 3, {0xB12, 0x301, 0xC02}},
      {"wrapping round", {0x34, 0x12, 0xAB, 0x01, 0x02, 0x3C}, 4, 3, 3, {0xC02, 0xA34, 0xB12}},
      {"bytes beyond the span read as 0", {0x34, 0x12}, 4, 0, 3, {0x134, 0x012, 0x000}},
  };
  for (const Case &c : cases) {
    std::vector<std::int16_t> raw(static_cast<std::size_t>(c.count), -1);
    kv::wire::unpackSamples(c.memory, c.capacity, c.start, raw);
    EXPECT_EQ(raw, c.raw) << c.what;
  }
}

TEST(LoggerWire, HexForTheLog) {
  EXPECT_EQ(kv::wire::hexBytes(Bytes{0x01, 0x85, 0x50}), QStringLiteral("01 85 50"));
  EXPECT_EQ(kv::wire::hexBytes(Bytes{}), QString());
  EXPECT_EQ(kv::wire::hexBytes(Bytes{0xAB, 0xCD, 0xEF}, 2), QStringLiteral("AB CD … (3 bytes)"));
}

} // namespace
