#pragma once
// FtdiInterface: finds the one attached USB logger through a D2XX library
// bound at run time, learns its virtual COM port number and reads its
// adapter's manufacturer, description and serial number. Logger data never
// goes through the library; the protocol runs over the virtual COM port.
//
// The library is libkvd2xx.so beside the plug-in unless another path is set.
// Without it, FindUsbLogger finds nothing and serial loggers work as before.
// One state per plug-in instance, used from the main thread only.

#include "plugin/FtdiInclude.h"

#include <QString>
#include <cstdint>

namespace kv {

struct TFT_USER_Data;

namespace ftdi {

/// Result codes of the unit besides the D2XX status.
inline constexpr int kNotLoaded = 2000;    ///< the library is not loaded
inline constexpr int kNoEntryPoint = 2001; ///< the call's entry point is missing

/// Results of FindUsbLogger besides a device index.
inline constexpr int kNoLogger = -1;
inline constexpr int kSeveralLoggers = -2;
inline constexpr int kDevicesChanged = -3;

/// The descriptions of USB loggers' adapters, compared exactly.
inline constexpr const char *kUsbDescriptions[] = {"Kalvor USB", "Tripo USB"};

/// Library file to load; empty gives libkvd2xx.so beside the plug-in.
void SetLibraryPath(const QString &path);
QString LibraryPath();
/// Wait before each retry of an unreadable description (1000 ms; tests shorten it).
void SetRetryDelay(int milliseconds);

/// Forgets a handle without unloading (the plug-in's start).
void MarkNotLoaded();
bool LibraryLoaded();
int LoadFtdiLibrary();
void FreeFtdiLibrary();

int GetFTDeviceCount(bool silent);
std::uint32_t DeviceCount();
int GetFTDeviceDescription(int index, bool silent);
QString LastDescription();
int OpenDevice(int index, bool silent);
int ReadPortNumber(std::int32_t &port, bool silent);
int ReadEeprom(bool silent);
int CloseDevice(bool silent);
/// The strings of the last EEPROM read.
QString EepromManufacturer();
QString EepromDescription();
QString EepromSerialNumber();

/// The error box text of a failed call: call name and the status's suffix;
/// empty for a status without a text.
QString StatusText(const QString &callName, int status);

/// D2XX index of the one attached USB logger, or kNoLogger, kSeveralLoggers
/// (after an error box) or kDevicesChanged.
int FindUsbLogger();
/// The virtual COM port number of the logger at index, 0 on any failure
/// (after the boxes of the failing calls). On success texts gets the
/// adapter's manufacturer, description and serial number.
int OpenUsbLogger(int index, TFT_USER_Data *texts);

} // namespace ftdi
} // namespace kv
