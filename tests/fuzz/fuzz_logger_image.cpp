// Converts whatever a damaged logger might send: the first three bytes are
// its identify answer (minor, major, memory size in KiB), the rest is its
// memory as a full read gives it. The memory past the answered size is
// poisoned, so that a read beyond what the logger sent stops the run; every
// value of a conversion must be a number from a 12-bit reading, at a time
// that exists, or the conversion must report that there are no values.

#include "plugin/KvLoggerCom.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sanitizer/asan_interface.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 3)
    return 0;
  static auto logger = std::make_unique<kv::TKalvorLogger>();
  const std::span<std::uint8_t> image = logger->Image();
  ASAN_UNPOISON_MEMORY_REGION(image.data(), image.size());
  std::fill(image.begin(), image.end(), 0);
  if (logger->ApplyIdentifyAnswer(data[0], data[1], data[2]) != kv::kvOK)
    return 0;
  const int memory = logger->MemorySize();
  if (memory <= 0 || memory > static_cast<int>(image.size()))
    __builtin_trap(); // an accepted answer always fits the image
  // The input fills the memory from its start; the rest of the memory reads as erased.
  std::fill(image.begin(), image.begin() + memory, 0xFF);
  std::memcpy(image.data(), data + 3, std::min<std::size_t>(size - 3, static_cast<std::size_t>(memory)));
  ASAN_POISON_MEMORY_REGION(image.data() + memory, image.size() - static_cast<std::size_t>(memory));

  bool reported = false;
  logger->OnConvertError = [&reported](kv::TKalvorLogger *, kv::TKVConvError) { reported = true; };
  kvfuzz::attempt([&] { logger->Convert(); });
  logger->OnConvertError = nullptr;
  (void)logger->Title();
  (void)logger->UnitText();
  (void)logger->ModelName();
  (void)logger->CalibratedBy();
  ASAN_UNPOISON_MEMORY_REGION(image.data(), image.size());

  const kv::plugin::TLoggedValues &values = logger->LoggedValues();
  if (values.Count() == 0 && !reported)
    __builtin_trap(); // no values and no word about it
  if (values.Count() > logger->Capacity())
    __builtin_trap();
  for (std::int32_t i = 0; i < values.Count(); ++i) {
    const int raw = values.Raw(i);
    if (raw < 0 || raw > 4095 || std::isnan(values.Value(i)))
      __builtin_trap();
  }
  if (values.Count() > 0 && !std::isfinite(values.Time(0)))
    __builtin_trap();
  return 0;
}
