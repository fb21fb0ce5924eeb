// Reads an INI file of arbitrary bytes and every value in it in each form,
// then writes one new key and checks that every value read before reads back
// unchanged: a settings write must never disturb the rest of the file.

#include "platform/IniFile.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

const kvfuzz::ScratchFile scratch("fuzz_inifile", ".ini");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Read from memory; the file holds the same bytes for the write that follows.
  const QByteArray input = kvfuzz::inputBytes(data, size);
  if (!scratch.write(input))
    return 0;
  kv::TIniFile ini(scratch.path(), input);
  std::vector<std::pair<QString, std::vector<std::pair<QString, QString>>>> before;
  for (const QString &section : ini.readSections()) {
    if (section.compare(QStringLiteral("FuzzSection"), Qt::CaseInsensitive) == 0)
      continue;
    before.emplace_back(section, ini.readSectionValues(section));
    for (const auto &[key, value] : before.back().second) {
      (void)ini.readInteger(section, key, 0);
      (void)ini.readFloat(section, key, 0);
      (void)ini.readBool(section, key, false);
      if (ini.readString(section, key, QString()) != value)
        std::abort();
    }
  }
  ini.writeString(QStringLiteral("FuzzSection"), QStringLiteral("Key"), QStringLiteral(" value "));
  kv::TIniFile again(scratch.path());
  if (again.readString(QStringLiteral("FuzzSection"), QStringLiteral("Key"), QString()) !=
      QStringLiteral(" value "))
    std::abort();
  for (const auto &[section, values] : before)
    for (const auto &[key, value] : values)
      if (again.readString(section, key, QStringLiteral("<missing>")) != value)
        std::abort();
  return 0;
}
