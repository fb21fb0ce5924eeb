/*
 * Checks the Windows-1252 conversions in kv: the byte to code point table, where the five bytes
 * 0x81, 0x8D, 0x8F, 0x90 and 0x9D map to the same code point; the lossless round trip of all 256
 * bytes through QString and through UTF-8; '?' for characters with no byte; and the ASCII tests
 * for byte strings and QString.
 */
#include "platform/Cp1252.h"

#include <gtest/gtest.h>

namespace {

struct CodePageCase {
  unsigned char byte;
  char32_t codePoint;
};

TEST(Cp1252, ByteToUnicodeTable) {
  const CodePageCase cases[] = {
      {0x41, U'A'}, {0x00, 0},    {0x7F, 0x7F}, {0x80, U'€'}, {0x81, 0x81}, {0x8D, 0x8D},
      {0x8F, 0x8F}, {0x90, 0x90}, {0x9D, 0x9D}, {0x8A, U'Š'}, {0x96, U'–'}, {0x9F, U'Ÿ'},
      {0xA0, 0xA0}, {0xB0, U'°'}, {0xB5, U'µ'}, {0xC4, U'Ä'}, {0xDF, U'ß'}, {0xFF, U'ÿ'},
  };
  for (const auto &c : cases) {
    // Checking both directions means the table and its inverse must agree on every listed entry.
    EXPECT_EQ(kv::cp1252ToUnicode(c.byte), c.codePoint) << int(c.byte);
    EXPECT_EQ(kv::unicodeToCp1252(c.codePoint), c.byte) << int(c.byte);
  }
}

TEST(Cp1252, EveryByteRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i)
    all.push_back(static_cast<char>(i));
  QByteArray back = kv::toCp1252(kv::fromCp1252(all));
  // Exactly 256 bytes must come back, so no byte is dropped or replaced, not even 0x00 or the five
  // unassigned bytes.
  ASSERT_EQ(back.size(), 256);
  EXPECT_EQ(std::string(back.constData(), 256), all);
  EXPECT_EQ(kv::utf8ToCp1252(kv::cp1252ToUtf8(all)), all);
}

TEST(Cp1252, UnmappableBecomesQuestionMark) {
  EXPECT_EQ(kv::utf8ToCp1252("a\xE2\x86\x92"
                             "b"),
            "a?b");                                     // U+2192 arrow
  // Four UTF-8 bytes give one '?', so the replacement works per character, not per byte.
  EXPECT_EQ(kv::utf8ToCp1252("\xF0\x9F\x98\x80"), "?"); // outside the BMP: one character
  EXPECT_EQ(kv::utf8ToCp1252("25 \xC2\xB0"
                             "C"),
            "25 \xB0"
            "C");                                      // degree sign
  EXPECT_EQ(kv::cp1252ToUtf8("\x80"), "\xE2\x82\xAC"); // euro
}

TEST(Cp1252, AsciiTest) {
  EXPECT_TRUE(kv::isAscii(std::string_view("plain text 123")));
  EXPECT_FALSE(kv::isAscii(std::string_view("\xB0")));
  EXPECT_TRUE(kv::isAscii(QString("abc")));
  EXPECT_FALSE(kv::isAscii(QString::fromUtf8("°C")));
}

} // namespace
