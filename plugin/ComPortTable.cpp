#include "plugin/ComPortTable.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace kv {

int comPortNumberOf(const QString &portName) {
  if (!portName.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
    return 0;
  const QString digits = portName.mid(3);
  if (digits.isEmpty())
    return 0;
  for (QChar c : digits)
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
      return 0;
  bool ok = false;
  const int number = digits.toInt(&ok);
  return ok && number > 0 ? number : 0;
}

QString fixedComPortDevice(int port) {
  if (port >= 1 && port <= 32)
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
  if (port >= 33 && port <= 64)
    return QStringLiteral("/dev/ttyUSB%1").arg(port - 33);
  if (port >= 65 && port <= 96)
    return QStringLiteral("/dev/ttyACM%1").arg(port - 65);
  return QString();
}

std::map<int, QString> configuredComPorts() {
  std::map<int, QString> ports;
  const TIniFile ini(settingsFileName());
  for (const auto &[key, value] : ini.readSectionValues(QLatin1String(kPortsSection))) {
    const int number = comPortNumberOf(key.trimmed());
    const QString path = value.trimmed();
    // The first entry of a number counts, as a lookup by key would find it.
    if (number > 0 && !path.isEmpty())
      ports.emplace(number, path);
  }
  return ports;
}

QString comPortDevice(int port) {
  if (port <= 0)
    return QString();
  const auto configured = configuredComPorts();
  const auto found = configured.find(port);
  return found != configured.end() ? found->second : fixedComPortDevice(port);
}

int comPortOfDevice(const QString &device) {
  if (device.isEmpty())
    return 0;
  for (const auto &[port, path] : configuredComPorts())
    if (path == device)
      return port;
  const struct {
    const char *prefix;
    int first;
  } ranges[] = {{"/dev/ttyS", 1}, {"/dev/ttyUSB", 33}, {"/dev/ttyACM", 65}};
  for (const auto &range : ranges) {
    const QLatin1String prefix(range.prefix);
    if (!device.startsWith(prefix))
      continue;
    const QString digits = device.mid(prefix.size());
    bool ok = !digits.isEmpty();
    for (QChar c : digits)
      ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const int line = ok ? digits.toInt(&ok) : -1;
    if (ok && line >= 0 && line < 32)
      return range.first + line;
  }
  return 0;
}

} // namespace kv
