/*
 * Keeps an INI file in memory as an ordered list of sections, each an ordered list of key/value
 * pairs and raw lines, parsed from UTF-8 text and written back whole. Reads use the copy loaded at
 * construction or by reload. Each writing call (writeString, eraseSection, deleteKey) first
 * reloads the file, edits the list, then saves it through a temporary file. Lookups trim names and
 * compare them without regard to case, and the first match wins, so duplicate sections or keys
 * further down are shadowed for reads.
 */
#include "platform/IniFile.h"

#include "platform/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

// File layout kept in memory: every line of the file belongs to a section
// (lines before the first header to a preamble). Comments, blank lines and
// lines without "=" are kept as raw lines (an empty key) so that rewriting the
// file after a change leaves them where they were.

namespace kv {

namespace {

bool sameName(const QString &a, const QString &b) {
  return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// Parse and checkWritable both refuse an empty trimmed key for a real entry, so an empty key can
// only mark a line kept verbatim.
bool isRawLine(const std::pair<QString, QString> &entry) {
  return entry.first.isEmpty();
}

/// Values read back with surrounding quotes lose them, as the original API does.
QString unquote(const QString &value) {
  // The value must be at least two characters long and start and end with the same quote: "'x'"
  // gives x, "\"a'" stays unchanged, and a lone quote stays as it is.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.mid(1, value.size() - 2);
  return value;
}

/// A value that would change on the way back (blanks at either end, surrounding
/// quotes) is written in double quotes, so that it reads back unchanged.
QString quoteForFile(const QString &value) {
  if (value.isEmpty())
    return value;
  const bool blanks = value.front().isSpace() || value.back().isSpace();
  // For example, " a" has a leading blank that parse would trim, so it is written as "\" a\"" and
  // reads back as " a". "'x'" would read back as x, so it is written as "\"'x'\"".
  if (blanks || unquote(value) != value)
    return '"' + value + '"';
  return value;
}

bool hasLineBreak(const QString &text) {
  return text.contains('\n') || text.contains('\r');
}

/// Names and values that would change the structure of the file are refused.
void checkWritable(const QString &fileName, const QString &section, const QString &key,
                   const QString &value) {
  const QString s = section.trimmed();
  const QString k = key.trimmed();
  // A ']' would end the header early, a '=' would split the key elsewhere, a leading ';' or '['
  // would read as a comment or a header, and a line break would start a new line.
  const bool badSection = s.isEmpty() || hasLineBreak(s) || s.contains(']');
  const bool badKey =
      k.isEmpty() || hasLineBreak(k) || k.contains('=') || k.startsWith(';') || k.startsWith('[');
  if (badSection || badKey || hasLineBreak(value))
    throw EWriteError(QString("Unable to write to %1: invalid section, key or value").arg(fileName));
}

bool parseInteger(const QString &text, int &value) {
  const QString t = text.trimmed();
  bool ok = false;
  // A '$' or "0x" prefix means hexadecimal: "$1F" gives 31 and "0x10" gives 16. Trailing text or a
  // value out of range leaves ok false.
  if (t.startsWith('$'))
    value = t.mid(1).toInt(&ok, 16);
  else if (t.startsWith("0x", Qt::CaseInsensitive))
    value = t.mid(2).toInt(&ok, 16);
  else
    value = t.toInt(&ok, 10);
  return ok;
}

} // namespace

TIniFile::TIniFile(const QString &fileName) : fileName_(fileName) {
  reload();
}

TIniFile::TIniFile(const QString &fileName, const QByteArray &contents) : fileName_(fileName) {
  parse(contents);
}

// The preamble's name is empty, so skipping it keeps a lookup of "" from returning the preamble.
// With duplicate headers, the first one is returned.
const TIniFile::Section *TIniFile::findSection(const QString &name) const {
  for (const Section &section : sections_)
    if (!section.preamble && sameName(section.name, name))
      return &section;
  return nullptr;
}

TIniFile::Section *TIniFile::findSection(const QString &name) {
  for (Section &section : sections_)
    if (!section.preamble && sameName(section.name, name))
      return &section;
  return nullptr;
}

void TIniFile::reload() {
  // This is cleared before the open, so an unreadable file leaves no sections at all, not even a
  // preamble. writeString allows for this.
  sections_.clear();
  QFile file(fileName_);
  if (!file.open(QIODevice::ReadOnly))
    return; // a missing or unreadable file reads as empty
  parse(file.readAll());
}

void TIniFile::parse(const QByteArray &contents) {
  sections_.clear();
  QString text = QString::fromUtf8(contents);
  // The byte-order mark is dropped so that it does not become part of the first key. Save never
  // writes one back.
  if (text.startsWith(QChar(0xFEFF)))
    text.remove(0, 1);
  const QStringList lines = text.split('\n');
  Section preamble;
  preamble.preamble = true;
  sections_.push_back(preamble);
  for (int i = 0; i < lines.size(); ++i) {
    QString line = lines[i];
    if (line.endsWith('\r'))
      line.chop(1);
    // Text that ends in "\n" splits into a trailing empty element, e.g. "a=1\n" gives ["a=1", ""].
    // Only that last one is skipped.
    if (i == lines.size() - 1 && line.isEmpty())
      break; // the final line break
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith('[')) {
      const qsizetype close = trimmed.indexOf(']');
      // Position 0 is the '[', so this holds whenever a ']' exists. Text after the ']' is not
      // stored, so a rewrite does not keep it. A '[' line without ']' falls through to key
      // parsing.
      if (close > 0) {
        Section section;
        section.name = trimmed.mid(1, close - 1).trimmed();
        sections_.push_back(section);
        continue;
      }
    }
    const qsizetype equals = line.indexOf('=');
    const QString key = equals >= 0 ? line.left(equals).trimmed() : QString();
    // Raw lines keep their untrimmed text. Key lines store a trimmed key and value, so blanks
    // around '=' vanish on the next save. "=x" has an empty key and stays raw.
    if (trimmed.startsWith(';') || key.isEmpty())
      sections_.back().values.emplace_back(QString(), line);
    else
      sections_.back().values.emplace_back(key, line.mid(equals + 1).trimmed());
  }
}

void TIniFile::save() const {
  QString text;
  for (const Section &section : sections_) {
    if (!section.preamble)
      text += '[' + section.name + "]\n";
    // Every line is written with '\n', so CRLF endings become LF on save.
    for (const auto &entry : section.values) {
      if (isRawLine(entry))
        text += entry.second + '\n';
      else
        text += entry.first + '=' + entry.second + '\n';
    }
  }
  const QString folder = QFileInfo(fileName_).absolutePath();
  // Written to a temporary file and renamed, so a failure never leaves half a file.
  QSaveFile file(fileName_);
  const QByteArray bytes = text.toUtf8();
  // The conditions short-circuit: the folder is created before opening, and commit renames only
  // when every byte was written.
  if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
      !file.commit())
    throw EWriteError(QString("Unable to write to %1").arg(fileName_));
}

