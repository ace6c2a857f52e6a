#pragma once
// One owner for a heap object or array: it is freed when the owner dies or is
// given another, and handed on only by moving, so no path can forget it or
// free it twice. The caller allocates (with new (std::nothrow) where a failure
// must be a value, not an exception): an empty owner is that failure. Portable;
// the 7z reader's core builds natively with it.
#include <cstddef>

template <typename T>
class Owned {
 public:
  Owned() : object_(nullptr) {}
  explicit Owned(T* object) : object_(object) {}
  ~Owned() { delete object_; }
  Owned(Owned&& other) noexcept : object_(other.Release()) {}
  // From an owner of a derived type.
  template <typename U>
  Owned(Owned<U>&& other) noexcept : object_(other.Release()) {}
  Owned& operator=(Owned&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  // Frees what it held (after taking the new one, so that an object may
  // replace what owns it).
  void Reset(T* object = nullptr) {
    T* old = object_;
    object_ = object;
    delete old;
  }
  // Gives the object up to a caller that takes over freeing it.
  T* Release() {
    T* object = object_;
    object_ = nullptr;
    return object;
  }
  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_;
};

template <typename T>
class Owned<T[]> {
 public:
  Owned() : items_(nullptr) {}
  explicit Owned(T* items) : items_(items) {}
  ~Owned() { delete[] items_; }
  Owned(Owned&& other) noexcept : items_(other.Release()) {}
  Owned& operator=(Owned&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  void Reset(T* items = nullptr) {
    T* old = items_;
    items_ = items;
    delete[] old;
  }
  T* Release() {
    T* items = items_;
    items_ = nullptr;
    return items;
  }
  T* Get() const { return items_; }
  T& operator[](size_t index) const { return items_[index]; }
  explicit operator bool() const { return items_ != nullptr; }

 private:
  T* items_;
};
