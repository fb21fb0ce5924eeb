#pragma once
// The text of a language table file parsed into its numbered texts: UTF-8
// lines "number<TAB>text", comment lines starting with '#' or ';', escapes
// \n \r \t \\ in texts, texts cut to 255 characters, 16-bit text numbers. No
// widgets, so that the command-line tools and the fuzzer share it.

#include <QByteArray>
#include <QHash>
#include <QString>

namespace kv {

/// Longest text a table holds, in UTF-16 units.
inline constexpr int kMaxLanguageTextLength = 255;

/// The texts of a table; a later line with the same number replaces an earlier one.
QHash<int, QString> ParseLanguageTable(const QByteArray &bytes);

} // namespace kv
