#pragma once
// Which device file a COM port number stands for. Fixed ranges cover the
// usual Linux serial drivers (COM1-32 = /dev/ttyS0-31, COM33-64 =
// /dev/ttyUSB0-31, COM65-96 = /dev/ttyACM0-31); entries "COMn=/path" in the
// section "Ports" of settings.ini override them or add further numbers
// (pseudo-terminals of the simulator, socat, ser2net).

#include <QString>
#include <map>

namespace kv {

/// The section of settings.ini that maps port numbers to devices.
inline constexpr const char *kPortsSection = "Ports";

/// "COM7" → 7; 0 for anything that is not "COM" (any case) followed by a
/// positive decimal number.
int comPortNumberOf(const QString &portName);

/// The device of the fixed ranges, or an empty text outside 1 to 96.
QString fixedComPortDevice(int port);

/// The device of a port number: the settings entry when there is one, else
/// the fixed ranges; empty when the number has none.
QString comPortDevice(int port);

/// The COM port number of a device: a settings entry naming it, else the
/// fixed ranges; 0 when it has none. The USB side uses it to learn which port
/// an adapter's tty is.
int comPortOfDevice(const QString &device);

/// Port numbers configured in settings.ini with their devices (entries with
/// a key that is not a positive COM number or an empty path are left out).
std::map<int, QString> configuredComPorts();

} // namespace kv
