#pragma once
// Conversion between the Windows-1252 code page used for every byte text in
// files and interface records, and UTF-8 / QString used in memory.
//
// The five bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to the C1 control characters of the same value (U+0081 ...), as
// Windows itself converts them, so every byte string survives a round trip.
// Characters without a Windows-1252 byte become '?'.

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace kv {

/// The Unicode code point of one Windows-1252 byte.
char32_t cp1252ToUnicode(unsigned char byte);
/// The Windows-1252 byte of a code point, or '?' when it has none.
unsigned char unicodeToCp1252(char32_t codePoint);

QString fromCp1252(std::string_view bytes);
QByteArray toCp1252(const QString &text);

std::string cp1252ToUtf8(std::string_view bytes);
std::string utf8ToCp1252(std::string_view utf8);

/// True when every byte is 7-bit ASCII, so the UTF-8 and ANSI forms are equal.
bool isAscii(std::string_view bytes);
bool isAscii(const QString &text);

} // namespace kv
