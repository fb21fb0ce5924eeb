#include "platform/Cp1252.h"

#include <QList>

namespace kv {

namespace {
// 0x80..0x9F; undefined bytes map to the C1 control of the same value.
constexpr char32_t kHighTable[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
} // namespace

char32_t cp1252ToUnicode(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F)
    return kHighTable[byte - 0x80];
  return byte;
}

unsigned char unicodeToCp1252(char32_t codePoint) {
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
    return static_cast<unsigned char>(codePoint);
  for (int i = 0; i < 32; ++i)
    if (kHighTable[i] == codePoint)
      return static_cast<unsigned char>(0x80 + i);
  return '?';
}

QString fromCp1252(std::string_view bytes) {
  QString result;
  result.reserve(static_cast<qsizetype>(bytes.size()));
  for (unsigned char byte : bytes)
    result.append(QChar(static_cast<char16_t>(cp1252ToUnicode(byte))));
  return result;
}

QByteArray toCp1252(const QString &text) {
  QByteArray result;
  result.reserve(text.size());
  for (char32_t codePoint : text.toUcs4())
    result.append(static_cast<char>(unicodeToCp1252(codePoint)));
  return result;
}

std::string cp1252ToUtf8(std::string_view bytes) {
  return fromCp1252(bytes).toStdString();
}

std::string utf8ToCp1252(std::string_view utf8) {
  QByteArray bytes = toCp1252(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool isAscii(std::string_view bytes) {
  for (unsigned char byte : bytes)
    if (byte >= 0x80)
      return false;
  return true;
}

bool isAscii(const QString &text) {
  for (QChar c : text)
    if (c.unicode() >= 0x80)
      return false;
  return true;
}

} // namespace kv