QString TIniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const {
  if (const Section *s = findSection(section.trimmed())) {
    const QString k = key.trimmed();
    for (const auto &entry : s->values)
      if (!isRawLine(entry) && sameName(entry.first, k))
        return unquote(entry.second);
  }
  return defaultValue;
}

int TIniFile::readInteger(const QString &section, const QString &key, int defaultValue) const {
  int value = 0;
  // A missing key reads as an empty string, which parseInteger rejects, so the default is
  // returned.
  return parseInteger(readString(section, key, QString()), value) ? value : defaultValue;
}

double TIniFile::readFloat(const QString &section, const QString &key, double defaultValue) const {
  bool ok = false;
  const double value = readString(section, key, QString()).trimmed().toDouble(&ok);
  return ok && std::isfinite(value) ? value : defaultValue;
}

bool TIniFile::readBool(const QString &section, const QString &key, bool defaultValue) const {
  int value = 0;
  // "2" reads as true; "yes" and "true" are not integers and give the default.
  return parseInteger(readString(section, key, QString()), value) ? value != 0 : defaultValue;
}

void TIniFile::writeString(const QString &section, const QString &key, const QString &value) {
  // Names are checked before the reload, so refused input never touches the file.
  checkWritable(fileName_, section, key, value);
  // Another writer (the plug-in, another copy) may have changed the file since
  // it was read; start from its current contents so their change is kept.
  reload();
  const QString s = section.trimmed();
  const QString k = key.trimmed();
  const QString stored = quoteForFile(value);
  Section *target = findSection(s);
  if (!target) {
    // No separating blank line is added when the file has no sections or only an empty preamble,
    // or when the last line is already blank.
    if (!sections_.empty() && !(sections_.size() == 1 && sections_.front().values.empty())) {
      Section &last = sections_.back();
      if (last.values.empty() ||
          !(isRawLine(last.values.back()) && last.values.back().second.trimmed().isEmpty()))
        last.values.emplace_back(QString(), QString()); // a blank line between sections
    }
    Section section;
    section.name = s;
    sections_.push_back(section);
    // Nothing is added to sections_ after this push_back before target is used, so the pointer
    // stays valid.
    target = &sections_.back();
  }
  auto &values = target->values;
  auto lastKey = values.end();
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (isRawLine(*it))
      continue;
    if (sameName(it->first, k)) {
      it->second = stored;
      save();
      return;
    }
    lastKey = it;
  }
  // New keys go after the last key, before the blank lines and comments that
  // end the section.
  values.emplace(lastKey == values.end() ? values.begin() : lastKey + 1, k, stored);
  save();
}

