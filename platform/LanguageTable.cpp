/*
 * Turns a language table's bytes into a map from text number to text. Each line is split at its
 * first tab, the number is checked, and the text has its escapes resolved and is cut to the length
 * limit. Malformed lines are skipped silently, so any input yields a map, possibly an empty one.
 */
#include "platform/LanguageTable.h"

#include <QStringList>

namespace kv {

namespace {

QString unescape(const QString &text) {
  QString result;
  result.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (c != '\\' || i + 1 == text.size()) {
      result += c;
      continue;
    }
    const QChar next = text[i + 1];
    if (next == 'n')
      result += '\n';
    else if (next == 'r')
      result += '\r';
    else if (next == 't')
      result += '\t';
    else if (next == '\\')
      result += '\\';
    else {
      // An unknown escape such as "\q" keeps the backslash, and the next character is handled on
      // the following pass.
      result += c;
      continue;
    }
    ++i;
  }
  return result;
}

QString limited(QString text) {
  if (text.size() > kMaxLanguageTextLength) {
    qsizetype length = kMaxLanguageTextLength;
    // A high surrogate at the cut point would lose its low half, so a 256-unit text ending that
    // way is cut to 254 units.
    if (text[length - 1].isHighSurrogate())
      --length; // never keep half a character
    text.truncate(length);
  }
  return text;
}

} // namespace

QHash<int, QString> ParseLanguageTable(const QByteArray &bytes) {
  QString content = QString::fromUtf8(bytes);
  if (content.startsWith(QChar(0xFEFF)))
    content.remove(0, 1);
  QHash<int, QString> texts;
  for (QString line : content.split('\n')) {
    if (line.endsWith('\r'))
      line.chop(1);
    if (line.startsWith('#') || line.startsWith(';'))
      continue;
    const qsizetype tab = line.indexOf('\t');
    // No tab, or a tab first (no number), is not a text line.
    if (tab <= 0)
      continue;
    bool ok = false;
    const uint number = line.left(tab).trimmed().toUInt(&ok);
    if (!ok || number > 0xFFFF)
      continue; // text numbers are 16 bits; anything else is not a text line
    // Insert replaces an earlier text with the same number.
    texts.insert(static_cast<int>(number), limited(unescape(line.mid(tab + 1))));
  }
  return texts;
}

} // namespace kv
