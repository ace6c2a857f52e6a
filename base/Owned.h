#pragma once
// One owner for a heap object or array: it is freed when the owner dies or is
// given another, and handed on only by moving, so no path can forget it or
// free it twice. The caller allocates (with new (std::nothrow) where a failure
// must be a value, not an exception): an empty owner is that failure. Portable;
// the 7z reader's core builds natively with it.
#include <cstddef>

// What Owned<T> and Owned<T[]> share; `Free` deletes one pointer.
template <typename T, void (*Free)(T*)>
class OwnerOf {
 public:
  OwnerOf() : object_(nullptr) {}
  explicit OwnerOf(T* object) : object_(object) {}
  ~OwnerOf() { Free(object_); }
  OwnerOf(const OwnerOf&) = delete;
  OwnerOf& operator=(const OwnerOf&) = delete;

  // Frees what it held (after taking the new one, so that an object may
  // replace what owns it).
  void Reset(T* object = nullptr) {
    T* old = object_;
    object_ = object;
    Free(old);
  }
  // Gives the object up to a caller that takes over freeing it.
  T* Release() {
    T* object = object_;
    object_ = nullptr;
    return object;
  }
  T* Get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_;
};

template <typename T>
void DeleteOne(T* object) {
  delete object;
}
template <typename T>
void DeleteArray(T* items) {
  delete[] items;
}

template <typename T>
class Owned : public OwnerOf<T, DeleteOne<T>> {
 public:
  Owned() = default;
  explicit Owned(T* object) : OwnerOf<T, DeleteOne<T>>(object) {}
  Owned(Owned&& other) noexcept : OwnerOf<T, DeleteOne<T>>(other.Release()) {}
  // From an owner of a derived type.
  template <typename U>
  Owned(Owned<U>&& other) noexcept : OwnerOf<T, DeleteOne<T>>(other.Release()) {}
  Owned& operator=(Owned&& other) noexcept {
    this->Reset(other.Release());
    return *this;
  }
  T* operator->() const { return this->Get(); }
  T& operator*() const { return *this->Get(); }
};

template <typename T>
class Owned<T[]> : public OwnerOf<T, DeleteArray<T>> {
 public:
  Owned() = default;
  explicit Owned(T* items) : OwnerOf<T, DeleteArray<T>>(items) {}
  Owned(Owned&& other) noexcept : OwnerOf<T, DeleteArray<T>>(other.Release()) {}
  Owned& operator=(Owned&& other) noexcept {
    this->Reset(other.Release());
    return *this;
  }
  T& operator[](size_t index) const { return this->Get()[index]; }
};
