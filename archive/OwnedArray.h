#pragma once
// A fixed-size array the owner frees; allocation never throws, so a size that came
// from an archive and slipped past the header checks ends in a clean failure
// instead of an exception in the middle of parsing.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "base/Owned.h"

template <typename T>
class OwnedArray {
 public:
  OwnedArray() : size_(0) {}
  OwnedArray(const OwnedArray&) = delete;
  OwnedArray& operator=(const OwnedArray&) = delete;
  // Movable, so that arrays of structures holding arrays can grow.
  OwnedArray(OwnedArray&& other) noexcept : items_(std::move(other.items_)), size_(other.size_) { other.size_ = 0; }
  OwnedArray& operator=(OwnedArray&& other) noexcept {
    Swap(other);
    return *this;
  }

  // Replaces the contents with count value-initialised elements; false when the
  // memory is not there (the array is then empty).
  bool Allocate(size_t count) {
    Free();
    if (count == 0) return true;
    items_.Reset(new (std::nothrow) T[count]());
    if (!items_) return false;
    size_ = count;
    return true;
  }
  // Changes the size to count, keeping the first elements (moved) and
  // value-initialising the new ones; false when the memory is not there (the
  // array is then unchanged).
  bool Resize(size_t count) {
    if (count == size_) return true;
    if (count == 0) {
      Free();
      return true;
    }
    Owned<T[]> grown(new (std::nothrow) T[count]());
    if (!grown) return false;
    size_t keep = count < size_ ? count : size_;
    for (size_t i = 0; i < keep; i++) grown[i] = std::move(items_[i]);
    items_ = std::move(grown);
    size_ = count;
    return true;
  }
  void Free() {
    items_.Reset();
    size_ = 0;
  }
  void Swap(OwnedArray& other) {
    Owned<T[]> items = std::move(items_);
    items_ = std::move(other.items_);
    other.items_ = std::move(items);
    size_t size = size_;
    size_ = other.size_;
    other.size_ = size;
  }

  size_t Size() const { return size_; }
  T* Ptr() { return items_.Get(); }
  const T* Ptr() const { return items_.Get(); }
  T& operator[](size_t index) { return items_[index]; }
  const T& operator[](size_t index) const { return items_[index]; }

 private:
  Owned<T[]> items_;
  size_t size_;
};
