#pragma once
// A counted reference to a COM-style object: it takes a reference of its own
// (AddRef) when given an object, and releases it when replaced or destroyed, so
// the caller keeps whatever reference it already holds.
template <typename T>
class ComRef {
 public:
  ComRef() : object_(nullptr) {}
  explicit ComRef(T* object) : object_(object) { if (object_) object_->AddRef(); }
  ~ComRef() { Reset(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;

  void Reset(T* object = nullptr) {
    if (object) object->AddRef();
    T* old = object_;
    object_ = object;
    if (old) old->Release();
  }
  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_;
};
