/*
 * Holds named parameters, each a relation with a value, an upper bound or a value list, and tests
 * values against them. Setters compare first and then report through Changed, which a frozen
 * parameter counts instead of passing on; the outermost Unlock sends one signal for the lot. A
 * change in a value list reaches its parameter through OnUpdate, and the parameter set derives its
 * own Enabled switch from its entries whenever it is updated. Sets are looked up by name without
 * regard to case and can be compared in full or by their visible part.
 */
#include "grid/action/VekParams.h"

#include <cmath>

#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "store/values/ExtVars.h"

// Indexed by the relation's ordinal, so the order must follow TVekRelation.
const std::array<const char*, 12> RelationNames = {"=",        "<>",          ">",       ">=",       "<",
                                                   "<=",       "contains",    "not contain", "is null",
                                                   "not null", "equal or null", "between"};

namespace {

// The date and the whole seconds of a date-time, milliseconds dropped.
Variant DropMilliseconds(const Variant& v) {
  if (v.VType() != varDate) return v;
  const double d = v.AsDate();
  const double day = std::trunc(d);
  // Rounding to whole milliseconds comes first, because a fraction stored slightly below a full
  // second would otherwise be floored to the second before. For 2 days and 43200.75 seconds, ms is
  // 43200750 and secs 43200, which gives 2.5. copysign keeps the time on the same side of the day
  // for negative dates: -1.25 stays -1.25.
  const double ms = std::round(std::fabs(d - day) * 86400000.0);
  const double secs = std::floor(ms / 1000.0);
  return Variant::FromDate(day + std::copysign(secs / 86400.0, d - day));
}

bool Compare(const Variant& a, const Variant& b, TVarOp op) {
  try {
    return VarCompare(a, b, op);
  } catch (const Exception&) {
    // Values that cannot be compared fail the condition instead of stopping the caller.
    return false;
  }
}

bool Contains(const Variant& value, const Variant& part) {
  try {
    // Both sides are upper-cased, so the search ignores case. An empty part is found in every
    // text. A failed conversion counts as not contained, which the "not contain" relation then
    // turns into a match.
    return AnsiUpperCase(VarToStr(value)).find(AnsiUpperCase(VarToStr(part))) != std::string::npos;
  } catch (const Exception&) {
    return false;
  }
}

} // namespace

// ---- TVekValue ------------------------------------------------------------------------------------

void TVekValue::SetValue(const Variant& value) {
  if (VarEqual(fValue, value)) return;
  fValue = value;
  TCollectionItem::Changed(false);
}

void TVekValue::SetVisible(bool value) {
  if (fVisible == value) return;
  fVisible = value;
  TCollectionItem::Changed(false);
}

void TVekValue::AssignTo(TVekValue& target) const {
  target.SetValue(fValue);
  target.SetVisible(fVisible);
}

std::string TVekValue::DisplayName() const {
  try {
    std::string text = VarToStr(fValue);
    if (!text.empty()) return text;
  } catch (const Exception&) {
  }
  return "TVekValue";
}

TVekValues::TVekValues(void* owner) : TOwnedCollection(owner, [] { return std::make_unique<TVekValue>(); }) {}

void TVekValues::Update(TCollectionItem* item) {
  TOwnedCollection::Update(item);
  if (OnUpdate) OnUpdate(static_cast<TVekValue*>(item));
}

// ---- TVekParam ------------------------------------------------------------------------------------

TVekParam::TVekParam(TCollection* collection) : TCollectionItem(collection), fItems(new TVekValues(this)) {
  fItems->OnUpdate = [this](TVekValue*) { Changed(); };
}

TVekParam::~TVekParam() {
  // Unhooked first, so that freeing the entries cannot call Changed on a parameter that is being
  // destroyed.
  fItems->OnUpdate = nullptr;
  delete fItems;
}

void TVekParam::Changed() {
  if (fFreeze > 0) {
    ++fDeferred;
    return;
  }
  TCollectionItem::Changed(false);
  if (OnChange) OnChange(this);
}

