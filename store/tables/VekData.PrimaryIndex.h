#pragma once
// The unique index of a table's primary key: its rows ordered by the key columns (then by row
// identifier), read from their committed buffers, for uniqueness checks and searches by key.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/containers/UnrolledSkipList.h"
#include "store/tables/VekData.KeyComparer.h"
#include "store/tables/VekData.Layout.h"
#include "store/tables/VekData.OrderBy.h"

class TVekRecord;
class TVekTable;

// Rows by the hash of their key (open addressing, linear probing). A slot is 8 bytes: the row's
// address with the top 16 bits of its hash above it, so that a probe reads a row only where those
// bits agree and a table of 100k rows takes 1 MB.
class TVekKeyHash {
public:
  // How a stored row's hash is made again when the slots grow; Fetch(row, ahead) is called for the
  // rows 2 * Ahead and Ahead places ahead of the one hashed, so that what HashOf reads can be fetched.
  TVekKeyHash(std::function<uint64_t(TVekRecord*)> HashOf, std::function<void(TVekRecord*, int)> Fetch)
      : fHashOf(std::move(HashOf)), fFetch(std::move(Fetch)) {}
  void Clear();
  // False when the row's address leaves no room for the hash's bits (the hash cannot serve).
  bool Add(uint64_t Hash, TVekRecord* Row);
  struct TEntry {
    uint64_t Hash;
    TVekRecord* Row;
  };
  // Add of every entry, the slots grown once and fetched ahead; false as Add (the rest not added).
  bool AddMany(const TEntry* Entries, size_t Count);
  // False when the row was not there under that hash.
  bool Remove(uint64_t Hash, TVekRecord* Row);
  // Calls Visit(row) for each row stored under Hash until it returns true; returns that row or nil.
  template <class F> TVekRecord* Find(uint64_t Hash, F&& Visit) const {
    if (fSlots.empty()) return nullptr;
    uint64_t tag = Hash & kTagMask;
    for (size_t i = Hash & fMask;; i = (i + 1) & fMask) {
      uint64_t s = fSlots[i];
      if (!s) return nullptr;
      if ((s & kTagMask) == tag && s != kTombstone && Visit(RowOf(s))) return RowOf(s);
    }
  }
  int32_t Count() const noexcept { return fCount; }

  // Room for Rows rows in all without growing.
  void Reserve(size_t Rows);

private:
  // Zeroed slots; an array of 2 MB or more lies on huge pages where the system lends them (one
  // page fault per 2 MB instead of per 4 KB).
  class TSlots {
  public:
    TSlots() = default;
    TSlots(const TSlots&) = delete;
    TSlots& operator=(const TSlots&) = delete;
    ~TSlots() { clear(); }
    bool empty() const noexcept { return fSize == 0; }
    size_t size() const noexcept { return fSize; }
    uint64_t& operator[](size_t I) noexcept { return fData[I]; }
    uint64_t operator[](size_t I) const noexcept { return fData[I]; }
    const uint64_t* begin() const noexcept { return fData; }
    const uint64_t* end() const noexcept { return fData + fSize; }
    void assign(size_t N);
    void clear() noexcept;
    void swap(TSlots& O) noexcept {
      std::swap(fData, O.fData);
      std::swap(fSize, O.fSize);
    }

  private:
    uint64_t* fData = nullptr;
    size_t fSize = 0;
  };
  static constexpr uint64_t kTagMask = ~uint64_t(0) << 48;
  // no row lives at address 1
  static constexpr uint64_t kTombstone = 1;
  static TVekRecord* RowOf(uint64_t Slot) noexcept {
    return reinterpret_cast<TVekRecord*>(uintptr_t(Slot & ~kTagMask));
  }
  // room for Extra more rows; the stored rows' hashes are made again
  void Grow(size_t Extra = 1);
  std::function<uint64_t(TVekRecord*)> fHashOf;
  std::function<void(TVekRecord*, int)> fFetch;
  TSlots fSlots;
  size_t fMask = 0;
  int32_t fCount = 0, fUsed = 0; // rows; rows and tombstones
};

class TVekPrimaryIndex {
public:
  TVekPrimaryIndex(TVekTable* Table, std::string_view OrderBy);
  const std::string& OrderBy() const noexcept { return fOrderBy; }
  const std::string& Name() const noexcept { return fName; }
  const TVekOrderColumnList& Columns() const noexcept { return fColumns; }
  int32_t Count() const noexcept { return fItems.Count(); }
  TVekRecord* Items(int32_t Index) { return static_cast<TVekRecord*>(fItems.Get(Index)); }
  bool Contains(const TVekColumn* Column) const {
    return fColumns.IndexOf(const_cast<TVekColumn*>(Column)) >= 0;
  }
  // False once rows of equal keys may stand in the index (built or filled skipping key checks).
  bool KeysUnique() const noexcept { return fKeysUnique; }

