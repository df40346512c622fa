#pragma once
// In-memory store of one interface language: sections of name=value pairs merged from INI-like texts.
// Names compare ASCII case-insensitively; the letter case of the first addition is kept.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// ASCII case-insensitive three-way comparison (a-z fold to A-Z; every other byte by its code).
int CompareTextAscii(std::string_view a, std::string_view b) noexcept;
bool SameTextAscii(std::string_view a, std::string_view b) noexcept;
// Removes every character with a code of 32 or less from both ends.
std::string_view TrimControl(std::string_view s) noexcept;

// A sorted list of names, each with an owned object; binary search by CompareTextAscii.
template <class T> class TFastStrings {
public:
  struct TEntry {
    std::string Name;
    std::unique_ptr<T> Object;
  };

  int Count() const noexcept { return static_cast<int>(fItems.size()); }
  const TEntry& operator[](int i) const { return fItems.at(static_cast<size_t>(i)); }
  // Index of Name, or -1; Insert gives the position where Name belongs.
  int IndexOf(std::string_view name) const noexcept {
    auto it = LowerBound(name);
    return it != fItems.end() && CompareTextAscii(it->Name, name) == 0 ? static_cast<int>(it - fItems.begin())
                                                                       : -1;
  }
  T* Find(std::string_view name) const noexcept {
    auto it = LowerBound(name);
    return it != fItems.end() && CompareTextAscii(it->Name, name) == 0 ? it->Object.get() : nullptr;
  }
  // Returns the object of Name, inserting Make() under Name when absent.
  template <class F> T& FindOrAdd(std::string_view name, F&& make) {
    auto it = LowerBound(name);
    if (it != fItems.end() && CompareTextAscii(it->Name, name) == 0) return *it->Object;
    it = fItems.insert(it, TEntry{std::string(name), make()});
    return *it->Object;
  }
  bool Delete(std::string_view name) {
    auto it = LowerBound(name);
    if (it == fItems.end() || CompareTextAscii(it->Name, name) != 0) return false;
    fItems.erase(it);
    return true;
  }
  void Clear() noexcept { fItems.clear(); }

private:
  typename std::vector<TEntry>::const_iterator LowerBound(std::string_view name) const noexcept {
    return std::lower_bound(fItems.begin(), fItems.end(), name, [](const TEntry& e, std::string_view n) {
      return CompareTextAscii(e.Name, n) < 0;
    });
  }
  typename std::vector<TEntry>::iterator LowerBound(std::string_view name) noexcept {
    return std::lower_bound(fItems.begin(), fItems.end(), name, [](const TEntry& e, std::string_view n) {
      return CompareTextAscii(e.Name, n) < 0;
    });
  }

  std::vector<TEntry> fItems;
};

// Base of the section list and of a section: a sorted list whose objects it owns.
template <class T> class TVornaTranslateList {
public:
  TVornaTranslateList() = default;
  TVornaTranslateList(const TVornaTranslateList&) = delete;
  TVornaTranslateList& operator=(const TVornaTranslateList&) = delete;
  virtual ~TVornaTranslateList() = default;

  void Clear() noexcept { fList.Clear(); }
  int Count() const noexcept { return fList.Count(); }
  bool Find(std::string_view name, T*& obj) const noexcept {
    obj = fList.Find(name);
    return obj != nullptr;
  }
  bool Contains(std::string_view name) const noexcept { return fList.Find(name) != nullptr; }
  // An absent name is no error.
  void Delete(std::string_view name) { fList.Delete(name); }

protected:
  TFastStrings<T> fList;
};

class TVornaTranslateSection;

struct TVornaTranslateValue {
  std::string fValue;
};

class TVornaTranslateSection : public TVornaTranslateList<TVornaTranslateValue> {
public:
  using TVornaTranslateValue = ::TVornaTranslateValue;

  explicit TVornaTranslateSection(std::string aName) : fName(std::move(aName)) {}

  const std::string& Name() const noexcept { return fName; }
  // The value object of Name, added with an empty text when absent.
  TVornaTranslateValue& AddValue(std::string_view name);
  const std::string& GetName(int aIndex) const { return fList[aIndex].Name; }
  const std::string& GetValue(int aIndex) const { return fList[aIndex].Object->fValue; }
  const std::string& Names(int i) const { return GetName(i); }
  const std::string& Values(int i) const { return GetValue(i); }
  // The value text of Name (empty stays empty), else Default.
  std::string ReadString(std::string_view name, std::string_view aDefault) const;
  // Sets the value of Name (adding it when absent); returns the previous text.
  std::string ReplaceString(std::string_view name, std::string newText);

private:
  std::string fName;
};

class TVornaTranslateSections : public TVornaTranslateList<TVornaTranslateSection> {
public:
  TVornaTranslateSection& AddSection(std::string_view aName);
  bool FindSection(std::string_view aName, TVornaTranslateSection*& aSection) const noexcept {
    return Find(aName, aSection);
  }
  const TVornaTranslateSection& Section(int i) const { return *fList[i].Object; }
  std::string ReadString(std::string_view aSection, std::string_view aName, std::string_view aDefault) const;
  // Pointer to the stored value text, or null when the section or the name is absent.
  const std::string* FindValue(std::string_view aSection, std::string_view aName) const noexcept;
  std::string ReplaceString(std::string_view aSection, std::string_view aName, std::string aNewText);
  // Merges the lines of one language text into the store (the store is not cleared first).
  void SetStrings(const std::vector<std::string>& list);
};
