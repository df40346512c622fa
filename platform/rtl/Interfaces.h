#pragma once
// Reference-counted interfaces. An interface is an abstract class deriving (virtually) from IInterface;
// the count is intrusive, so a raw counted reference can live in a byte buffer (AddRef on store,
// Release on clear). IRef<T> holds one reference.
#include <atomic>
#include <cstdint>
#include <utility>

class IInterface {
public:
  virtual int32_t _AddRef() noexcept = 0;
  virtual int32_t _Release() noexcept = 0;

protected:
  virtual ~IInterface() = default;
};

// Implements the count; the object deletes itself when the count falls to zero. An object created
// with new and never referenced is freed by the caller (delete), as on the platform.
class TInterfacedObject : public virtual IInterface {
public:
  TInterfacedObject() = default;
  TInterfacedObject(const TInterfacedObject&) = delete;
  TInterfacedObject& operator=(const TInterfacedObject&) = delete;
  int32_t _AddRef() noexcept override { return ++FRefCount; }
  int32_t _Release() noexcept override {
    int32_t n = --FRefCount;
    if (n == 0) delete this;
    return n;
  }
  int32_t RefCount() const noexcept { return FRefCount.load(); }

protected:
  ~TInterfacedObject() override = default;

private:
  std::atomic<int32_t> FRefCount{0};
};

template <class T> class IRef {
public:
  IRef() noexcept = default;
  IRef(std::nullptr_t) noexcept {}
  IRef(T* p) noexcept : FPtr(p) {
    if (FPtr) FPtr->_AddRef();
  }
  IRef(const IRef& o) noexcept : IRef(o.FPtr) {}
  IRef(IRef&& o) noexcept : FPtr(std::exchange(o.FPtr, nullptr)) {}
  template <class U> IRef(const IRef<U>& o) noexcept : IRef(static_cast<T*>(o.get())) {}
  ~IRef() { reset(); }
  IRef& operator=(const IRef& o) noexcept {
    IRef(o).swap(*this);
    return *this;
  }
  IRef& operator=(IRef&& o) noexcept {
    IRef(std::move(o)).swap(*this);
    return *this;
  }
  IRef& operator=(T* p) noexcept {
    IRef(p).swap(*this);
    return *this;
  }
  void reset() noexcept {
    if (T* p = std::exchange(FPtr, nullptr)) p->_Release();
  }
  void swap(IRef& o) noexcept { std::swap(FPtr, o.FPtr); }
  // Gives up the reference without releasing it (for a raw counted reference kept elsewhere).
  T* detach() noexcept { return std::exchange(FPtr, nullptr); }
  // Takes over a reference that is already counted.
  static IRef adopt(T* p) noexcept {
    IRef r;
    r.FPtr = p;
    return r;
  }
  T* get() const noexcept { return FPtr; }
  T* operator->() const noexcept { return FPtr; }
  T& operator*() const noexcept { return *FPtr; }
  explicit operator bool() const noexcept { return FPtr != nullptr; }
  friend bool operator==(const IRef& a, const IRef& b) noexcept { return a.FPtr == b.FPtr; }
  friend bool operator==(const IRef& a, std::nullptr_t) noexcept { return a.FPtr == nullptr; }

private:
  T* FPtr = nullptr;
};

// The platform's Supports(): a typed reference to another interface of the same object, or null.
template <class T, class U> IRef<T> Supports(const IRef<U>& from) {
  return IRef<T>(dynamic_cast<T*>(from.get()));
}
template <class T, class U> bool Supports(U* from, IRef<T>& out) {
  out = dynamic_cast<T*>(from);
  return bool(out);
}
