/*
 * Implements the growable text buffer behind the wide and byte strings. A buffer that is present
 * has room for capacity_ units plus a terminating NUL, so chars_[capacity_] can be written. Assign
 * allocates the exact length when the text does not fit, while AppendUnit, Append and Insert go
 * through GrowBy, which rounds up and lets Reallocate swap the buffer. Moving from a string leaves
 * it with a null buffer, which Empty, Assign, GrowBy and GetBuffer replace before they write.
 */
#include "base/Strings.h"

#include <new>

namespace {
const uint32_t kEmptyCapacity = 3;

template <typename Unit>
Unit* AllocateUnits(uint32_t capacity) {
  // Checked before the addition, so capacity + 1 cannot wrap to a tiny allocation.
  if (capacity >= BasicString<Unit>::kMaxUnits) throw std::bad_alloc();
  return new Unit[capacity + 1];
}
}  // namespace

template <typename Unit>
uint32_t BasicString<Unit>::CountUnits(const Unit* text) {
  uint32_t n = 0;
  // A null pointer counts as empty text, so constructing or assigning from null gives an empty
  // string.
  if (text)
    while (text[n]) ++n;
  return n;
}

template <typename Unit>
BasicString<Unit>::BasicString() : chars_(AllocateUnits<Unit>(kEmptyCapacity)), length_(0), capacity_(kEmptyCapacity) {
  chars_[0] = 0;
}

template <typename Unit>
BasicString<Unit>::BasicString(const Unit* text) : BasicString(text, CountUnits(text)) {}

template <typename Unit>
BasicString<Unit>::BasicString(const Unit* text, uint32_t length) : chars_(nullptr), length_(0), capacity_(0) {
  // Exactly the needed length, but never less than an empty string's capacity.
  uint32_t capacity = length < kEmptyCapacity ? kEmptyCapacity : length;
  chars_ = AllocateUnits<Unit>(capacity);
  capacity_ = capacity;
  // Skipping the copy for length 0 lets text be null, as it is when a moved-from string is copied.
  if (length) memcpy(chars_, text, length * sizeof(Unit));
  length_ = length;
  chars_[length] = 0;
}

template <typename Unit>
BasicString<Unit>::BasicString(const BasicString& other) : BasicString(other.chars_, other.length_) {}

template <typename Unit>
BasicString<Unit>::BasicString(BasicString&& other) noexcept
    : chars_(other.chars_), length_(other.length_), capacity_(other.capacity_) {
  // The moved-from string keeps a valid empty buffer only when we can make one
  // without allocating: it takes no buffer and is never used again except for
  // destruction or assignment, both of which handle a null buffer.
  other.chars_ = nullptr;
  other.length_ = 0;
  other.capacity_ = 0;
}

template <typename Unit>
BasicString<Unit>::~BasicString() {
  delete[] chars_;
}

template <typename Unit>
BasicString<Unit>& BasicString<Unit>::operator=(const BasicString& other) {
  if (this != &other) Assign(other.chars_, other.length_);
  return *this;
}

template <typename Unit>
BasicString<Unit>& BasicString<Unit>::operator=(BasicString&& other) noexcept {
  // Without this test, moving a string into itself would free the buffer it is about to keep.
  if (this != &other) {
    delete[] chars_;
    chars_ = other.chars_;
    length_ = other.length_;
    capacity_ = other.capacity_;
    other.chars_ = nullptr;
    other.length_ = 0;
    other.capacity_ = 0;
  }
  return *this;
}

template <typename Unit>
BasicString<Unit>& BasicString<Unit>::operator=(const Unit* text) {
  Assign(text, CountUnits(text));
  return *this;
}

template <typename Unit>
void BasicString<Unit>::Reallocate(uint32_t newCapacity, bool keep) {
  // Allocated before any member changes, so if this throws the string still has its old buffer and
  // text. With keep set, newCapacity must be at least length_.
  Unit* fresh = AllocateUnits<Unit>(newCapacity);
  if (keep && chars_ && length_) memcpy(fresh, chars_, length_ * sizeof(Unit));
  if (!keep || !chars_) length_ = 0;
  fresh[length_] = 0;
  delete[] chars_;
  chars_ = fresh;
  capacity_ = newCapacity;
}

template <typename Unit>
void BasicString<Unit>::Empty() {
  // Only a moved-from string allocates here; otherwise the buffer and its capacity stay for reuse.
  if (!chars_) Reallocate(kEmptyCapacity, false);
  length_ = 0;
  chars_[0] = 0;
}

template <typename Unit>
void BasicString<Unit>::Assign(const Unit* text, uint32_t length) {
  if (!chars_ || length > capacity_) {
    // The source may live in our own buffer: copy before freeing it.
    Unit* fresh = AllocateUnits<Unit>(length);
    if (length) memcpy(fresh, text, length * sizeof(Unit));
    delete[] chars_;
    chars_ = fresh;
    capacity_ = length;
  } else if (length) {
    // The source may overlap the destination when it is part of this same string, hence memmove.
    memmove(chars_, text, length * sizeof(Unit));
  }
  length_ = length;
  chars_[length] = 0;
}

