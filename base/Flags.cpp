/*
 * Tests a 64-bit value against flag masks. A TMasks collection matches only when each of its masks
 * does, and setters that change nothing report no change.
 */
#include "base/Flags.h"

#include <memory>

void TMask::SetFlags(int64_t value) {
  if (fFlags == value) return;
  fFlags = value;
  Changed(false);
}

void TMask::SetMode(TMaskMode value) {
  if (fMode == value) return;
  fMode = value;
  Changed(false);
}

bool TMask::Match(int64_t value) const {
  // With no flags set, mmAnyBitSet never matches while the other two always do.
  switch (fMode) {
  case mmAnyBitSet: return (value & fFlags) != 0;
  case mmAllBitsSet: return (value & fFlags) == fFlags;
  case mmNoneBitSet: return (value & fFlags) == 0;
  }
  return false;
}

TMasks::TMasks() : TCollection([] { return std::make_unique<TMask>(); }) {}

TMask* TMasks::Add(int64_t flags, TMaskMode mode) {
  BeginUpdate();
  TMask* mask = nullptr;
  try {
    mask = static_cast<TMask*>(TCollection::Add());
    mask->SetFlags(flags);
    mask->SetMode(mode);
  } catch (...) {
    // Balances BeginUpdate before the exception leaves, or the collection would stay in its
    // updating state.
    EndUpdate();
    throw;
  }
  EndUpdate();
  return mask;
}

bool TMasks::Match(int64_t value) const {
  // Without this an empty collection would match every value.
  if (Count() == 0) return false;
  for (int i = 0; i < Count(); ++i)
    if (!Items(i)->Match(value)) return false;
  return true;
}

void TMasks::Update(TCollectionItem* item) {
  TCollection::Update(item);
  if (OnUpdate) OnUpdate(this);
}
