// Parses arbitrary bytes as a language table and uses every text as the
// program uses translations: as a Format pattern with the arguments of the
// messages (texts, numbers), and split into '|' items. The parser must keep
// its limits; Format may refuse a pattern only with kv::Exception.

#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/LanguageTable.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  const QHash<int, QString> texts = kv::ParseLanguageTable(bytes);
  for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
    if (it.key() < 0 || it.key() > 0xFFFF || it.value().size() > kv::kMaxLanguageTextLength)
      std::abort();
    if (!it.value().isEmpty() && it.value().back().isHighSurrogate())
      std::abort();
    try {
      (void)kv::Format(it.value(), {QStringLiteral("name"), 12, 3.25, QStringLiteral("unit")});
    } catch (const kv::Exception &) {
      // A pattern that does not fit its arguments is refused, as with the built-in texts.
    }
    (void)it.value().split(QLatin1Char('|'));
  }
  return 0;
}
