#pragma once
// Small lists: a string list that may own its objects, a list of 32-bit integers, and a string list with
// a streamed Enabled flag.
#include <cstdint>
#include <vector>

#include "platform/rtl/StringList.h"
#include "support/locale/Published.h"

// Owning: Delete frees its line's object; Clear frees every object, last line first, then the lines go.
class TObjectStringList : public TStringList {
public:
  explicit TObjectStringList(bool ownsObjects = true) : TStringList(ownsObjects) {}
  ~TObjectStringList() override;
  void Clear() override;
};

class TIntegerList {
public:
  int Add(int32_t value);
  void Insert(int index, int32_t value);
  int IndexOf(int32_t value) const;
  // The index the value had, or -1.
  int Remove(int32_t value);
  void Delete(int index);
  void Clear() { fItems.clear(); }
  int Count() const { return int(fItems.size()); }
  // EListError "List index out of bounds (%d)" outside 0 .. Count - 1.
  int32_t Items(int index) const;
  void SetItems(int index, int32_t value);

private:
  void CheckIndex(int index) const;
  std::vector<int32_t> fItems;
};

// Lines compare ordinally, case-sensitively. Enabled (published, default false) streams with the list's
// object shape.
class TEnabledStringList : public TStringList, public IPublished {
public:
  TEnabledStringList() { SetCaseSensitive(true); }
  bool Enabled() const { return fEnabled; }
  // Inside the list's changing and changed notifications, only when the value differs.
  void SetEnabled(bool value);
  int CompareStrings(std::string_view a, std::string_view b) const override;
  // Copies Enabled when the source is an enabled string list, then the lines.
  void Assign(const TStrings& other) override;

  std::vector<std::string> ClassChain() const override;
  std::vector<TPublishedProperty> Properties() override;

private:
  bool fEnabled = false;
};
