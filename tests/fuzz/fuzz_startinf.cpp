// Reads a start template file "StartInf.dat" of arbitrary bytes in both
// record layouts: every field read must lie in its range, and writing the
// list and reading it again must give the same bytes (reading brings damaged
// values into range once; after that the file is stable).

#include "plugin/StartTemplates.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void check(const kv::TTemplateList &list, std::size_t size, std::size_t entrySize) {
  if (static_cast<std::size_t>(list.Count()) > size / entrySize)
    std::abort();
  for (int i = 0; i < list.Count(); ++i) {
    const auto &item = list.At(i);
    const kv::TTemplate &t = *item.Template;
    if (item.Description.size() > 39 || t.Title().size() > 40 || t.StartMode() < 0 || t.StartMode() > 2 ||
        t.MemFullOption() < 0 || t.MemFullOption() > 1 || t.IntervalSeconds() < 1 ||
        t.IntervalSeconds() > 43200 || t.StartSeconds() < 0 || t.StartSeconds() >= 86400)
      std::abort();
    if (const auto *m3 = dynamic_cast<const kv::TTemplateM3 *>(&t))
      if (m3->SetName().size() > 10 || m3->LevelCount() < 0 || m3->LevelCount() > 8)
        std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (const kv::TTemplateClass templateClass : {kv::TTemplateClass::Basic, kv::TTemplateClass::M3}) {
    kv::TTemplateList list;
    list.LoadFrom(templateClass, bytes);
    check(list, size, templateClass == kv::TTemplateClass::Basic ? 98 : 174);
    const QByteArray written = list.ToBytes();
    kv::TTemplateList again;
    again.LoadFrom(templateClass, std::span(reinterpret_cast<const std::uint8_t *>(written.constData()),
                                            static_cast<std::size_t>(written.size())));
    if (again.Count() != list.Count() || again.ToBytes() != written)
      std::abort();
  }
  return 0;
}
