#include "tape/TLogLimit.h"

#include "platform/Exceptions.h"

namespace kv {

int TLogLimitList::add(TLimitType limitType, float level) {
  limits_.push_back(TLogLimit{limitType, level});
  return count() - 1;
}

void TLogLimitList::assign(const TLogLimitList *source) {
  if (!source)
    throw Exception("Can not assign a NIL source.");
  if (source != this)
    limits_ = source->limits_;
}

void TLogLimitList::remove(int index) {
  if (index >= 0 && index < count())
    limits_.erase(limits_.begin() + index);
}

} // namespace kv
