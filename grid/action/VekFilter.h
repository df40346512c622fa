#pragma once
// The user filter of a display: an on/off switch and a parameter set, with batched change notification.
#include <functional>
#include <memory>

#include "grid/action/VekParams.h"

class TVekFilter {
public:
  explicit TVekFilter(void* owner = nullptr);
  TVekFilter(const TVekFilter&) = delete;
  TVekFilter& operator=(const TVekFilter&) = delete;
  ~TVekFilter();

  void* Owner() const { return fOwner; }
  bool Active() const { return fActive; }
  void SetActive(bool value);
  TVekParams& Params() { return *fParams; }
  const TVekParams& Params() const { return *fParams; }
  // Copies the set (which signals through its update), then one change more when Active.
  void SetParams(const TVekParams& value);
  // While entered, changes are counted; the outermost LeaveChanges fires OnChange once if any was.
  void EnterChanges() { ++fLock; }
  void LeaveChanges();
  bool Locked() const { return fLock > 0; }
  // At least one parameter, and the set Enabled.
  bool Filled() const { return fParams->Count() > 0 && fParams->Enabled(); }
  void AssignTo(TVekFilter& target) const;

  std::function<void(TVekFilter*)> OnChange;

protected:
  void Changed();

private:
  void* fOwner;
  bool fActive = false;
  std::unique_ptr<TVekParams> fParams;
  int fLock = 0, fCounted = 0;
};
