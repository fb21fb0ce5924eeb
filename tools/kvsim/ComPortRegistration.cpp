#include "tools/kvsim/ComPortRegistration.h"

#include "platform/IniFile.h"

#include <QFileInfo>

#include <stdexcept>

namespace kvsim {

namespace {
const QString kPorts = QStringLiteral("Ports");
} // namespace

ComPortRegistration::ComPortRegistration(const QString &settingsFile, int number, const QString &path)
    : settingsFile_(settingsFile), number_(number), path_(path) {
  kv::TIniFile ini(settingsFile_);
  const QString existing = ini.readString(kPorts, key(), QString());
  const bool stale = existing.startsWith(QStringLiteral("/dev/pts/")) && !QFileInfo::exists(existing);
  if (!existing.isEmpty() && existing != path_ && !stale)
    throw std::runtime_error(QStringLiteral("%1 is already registered as %2 in %3; choose another number")
                                 .arg(key(), existing, settingsFile_)
                                 .toStdString());
  ini.writeString(kPorts, key(), path_);
  registered_ = true;
}

ComPortRegistration::~ComPortRegistration() {
  try {
    release();
  } catch (const std::exception &) {
    // Leaving a stale entry is all that can happen; it is taken over next time.
  }
}

void ComPortRegistration::release() {
  if (!registered_)
    return;
  registered_ = false;
  kv::TIniFile ini(settingsFile_);
  if (ini.readString(kPorts, key(), QString()) == path_)
    ini.deleteKey(kPorts, key());
}

} // namespace kvsim