template <typename Unit>
void BasicString<Unit>::GrowBy(uint32_t count) {
  if (!chars_) Reallocate(kEmptyCapacity, false);
  // Written as a subtraction because length_ + count could wrap for a huge count, while length_
  // never exceeds capacity_.
  if (capacity_ - length_ >= count) return;
  // With count tested first, both terms of the sum are below 0x40000000 and it cannot overflow.
  if (count >= kMaxUnits || length_ + count >= kMaxUnits) throw std::bad_alloc();
  uint32_t needed = length_ + count;
  // A full string of 20 units grows to (20 + 10) | 15 = 31 for one more unit; for 10 more, needed
  // is 30 and the result is (30 + 15) | 15 = 47.
  uint32_t grown = count == 1 ? ((length_ + length_ / 2) | 15) : ((needed + needed / 2) | 15);
  if (grown < needed) grown = needed;
  Reallocate(grown, true);
}

template <typename Unit>
void BasicString<Unit>::AppendUnit(Unit unit) {
  GrowBy(1);
  chars_[length_++] = unit;
  chars_[length_] = 0;
}

template <typename Unit>
void BasicString<Unit>::Append(const Unit* text, uint32_t count) {
  if (count == 0) return;
  // Growing frees the old buffer, which would leave text dangling if it points into it. When the
  // room suffices no copy is needed, as the units already in use do not overlap the free space
  // after them.
  if (chars_ && capacity_ - length_ < count && text >= chars_ && text <= chars_ + length_) {
    BasicString copy(text, count);  // appending a part of ourselves
    Append(copy.chars_, count);
    return;
  }
  GrowBy(count);
  memcpy(chars_ + length_, text, count * sizeof(Unit));
  length_ += count;
  chars_[length_] = 0;
}

template <typename Unit>
void BasicString<Unit>::Insert(uint32_t index, const BasicString& text) {
  if (index > length_) index = length_;
  uint32_t count = text.length_;
  if (count == 0) return;
  // Opening the gap would shift the very units being inserted, so a string inserted into itself is
  // copied first.
  if (&text == this) {
    BasicString copy(text);
    Insert(index, copy);
    return;
  }
  GrowBy(count);
  // The + 1 moves the terminator along with the tail. Inserting "XY" at 1 in "abcd" moves four
  // units, "bcd" and the NUL, from 1 to 3.
  memmove(chars_ + index + count, chars_ + index, (length_ - index + 1) * sizeof(Unit));
  memcpy(chars_ + index, text.chars_, count * sizeof(Unit));
  length_ += count;
}

template <typename Unit>
void BasicString<Unit>::Delete(uint32_t index, uint32_t count) {
  if (index >= length_ || count == 0) return;
  // Clamped so the move stays within the text: index 2 and count 10 on "abcdef" become count 4,
  // and only the NUL moves, leaving "ab".
  if (count > length_ - index) count = length_ - index;
  memmove(chars_ + index, chars_ + index + count, (length_ - index - count + 1) * sizeof(Unit));
  length_ -= count;
}

template <typename Unit>
int BasicString<Unit>::Find(Unit unit, uint32_t from) const {
  for (uint32_t i = from; i < length_; ++i)
    if (chars_[i] == unit) return static_cast<int>(i);
  return -1;
}

template <typename Unit>
int BasicString<Unit>::Find(const BasicString& text, uint32_t from) const {
  // Empty text matches at the starting position, the end included: in a string of 3 units, from 3
  // gives 3 and from 4 gives -1.
  if (text.length_ == 0) return from <= length_ ? static_cast<int>(from) : -1;
  if (text.length_ > length_) return -1;
  for (uint32_t i = from; i + text.length_ <= length_; ++i)
    if (memcmp(chars_ + i, text.chars_, text.length_ * sizeof(Unit)) == 0) return static_cast<int>(i);
  return -1;
}

template <typename Unit>
int BasicString<Unit>::ReverseFind(Unit unit) const {
  // The counter runs one above the index it tests, so the unsigned value can stop at 0 instead of
  // wrapping.
  for (uint32_t i = length_; i > 0; --i)
    if (chars_[i - 1] == unit) return static_cast<int>(i - 1);
  return -1;
}

template <typename Unit>
BasicString<Unit> BasicString<Unit>::Left(uint32_t count) const {
  return BasicString(chars_, count < length_ ? count : length_);
}

template <typename Unit>
BasicString<Unit> BasicString<Unit>::Mid(uint32_t index) const {
  if (index > length_) index = length_;
  return BasicString(chars_ + index, length_ - index);
}

template <typename Unit>
BasicString<Unit> BasicString<Unit>::Mid(uint32_t index, uint32_t count) const {
  // Clamping index first keeps length_ - index from wrapping below; an index past the end yields
  // an empty string.
  if (index > length_) index = length_;
  if (count > length_ - index) count = length_ - index;
  return BasicString(chars_ + index, count);
}

template <typename Unit>
Unit* BasicString<Unit>::GetBuffer(uint32_t minCapacity) {
  if (!chars_) Reallocate(kEmptyCapacity, false);
  // Grows to exactly minCapacity, without GrowBy's rounding. length_ does not follow writes made
  // through the returned pointer, so a ReleaseBuffer call must come after them.
  if (minCapacity > capacity_) Reallocate(minCapacity, true);
  return chars_;
}

template <typename Unit>
void BasicString<Unit>::ReleaseBuffer() {
  // Stops the count inside the buffer even when the filler used all the room and wrote no NUL.
  chars_[capacity_] = 0;
  ReleaseBuffer(CountUnits(chars_));
}

template <typename Unit>
void BasicString<Unit>::ReleaseBuffer(uint32_t length) {
  if (length > capacity_) length = capacity_;
  length_ = length;
  chars_[length] = 0;
}

// The member definitions are visible only here, so these two instantiations supply the code that
// the header's extern declarations refer to; another unit type needs its own line.
template class BasicString<WChar>;
template class BasicString<char>;
