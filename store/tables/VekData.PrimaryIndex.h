#pragma once
// The unique index of a table's primary key: its rows ordered by the key columns (then by row
// identifier), read from their committed buffers, for uniqueness checks and searches by key.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/containers/UnrolledSkipList.h"
#include "store/tables/VekData.OrderBy.h"

class TVekRecord;
class TVekTable;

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

  // The text again from the columns' current names (after a rename).
  void UpdateOrderBy();
  // Fills the index from every row of the table; DuplicateRecords when two rows share a key.
  void Build(bool Unique);
  void Clear() { fItems.Clear(); }
  void Insert(TVekRecord* Row);
  void Remove(TVekRecord* Row);
  // A row other than Probe whose committed key equals Probe's current key, or nil.
  TVekRecord* FindOther(TVekRecord* Probe);
  // A row whose key equals the probe's current key (the first Count key columns; -1 all).
  TVekRecord* Find(TVekRecord* Probe, int32_t Count = -1);
  // Compares the keys of two buffers of the table.
  int CompareKeys(const uint8_t* A, const uint8_t* B, int32_t Count = -1) const;
  bool SameKey(const uint8_t* A, const uint8_t* B) const { return CompareKeys(A, B) == 0; }

private:
  bool Locate(TVekRecord* Probe, const uint8_t* B, int32_t Count, int32_t& Index);

  TVekTable* fTable;
  std::string fOrderBy;
  std::string fName;
  TVekOrderColumnList fColumns;
  std::vector<TVekSortOptions> fOptions; // as written, per position
  TUnrolledSkipList fItems;
};
