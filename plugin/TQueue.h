#pragma once
// Ring buffer of fixed-size elements. When full, a new element overwrites the
// oldest. TQueue is the single-byte instance that collects a logger's answers.

#include <cstdint>
#include <vector>

namespace kv {

class TBufferBase {
public:
  TBufferBase(int elementSize, int capacity);
  virtual ~TBufferBase() = default;

  int ElementSize() const { return elementSize_; }
  int Capacity() const { return capacity_; }
  int Count() const { return count_; }
  bool Reversed() const { return reversed_; }
  void SetReversed(bool reversed) { reversed_ = reversed; }

  /// Copies the i-th oldest element (0 = oldest); false unless 0 <= i < Count.
  virtual bool Peek(int index, void *element) const;
  virtual void Clear();
  /// Stores an element at the head; the oldest is overwritten when full.
  virtual void Put(const void *element);
  /// Takes the oldest element out.
  bool Pop(void *element);

private:
  int slot(int position) const;

  int elementSize_;
  int capacity_;
  std::vector<std::uint8_t> storage_;
  int head_ = 0;
  int count_ = 0;
  bool reversed_ = false;
};

class TQueue : public TBufferBase {
public:
  static constexpr int kCapacity = 131072;
  TQueue() : TBufferBase(1, kCapacity) {}

  void PutByte(std::uint8_t byte) { Put(&byte); }
  bool PopByte(std::uint8_t &byte) { return Pop(&byte); }
  bool PeekByte(int index, std::uint8_t &byte) const { return Peek(index, &byte); }
};

} // namespace kv
