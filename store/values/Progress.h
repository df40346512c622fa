#pragma once
// Progress reporting of long store work (table files, exports, import).
#include <cstdint>
#include <string>

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/StringList.h"

enum TIndicatorCounterStyle { icsNone, icsValue, icsPercent };

class IProgressIndicator : public virtual IInterface {
public:
  // A stage begins; count 0 when Range gives it later.
  virtual void Start(const std::string& status, int64_t count, TIndicatorCounterStyle style) = 0;
  virtual void Range(int64_t count) = 0;
  virtual void Step(int64_t delta) = 0;
  virtual void Stop() = 0;
};

// Objects that have an owner (components, store items) implement this, so that FindProgress can
// walk up the owner chain.
class IOwnedObject {
public:
  virtual TObject* GetOwner() const = 0;

protected:
  ~IOwnedObject() = default;
};

// The first of component, its owner, its owner's owner ... that implements IProgressIndicator.
IRef<IProgressIndicator> FindProgress(TObject* component);