  // The text again from the columns' current names (after a rename).
  void UpdateOrderBy();
  // Fills the index from every row of the table; DuplicateRecords when two rows share a key.
  void Build(bool Unique);
  void Clear() {
    fItems.Clear();
    fHash.Clear();
    fHashWaiting.clear();
    // made by its first reader
    fHashStale = true;
    fHint = 0;
    fPlaced = nullptr;
    fKeysUnique = true;
  }
  void Insert(TVekRecord* Row);
  void Remove(TVekRecord* Row);
  // A row other than Probe whose committed key equals Probe's current key, or nil. On nil the place
  // of Probe's key is kept for Probe's next Insert (the check and the insert cost one search).
  TVekRecord* FindOther(TVekRecord* Probe);
  // A row whose key equals the probe's current key (the first Count key columns; -1 all).
  TVekRecord* Find(TVekRecord* Probe, int32_t Count = -1);
  // Compares the keys of two buffers of the table.
  int CompareKeys(const uint8_t* A, const uint8_t* B, int32_t Count = -1) const;
  bool SameKey(const uint8_t* A, const uint8_t* B) const { return CompareKeys(A, B) == 0; }

private:
  bool Locate(TVekRecord* Probe, const uint8_t* B, int32_t Count, int32_t& Index);
  // The whole key's comparison compiled (cells as stored), kept until the table's layout changes.
  const TVekKeyComparer& Key() const {
    if (fKeyVersion != fLayout->LayoutVersion()) [[unlikely]]
      Compile();
    return fKey;
  }
  void Compile() const;
  // Key(), with the search keys and the hash brought up to date with it.
  const TVekKeyComparer& Current();
  // The first Count key columns' comparison (the whole key's when Count < 0 or covers it).
  TVekKeyComparer KeyComparer(int32_t Count) const;
  int CompareKeysGeneral(const uint8_t* A, const uint8_t* B, int32_t Count) const;
  // The row at Index against key B (then against Probe's identifier when Probe is given).
  int CompareAt(const TVekKeyComparer& K, int32_t Index, const uint8_t* B, TVekRecord* Probe, int32_t Count);
  // CompareAt of the whole key, by the search keys where they differ (Key: B's search key, 0 none).
  int CompareKeyedAt(const TVekKeyComparer& K, int32_t Index, const uint8_t* B, uint64_t Key,
                     TVekRecord* Probe);
  // Adds the row under key B's hash (in the next batch); the hash is dropped when it cannot take
  // the row.
  void AddHash(const TVekKeyComparer& K, const uint8_t* B, TVekRecord* Row);
  // The hash brought up to date with every row (the waiting ones added, a stale one made again):
  // before the hash is read or a row leaves it.
  void SettleHash();
  void RebuildHash();
  // Whether At is the place of key B (with Probe's identifier), checked against its neighbours.
  bool PlaceAt(const TVekKeyComparer& K, const uint8_t* B, TVekRecord* Probe, int32_t At);

  TVekTable* fTable;
  const TVekTableColumnList* fLayout;
  std::string fOrderBy;
  std::string fName;
  TVekOrderColumnList fColumns;
  std::vector<TVekSortOptions> fOptions; // as written, per position
  TUnrolledSkipList fItems;
  mutable TVekKeyComparer fKey;
  mutable uint32_t fKeyVersion = ~0u;
  // the layout Current() last set the search keys and the hash up for
  uint32_t fStateVersion = ~0u;
  // where the last search or insert left off: the place of the next key in order
  int32_t fHint = 0;
  // the place FindOther found free for fPlaced's key
  TVekRecord* fPlaced = nullptr;
  int32_t fPlace = 0;
  bool fKeysUnique = true;
  // the rows by key hash, kept while the key's columns hash (numbers and text)
  TVekKeyHash fHash;
  bool fHashed = false, fHashStale = false;
  // rows inserted and not yet in the hash, with their hashes: added a batch at a time, so that the
  // slots they land in can be fetched ahead (none while the hash is stale: it is made again from
  // every row when next read, so that a fill no search reads builds it once)
  std::vector<TVekKeyHash::TEntry> fHashWaiting;
};
