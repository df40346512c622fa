#pragma once
// 64-bit flag words matched against lists of bit masks.
#include <cstdint>
#include <functional>

#include "controls/controls/Collection.h"

enum TMaskMode { mmAnyBitSet, mmAllBitsSet, mmNoneBitSet };

class TMask : public TCollectionItem {
public:
  using TCollectionItem::TCollectionItem;
  int64_t Flags() const { return fFlags; }
  void SetFlags(int64_t value);
  TMaskMode Mode() const { return fMode; }
  void SetMode(TMaskMode value);
  // Any: a shared set bit; all: every bit of Flags set in value; none: no bit of Flags set in value.
  bool Match(int64_t value) const;

private:
  int64_t fFlags = 0;
  TMaskMode fMode = mmAnyBitSet;
};

class TMasks : public TCollection {
public:
  TMasks();
  TMask* Add(int64_t flags, TMaskMode mode = mmAnyBitSet);
  TMask* Items(int index) const { return static_cast<TMask*>(TCollection::Items(index)); }
  // False without masks; else whether every mask matches.
  bool Match(int64_t value) const;

  std::function<void(TMasks* sender)> OnUpdate;

protected:
  void Update(TCollectionItem* item) override;
};