// Only the call that brings the freeze count to zero signals, and only if something was deferred.
// Two changed properties leave fDeferred at 2 and still give one Changed. The counter is reset
// beforehand, so a handler that freezes the parameter again starts from zero. A call without a
// freeze does nothing.
void TVekParam::Unlock() {
  if (fFreeze == 0 || --fFreeze > 0) return;
  if (fDeferred > 0) {
    fDeferred = 0;
    Changed();
  }
}

void TVekParam::SetAddon(const Variant& value) {
  if (VarEqual(fAddon, value)) return;
  fAddon = value;
  Changed();
}

void TVekParam::SetAlias(const std::string& value) {
  // An alias equal to the name is stored as empty. SetName keeps the same rule from its side, so
  // fAlias is either empty or different from fName.
  const std::string alias = value == fName ? std::string() : value;
  if (alias == fAlias) return;
  fAlias = alias;
  Changed();
}

void TVekParam::SetEnabled(bool value) {
  if (fEnabled == value) return;
  fEnabled = value;
  Changed();
}

void TVekParam::SetItems(const TVekValues& values) {
  // The freeze folds the clearing and the refilling into one change of the parameter. On failure
  // both locks are released before the exception goes on.
  Freeze();
  try {
    fItems->BeginUpdate();
    fItems->Clear();
    for (int i = 0; i < values.Count(); ++i) values.Items(i)->AssignTo(*fItems->Add());
    fItems->EndUpdate();
  } catch (...) {
    fItems->EndUpdate();
    Unlock();
    throw;
  }
  Unlock();
}

void TVekParam::SetName(const std::string& value) {
  if (value == fName) return;
  if (fAlias == value) fAlias.clear();
  fName = value;
  Changed();
}

void TVekParam::SetOptions(TVekParamOptions value) {
  if (fOptions == value) return;
  fOptions = value;
  Changed();
}

void TVekParam::SetRelation(TVekRelation value) {
  if (fRelation == value) return;
  fRelation = value;
  Changed();
}

void TVekParam::SetVisible(bool value) {
  if (fVisible == value) return;
  fVisible = value;
  Changed();
}

