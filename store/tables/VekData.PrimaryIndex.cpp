#include "store/tables/VekData.PrimaryIndex.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "store/containers/BulkBuffer.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Swapper.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/VekErrors.h"

namespace {
// Rows join the hash this many at a time.
constexpr size_t HashBatch = 1024;

// Fetches a row Ahead > 1, its committed values Ahead 1 (the row fetched before).
void FetchRow(TVekRecord* Row, int Ahead) {
  if (Ahead > 1)
    __builtin_prefetch(&Row->Buffer());
  else if (!Row->IsSwapped())
    __builtin_prefetch(Row->Buffer().Original);
}
} // namespace

TVekPrimaryIndex::TVekPrimaryIndex(TVekTable* Table, std::string_view OrderBy)
    : fTable(Table), fLayout(Table->Columns()), fOrderBy(NormalizeOrderBy(OrderBy)),
      fName("UV_" + Table->Name()), fHash(
                                         [this](TVekRecord* Row) {
                                           TVekHeldValues key(fTable, Row);
                                           return Key().Hash(key.Get());
                                         },
                                         FetchRow) {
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

void TVekKeyHash::TSlots::assign(size_t N) {
  clear();
  if (N == 0) return;
  size_t bytes = N * sizeof(uint64_t), whole = bytes;
  void* p = AllocateHugeAligned(whole, alignof(uint64_t));
  std::memset(p, 0, bytes);
  fData = static_cast<uint64_t*>(p);
  fSize = N;
}

void TVekKeyHash::TSlots::clear() noexcept {
  std::free(fData);
  fData = nullptr;
  fSize = 0;
}

void TVekKeyHash::Reserve(size_t Rows) {
  if (Rows <= size_t(fCount)) return;
  size_t extra = Rows - size_t(fCount);
  // as AddMany grows
  if ((size_t(fUsed) + extra) * 5 > fSlots.size() * 4) Grow(extra);
}

void TVekKeyHash::Clear() {
  fSlots.clear();
  fMask = 0;
  fCount = fUsed = 0;
}

void TVekKeyHash::Grow(size_t Extra) {
  // the stored rows, then their hashes (each row and its values fetched ahead), then their new
  // slots (fetched ahead)
  std::vector<uint64_t> live;
  live.reserve(size_t(fCount));
  for (uint64_t s : fSlots)
    if (s && s != kTombstone) live.push_back(s);
  constexpr size_t Ahead = 8;
  size_t m = live.size();
  std::vector<uint64_t> hashes(m);
  for (size_t i = 0; i < m; ++i) {
    if (i + 2 * Ahead < m) fFetch(RowOf(live[i + 2 * Ahead]), 2);
    if (i + Ahead < m) fFetch(RowOf(live[i + Ahead]), 1);
    hashes[i] = fHashOf(RowOf(live[i]));
  }
  // at most half full after growing, at most four fifths before
  size_t n = 1024;
  while (n < (size_t(fCount) + Extra) * 2)
    n *= 2;
  fSlots.assign(n);
  fMask = n - 1;
  fUsed = fCount;
  for (size_t j = 0; j < m; ++j) {
    if (j + Ahead < m) __builtin_prefetch(&fSlots[hashes[j + Ahead] & fMask], 1);
    size_t i = hashes[j] & fMask;
    while (fSlots[i])
      i = (i + 1) & fMask;
    fSlots[i] = live[j];
  }
}

bool TVekKeyHash::Add(uint64_t Hash, TVekRecord* Row) {
  if (uintptr_t(Row) & kTagMask) return false;
  if (size_t(fUsed + 1) * 5 > fSlots.size() * 4) Grow();
  size_t i = Hash & fMask;
  while (fSlots[i] && fSlots[i] != kTombstone)
    i = (i + 1) & fMask;
  if (!fSlots[i]) ++fUsed;
  fSlots[i] = (Hash & kTagMask) | uintptr_t(Row);
  ++fCount;
  return true;
}

bool TVekKeyHash::AddMany(const TEntry* Entries, size_t Count) {
  for (size_t j = 0; j < Count; ++j)
    if (uintptr_t(Entries[j].Row) & kTagMask) return false;
  if ((size_t(fUsed) + Count) * 5 > fSlots.size() * 4) Grow(Count);
  constexpr size_t Ahead = 8;
  for (size_t j = 0; j < Count; ++j) {
    if (j + Ahead < Count) __builtin_prefetch(&fSlots[Entries[j + Ahead].Hash & fMask], 1);
    uint64_t hash = Entries[j].Hash;
    size_t i = hash & fMask;
    while (fSlots[i] && fSlots[i] != kTombstone)
      i = (i + 1) & fMask;
    if (!fSlots[i]) ++fUsed;
    fSlots[i] = (hash & kTagMask) | uintptr_t(Entries[j].Row);
    ++fCount;
  }
  return true;
}

bool TVekKeyHash::Remove(uint64_t Hash, TVekRecord* Row) {
  if (fSlots.empty()) return false;
  uint64_t slot = (Hash & kTagMask) | uintptr_t(Row);
  for (size_t i = Hash & fMask; fSlots[i]; i = (i + 1) & fMask)
    if (fSlots[i] == slot) {
      fSlots[i] = kTombstone;
      --fCount;
      return true;
    }
  return false;
}

// ---- TVekPrimaryIndex

void TVekPrimaryIndex::Compile() const {
  fKey.Compile(&fColumns, &fColumns, -1, {}, true);
  fKeyVersion = fLayout->LayoutVersion();
}

void TVekPrimaryIndex::AddHash(const TVekKeyComparer& K, const uint8_t* B, TVekRecord* Row) {
  // a stale hash takes the row when it is made again
  if (!fHashed || fHashStale) return;
  fHashWaiting.push_back({K.Hash(B), Row});
  if (fHashWaiting.size() < HashBatch) return;
  if (fHashWaiting.size() > size_t(fHash.Count())) {
    // more rows wait than the hash holds: made again, all at once, by its next reader
    fHashStale = true;
    fHash.Clear();
    fHashWaiting.clear();
    return;
  }
  SettleHash();
}

void TVekPrimaryIndex::SettleHash() {
  if (!fHashed) {
    fHashWaiting.clear();
    return;
  }
  if (fHashStale) {
    RebuildHash();
    return;
  }
  if (fHashWaiting.empty()) return;
  if (!fHash.AddMany(fHashWaiting.data(), fHashWaiting.size())) {
    // the ordered rows serve until the layout changes
    fHashed = false;
    fHash.Clear();
  }
  fHashWaiting.clear();
}

void TVekPrimaryIndex::RebuildHash() {
  fHashStale = false;
  fHash.Clear();
  fHashWaiting.clear();
  const TVekKeyComparer& k = Key();
  fHash.Reserve(size_t(fItems.Count()));
  // the rows bucket by bucket, each row and its values fetched ahead, into the hash a batch at a time
  constexpr int32_t Ahead = 8;
  TVekKeyHash::TEntry batch[256];
  size_t n = 0;
  for (PSkipListBucket b = fItems.FirstBucket(); b != fItems.Trailer(); b = b->Level[0].Next)
    for (int32_t i = 0, m = b->List.Count(); i < m; ++i) {
      if (i + 2 * Ahead < m) FetchRow(static_cast<TVekRecord*>(b->List.Get(i + 2 * Ahead)), 2);
      if (i + Ahead < m) FetchRow(static_cast<TVekRecord*>(b->List.Get(i + Ahead)), 1);
      auto* row = static_cast<TVekRecord*>(b->List.Get(i));
      TVekHeldValues key(fTable, row);
      batch[n++] = {k.Hash(key.Get()), row};
      if (n < std::size(batch)) continue;
      if (!fHash.AddMany(batch, n)) {
        fHashed = false;
        fHash.Clear();
        return;
      }
      n = 0;
    }
  if (!fHash.AddMany(batch, n)) {
    fHashed = false;
    fHash.Clear();
  }
}

const TVekKeyComparer& TVekPrimaryIndex::Current() {
  const TVekKeyComparer& k = Key();
  if (fStateVersion != fKeyVersion) {
    // search keys of the first key column beside the rows; the hash of whole keys where they hash
    // (made by its first reader)
    fStateVersion = fKeyVersion;
    fItems.SetKeyed(k.Prefixed());
    fHashed = k.Hashable();
    fHashStale = true;
    fHash.Clear();
    fHashWaiting.clear();
  }
  return k;
}

TVekKeyComparer TVekPrimaryIndex::KeyComparer(int32_t Count) const {
  if (Count < 0 || Count >= fColumns.Count()) return Key();
  TVekKeyComparer k;
  k.Compile(&fColumns, &fColumns, Count, {}, true);
  return k;
}

int TVekPrimaryIndex::CompareKeys(const uint8_t* A, const uint8_t* B, int32_t Count) const {
  if (Count < 0 || Count >= fColumns.Count()) {
    const TVekKeyComparer& k = Key();
    if (k.Compiled()) return k.Compare(A, B);
  } else if (TVekKeyComparer k = KeyComparer(Count); k.Compiled()) {
    return k.Compare(A, B);
  }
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

int TVekPrimaryIndex::CompareAt(const TVekKeyComparer& K, int32_t Index, const uint8_t* B, TVekRecord* Probe,
                                int32_t Count) {
  TVekRecord* row = Items(Index);
  int r = K.Compiled() ? K.Compare(row->CommittedBuffer(), B)
                       : CompareKeysGeneral(row->CommittedBuffer(), B, Count);
  if (r != 0 || !Probe) return r;
  return CompareIDs(row, Probe);
}

int TVekPrimaryIndex::CompareKeyedAt(const TVekKeyComparer& K, int32_t Index, const uint8_t* B, uint64_t Key,
                                     TVekRecord* Probe) {
  int32_t offset;
  PSkipListBucket bucket = fItems.BucketFor(Index, offset);
  if (Key && bucket->Keyed) {
    uint64_t k = bucket->Keys[size_t(offset)];
    if (k && k != Key) return k < Key ? -1 : 1;
  }
  auto* row = static_cast<TVekRecord*>(bucket->List.Get(offset));
  int r =
      K.Compiled() ? K.Compare(row->CommittedBuffer(), B) : CompareKeysGeneral(row->CommittedBuffer(), B, -1);
  if (r != 0 || !Probe) return r;
  return CompareIDs(row, Probe);
}

bool TVekPrimaryIndex::PlaceAt(const TVekKeyComparer& K, const uint8_t* B, TVekRecord* Probe, int32_t At) {
  // the place lies between a smaller and a greater row (rows following in order: the end); the
  // search keys spare reading the neighbours where they differ
  int32_t n = fItems.Count();
  if (At < 0 || At > n) return false;
  uint64_t key = fItems.Keyed() ? K.Prefix(B) : 0;
  if (At > 0 && CompareKeyedAt(K, At - 1, B, key, Probe) >= 0) return false;
  if (At < n && CompareKeyedAt(K, At, B, key, Probe) <= 0) return false;
  return true;
}

bool TVekPrimaryIndex::Locate(TVekRecord* Probe, const uint8_t* B, int32_t Count, int32_t& Index) {
  // with a probe row, rows of equal key are told apart by row identifier
  const TVekKeyComparer& whole = Current();
  TVekKeyComparer part;
  bool partial = Count >= 0 && Count < fColumns.Count();
  if (partial) part = KeyComparer(Count);
  const TVekKeyComparer& k = partial ? part : whole;
  if (!k.Compiled())
    return fItems.FindBy(Index, [&](void* stored) -> int32_t {
      auto* row = static_cast<TVekRecord*>(stored);
      int r = CompareKeysGeneral(row->CommittedBuffer(), B, Count);
      if (r != 0 || !Probe) return r;
      return CompareIDs(row, Probe);
    });
  auto compare = [&](void* stored) -> int32_t {
    auto* row = static_cast<TVekRecord*>(stored);
    int r = k.Compare(row->CommittedBuffer(), B);
    if (r != 0 || !Probe) return r;
    return CompareIDs(row, Probe);
  };
  // the search keys order by the first key column: of no use without one
  if (k.Steps() == 0 || !fItems.Keyed()) return fItems.FindBy(Index, compare);
  return fItems.FindByKey(Index, whole.Prefix(B), compare, [&](void* stored) {
    return whole.Prefix(static_cast<TVekRecord*>(stored)->CommittedBuffer());
  });
}

void TVekPrimaryIndex::Build(bool Unique) {
  Clear();
  const TVekKeyComparer& k = Current();
  TVekTableRecordList* rows = fTable->Records();
  for (int32_t i = 0, n = rows->Count(); i < n; ++i) {
    TVekRecord* row = rows->Items(i);
    TVekHeldValues key(fTable, row);
    // the row's place; rows of its key lie beside it
    int32_t at;
    Locate(row, key.Get(), -1, at);
    bool dup = (at > 0 && CompareAt(k, at - 1, key.Get(), nullptr, -1) == 0) ||
               (at < fItems.Count() && CompareAt(k, at, key.Get(), nullptr, -1) == 0);
    if (dup) {
      if (Unique) {
        Clear();
        VekError("DuplicateRecords", {fName});
      }
      fKeysUnique = false;
    }
    if (fItems.Keyed())
      fItems.InsertKeyed(at, row, k.Prefix(key.Get()));
    else
      fItems.Insert(at, row);
    if (fHashed) AddHash(k, key.Get(), row);
  }
}

void TVekPrimaryIndex::Insert(TVekRecord* Row) {
  TVekHeldValues key(fTable, Row);
  const TVekKeyComparer& k = Current();
  int32_t at = fPlace;
  bool placed = fPlaced == Row && PlaceAt(k, key.Get(), Row, at);
  fPlaced = nullptr;
  if (!placed) {
    at = fHint;
    if (!PlaceAt(k, key.Get(), Row, at)) Locate(Row, key.Get(), -1, at);
  }
  if (fItems.Keyed())
    fItems.InsertKeyed(at, Row, k.Prefix(key.Get()));
  else
    fItems.Insert(at, Row);
  // the next row in key order goes right after this one
  fHint = at + 1;
  if (fHashed) AddHash(k, key.Get(), Row);
  if (fTable->Options().Contains(vtoSkipPKCheck)) fKeysUnique = false;
}

void TVekPrimaryIndex::Remove(TVekRecord* Row) {
  if (fItems.Count() == 0) return;
  TVekHeldValues key(fTable, Row);
  const TVekKeyComparer& k = Current();
  int32_t at;
  if (!(key.Get() && Locate(Row, key.Get(), -1, at) && Items(at) == Row)) at = fItems.IndexOf(Row);
  if (at < 0) return;
  fItems.Delete(at);
  fHint = at;
  // a place found for a row's new key (a post) moves with the rows after it
  if (fPlaced && at < fPlace) --fPlace;
  if (fHashed && !fHashStale) {
    SettleHash();
    // not under its key's hash: made again from the rows left
    if (fHashed && !fHash.Remove(k.Hash(key.Get()), Row)) fHashStale = true;
  }
}

TVekRecord* TVekPrimaryIndex::Find(TVekRecord* Probe, int32_t Count) {
  const uint8_t* b = Probe->FindBuffer();
  if (!b) return nullptr;
  if (Count < 0 || Count >= fColumns.Count()) {
    // a whole key of a unique index: any row of that key is the row
    const TVekKeyComparer& k = Current();
    if (fHashed && !fTable->Options().Contains(vtoSkipPKCheck)) {
      SettleHash();
      if (fHashed)
        return fHash.Find(k.Hash(b),
                          [&](TVekRecord* row) { return k.Compare(row->CommittedBuffer(), b) == 0; });
    }
  }
  int32_t at;
  if (!Locate(nullptr, b, Count, at)) return nullptr;
  return Items(at);
}

TVekRecord* TVekPrimaryIndex::FindOther(TVekRecord* Probe) {
  const uint8_t* b = Probe->FindBuffer();
  fPlaced = nullptr;
  if (!b) return nullptr;
  const TVekKeyComparer& k = Current();
  // between a smaller and a greater key no row holds the key: that is also where the row goes (keys
  // arriving in order are tried at the hint first)
  int32_t at = fHint;
  if (!PlaceAt(k, b, nullptr, at) && Locate(nullptr, b, -1, at)) {
    // equal keys lie together: look on both sides of the hit for a row other than the probe
    for (int32_t i = at; i >= 0 && CompareAt(k, i, b, nullptr, -1) == 0; --i)
      if (Items(i) != Probe) return Items(i);
    for (int32_t i = at + 1; i < Count() && CompareAt(k, i, b, nullptr, -1) == 0; ++i)
      if (Items(i) != Probe) return Items(i);
    return nullptr;
  }
  fPlaced = Probe;
  fPlace = at;
  fHint = at;
  return nullptr;
}
