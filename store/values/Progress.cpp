#include "store/values/Progress.h"

IRef<IProgressIndicator> FindProgress(TObject* component) {
  // bounded, in case an owner chain is ever made circular
  for (int depth = 0; component && depth < 10000; ++depth) {
    if (auto* p = dynamic_cast<IProgressIndicator*>(component)) return IRef<IProgressIndicator>(p);
    auto* owned = dynamic_cast<IOwnedObject*>(component);
    component = owned ? owned->GetOwner() : nullptr;
  }
  return nullptr;
}
