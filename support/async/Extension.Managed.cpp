#include "support/async/Extension.Managed.h"

#include "platform/rtl/Exception.h"

TManagedObject::TManagedObject(IObjectManager* Father) {
  if (Father) {
    Father->_AddRef();
    fFather.store(Father);
    fRefCnt.store(1);
  }
}

TManagedObject::~TManagedObject() = default;

int32_t TManagedObject::_AddRef() noexcept {
  return ++fRefCnt;
}

int32_t TManagedObject::_Release() noexcept {
  int32_t r = --fRefCnt;
  if (r == 1) {
    IObjectManager* father = fFather.load();
    bool release = false;
    if (father) {
      try {
        release = father->Release(this);
      } catch (...) {
        release = false; // a manager that fails keeps the object rather than lose it half-way
      }
    }
    if (release) Detach();
  } else if (r == 0)
    delete this;
  return r;
}

void TManagedObject::Detach() {
  IObjectManager* father = fFather.exchange(nullptr);
  if (!father) return;
  IRef<IObjectManager> keep(father); // the manager outlives the object's last release
  father->_Release();                // the object's hold on the manager
  _Release();                        // the manager's hold on the object; may destroy it
}

bool TManagedObject::IsOrphan() const {
  return fFather.load() == nullptr;
}

void TManagedObject::Free() {
  if (fRefCnt.load() != 0) throw EInvalidPointer("Invalid pointer operation");
  delete this;
}
