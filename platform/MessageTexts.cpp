// Text numbers of the messages the file, tape, data-sheet, formula and
// spreadsheet code raises. That code raises its fixed English messages; the
// language unit finds the one a shown message is made from and puts the
// message's variable parts (file names, numbers, inner messages) into the
// language table's text.

#include "platform/VardaMultiLang.h"

#include "platform/Exceptions.h"
#include "platform/Format.h"

#include <QRegularExpression>

#include <vector>

namespace kv {

namespace {

struct TKnownMessage {
  int number;
  /// The English message as raised, its variable parts %1 .. %9.
  const char *english;
};

// A message that begins like another ("Cannot create file "x". The existing
// file ...") comes before the shorter one it would also match.
constexpr TKnownMessage kKnownMessages[] = {
    // Files and streams.
    {19503, "Cannot create file \"%1\". The existing file could not be renamed to \"%2\": %3"},
    {19500, "Cannot open file \"%1\". %2"},
    {19501, "Cannot create file \"%1\". %2"},
    {19502, "Cannot create file \"%1\"."},
    {19504, "Error writing file \"%1\". %2"},
    {19505, "Error writing file \"%1\"."},
    {19506, "Error reading file \"%1\""},
    {19507, "File \"%1\" is too large"},
    {19570, "Unable to write to %1: invalid section, key or value"},
    {19571, "Unable to write to %1"},
    // Tapes.
    {19531, "Bad file format"},
    {19532, "Binary data expected."},
    {19533, "Binary data size mismatch."},
    {19534, "Invalid file header in \"%1\": name length %2 is above %3."},
    {19535, "Invalid file header: name length %1 is above %2."},
    {19536, "Invalid value in \"%1\" at offset %2: %3 expected, found %4 (tag %5)."},
    {19537, "Invalid value in \"%1\" before offset %2: negative length %3."},
    {19538, "Stream read error: \"%1\" ends at offset %2; %3 bytes were expected from offset %4."},
    {19539, "Stream read error in \"%1\": %2"},
    {19540, "Stream write error in \"%1\": text too long."},
    {19541, "Stream write error in \"%1\": negative byte count."},
    {19542, "Stream write error in \"%1\": binary block of %2 bytes cannot be stored."},
    {19543, "Stream write error in \"%1\": %2"},
    {19544, "Stream read error"},
    {19545, "Stream write error"},
    {19546, "This file is corrupt!\r\n\"%1\""},
    {19547, "Log File already exists!\r\nAction aborted."},
    {19548, "Invalid file header!"},
    {19549, "Invalid log file header!"},
    {19550, "Invalid setup object!"},
    {19551, "Not a valid setup file!"},
    {19552, "File version too old! (%1.%2)"},
    {19553, "Can not add record!"},
    {19554, "Channel reference out of range!"},
    {19555, "Log file index reference out of range!"},
    {19556, "Missing index for new data record!"},
    {19557, "File not recognized. It may be corrupt."},
    // Data sheet, constants and time intervals.
    {19523, "Class %1 not found"},
    {19524, "Interval to small"},
    {19525, "Invalid time interval"},
    {19526, "Wrong file type"},
    {19527, "Wrong file type for Constants!"},
    {19528, "A constant named \"%1\" already exists."},
    {19529, "'%1' is not a valid floating point value"},
    {19530, "'%1' is not a valid integer value"},
    // Formulas.
    {19560, "Invalid char"},
    {19561, "Syntax error"},
    {19562, "Parenteses not matching"},
    {19563, "Missing expression separator \";\""},
    {19564, "Invalid floating point value"},
    {19565, "Invalid function"},
    {19566, "Unknown variable or constant"},
    {19567, "Unknown parameter"},
    {19568, "Circular reference in expression! (%1)"},
    {19569, "Expression nested too deeply"},
    // Workbooks.
    {19508, "Error writing the workbook: %1"},
    {19509, "Error writing the workbook"},
    {19510, "File is not a Excel file"},
    {19511, "File is not a Excel 95/97 Workbook"},
    {19512, "File is not a Excel Workbook"},
    {19513, "Can not read, file is encrypted"},
    {19514, "Record %1 runs past the end of the stream"},
    {19515, "Record %1 (%2) is too short"},
    {19516, "Worksheet offset outside the stream"},
    {19517, "%1\nRec# %2\nContinue?"},
    {19518, "Cell R%1,C%2: outside the worksheet"},
    {19519, "Cell R%1,C%2: String length more than %3 bytes"},
    {19520, "Data size to large, max %1 bytes"},
    {19521, "Format string more than 255 characthers"},
    {19522, "Filename is missing"},
};

struct TMessagePattern {
  int number;
  QRegularExpression expression;
  std::vector<int> parts; ///< argument index (0-based) of each capture, in order
};

/// "Cannot open file \"%1\". %2" -> ^Cannot open file "(.*)"\. (.*)$ with parts {0, 1}.
TMessagePattern compile(const TKnownMessage &known) {
  static const QRegularExpression placeholder(QStringLiteral("%([1-9])"));
  const QString english = QString::fromUtf8(known.english);
  TMessagePattern pattern{known.number, {}, {}};
  QString expression = QStringLiteral("^");
  qsizetype done = 0;
  for (auto it = placeholder.globalMatch(english); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    expression += QRegularExpression::escape(english.mid(done, match.capturedStart() - done));
    expression += QStringLiteral("(.*)");
    pattern.parts.push_back(match.captured(1).toInt() - 1);
    done = match.capturedEnd();
  }
  expression += QRegularExpression::escape(english.mid(done)) + QStringLiteral("$");
  pattern.expression.setPattern(expression);
  pattern.expression.setPatternOptions(QRegularExpression::DotMatchesEverythingOption);
  return pattern;
}

const std::vector<TMessagePattern> &patterns() {
  static const std::vector<TMessagePattern> compiled = [] {
    std::vector<TMessagePattern> result;
    for (const TKnownMessage &known : kKnownMessages)
      result.push_back(compile(known));
    return result;
  }();
  return compiled;
}

// An inner message (the reason after a file name, the message before
// "Continue?") is translated in turn, to this depth.
constexpr int kMaxDepth = 3;

QString translateMessage(const QString &message, int depth) {
  if (depth > kMaxDepth || message.isEmpty())
    return message;
  for (const TMessagePattern &pattern : patterns()) {
    const QRegularExpressionMatch match = pattern.expression.match(message);
    if (!match.hasMatch())
      continue;
    const QString text = Translate(QString(), pattern.number);
    if (text.isEmpty())
      return message;
    std::vector<FormatArg> args(pattern.parts.size(), FormatArg(QString()));
    for (std::size_t i = 0; i < pattern.parts.size(); ++i) {
      const std::size_t index = static_cast<std::size_t>(pattern.parts[i]);
      if (index < args.size())
        args[index] = FormatArg(translateMessage(match.captured(static_cast<int>(i) + 1), depth + 1));
    }
    try {
      return Format(text, args);
    } catch (const Exception &) {
      return message; // a table text whose placeholders do not fit the message
    }
  }
  return message;
}

} // namespace

QString TranslateMessage(const QString &message) {
  return translateMessage(message, 0);
}

} // namespace kv
