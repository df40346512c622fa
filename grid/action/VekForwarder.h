#pragma once
// A table-destruction listener that refers to its target weakly: the tables keep their listeners as
// counted references, and this one must not keep a filter or a context alive. The target detaches it in
// its destructor.
#include "platform/rtl/Interfaces.h"
#include "store/tables/VekData.Tables.h"

template <class T> class TWeakSexton : public TInterfacedObject, public IVekSexton {
public:
  explicit TWeakSexton(T* target) : fTarget(target) {}
  void SubjectDestroyed(TVekItem* subject) override {
    if (fTarget) fTarget->SubjectDestroyed(subject);
  }
  void Detach() { fTarget = nullptr; }

private:
  T* fTarget;
};
