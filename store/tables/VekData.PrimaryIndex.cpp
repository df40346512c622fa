#include "store/tables/VekData.PrimaryIndex.h"

#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Swapper.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/VekErrors.h"

TVekPrimaryIndex::TVekPrimaryIndex(TVekTable* Table, std::string_view OrderBy)
    : fTable(Table), fOrderBy(NormalizeOrderBy(OrderBy)), fName("UV_" + Table->Name()) {
  fColumns.Parse(Table, fOrderBy);
  if (fColumns.Count() == 0) VekError("InvalidUniqueKey");
  size_t start = 0;
  for (int32_t i = 0; i < fColumns.Count(); ++i) {
    size_t comma = fOrderBy.find(',', start);
    TVekSortOptions o;
    AnalyzeOptions(std::string_view(fOrderBy).substr(start, comma - start), o);
    fOptions.push_back(o);
    start = comma == std::string::npos ? comma : comma + 1;
  }
}

void TVekPrimaryIndex::UpdateOrderBy() {
  std::string text;
  for (int32_t i = 0; i < fColumns.Count(); ++i) {
    if (i > 0) text += ',';
    text += AppendSuffixes(fColumns.Items(i)->Name(), fOptions[size_t(i)]);
  }
  fOrderBy = text;
}

// ---- TVekKeyHash

void TVekKeyHash::Clear() {
  fSlots.clear();
  fMask = 0;
  fCount = fUsed = 0;
}

void TVekKeyHash::Grow() {
  std::vector<TSlot> old;
  old.swap(fSlots);
  size_t n = 1024;
  while (n < size_t(fCount + 1) * 2)
    n *= 2;
  fSlots.assign(n, TSlot{});
  fMask = n - 1;
  fUsed = fCount;
  for (const TSlot& s : old)
    if (s.Row && s.Row != Tombstone()) {
      size_t i = s.Hash & fMask;
      while (fSlots[i].Row)
        i = (i + 1) & fMask;
      fSlots[i] = s;
    }
}

void TVekKeyHash::Add(uint64_t Hash, TVekRecord* Row) {
  if (size_t(fUsed + 1) * 2 > fSlots.size()) Grow();
  size_t i = Hash & fMask;
  while (fSlots[i].Row && fSlots[i].Row != Tombstone())
    i = (i + 1) & fMask;
  if (!fSlots[i].Row) ++fUsed;
  fSlots[i] = TSlot{Hash, Row};
  ++fCount;
}

bool TVekKeyHash::Remove(uint64_t Hash, TVekRecord* Row) {
  if (fSlots.empty()) return false;
  for (size_t i = Hash & fMask; fSlots[i].Row; i = (i + 1) & fMask)
    if (fSlots[i].Row == Row) {
      fSlots[i].Row = Tombstone();
      --fCount;
      return true;
    }
  return false;
}

// ---- TVekPrimaryIndex

bool TVekPrimaryIndex::Hashed(const TVekKeyComparer& K) {
  bool h = K.Hashable();
  if (h == fHashed) return h;
  fHash.Clear();
  fHashed = h;
  if (h)
    for (int32_t i = 0, n = fItems.Count(); i < n; ++i) {
      TVekRecord* row = Items(i);
      TVekHeldValues key(fTable, row);
      fHash.Add(K.Hash(key.Get()), row);
    }
  return h;
}

TVekKeyComparer TVekPrimaryIndex::KeyComparer(int32_t Count) const {
  TVekKeyComparer k;
  k.Compile(&fColumns, &fColumns, Count, {}, true);
  return k;
}

int TVekPrimaryIndex::CompareKeys(const uint8_t* A, const uint8_t* B, int32_t Count) const {
  TVekKeyComparer k = KeyComparer(Count);
  if (k.Compiled()) return k.Compare(A, B);
  return CompareKeysGeneral(A, B, Count);
}

int TVekPrimaryIndex::CompareKeysGeneral(const uint8_t* A, const uint8_t* B, int32_t Count) const {
  int32_t n = Count < 0 ? fColumns.Count() : std::min(Count, fColumns.Count());
  for (int32_t i = 0; i < n; ++i) {
    TVekColumn* c = fColumns.Items(i);
    const void *a, *b;
    int32_t na, nb;
    bool pa = TVekRecord::StoredData(c, A, 0, a, na), pb = TVekRecord::StoredData(c, B, 0, b, nb);
    int r;
    if (pa && pb) {
      TVekCompareOptions o;
      if (fColumns.Caseless(i)) o.Include(coNoCase);
      r = CompareData(c->DataType(), a, b, na, nb, o);
      if (fColumns.Descends(i)) r = -r;
    } else {
      r = int(!pa) - int(!pb);
    }
    if (r != 0) return r;
  }
  return 0;
}

namespace {
int32_t CompareIDs(const TVekRecord* a, const TVekRecord* b) {
  return a->RowID() < b->RowID() ? -1 : a->RowID() > b->RowID() ? 1 : 0;
}

} // namespace

int TVekPrimaryIndex::CompareAt(const TVekKeyComparer& K, int32_t Index, const uint8_t* B,
                                TVekRecord* Probe, int32_t Count) {
  TVekRecord* row = Items(Index);
  int r = K.Compiled() ? K.Compare(row->CommittedBuffer(), B) : CompareKeysGeneral(row->CommittedBuffer(), B, Count);
  if (r != 0 || !Probe) return r;
  return CompareIDs(row, Probe);
}

