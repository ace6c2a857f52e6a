#pragma once
// A fixed-size array the owner frees; allocation never throws, so a size that came
// from an archive and slipped past the header checks ends in a clean failure
// instead of an exception in the middle of parsing.
#include <cstddef>
#include <cstdint>
#include <new>

template <typename T>
class OwnedArray {
 public:
  OwnedArray() : items_(nullptr), size_(0) {}
  ~OwnedArray() { delete[] items_; }
  OwnedArray(const OwnedArray&) = delete;
  OwnedArray& operator=(const OwnedArray&) = delete;

  // Replaces the contents with count value-initialised elements; false when the
  // memory is not there (the array is then empty).
  bool Allocate(size_t count) {
    Free();
    if (count == 0) return true;
    items_ = new (std::nothrow) T[count]();
    if (!items_) return false;
    size_ = count;
    return true;
  }
  void Free() {
    delete[] items_;
    items_ = nullptr;
    size_ = 0;
  }
  void Swap(OwnedArray& other) {
    T* items = items_;
    size_t size = size_;
    items_ = other.items_;
    size_ = other.size_;
    other.items_ = items;
    other.size_ = size;
  }

  size_t Size() const { return size_; }
  T* Ptr() { return items_; }
  const T* Ptr() const { return items_; }
  T& operator[](size_t index) { return items_[index]; }
  const T& operator[](size_t index) const { return items_[index]; }

 private:
  T* items_;
  size_t size_;
};
