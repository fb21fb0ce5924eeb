// libkvd2xx.so: a small D2XX-compatible library over Linux sysfs. It lists
// the FTDI adapters that the kernel's ftdi_sio driver serves (one device per
// tty, ordered by tty name), gives their USB strings as description,
// manufacturer and serial number, and their COM port number through the
// port table. It moves no data: the logger protocol runs over the tty.
//
// The sysfs root is "/sys", or the folder named by KVD2XX_SYSFS_ROOT (tests
// point it at a fixture tree). The device set is read anew by every call.

#include "plugin/ComPortTable.h"
#include "plugin/FtdiInclude.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace kv::d2xx;
namespace fs = std::filesystem;

namespace {

constexpr int kUsbLevels = 4; ///< how far up from a tty's port device the USB device is looked for

struct Device {
  std::string tty;    ///< "ttyUSB0"
  std::string node;   ///< the device file, from DEVNAME of the tty's uevent: "/dev/ttyUSB0"
  fs::path usbFolder; ///< the USB device's sysfs folder, empty when not found
};

struct Handle {
  Device device;
};

std::mutex handlesMutex;
std::set<Handle *> handles;

fs::path sysfsRoot() {
  const char *root = std::getenv("KVD2XX_SYSFS_ROOT");
  return root && *root ? fs::path(root) : fs::path("/sys");
}

/// Orders "ttyUSB2" before "ttyUSB10".
bool ttyLess(const std::string &a, const std::string &b) {
  const auto split = [](const std::string &name) {
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])))
      --digits;
    const std::string number = name.substr(digits);
    return std::make_pair(name.substr(0, digits),
                          number.empty() ? -1L : std::strtol(number.c_str(), nullptr, 10));
  };
  return split(a) < split(b);
}

std::string linkName(const fs::path &link) {
  std::error_code error;
  const fs::path target = fs::read_symlink(link, error);
  return error ? std::string() : target.filename().string();
}

/// The device name under /dev that the kernel gives the tty (DEVNAME of its uevent).
std::string deviceName(const fs::path &classEntry, const std::string &fallback) {
  std::FILE *file = std::fopen((classEntry / "uevent").c_str(), "re");
  if (!file)
    return fallback;
  std::string name = fallback;
  char line[512];
  while (std::fgets(line, sizeof line, file)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    if (text.rfind("DEVNAME=", 0) == 0 && text.size() > 8 && text.find("..") == std::string::npos)
      name = text.substr(8);
  }
  std::fclose(file);
  return name;
}

/// The ttys whose port device is bound to ftdi_sio, in order.
std::vector<Device> listDevices() {
  std::vector<Device> devices;
  const fs::path classFolder = sysfsRoot() / "class" / "tty";
  std::error_code error;
  for (fs::directory_iterator it(classFolder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code pathError;
    const fs::path port = fs::canonical(it->path() / "device", pathError);
    if (pathError || linkName(port / "driver") != "ftdi_sio")
      continue;
    Device device{name, "/dev/" + deviceName(it->path(), name), {}};
    fs::path folder = port;
    for (int level = 0; level < kUsbLevels && folder.has_parent_path() && folder != folder.root_path();
         ++level) {
      folder = folder.parent_path();
      std::error_code existsError;
      if (fs::exists(folder / "idVendor", existsError)) {
        device.usbFolder = folder;
        break;
      }
    }
    devices.push_back(device);
  }
  std::sort(devices.begin(), devices.end(),
            [](const Device &a, const Device &b) { return ttyLess(a.tty, b.tty); });
  return devices;
}

enum class StringRead { Ok, Absent, Failed };

/// A USB string attribute: absent when the device has no such string,
/// failed when it is there but cannot be read.
StringRead readAttribute(const fs::path &folder, const char *name, std::string &value) {
  value.clear();
  if (folder.empty())
    return StringRead::Absent;
  const fs::path file = folder / name;
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0)
    return errno == ENOENT ? StringRead::Absent : StringRead::Failed;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return StringRead::Failed;
  char buffer[512];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (got < 0)
    return StringRead::Failed;
  value.assign(buffer, static_cast<std::size_t>(got));
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
    value.pop_back();
  return StringRead::Ok;
}

