/*
 * Implements nested collections in which a list holds key maps and a map owns its own list of
 * keys. The setters compare first and call Changed(false) just on a real difference, so assigning
 * an equal value stays silent. Copies run through those setters, from map to key list to key, so a
 * copy notifies as an edit does. The property tables wrap the same getters and setters, and values
 * written through them pass the same checks.
 */
#include "base/KeyMaps.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"

TKey::TKey(TCollection* collection) : TCollectionItem(collection) {}

void TKey::SetName(const std::string& value) {
  if (fName == value) return;
  fName = value;
  Changed(false);
}

// A key without a stored caption follows later renames, since Caption() then returns Name. With
// Name "Open" and stored caption "Load", SetCaption("Open") clears the stored text, and an empty
// value does so too.
void TKey::SetCaption(const std::string& value) {
  if (value == Caption()) return;
  fCaption = value == fName ? std::string() : value;
  Changed(false);
}

void TKey::SetShortCut(TShortCut value) {
  if (fShortCut == value) return;
  fShortCut = value;
  Changed(false);
}

void TKey::SetEnabled(bool value) {
  if (fEnabled == value) return;
  fEnabled = value;
  Changed(false);
}

void TKey::SetVisible(bool value) {
  if (fVisible == value) return;
  fVisible = value;
  Changed(false);
}

void TKey::AssignTo(TKey& dest) const {
  if (&dest == this) return;
  dest.SetEnabled(fEnabled);
  dest.SetName(fName);
  // Name has to be set before this, because SetCaption compares with the name dest has at that
  // moment. For a source named "Save" without a caption, the reverse order would store "Save" as
  // the caption of a dest named "Old", and later renames would no longer show.
  dest.SetCaption(Caption());
  dest.SetShortCut(fShortCut);
  dest.SetVisible(fVisible);
}

std::vector<std::string> TKey::ClassChain() const {
  return {"TObject", "TPersistent", "TCollectionItem", "TKey"};
}

// The accessors capture this, and those of the flags also a reference to the field, so the table
// must not outlive the key.
std::vector<TPublishedProperty> TKey::Properties() {
  TPublishedProperty caption;
  caption.Name = "Caption";
  caption.Kind = TPublishedKind::pkString;
  caption.Get = [this] { return Caption(); };
  caption.Set = [this](const std::string& v) { SetCaption(v); };
  caption.Stored = [this] { return CaptionStored(); };

  TPublishedProperty shortCut;
  shortCut.Name = "ShortCut";
  shortCut.Get = [this] { return std::to_string(fShortCut); };
  shortCut.GetValue = [this] { return Variant(int32_t(fShortCut)); };
  shortCut.SetValue = [this](const Variant& v) { SetShortCut(TShortCut(v.AsInteger())); };

  auto flag = [](const char* name, bool& field, void (TKey::*set)(bool), TKey* self) {
    TPublishedProperty p;
    p.Name = name;
    p.Get = [&field] { return std::string(field ? "True" : "False"); };
    p.GetValue = [&field] { return Variant(field); };
    p.SetValue = [self, set](const Variant& v) { (self->*set)(v.AsBoolean()); };
    return p;
  };
  return {caption, shortCut, flag("Enabled", fEnabled, &TKey::SetEnabled, this),
          flag("Visible", fVisible, &TKey::SetVisible, this)};
}

TKeys::TKeys(void* owner) : TOwnedCollection(owner, [] { return std::make_unique<TKey>(); }) {}

// The update bracket covers adding and naming together. Both exits call EndUpdate, so the bracket
// stays balanced when the insertion or SetName raises.
TKey* TKeys::Add(const std::string& name) {
  BeginUpdate();
  TKey* key = nullptr;
  try {
    key = static_cast<TKey*>(TCollection::Add());
    key->SetName(name);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  return key;
}

TKey* TKeys::Find(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->Name() == name) return Items(i);
  return nullptr;
}

TKey* TKeys::Need(const std::string& name) {
  if (TKey* key = Find(name)) return key;
  return Add(name);
}

TKey* TKeys::ByName(const std::string& name) const {
  if (TKey* key = Find(name)) return key;
  throw EListError(Format("Items named %s not found", {name}));
}

// The key's own Name is copied as well, so the entry found or made under name ends up called
// key.Name().
void TKeys::SetByName(const std::string& name, const TKey& key) { key.AssignTo(*Need(name)); }

void TKeys::Assign(const TKeys& other) {
  // Clear below would empty the source too if both were one list.
  if (&other == this) return;
  BeginUpdate();
  try {
    Clear();
    for (int i = 0; i < other.Count(); ++i) other.Items(i)->AssignTo(*static_cast<TKey*>(TCollection::Add()));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::vector<std::string> TKeys::ClassChain() const {
  return {"TObject", "TPersistent", "TCollection", "TOwnedCollection", "TKeys"};
}

TKeyMap::TKeyMap(TCollection* collection) : TKeyMapKeys(this), TCollectionItem(collection) {}

void TKeyMap::SetName(const std::string& value) {
  if (fName == value) return;
  fName = value;
  Changed(false);
}

void TKeyMap::AssignTo(TKeyMap& dest) const {
  if (&dest == this) return;
  dest.SetName(fName);
  dest.SetKeys(*fKeys);
}

std::vector<std::string> TKeyMap::ClassChain() const {
  return {"TObject", "TPersistent", "TCollectionItem", "TKeyMap"};
}

std::vector<TPublishedProperty> TKeyMap::Properties() {
  TPublishedProperty name;
  name.Name = "Name";
  name.Kind = TPublishedKind::pkString;
  name.Get = [this] { return fName; };
  name.Set = [this](const std::string& v) { SetName(v); };
  TPublishedProperty keys;
  keys.Name = "Keys";
  keys.Kind = TPublishedKind::pkObject;
  keys.GetObject = [this]() -> IPublished* { return fKeys.get(); };
  return {name, keys};
}

TKeyMaps::TKeyMaps(void* owner) : TExtendedCollection(owner, [] { return std::make_unique<TKeyMap>(); }) {}

std::vector<std::string> TKeyMaps::ClassChain() const {
  return {"TObject", "TPersistent", "TCollection", "TOwnedCollection", "TExtendedCollection", "TKeyMaps"};
}
