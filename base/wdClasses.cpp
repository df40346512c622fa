/*
 * Implements three small containers that differ in what they add to plain storage. The object list
 * controls the order in which owned objects are destroyed, both on Clear and on destruction. The
 * integer list wraps a vector with range checks that raise EListError. The enabled list carries a
 * flag whose changes are announced like changes to its lines, and publishes that flag as a
 * property.
 */
#include "base/wdClasses.h"

#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"

TObjectStringList::~TObjectStringList() {
  // The handlers are dropped first, so that clearing cannot call back into code that may already
  // be tearing down.
  OnChange = nullptr;
  OnChanging = nullptr;
  Clear();
}

void TObjectStringList::Clear() {
  if (!OwnsObjects()) {
    TStringList::Clear();
    return;
  }
  std::vector<TObject*> objects;
  objects.reserve(size_t(Count()));
  // The pointers are copied out first because the lines stay in place while the objects are
  // deleted.
  for (int i = 0; i < Count(); ++i) objects.push_back(GetObject(i));
  // The objects go first, last line first; then the lines, with nothing left to free.
  SetOwnsObjects(false);
  try {
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) delete *it;
    TStringList::Clear();
  } catch (...) {
    SetOwnsObjects(true);
    throw;
  }
  SetOwnsObjects(true);
}

void TIntegerList::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw EListError(Format("List index out of bounds (%d)", {index}));
}

int TIntegerList::Add(int32_t value) {
  fItems.push_back(value);
  return Count() - 1;
}

void TIntegerList::Insert(int index, int32_t value) {
  // An index equal to Count is valid here and appends, so CheckIndex, which refuses it, cannot be
  // used.
  if (index < 0 || index > Count()) throw EListError(Format("List index out of bounds (%d)", {index}));
  fItems.insert(fItems.begin() + index, value);
}

int TIntegerList::IndexOf(int32_t value) const {
  for (int i = 0; i < Count(); ++i)
    if (fItems[size_t(i)] == value) return i;
  return -1;
}

int TIntegerList::Remove(int32_t value) {
  int i = IndexOf(value);
  if (i >= 0) Delete(i);
  // The index is the one found before the deletion; later values have since moved down by one.
  // Only the first equal value goes.
  return i;
}

void TIntegerList::Delete(int index) {
  CheckIndex(index);
  fItems.erase(fItems.begin() + index);
}

int32_t TIntegerList::Items(int index) const {
  CheckIndex(index);
  return fItems[size_t(index)];
}

void TIntegerList::SetItems(int index, int32_t value) {
  CheckIndex(index);
  fItems[size_t(index)] = value;
}

void TEnabledStringList::SetEnabled(bool value) {
  if (fEnabled == value) return;
  Changing();
  fEnabled = value;
  Changed();
}

int TEnabledStringList::CompareStrings(std::string_view a, std::string_view b) const {
  int r = CompareStr(a, b);
  // Reduces any comparison result to -1, 0 or 1.
  return (r > 0) - (r < 0);
}

void TEnabledStringList::Assign(const TStrings& other) {
  // A source of another list type leaves Enabled as it was. The flag is set before the lines, with
  // its own notifications if it differs.
  if (auto* src = dynamic_cast<const TEnabledStringList*>(&other)) SetEnabled(src->Enabled());
  TStringList::Assign(other);
}

std::vector<std::string> TEnabledStringList::ClassChain() const {
  return {"TObject", "TPersistent", "TStrings", "TStringList", "TEnabledStringList"};
}

std::vector<TPublishedProperty> TEnabledStringList::Properties() {
  TPublishedProperty p;
  p.Name = "Enabled";
  p.Kind = TPublishedKind::pkOther;
  // The accessors capture this list, so the returned properties must not be used after it is
  // destroyed. Writing goes through SetEnabled and therefore notifies.
  p.Get = [this] { return std::string(fEnabled ? "True" : "False"); };
  p.GetValue = [this] { return Variant(fEnabled); };
  p.SetValue = [this](const Variant& v) { SetEnabled(v.AsBoolean()); };
  return {p};
}
