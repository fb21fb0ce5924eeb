#include "plugin/TQueue.h"

#include <cstring>

namespace kv {

TBufferBase::TBufferBase(int elementSize, int capacity)
    : elementSize_(elementSize > 0 ? elementSize : 1), capacity_(capacity > 0 ? capacity : 1),
      storage_(static_cast<std::size_t>(elementSize_) * static_cast<std::size_t>(capacity_)) {}

int TBufferBase::slot(int position) const {
  position %= capacity_;
  return reversed_ ? capacity_ - position - 1 : position;
}

bool TBufferBase::Peek(int index, void *element) const {
  if (index < 0 || index >= count_)
    return false;
  const int position = slot(index + head_ + capacity_ - count_);
  std::memcpy(element, storage_.data() + static_cast<std::size_t>(position) * elementSize_,
              static_cast<std::size_t>(elementSize_));
  return true;
}

void TBufferBase::Clear() {
  head_ = 0;
  count_ = 0;
}

void TBufferBase::Put(const void *element) {
  const int position = slot(head_);
  std::memcpy(storage_.data() + static_cast<std::size_t>(position) * elementSize_, element,
              static_cast<std::size_t>(elementSize_));
  head_ = (head_ + 1) % capacity_;
  if (count_ < capacity_)
    ++count_;
}

bool TBufferBase::Pop(void *element) {
  const bool ok = Peek(0, element);
  if (count_ > 0)
    --count_;
  return ok;
}

} // namespace kv
