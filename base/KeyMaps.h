#pragma once
// User-assignable keyboard shortcuts: a key map is a named set of keys, a key one named command with its
// caption, shortcut and flags. Shortcuts keep the 16-bit codes profile.xml stores (virtual key plus
// 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt).
#include <cstdint>
#include <memory>
#include <string>

#include "controls/controls/Collection.h"
#include "support/locale/Published.h"

using TShortCut = uint16_t;

class TKey : public TCollectionItem, public IPublished {
public:
  explicit TKey(TCollection* collection = nullptr);
  const std::string& Name() const { return fName; }
  void SetName(const std::string& value);
  // The stored caption, or Name when none is stored.
  std::string Caption() const { return fCaption.empty() ? fName : fCaption; }
  // A caption equal to Name is stored as none.
  void SetCaption(const std::string& value);
  // Whether a caption is stored (the property table's stored flag).
  bool CaptionStored() const { return !fCaption.empty() && fCaption != fName; }
  TShortCut ShortCut() const { return fShortCut; }
  void SetShortCut(TShortCut value);
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool value);
  bool Visible() const { return fVisible; }
  void SetVisible(bool value);
  // Copies Enabled, Name, Caption, ShortCut and Visible, in that order, through dest's setters.
  void AssignTo(TKey& dest) const;

  std::vector<std::string> ClassChain() const override;
  std::vector<TPublishedProperty> Properties() override;
  std::string DisplayName() const override { return Caption(); }

private:
  std::string fName, fCaption;
  TShortCut fShortCut = 0;
  bool fEnabled = true, fVisible = true;
};

class TKeys : public TOwnedCollection, public IPublished {
public:
  explicit TKeys(void* owner = nullptr);
  TKey* Add(const std::string& name);
  TKey* Items(int index) const { return static_cast<TKey*>(TCollection::Items(index)); }
  // The first key of exactly that name (case-sensitive), or null.
  TKey* Find(const std::string& name) const;
  TKey* Need(const std::string& name);
  // EListError "Items named %s not found".
  TKey* ByName(const std::string& name) const;
  // Need, then the given key's values.
  void SetByName(const std::string& name, const TKey& key);
  void Assign(const TKeys& other);

  std::vector<std::string> ClassChain() const override;
  std::vector<TPublishedProperty> Properties() override { return {}; }
  bool IsCollection() const override { return true; }
  int ItemCount() const override { return Count(); }
  IPublished* Item(int index) override { return Items(index); }
};

// Holds a key map's keys, so that they are made before the map joins its collection (a base made first).
struct TKeyMapKeys {
  explicit TKeyMapKeys(void* owner) : fKeys(std::make_unique<TKeys>(owner)) {}
  std::unique_ptr<TKeys> fKeys;
};

class TKeyMap : private TKeyMapKeys, public TCollectionItem, public IPublished {
public:
  // Usable without a collection.
  explicit TKeyMap(TCollection* collection = nullptr);
  const std::string& Name() const { return fName; }
  void SetName(const std::string& value);
  TKeys& Keys() const { return *fKeys; }
  void SetKeys(const TKeys& keys) { fKeys->Assign(keys); }
  void AssignTo(TKeyMap& dest) const;

  std::vector<std::string> ClassChain() const override;
  std::vector<TPublishedProperty> Properties() override;
  std::string DisplayName() const override { return fName.empty() ? IPublished::DisplayName() : fName; }

private:
  std::string fName;
};

class TKeyMaps : public TExtendedCollection, public IPublished {
public:
  explicit TKeyMaps(void* owner);
  TKeyMap* Add() { return static_cast<TKeyMap*>(TCollection::Add()); }
  TKeyMap* Items(int index) const { return static_cast<TKeyMap*>(TCollection::Items(index)); }
  void SetItems(int index, const TKeyMap& map) { map.AssignTo(*Items(index)); }

  std::vector<std::string> ClassChain() const override;
  std::vector<TPublishedProperty> Properties() override { return {}; }
  bool IsCollection() const override { return true; }
  int ItemCount() const override { return Count(); }
  IPublished* Item(int index) override { return Items(index); }
};
