// Fuzz target of the workbook reader: the bytes are a workbook record stream
// ("Book"/"Workbook" contents) read from memory into a worksheet store. The
// last byte's low bit picks the error level: record errors ignored, so that
// reading goes on as far as it can, or reported. One reading per input keeps
// the target at thousands of inputs a second.
#include "platform/Exceptions.h"
#include "xls/TXLSheet.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const kv::TXLSErrorLevel level = size > 0 && (data[size - 1] & 1) ? kv::xelMessage : kv::xelIgnore;
  {
    kv::TXLSheet sheet;
    try {
      sheet.loadBuffer(std::span<const std::uint8_t>(data, size), level);
    } catch (const kv::Exception &) {
    }
    // Touch what was stored.
    volatile double sum = 0;
    for (int c = 0; c < sheet.colCount(); ++c)
      sum = sum + sheet.value(c, sheet.rowCount() - 1) + sheet.text(c, 0).size();
  }
  return 0;
}
