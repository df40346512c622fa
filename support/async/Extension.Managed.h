#pragma once
// Reference-counted objects that a manager also holds: when only the manager's reference is left, the
// manager decides whether the object goes.
#include <atomic>
#include <cstdint>

#include "platform/rtl/Interfaces.h"

class TManagedObject;

class IObjectManager : public virtual IInterface {
public:
  // True lets the object go (it detaches and is destroyed).
  virtual bool Release(TManagedObject* Obj) = 0;
};

class TManagedObject : public virtual IInterface {
public:
  // With a manager the object starts with one reference: the manager's hold.
  explicit TManagedObject(IObjectManager* Father = nullptr);
  TManagedObject(const TManagedObject&) = delete;
  TManagedObject& operator=(const TManagedObject&) = delete;

  int32_t _AddRef() noexcept override;
  int32_t _Release() noexcept override;
  // Lets go of the manager: clears Father and drops its reference (which may destroy the object).
  void Detach();
  bool IsOrphan() const;
  IObjectManager* Father() const { return fFather.load(); }
  int32_t RefCount() const { return fRefCnt.load(); }
  // Destroys an object nobody references; raises EInvalidPointer while references remain.
  void Free();

protected:
  // Only the count (or Free) destroys the object.
  ~TManagedObject() override;

private:
  std::atomic<IObjectManager*> fFather{nullptr}; // holds one counted reference
  std::atomic<int32_t> fRefCnt{0};
};
