#include "grid/action/VekFilter.h"

TVekFilter::TVekFilter(void* owner) : fOwner(owner), fParams(std::make_unique<TVekParams>(this)) {
  fParams->OnUpdate = [this](TCollection*, TCollectionItem*) { Changed(); };
}

TVekFilter::~TVekFilter() {
  fParams->OnUpdate = nullptr;
}

void TVekFilter::SetActive(bool value) {
  if (fActive == value) return;
  fActive = value;
  Changed();
}

void TVekFilter::SetParams(const TVekParams& value) {
  fParams->Assign(value);
  if (fActive) Changed();
}

void TVekFilter::LeaveChanges() {
  if (fLock == 0 || --fLock > 0) return;
  if (fCounted > 0) {
    fCounted = 0;
    Changed();
  }
}

void TVekFilter::Changed() {
  if (fLock > 0) {
    ++fCounted;
    return;
  }
  if (OnChange) OnChange(this);
}

void TVekFilter::AssignTo(TVekFilter& target) const {
  if (&target == this) return;
  target.EnterChanges();
  try {
    target.SetActive(fActive);
    target.SetParams(*fParams);
  } catch (...) {
    target.LeaveChanges();
    throw;
  }
  target.LeaveChanges();
}
