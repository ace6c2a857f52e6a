#pragma once
// A growable array of pointers to elements the list owns (config pairs, path
// components). Growing adds a quarter of the capacity plus one; clearing deletes
// the elements from the last to the first.
#include <cstdint>
#include <cstring>

template <typename T>
class OwnedList {
 public:
  OwnedList() : items_(nullptr), size_(0), capacity_(0) {}
  ~OwnedList() { Clear(); delete[] items_; }
  OwnedList(const OwnedList&) = delete;
  OwnedList& operator=(const OwnedList&) = delete;

  uint32_t Size() const { return size_; }
  uint32_t Capacity() const { return capacity_; }
  T& operator[](uint32_t index) const { return *items_[index]; }

  // Takes ownership of item.
  void Add(T* item) {
    if (size_ == capacity_) {
      uint32_t grown = capacity_ + capacity_ / 4 + 1;
      T** fresh = new T*[grown];
      if (size_) memcpy(fresh, items_, size_ * sizeof(T*));
      delete[] items_;
      items_ = fresh;
      capacity_ = grown;
    }
    items_[size_++] = item;
  }

  void Clear() {
    while (size_ > 0) delete items_[--size_];
  }

 private:
  T** items_;
  uint32_t size_;
  uint32_t capacity_;
};