bool TVekPrimaryIndex::AtHint(const TVekKeyComparer& K, const uint8_t* B, TVekRecord* Probe, int32_t& Index) {
  // the place lies between a smaller and a greater row (rows following in order: the end)
  int32_t h = fHint, n = fItems.Count();
  if (h < 0 || h > n) return false;
  if (h > 0 && CompareAt(K, h - 1, B, Probe, -1) >= 0) return false;
  if (h < n && CompareAt(K, h, B, Probe, -1) <= 0) return false;
  Index = h;
  return true;
}

bool TVekPrimaryIndex::Locate(TVekRecord* Probe, const uint8_t* B, int32_t Count, int32_t& Index) {
  // with a probe row, rows of equal key are told apart by row identifier
  TVekKeyComparer k = KeyComparer(Count);
  if (k.Compiled())
    return fItems.FindBy(Index, [&](void* stored) -> int32_t {
      auto* row = static_cast<TVekRecord*>(stored);
      int r = k.Compare(row->CommittedBuffer(), B);
      if (r != 0 || !Probe) return r;
      return CompareIDs(row, Probe);
    });
  return fItems.FindBy(Index, [&](void* stored) -> int32_t {
    auto* row = static_cast<TVekRecord*>(stored);
    int r = CompareKeysGeneral(row->CommittedBuffer(), B, Count);
    if (r != 0 || !Probe) return r;
    return CompareIDs(row, Probe);
  });
}

void TVekPrimaryIndex::Build(bool Unique) {
  Clear();
  fHashed = false;
  TVekTableRecordList* rows = fTable->Records();
  for (int32_t i = 0, n = rows->Count(); i < n; ++i) {
    TVekRecord* row = rows->Items(i);
    TVekHeldValues key(fTable, row);
    int32_t at;
    Locate(nullptr, key.Get(), -1, at);
    bool dup = at < fItems.Count() && CompareKeys(Items(at)->CommittedBuffer(), key.Get()) == 0;
    if (Unique && dup) {
      fItems.Clear();
      VekError("DuplicateRecords", {fName});
    }
    Locate(row, key.Get(), -1, at);
    fItems.Insert(at, row);
  }
  Hashed(KeyComparer(-1));
}

void TVekPrimaryIndex::Insert(TVekRecord* Row) {
  TVekHeldValues key(fTable, Row);
  TVekKeyComparer k = KeyComparer(-1);
  int32_t at;
  if (!AtHint(k, key.Get(), Row, at)) Locate(Row, key.Get(), -1, at);
  bool hashed = Hashed(k);
  fItems.Insert(at, Row);
  // the next row in key order goes right after this one
  fHint = at + 1;
  if (hashed) fHash.Add(k.Hash(key.Get()), Row);
}

void TVekPrimaryIndex::Remove(TVekRecord* Row) {
  if (fItems.Count() == 0) return;
  TVekHeldValues key(fTable, Row);
  TVekKeyComparer k = KeyComparer(-1);
  if (Hashed(k) && !fHash.Remove(k.Hash(key.Get()), Row)) {
    // not under its key's hash: rebuilt from the rows left
    fHashed = false;
    fHash.Clear();
  }
  int32_t at;
  if (key.Get() && Locate(Row, key.Get(), -1, at) && Items(at) == Row) {
    fItems.Delete(at);
    fHint = at;
    return;
  }
  int32_t i = fItems.IndexOf(Row);
  if (i >= 0) fItems.Delete(i);
}

TVekRecord* TVekPrimaryIndex::Find(TVekRecord* Probe, int32_t Count) {
  const uint8_t* b = Probe->FindBuffer();
  if (!b) return nullptr;
  if (Count < 0 || Count >= fColumns.Count()) {
    // a whole key of a unique index: any row of that key is the row
    TVekKeyComparer k = KeyComparer(-1);
    if (Hashed(k) && !fTable->Options().Contains(vtoSkipPKCheck))
      return fHash.Find(k.Hash(b), [&](TVekRecord* row) { return k.Compare(row->CommittedBuffer(), b) == 0; });
  }
  int32_t at;
  if (!b || !Locate(nullptr, b, Count, at)) return nullptr;
  return Items(at);
}

TVekRecord* TVekPrimaryIndex::FindOther(TVekRecord* Probe) {
  const uint8_t* b = Probe->FindBuffer();
  if (!b) return nullptr;
  TVekKeyComparer k = KeyComparer(-1);
  int32_t at;
  // between a smaller and a greater key no row holds the key; with the hash only the end is tried
  // (keys arriving in order), where one comparison with the last row decides
  bool hashed = Hashed(k);
  if ((!hashed || fHint == fItems.Count()) && AtHint(k, b, nullptr, at)) return nullptr;
  if (hashed)
    return fHash.Find(k.Hash(b),
                      [&](TVekRecord* row) { return row != Probe && k.Compare(row->CommittedBuffer(), b) == 0; });
  if (!Locate(nullptr, b, -1, at)) {
    fHint = at;
    return nullptr;
  }
  // equal keys lie together: look on both sides of the hit for a row other than the probe
  for (int32_t i = at; i >= 0 && CompareAt(k, i, b, nullptr, -1) == 0; --i)
    if (Items(i) != Probe) return Items(i);
  for (int32_t i = at + 1; i < Count() && CompareAt(k, i, b, nullptr, -1) == 0; ++i)
    if (Items(i) != Probe) return Items(i);
  return nullptr;
}