// An array becomes the value list and clears the scalar and the bound; any other value empties the
// list and leaves the bound alone. The two forms thus replace each other, and a caller setting a
// range can follow up with SetAddon.
void TVekParam::SetValue(const Variant& value) {
  Freeze();
  try {
    if (fItems->Count() > 0) fItems->Clear(); // one change through OnUpdate
    if (VarIsArray(value)) {
      // The bounds are inclusive and need not start at 0; bounds 1 to 3 give three entries.
      const int32_t low = VarArrayLowBound(value, 1), high = VarArrayHighBound(value, 1);
      fItems->BeginUpdate();
      try {
        for (int32_t i = low; i <= high; ++i) fItems->Add()->SetValue(value[i]);
      } catch (...) {
        fItems->EndUpdate();
        throw;
      }
      fItems->EndUpdate();
      fAddon.Clear();
      fValue.Clear();
      // Counted by hand, so an empty array also signals.
      ++fDeferred;
    } else if (!VarEqual(fValue, value)) {
      fValue = DropMilliseconds(value);
      ++fDeferred;
    }
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
}

void TVekParam::Clear() {
  Freeze();
  fAddon.Clear();
  fValue.Clear();
  fItems->Clear();
  // Signals even if nothing was set before. Name, relation and switches stay as they are.
  ++fDeferred;
  Unlock();
}

// Tells whether the relation has the operands it needs. The null tests need none, "between" needs
// both bounds and no list, and the others take a list or a scalar. Only an unassigned value counts
// as missing; a Null passes here, though Match finds nothing for a range with a Null bound.
bool TVekParam::Valid() const {
  switch (fRelation) {
  case prEN:
  case prNN:
    return true;
  case prBW:
    return fItems->Count() == 0 && !fValue.IsEmpty() && !fAddon.IsEmpty();
  default:
    return fItems->Count() > 0 || !fValue.IsEmpty();
  }
}

bool TVekParam::Comparable(TVekParamsCompareMode mode) const {
  switch (mode) {
  case cmAll:
    return true;
  case cmVisible:
    return fVisible;
  default:
    return fVisible && !fOptions.Contains(poNoCompare);
  }
}

// Compares the condition only: alias, options and the two switches are left out. Operands are
// ignored for the null tests, and the bound counts only for "between". Lists are compared by
// position, so 1, 2 differs from 2, 1.
bool TVekParam::Equal(const TVekParam& other) const {
  if (!SameText(fName, other.fName) || fRelation != other.fRelation || fItems->Count() != other.fItems->Count())
    return false;
  if (fRelation == prEN || fRelation == prNN) return true;
  if (fItems->Count() == 0)
    return VarEqual(fValue, other.fValue) && (fRelation != prBW || VarEqual(fAddon, other.fAddon));
  for (int i = 0; i < fItems->Count(); ++i)
    if (!VarEqual(fItems->Items(i)->Value(), other.fItems->Items(i)->Value())) return false;
  return true;
}

bool TVekParam::MatchList(const Variant& value) {
  if (fRelation != prEQ && fRelation != prNE && fRelation != prEE)
    throw Exception(Format("List matching not implemented for \"%s\"", {RelationNames[fRelation]}));
  // Decided before the search, so a Null in the list makes no difference.
  if (value.IsNull()) return fRelation != prEQ; // only "equal or null", and "<>" by negation
  const int count = fItems->Count();
  // The search resumes behind the last hit, which finds values arriving in list order at the first
  // probe. With three entries, a hit at index 1 makes the next search try 2, 0, 1. The start
  // affects speed, not the result, and falls back to 0 when the list has shrunk below it.
  const int start = fSearchStart < count ? fSearchStart : 0;
  bool found = false;
  for (int i = 0; i < count && !found; ++i) {
    const int k = (start + i) % count;
    if (VarEqual(value, fItems->Items(k)->Value())) {
      found = true;
      fSearchStart = k + 1 == count ? 0 : k + 1;
    }
  }
  return fRelation == prNE ? !found : found;
}

bool TVekParam::Match(const Variant& value) {
  if (fItems->Count() > 0) return MatchList(value);
  switch (fRelation) {
  case prEQ:
    return VarEqual(value, fValue);
  case prNE:
    return !VarEqual(value, fValue);
  case prEN:
    return value.IsNull();
  case prNN:
    return !value.IsNull();
  case prEE:
    return value.IsNull() || VarEqual(value, fValue);
  default:
    break;
  }
  // A Null on either side fails all relations below, "not contain" included.
  if (value.IsNull() || fValue.IsNull()) return false;
  switch (fRelation) {
  case prGT:
    return Compare(value, fValue, opCmpGT);
  case prGE:
    return Compare(value, fValue, opCmpGE);
  case prLT:
    return Compare(value, fValue, opCmpLT);
  case prLE:
    return Compare(value, fValue, opCmpLE);
  case prCS:
    return Contains(value, fValue);
  case prNS:
    return !Contains(value, fValue);
  default: // prBW
    // Both ends belong to the range: 5 to 10 accepts 5 and 10 but not 11.
    if (fAddon.IsEmpty() || fAddon.IsNull()) return false;
    return Compare(value, fValue, opCmpGE) && Compare(value, fAddon, opCmpLE);
  }
}

void TVekParam::AssignTo(TVekParam& target) const {
  target.Freeze();
  try {
    target.SetAlias(Alias());
    target.SetName(fName);
    target.SetOptions(fOptions);
    target.SetRelation(fRelation);
    target.SetValue(fValue);
    target.SetAddon(fAddon);
    // Must come after SetValue, which empties the target's list. For the same reason a source
    // without a list needs no copying here.
    if (fItems->Count() > 0) target.SetItems(*fItems);
    target.SetEnabled(fEnabled);
    target.SetVisible(fVisible);
  } catch (...) {
    target.Unlock();
    throw;
  }
  target.Unlock();
}

// ---- TVekParams -----------------------------------------------------------------------------------

TVekParams::TVekParams(void* owner)
    : TExtendedCollection(owner, [] { return std::make_unique<TVekParam>(); }) {}

TVekParam* TVekParams::Add(const std::string& name, const Variant& value) {
  BeginUpdate();
  TVekParam* p = Add();
  try {
    p->SetName(name);
    p->SetValue(value);
  } catch (...) {
    // The half-built entry is removed while updates are still held back. Names are not checked for
    // duplicates; Put is the call that reuses an entry.
    TExtendedCollection::Delete(p->Index());
    EndUpdate();
    throw;
  }
  EndUpdate();
  return p;
}

// With duplicate names the first entry wins, which also holds for Find, Delete, Need, Get and Put.
int TVekParams::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Items(i)->Name(), name)) return i;
  return -1;
}

