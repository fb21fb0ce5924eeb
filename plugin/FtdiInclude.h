#pragma once
// The D2XX calls the plug-in makes, as plain C declarations: status codes,
// list flags, the EEPROM program-data record (version 2) and the six entry
// points. Both the plug-in (which binds them at run time) and the project's
// own D2XX library libkvd2xx.so use this header, so the two agree on every
// type. The record's first fields follow the public D2XX layout; a reserved
// tail leaves room for what a fuller library writes after them.

#include <cstdint>

namespace kv::d2xx {

using FT_HANDLE = void *;
using FT_STATUS = std::uint32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using LONG = std::int32_t;

/// D2XX status codes.
enum : FT_STATUS {
  FT_OK = 0,
  FT_INVALID_HANDLE = 1,
  FT_DEVICE_NOT_FOUND = 2,
  FT_DEVICE_NOT_OPENED = 3,
  FT_IO_ERROR = 4,
  FT_INSUFFICIENT_RESOURCES = 5,
  FT_INVALID_PARAMETER = 6,
  FT_INVALID_BAUD_RATE = 7,
  FT_DEVICE_NOT_OPENED_FOR_ERASE = 8,
  FT_DEVICE_NOT_OPENED_FOR_WRITE = 9,
  FT_FAILED_TO_WRITE_DEVICE = 10,
  FT_EEPROM_READ_FAILED = 11,
  FT_EEPROM_WRITE_FAILED = 12,
  FT_EEPROM_ERASE_FAILED = 13,
  FT_EEPROM_NOT_PRESENT = 14,
  FT_EEPROM_NOT_PROGRAMMED = 15,
  FT_INVALID_ARGS = 16,
  FT_OTHER_ERROR = 17,
};

/// FT_ListDevices flags.
inline constexpr DWORD FT_LIST_NUMBER_ONLY = 0x80000000;
inline constexpr DWORD FT_LIST_BY_INDEX = 0x40000000;
inline constexpr DWORD FT_LIST_ALL = 0x20000000;
inline constexpr DWORD FT_OPEN_BY_SERIAL_NUMBER = 1;
inline constexpr DWORD FT_OPEN_BY_DESCRIPTION = 2;

/// Sizes of the string buffers the caller hands to FT_EE_Read.
inline constexpr int kManufacturerSize = 64;
inline constexpr int kManufacturerIdSize = 16;
inline constexpr int kDescriptionSize = 64;
inline constexpr int kSerialNumberSize = 16;

/// EEPROM program data. Signature1 0, Signature2 0xFFFFFFFF and Version tell
/// the library which layout the caller has; the string fields point to
/// caller-owned buffers of the sizes above.
struct FT_PROGRAM_DATA {
  DWORD Signature1;
  DWORD Signature2;
  DWORD Version;
  WORD VendorId;
  WORD ProductId;
  char *Manufacturer;
  char *ManufacturerId;
  char *Description;
  char *SerialNumber;
  /// The further chip settings of the record; this project reads none of them.
  std::uint8_t Settings[512];
};

extern "C" {
typedef FT_STATUS (*PFT_ListDevices)(void *arg1, void *arg2, DWORD flags);
typedef FT_STATUS (*PFT_Open)(int deviceNumber, FT_HANDLE *handle);
typedef FT_STATUS (*PFT_Close)(FT_HANDLE handle);
typedef FT_STATUS (*PFT_EE_Read)(FT_HANDLE handle, FT_PROGRAM_DATA *data);
typedef FT_STATUS (*PFT_GetComPortNumber)(FT_HANDLE handle, LONG *comPortNumber);
}

} // namespace kv::d2xx
