#include "plugin/FtdiInterface.h"

#include "plugin/KvLoggerCom.h"

#include "platform/ProcessMessages.h"
#include "platform/VardaMultiLang.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <array>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <thread>

namespace kv::ftdi {

using namespace d2xx;

namespace {

constexpr int kRetries = 10;
constexpr DWORD kListNumberOnly = FT_LIST_NUMBER_ONLY;
constexpr DWORD kListDescriptionByIndex = FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION;

struct UnitState {
  void *library = nullptr;
  PFT_ListDevices listCount = nullptr;
  PFT_ListDevices listDescription = nullptr;
  PFT_Open open = nullptr;
  PFT_Close close = nullptr;
  PFT_EE_Read eeRead = nullptr;
  PFT_GetComPortNumber comPortNumber = nullptr;
  DWORD deviceCount = 0;
  QString lastDescription;
  FT_HANDLE device = nullptr;
  FT_PROGRAM_DATA programData{};
  std::array<char, kManufacturerSize> manufacturer{};
  std::array<char, kManufacturerIdSize> manufacturerId{};
  std::array<char, kDescriptionSize> description{};
  std::array<char, kSerialNumberSize> serialNumber{};
  QString libraryPath;
  int retryDelay = 1000;
};

UnitState &state() {
  static UnitState unit;
  return unit;
}

constexpr bool kShowErrors = true;

QString bufferText(const char *data, std::size_t size) {
  return QString::fromUtf8(data, static_cast<qsizetype>(strnlen(data, size)));
}

/// The common steps of every library call: not loaded, no entry point, the
/// call, and the error box of a failure when not silent.
template <typename Call>
int libraryCall(bool loaded, bool bound, const char *callName, bool silent, Call call) {
  if (!loaded)
    return kNotLoaded;
  if (!bound)
    return kNoEntryPoint;
  const int status = static_cast<int>(call());
  if (status != 0 && !silent && kShowErrors)
    MessageDialog(StatusText(QString::fromLatin1(callName), status), mtError, {mbOK});
  return status;
}

void waitProcessingMessages(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) {
    ProcessMessages(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

} // namespace

void SetLibraryPath(const QString &path) {
  state().libraryPath = path;
}

QString LibraryPath() {
  if (!state().libraryPath.isEmpty())
    return state().libraryPath;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&LibraryPath), &info) == 0 || !info.dli_fname)
    return QStringLiteral("libkvd2xx.so");
  return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + QStringLiteral("/libkvd2xx.so");
}

void SetRetryDelay(int milliseconds) {
  state().retryDelay = milliseconds;
}

void MarkNotLoaded() {
  UnitState &s = state();
  s.library = nullptr;
  s.listCount = s.listDescription = nullptr;
  s.open = nullptr;
  s.close = nullptr;
  s.eeRead = nullptr;
  s.comPortNumber = nullptr;
}

bool LibraryLoaded() {
  return state().library != nullptr;
}

int LoadFtdiLibrary() {
  UnitState &s = state();
  if (s.library)
    return 0;
  s.library = dlopen(LibraryPath().toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
  if (!s.library)
    return kNotLoaded;
  const auto bind = [&s](auto &entry, const char *name) {
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(s.library, name));
    return entry != nullptr;
  };
  bool all = bind(s.listCount, "FT_ListDevices");
  all = bind(s.listDescription, "FT_ListDevices") && all;
  all = bind(s.open, "FT_Open") && all;
  all = bind(s.close, "FT_Close") && all;
  all = bind(s.eeRead, "FT_EE_Read") && all;
  all = bind(s.comPortNumber, "FT_GetComPortNumber") && all;
  return all ? 0 : kNoEntryPoint;
}

void FreeFtdiLibrary() {
  UnitState &s = state();
  if (s.library)
    dlclose(s.library);
  MarkNotLoaded();
  s.device = nullptr;
}

int GetFTDeviceCount(bool silent) {
  UnitState &s = state();
  s.deviceCount = 0;
  return libraryCall(s.library, s.listCount, "GetFTDeviceCount", silent,
                     [&s] { return s.listCount(&s.deviceCount, nullptr, kListNumberOnly); });
}

std::uint32_t DeviceCount() {
  return state().deviceCount;
}

int GetFTDeviceDescription(int index, bool silent) {
  UnitState &s = state();
  s.lastDescription.clear();
  const int result = libraryCall(s.library, s.listDescription, "GetFTDeviceDescription", silent, [&s, index] {
    s.description.fill(0);
    return s.listDescription(reinterpret_cast<void *>(static_cast<std::uintptr_t>(index)),
                             s.description.data(), kListDescriptionByIndex);
  });
  if (result == 0)
    s.lastDescription = bufferText(s.description.data(), s.description.size());
  return result;
}