void copyString(char *destination, int size, const std::string &text) {
  if (!destination || size <= 0)
    return;
  const std::size_t count = std::min(text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(destination, text.data(), count);
  destination[count] = '\0';
}

Handle *checkedHandle(FT_HANDLE handle) {
  std::lock_guard lock(handlesMutex);
  auto *h = static_cast<Handle *>(handle);
  return handles.count(h) ? h : nullptr;
}

bool stillPresent(const Device &device) {
  for (const Device &d : listDevices())
    if (d.tty == device.tty)
      return true;
  return false;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) FT_STATUS FT_ListDevices(void *arg1, void *arg2, DWORD flags) {
  try {
    const std::vector<Device> devices = listDevices();
    if (flags & FT_LIST_NUMBER_ONLY) {
      if (!arg1)
        return FT_INVALID_PARAMETER;
      *static_cast<DWORD *>(arg1) = static_cast<DWORD>(devices.size());
      return FT_OK;
    }
    if (flags & FT_LIST_BY_INDEX) {
      const auto index = reinterpret_cast<std::uintptr_t>(arg1);
      if (!arg2)
        return FT_INVALID_PARAMETER;
      if (index >= devices.size())
        return FT_DEVICE_NOT_FOUND;
      const char *attribute = nullptr;
      int size = 0;
      switch (flags & 0x3) {
      case FT_OPEN_BY_DESCRIPTION:
        attribute = "product";
        size = kDescriptionSize;
        break;
      case FT_OPEN_BY_SERIAL_NUMBER:
        attribute = "serial";
        size = kSerialNumberSize;
        break;
      default:
        return FT_INVALID_PARAMETER;
      }
      std::string text;
      if (readAttribute(devices[index].usbFolder, attribute, text) == StringRead::Failed)
        return FT_IO_ERROR;
      copyString(static_cast<char *>(arg2), size, text);
      return FT_OK;
    }
    return FT_INVALID_PARAMETER;
  } catch (...) {
    return FT_OTHER_ERROR;
  }
}

__attribute__((visibility("default"))) FT_STATUS FT_Open(int deviceNumber, FT_HANDLE *handle) {
  try {
    if (!handle)
      return FT_INVALID_PARAMETER;
    *handle = nullptr;
    const std::vector<Device> devices = listDevices();
    if (deviceNumber < 0 || static_cast<std::size_t>(deviceNumber) >= devices.size())
      return FT_DEVICE_NOT_FOUND;
    auto *h = new Handle{devices[static_cast<std::size_t>(deviceNumber)]};
    std::lock_guard lock(handlesMutex);
    handles.insert(h);
    *handle = h;
    return FT_OK;
  } catch (...) {
    return FT_OTHER_ERROR;
  }
}

__attribute__((visibility("default"))) FT_STATUS FT_Close(FT_HANDLE handle) {
  std::lock_guard lock(handlesMutex);
  auto *h = static_cast<Handle *>(handle);
  if (!handles.erase(h))
    return FT_INVALID_HANDLE;
  delete h;
  return FT_OK;
}

__attribute__((visibility("default"))) FT_STATUS FT_EE_Read(FT_HANDLE handle, FT_PROGRAM_DATA *data) {
  try {
    Handle *h = checkedHandle(handle);
    if (!h)
      return FT_INVALID_HANDLE;
    if (!data || data->Signature1 != 0 || data->Signature2 != 0xFFFFFFFF)
      return FT_INVALID_PARAMETER;
    if (!stillPresent(h->device))
      return FT_DEVICE_NOT_FOUND;
    std::string manufacturer, description, serial, vendor, product;
    const StringRead results[] = {readAttribute(h->device.usbFolder, "manufacturer", manufacturer),
                                  readAttribute(h->device.usbFolder, "product", description),
                                  readAttribute(h->device.usbFolder, "serial", serial)};
    if (std::count(std::begin(results), std::end(results), StringRead::Failed) > 0)
      return FT_EEPROM_READ_FAILED;
    // An adapter without any of its strings carries a blank EEPROM.
    if (std::count(std::begin(results), std::end(results), StringRead::Absent) == 3)
      return FT_EEPROM_NOT_PROGRAMMED;
    readAttribute(h->device.usbFolder, "idVendor", vendor);
    readAttribute(h->device.usbFolder, "idProduct", product);
    data->VendorId = static_cast<WORD>(std::strtoul(vendor.c_str(), nullptr, 16));
    data->ProductId = static_cast<WORD>(std::strtoul(product.c_str(), nullptr, 16));
    copyString(data->Manufacturer, kManufacturerSize, manufacturer);
    copyString(data->ManufacturerId, kManufacturerIdSize, serial.substr(0, 2));
    copyString(data->Description, kDescriptionSize, description);
    copyString(data->SerialNumber, kSerialNumberSize, serial);
    return FT_OK;
  } catch (...) {
    return FT_OTHER_ERROR;
  }
}

/// The COM port number of the adapter's tty through the port table; -1 when it has none.
__attribute__((visibility("default"))) FT_STATUS FT_GetComPortNumber(FT_HANDLE handle, LONG *comPortNumber) {
  try {
    if (!comPortNumber)
      return FT_INVALID_PARAMETER;
    *comPortNumber = -1;
    Handle *h = checkedHandle(handle);
    if (!h)
      return FT_INVALID_HANDLE;
    const int port = kv::comPortOfDevice(QString::fromStdString(h->device.node));
    *comPortNumber = port > 0 ? port : -1;
    return FT_OK;
  } catch (...) {
    return FT_OTHER_ERROR;
  }
}

} // extern "C"
