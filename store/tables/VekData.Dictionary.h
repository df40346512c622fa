#pragma once
// Interned 8-bit texts of MemoString cells: a cell holds a counted reference to one shared text,
// kept in a named dictionary while some cell refers to it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TVekColumn;

// A counted 8-bit text; a MemoString cell holds a pointer to one (nullptr = empty).
struct TVekSharedString {
  std::atomic<int32_t> RefCount;
  int32_t Length;
  char Data[1]; // Length bytes and a zero
};
using PVekSharedString = TVekSharedString*;

PVekSharedString NewSharedString(const void* Data, int32_t Len); // count 1
inline void SharedStringAddRef(PVekSharedString S) noexcept {
  if (S) S->RefCount.fetch_add(1, std::memory_order_relaxed);
}
void SharedStringRelease(PVekSharedString S) noexcept;

struct THashItem {
  THashItem* Next;
  PVekSharedString Key; // the dictionary's reference
};
using PHashItem = THashItem*;
using PPHashItem = PHashItem*;

class TVekDictionary {
public:
  explicit TVekDictionary(int32_t Size);
  ~TVekDictionary();
  TVekDictionary(const TVekDictionary&) = delete;
  TVekDictionary& operator=(const TVekDictionary&) = delete;

  static uint32_t HashOf(const void* Data, int32_t Len) noexcept;
  PPHashItem Find(const void* Data, int32_t Len);
  PPHashItem Find(PVekSharedString Key) { return Find(Key ? Key->Data : "", Key ? Key->Length : 0); }
  void Add(PVekSharedString Key); // takes a reference of its own
  void Remove(PPHashItem Link);
  void Clear();
  int32_t Count() const noexcept { return fCount; }
  int32_t Size() const noexcept { return int32_t(fBuckets.size()); }
  int32_t Memory() const noexcept { return 8 * Size() + 16 * fCount + fStringMemory; }

private:
  std::vector<PHashItem> fBuckets;
  int32_t fCount = 0;
  int32_t fStringMemory = 0;
};

// Sorted names with objects; names compare ordinally (ASCII letters case-blind unless CaseSensitive)
// and may not hold characters above 127.
class TVekStringList {
public:
  explicit TVekStringList(bool CaseSensitive = false) : fCaseSensitive(CaseSensitive) {}
  int32_t Count() const noexcept { return int32_t(fItems.size()); }
  const std::string& Names(int32_t i) const { return fItems[size_t(i)].first; }
  void* Objects(int32_t i) const { return fItems[size_t(i)].second; }
  // True when found; Index is the position or where the name would go.
  bool Find(std::string_view Name, int32_t& Index) const;
  int32_t Add(std::string_view Name, void* Object); // duplicates allowed, kept adjacent
  void Delete(int32_t i) { fItems.erase(fItems.begin() + i); }
  void Clear() { fItems.clear(); }
  static void CheckName(std::string_view Name);

private:
  int Compare(std::string_view a, std::string_view b) const;
  bool fCaseSensitive;
  std::vector<std::pair<std::string, void*>> fItems;
};

class TVekStringManager {
public:
  TVekStringManager() = default;
  ~TVekStringManager() { Clear(); }
  TVekStringManager(const TVekStringManager&) = delete;
  TVekStringManager& operator=(const TVekStringManager&) = delete;

  TVekDictionary* GetDictionary(TVekColumn* Column);
  // S (released first when set) refers to the interned copy of the Len bytes at Data.
  void ReferString(PVekSharedString& S, TVekColumn* Column, const void* Data, int32_t Len);
  void ClearString(TVekColumn* Column, PVekSharedString& S);
  void Clear();
  int32_t DictionaryCount() const noexcept { return fDictionaries.Count(); }
  const std::string& DictionaryName(int32_t i) const { return fDictionaries.Names(i); }
  TVekDictionary* DictionaryList(int32_t i) const {
    return static_cast<TVekDictionary*>(fDictionaries.Objects(i));
  }

private:
  TVekStringList fDictionaries;
};
