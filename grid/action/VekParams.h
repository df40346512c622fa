#pragma once
// Named parameters: a name, a relation, a value (or a value list) and the upper bound of "between".
// TVekParams is the set every data window, filter, context and enabling rule passes around.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "controls/controls/Collection.h"
#include "platform/rtl/Variant.h"

enum TVekRelation : uint8_t { prEQ, prNE, prGT, prGE, prLT, prLE, prCS, prNS, prEN, prNN, prEE, prBW };
extern const std::array<const char*, 12> RelationNames;

enum TVekParamOption : uint8_t {
  poStorable,
  poNoLookup,
  poFirmId,
  poCriteria,
  poStoreNull,
  poPartial,
  poNoCompare,
  poSkipNull,
  poAuxiliary
};

// A 16-bit set of TVekParamOption; Bits is the stored form.
struct TVekParamOptions {
  uint16_t Bits = 1u << poStorable;
  TVekParamOptions() = default;
  TVekParamOptions(std::initializer_list<TVekParamOption> options) : Bits(0) {
    for (auto o : options) Include(o);
  }
  static TVekParamOptions FromBits(uint16_t bits) {
    TVekParamOptions r;
    r.Bits = bits;
    return r;
  }
  bool Contains(TVekParamOption o) const { return Bits & (1u << o); }
  void Include(TVekParamOption o) { Bits |= uint16_t(1u << o); }
  void Exclude(TVekParamOption o) { Bits &= uint16_t(~(1u << o)); }
  bool operator==(const TVekParamOptions&) const = default;
};

enum TVekParamsCompareMode { cmAll, cmVisible, cmComparable };

class TVekValue : public TCollectionItem {
public:
  explicit TVekValue(TCollection* collection = nullptr) : TCollectionItem(collection) {}
  const Variant& Value() const { return fValue; }
  // Stores and signals only when the new value differs (VarEqual).
  void SetValue(const Variant& value);
  bool Visible() const { return fVisible; }
  void SetVisible(bool value);
  void AssignTo(TVekValue& target) const;
  // The value's text, or the class name when it is empty or has none.
  std::string DisplayName() const;

private:
  Variant fValue;
  bool fVisible = true;
};

class TVekValues : public TOwnedCollection {
public:
  explicit TVekValues(void* owner);
  TVekValue* Add() { return static_cast<TVekValue*>(TOwnedCollection::Add()); }
  TVekValue* Items(int index) const { return static_cast<TVekValue*>(TOwnedCollection::Items(index)); }
  // After every update, with the changed item (null for the whole list).
  std::function<void(TVekValue*)> OnUpdate;

protected:
  void Update(TCollectionItem* item) override;
};

class TVekParam : public TCollectionItem {
public:
  explicit TVekParam(TCollection* collection = nullptr);
  ~TVekParam() override;

  const Variant& Addon() const { return fAddon; }
  void SetAddon(const Variant& value);
  // The alias, or the name when none is set.
  std::string Alias() const { return fAlias.empty() ? fName : fAlias; }
  void SetAlias(const std::string& value);
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool value);
  TVekValues& Items() { return *fItems; }
  const TVekValues& Items() const { return *fItems; }
  void SetItems(const TVekValues& values);
  const std::string& Name() const { return fName; }
  void SetName(const std::string& value);
  TVekParamOptions Options() const { return fOptions; }
  void SetOptions(TVekParamOptions value);
  TVekRelation Relation() const { return fRelation; }
  void SetRelation(TVekRelation value);
  const Variant& Value() const { return fValue; }
  // Empties the list; an array becomes list entries; a date-time loses its milliseconds.
  void SetValue(const Variant& value);
  bool Visible() const { return fVisible; }
  void SetVisible(bool value);

  // What the component stream writes.
  bool StoresAlias() const { return !fAlias.empty() && fAlias != fName; }
  bool StoresItems() const { return fItems->Count() > 0; }
  bool StoresValue() const { return fItems->Count() == 0; }
  bool StoresAddon() const { return fItems->Count() == 0 && fRelation == prBW; }

  // While frozen changes are counted; the last Unlock signals one when any was.
  void Freeze() { ++fFreeze; }
  void Unlock();
  void Clear();
  bool Valid() const;
  bool Empty() const { return !Valid(); }
  bool Comparable(TVekParamsCompareMode mode) const;
  bool Equal(const TVekParam& other) const;
  // Tests a value (a cell) against the parameter; a list is searched from where the last hit left off.
  bool Match(const Variant& value);
  void AssignTo(TVekParam& target) const;
  std::string DisplayName() const { return fName.empty() ? "TVekParam" : fName; }

  void* Data = nullptr; // the owner's tag, not copied
  std::function<void(TVekParam*)> OnChange;

protected:
  void Changed();

private:
  bool MatchList(const Variant& value);
  Variant fAddon, fValue;
  std::string fAlias, fName;
  bool fEnabled = true, fVisible = true;
  TVekParamOptions fOptions;
  TVekRelation fRelation = prEQ;
  TVekValues* fItems;
  int fFreeze = 0, fDeferred = 0;
  int fSearchStart = 0;
};

class TVekParams : public TExtendedCollection {
public:
  explicit TVekParams(void* owner = nullptr);
  TVekParam* Items(int index) const { return static_cast<TVekParam*>(TExtendedCollection::Items(index)); }
  TVekParam* Add() { return static_cast<TVekParam*>(TExtendedCollection::Add()); }
  // One batch: a new parameter, its name, then its value; freed again when either raises.
  TVekParam* Add(const std::string& name, const Variant& value);
  // First parameter of that name, ASCII case ignored; -1 when none.
  int IndexOf(const std::string& name) const;
  TVekParam* Find(const std::string& name) const;
  void Delete(const std::string& name);
  using TExtendedCollection::Delete;
  // That parameter switched on, or a new one with a Null value.
  TVekParam* Need(const std::string& name);
  // The value, or Null when missing.
  Variant Get(const std::string& name) const;
  Variant Values(const std::string& name) const { return Get(name); }
  // Switches on and sets the value with at most one change; adds when missing.
  TVekParam* Put(const std::string& name, const Variant& value);
  void Clear();
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool value);
  bool Locked() const { return UpdateCount() > 0; }
  void Assign(const TVekParams& source);
  int VisibleCount() const;
  int ComparableCount(TVekParamsCompareMode mode) const;
  bool Equal(const TVekParams* other, TVekParamsCompareMode mode) const;

protected:
  // Recomputes Enabled from the parameters, then tells the handlers.
  void Update(TCollectionItem* item) override;

private:
  bool fEnabled = false;
  bool fUpdating = false;
};