QString LastDescription() {
  return state().lastDescription;
}

int OpenDevice(int index, bool silent) {
  UnitState &s = state();
  return libraryCall(s.library, s.open, "FT_Open", silent, [&s, index] { return s.open(index, &s.device); });
}

int ReadPortNumber(std::int32_t &port, bool silent) {
  UnitState &s = state();
  port = 0;
  return libraryCall(s.library, s.comPortNumber, "FT_GetComPortNumber", silent,
                     [&s, &port] { return s.comPortNumber(s.device, &port); });
}

int ReadEeprom(bool silent) {
  UnitState &s = state();
  return libraryCall(s.library, s.eeRead, "FT_EE_Read ", silent, [&s] {
    s.manufacturer.fill(0);
    s.manufacturerId.fill(0);
    s.description.fill(0);
    s.serialNumber.fill(0);
    std::memset(&s.programData, 0, sizeof s.programData);
    s.programData.Signature1 = 0;
    s.programData.Signature2 = 0xFFFFFFFF;
    s.programData.Version = 2;
    s.programData.Manufacturer = s.manufacturer.data();
    s.programData.ManufacturerId = s.manufacturerId.data();
    s.programData.Description = s.description.data();
    s.programData.SerialNumber = s.serialNumber.data();
    return s.eeRead(s.device, &s.programData);
  });
}

int CloseDevice(bool silent) {
  UnitState &s = state();
  const int result = libraryCall(s.library, s.close, "FT_Close", silent, [&s] { return s.close(s.device); });
  if (result == 0)
    s.device = nullptr;
  return result;
}

QString EepromManufacturer() {
  return bufferText(state().manufacturer.data(), state().manufacturer.size());
}
QString EepromDescription() {
  return bufferText(state().description.data(), state().description.size());
}
QString EepromSerialNumber() {
  return bufferText(state().serialNumber.data(), state().serialNumber.size());
}

QString StatusText(const QString &callName, int status) {
  static const char *const suffixes[] = {
      " - Invalid handle...",
      " - Device not found...",
      " - Device not opened...",
      " - General IO error...",
      " - Insufficient resources...",
      " - Invalid parameter...",
      " - Invalid baud rate...",
      " Device not opened for erase...",
      " Device not opened for write...",
      " - Failed to write...",
      " - EEPROM read failed...",
      " - EEPROM write failed...",
      " - EEPROM erase failed...",
      " - EEPROM not present...",
      " - EEPROM not programmed...",
      " - Invalid arguments...",
      " - Other error ...",
  };
  if (status < 1 || status > 17)
    return QString();
  return callName + QString::fromLatin1(suffixes[status - 1]);
}

int FindUsbLogger() {
  if (LoadFtdiLibrary() != 0 || GetFTDeviceCount(true) != 0)
    return kNoLogger;
  const std::uint32_t count = DeviceCount();
  if (count == 0)
    return kNoLogger;
  int found = 0;
  int foundIndex = kNoLogger;
  for (std::uint32_t i = 0; i < count; ++i) {
    ProcessMessages(true);
    const int index = static_cast<int>(i);
    int result = GetFTDeviceDescription(index, true);
    for (int retry = 0; result != 0 && retry < kRetries; ++retry) {
      waitProcessingMessages(state().retryDelay);
      if (GetFTDeviceCount(true) != 0 || DeviceCount() != count)
        return kDevicesChanged;
      result = GetFTDeviceDescription(index, true);
    }
    if (result != 0)
      return kDevicesChanged;
    for (const char *accepted : kUsbDescriptions)
      if (LastDescription() == QLatin1String(accepted)) {
        ++found;
        foundIndex = index;
      }
  }
  if (found == 0)
    return kNoLogger;
  if (found == 1)
    return foundIndex;
  MessageDialog(QStringLiteral("Connect only one USB logger!\r\n") + QString::number(found) +
                    QStringLiteral(" USB loggers found"),
                mtError, {mbOK});
  return kSeveralLoggers;
}

int OpenUsbLogger(int index, TFT_USER_Data *texts) {
  if (index == kNoLogger)
    return 0;
  std::int32_t port = 0;
  bool failed = OpenDevice(index, false) != 0;
  failed = ReadPortNumber(port, false) != 0 || failed;
  failed = ReadEeprom(false) != 0 || failed;
  failed = CloseDevice(false) != 0 || failed;
  // A negative number is the library's "no COM port": the logger cannot be reached.
  if (failed || port <= 0)
    return 0;
  if (texts) {
    texts->Manufacturer = EepromManufacturer();
    texts->Description = EepromDescription();
    texts->SerialNumber = EepromSerialNumber();
  }
  return port;
}

} // namespace kv::ftdi