void TIniFile::writeInteger(const QString &section, const QString &key, int value) {
  writeString(section, key, QString::number(value));
}

void TIniFile::writeFloat(const QString &section, const QString &key, double value) {
  // Shortest round-trip digits in the C locale: 0.1 is written as "0.1", not
  // "0.10000000000000001".
  writeString(section, key, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

void TIniFile::writeBool(const QString &section, const QString &key, bool value) {
  writeString(section, key, value ? "1" : "0");
}

QStringList TIniFile::readSections() const {
  QStringList names;
  // A name repeated in several headers is listed once, in the spelling of its first header.
  for (const Section &section : sections_)
    if (!section.preamble && !names.contains(section.name, Qt::CaseInsensitive))
      names << section.name;
  return names;
}

QStringList TIniFile::readSection(const QString &section) const {
  QStringList keys;
  for (const auto &entry : readSectionValues(section))
    keys << entry.first;
  return keys;
}

std::vector<std::pair<QString, QString>> TIniFile::readSectionValues(const QString &section) const {
  std::vector<std::pair<QString, QString>> result;
  if (const Section *s = findSection(section.trimmed())) {
    for (const auto &entry : s->values) {
      if (isRawLine(entry))
        continue;
      // Only the first occurrence of a repeated key is returned, matching what readString reads.
      const bool seen = std::any_of(result.begin(), result.end(),
                                    [&](const auto &known) { return sameName(known.first, entry.first); });
      if (!seen)
        result.emplace_back(entry.first, unquote(entry.second));
    }
  }
  return result;
}

bool TIniFile::sectionExists(const QString &section) const {
  return findSection(section.trimmed()) != nullptr;
}

bool TIniFile::valueExists(const QString &section, const QString &key) const {
  if (const Section *s = findSection(section.trimmed()))
    for (const auto &entry : s->values)
      if (!isRawLine(entry) && sameName(entry.first, key.trimmed()))
        return true;
  return false;
}

void TIniFile::eraseSection(const QString &section) {
  reload();
  const QString s = section.trimmed();
  const auto before = sections_.size();
  // Every section of that name is removed, duplicates included. The file is saved only if
  // something was removed.
  std::erase_if(sections_,
                [&](const Section &candidate) { return !candidate.preamble && sameName(candidate.name, s); });
  if (sections_.size() != before)
    save();
}

void TIniFile::deleteKey(const QString &section, const QString &key) {
  reload();
  const QString s = section.trimmed();
  const QString k = key.trimmed();
  bool changed = false;
  // Unlike readString, this visits every duplicate section and removes every matching key in each.
  for (Section &candidate : sections_) {
    if (candidate.preamble || !sameName(candidate.name, s))
      continue;
    changed |= std::erase_if(candidate.values, [&](const auto &entry) {
                 return !isRawLine(entry) && sameName(entry.first, k);
               }) > 0;
  }
  if (changed)
    save();
}

} // namespace kv