TVekParam* TVekParams::Find(const std::string& name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : Items(i);
}

void TVekParams::Delete(const std::string& name) {
  const int i = IndexOf(name);
  if (i >= 0) TExtendedCollection::Delete(i);
}

// An existing parameter is switched on and keeps its value; a new one starts with Null.
TVekParam* TVekParams::Need(const std::string& name) {
  if (TVekParam* p = Find(name)) {
    p->SetEnabled(true);
    return p;
  }
  return Add(name, Null());
}

// Ignores the Enabled switch. An absent parameter and one holding Null give the same answer.
Variant TVekParams::Get(const std::string& name) const {
  const TVekParam* p = Find(name);
  return p ? p->Value() : Null();
}

TVekParam* TVekParams::Put(const std::string& name, const Variant& value) {
  TVekParam* p = Find(name);
  if (!p) return Add(name, value);
  // Enabling and setting the value reach listeners as one change.
  p->Freeze();
  try {
    p->SetEnabled(true);
    p->SetValue(value);
  } catch (...) {
    p->Unlock();
    throw;
  }
  p->Unlock();
  return p;
}

void TVekParams::Clear() {
  SetEnabled(false);
  TExtendedCollection::Clear();
}

void TVekParams::SetEnabled(bool value) {
  if (fEnabled == value) return;
  fEnabled = value;
  Changed();
}

void TVekParams::Assign(const TVekParams& source) {
  if (&source == this) return;
  BeginUpdate();
  try {
    SetEnabled(source.fEnabled);
    TExtendedCollection::Clear();
    for (int i = 0; i < source.Count(); ++i) source.Items(i)->AssignTo(*Add());
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TVekParams::Update(TCollectionItem* item) {
  // SetEnabled signals a change, which can lead back here; the flag makes that nested call return
  // at once. It is reset on an exception too, or later updates would be ignored.
  if (fUpdating) return;
  fUpdating = true;
  try {
    bool any = false;
    // One enabled entry is enough to switch the set on; an empty set is switched off.
    for (int i = 0; i < Count() && !any; ++i) any = Items(i)->Enabled();
    SetEnabled(any);
    TExtendedCollection::Update(item);
  } catch (...) {
    fUpdating = false;
    throw;
  }
  fUpdating = false;
}

int TVekParams::VisibleCount() const {
  int n = 0;
  for (int i = 0; i < Count(); ++i) n += Items(i)->Visible();
  return n;
}

int TVekParams::ComparableCount(TVekParamsCompareMode mode) const {
  int n = 0;
  for (int i = 0; i < Count(); ++i) n += Items(i)->Comparable(mode);
  return n;
}

// Order does not matter, since entries are paired by name. The equal counts cover the opposite
// direction: A against A and C fails at the count, without a search for C. Entries outside the
// mode are skipped on both sides, and a null set equals nothing.
bool TVekParams::Equal(const TVekParams* other, TVekParamsCompareMode mode) const {
  if (!other || ComparableCount(mode) != other->ComparableCount(mode)) return false;
  for (int i = 0; i < Count(); ++i) {
    const TVekParam* p = Items(i);
    if (!p->Comparable(mode)) continue;
    const TVekParam* q = other->Find(p->Name());
    if (!q || !q->Comparable(mode) || !p->Equal(*q)) return false;
  }
  return true;
}
