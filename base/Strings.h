#pragma once
// WideString and ByteString: growable, always NUL-terminated text buffers with a
// 32-bit length and capacity. The growth rules are part of the system's contract:
// an empty string has capacity 3; assignment allocates exactly what it needs;
// appending one unit to a full string grows to (length + length/2) | 15; appending
// n units grows to (length + n + (length + n)/2) | 15. A request for 0x40000000
// units or more throws std::bad_alloc, like an allocation failure.
#include <cstdint>
#include <cstring>
#include "base/Char.h"

template <typename Unit>
class BasicString {
 public:
  static const uint32_t kMaxUnits = 0x40000000;

  BasicString();
  BasicString(const Unit* text);
  BasicString(const Unit* text, uint32_t length);
  BasicString(const BasicString& other);
  BasicString(BasicString&& other) noexcept;
  ~BasicString();

  BasicString& operator=(const BasicString& other);
  BasicString& operator=(BasicString&& other) noexcept;
  BasicString& operator=(const Unit* text);
  BasicString& operator+=(Unit unit) { AppendUnit(unit); return *this; }
  BasicString& operator+=(const Unit* text) { Append(text, CountUnits(text)); return *this; }
  BasicString& operator+=(const BasicString& other) { Append(other.chars_, other.length_); return *this; }

  uint32_t Length() const { return length_; }
  uint32_t Capacity() const { return capacity_; }
  bool IsEmpty() const { return length_ == 0; }
  const Unit* Ptr() const { return chars_; }
  const Unit* Ptr(uint32_t index) const { return chars_ + index; }
  operator const Unit*() const { return chars_; }
  Unit operator[](uint32_t index) const { return chars_[index]; }
  Unit Back() const { return length_ ? chars_[length_ - 1] : Unit(0); }

  void Empty();
  void Assign(const Unit* text, uint32_t length);
  void AppendUnit(Unit unit);
  void Append(const Unit* text, uint32_t count);
  void Insert(uint32_t index, const BasicString& text);
  void Delete(uint32_t index, uint32_t count);
  void DeleteBack() { if (length_) chars_[--length_] = 0; }
  void DeleteFrom(uint32_t index) { if (index < length_) { length_ = index; chars_[index] = 0; } }
  void SetUnit(uint32_t index, Unit unit) { chars_[index] = unit; }

  // -1 when not found.
  int Find(Unit unit, uint32_t from = 0) const;
  int Find(const BasicString& text, uint32_t from = 0) const;
  int ReverseFind(Unit unit) const;

  BasicString Left(uint32_t count) const;
  BasicString Mid(uint32_t index) const;
  BasicString Mid(uint32_t index, uint32_t count) const;

  // Direct buffer access for system calls that fill a buffer: GetBuffer makes room
  // for at least minCapacity units plus the terminator (keeping the contents);
  // ReleaseBuffer sets the length to the units before the first NUL, or to the
  // given length.
  Unit* GetBuffer(uint32_t minCapacity);
  void ReleaseBuffer();
  void ReleaseBuffer(uint32_t length);

  static uint32_t CountUnits(const Unit* text);

 private:
  void Reallocate(uint32_t newCapacity, bool keep);
  void GrowBy(uint32_t count);

  Unit* chars_;
  uint32_t length_;
  uint32_t capacity_;
};

template <typename Unit>
bool operator==(const BasicString<Unit>& a, const BasicString<Unit>& b) {
  return a.Length() == b.Length() && memcmp(a.Ptr(), b.Ptr(), a.Length() * sizeof(Unit)) == 0;
}
template <typename Unit>
bool operator!=(const BasicString<Unit>& a, const BasicString<Unit>& b) { return !(a == b); }

typedef BasicString<WChar> WideString;
typedef BasicString<char> ByteString;

extern template class BasicString<WChar>;
extern template class BasicString<char>;
