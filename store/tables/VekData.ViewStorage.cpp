#include "store/tables/VekData.ViewStorage.h"

#include <algorithm>
#include <memory>

#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Swapper.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"

namespace {

TComparator AsComparator(const TVekComparer& Comparer) {
  return [&Comparer](void* a, void* b) {
    return Comparer(static_cast<TVekRecord*>(a), static_cast<TVekRecord*>(b));
  };
}

// An enumerator that reads a storage by position.
class TPositionEnumerator : public TInterfacedObject, public IListEnumerator {
public:
  TPositionEnumerator(TVekViewStorage* Storage, TListEnumeratorDirection Order)
      : fStorage(Storage), fOrder(Order), fIndex(Order == ledForward ? -1 : Storage->Count()) {}
  void* GetCurrent() override { return fStorage->Get(fIndex); }
  bool MoveNext() override {
    if (fOrder == ledForward) return ++fIndex < fStorage->Count();
    return --fIndex >= 0;
  }

private:
  TVekViewStorage* fStorage;
  TListEnumeratorDirection fOrder;
  int32_t fIndex;
};

} // namespace

// ---- TVekOriginalState

TVekOriginalState::TVekOriginalState(TVekRecord* Row) : fRow(Row) {
  // after the buffers were exchanged on post, the previous values sit in the proposed buffer
  if (Row->State() == rsRegular && Row->OldState() == rsEditing && Row->Buffer().Proposed) {
    Row->SwitchState(rsEditing);
    fSwitched = true;
  }
}

TVekOriginalState::~TVekOriginalState() {
  if (fSwitched) fRow->SwitchState(rsRegular);
}

// ---- TVekViewRecords

// readers see the rows a view has held back (Flush places them first)
int32_t TVekViewRecords::Count() const {
  if (TVekView* v = fStorage->Owner()) v->Flush();
  return fStorage->Count();
}
TVekRecord* TVekViewRecords::Items(int32_t Index) const {
  if (TVekView* v = fStorage->Owner()) v->Flush();
  return fStorage->Get(Index);
}
IRef<IListEnumerator> TVekViewRecords::GetEnumerator(TListEnumeratorDirection Direction) const {
  if (TVekView* v = fStorage->Owner()) v->Flush();
  return fStorage->GetEnumerator(Direction);
}

// ---- TVekViewStorage

int32_t TVekViewStorage::Find(TVekRecord* Row) {
  if (!Row) return -1;
  if (CacheValid && CacheRowID == Row->RowID()) return CacheRecNo;
  int32_t result = DoFind(Row);
  if (result >= 0) {
    CacheRowID = Row->RowID();
    CacheRecNo = result;
    CacheValid = true;
  }
  return result;
}

void TVekViewStorage::Search(TVekRecord* KeyRow, TVekLocateOptions Options, const TVekComparer& Comparison,
                             int32_t& Index, bool& Found) {
  bool nearest = Options.Contains(loNearest);
  Index = nearest ? 0 : -1;
  Found = false;
  int32_t n = Count();
  if (n == 0) return;
  bool noKey = Options.Contains(loNoKeyRow);
  int32_t lo = 0, hi = n - 1;
  int32_t probe = std::min(std::max(fSearchHint, 0), n - 1);
  int32_t hint = probe;
  int32_t last = probe;
  bool below = false, stoppedAtKey = false;
  while (lo <= hi) {
    TVekRecord* r = Get(probe);
    if (noKey && r == KeyRow) {
      if (probe < hi)
        ++probe;
      else if (probe > lo)
        --probe;
      else {
        stoppedAtKey = true;
        last = probe;
        break;
      }
      r = Get(probe);
    }
    int32_t c = Comparison(r, KeyRow);
    last = probe;
    if (c == 0) {
      if (nearest) {
        if (Options.Contains(loLastRow)) {
          for (int32_t i = probe + 1; i < n; ++i) {
            TVekRecord* x = Get(i);
            if (noKey && x == KeyRow) continue;
            if (Comparison(x, KeyRow) != 0) break;
            probe = i;
          }
        } else {
          for (int32_t i = probe - 1; i >= 0; --i) {
            TVekRecord* x = Get(i);
            if (noKey && x == KeyRow) continue;
            if (Comparison(x, KeyRow) != 0) break;
            probe = i;
          }
        }
      }
      Found = true;
      Index = probe;
      fSearchHint = probe;
      return;
    }
    below = c < 0;
    if (below)
      lo = probe + 1;
    else
      hi = probe - 1;
    if (lo > hi) break;
    if (probe == hint) {
      probe = below ? probe + 1 : probe - 1;
      hint = -2; // only the first probe steps to its neighbour
    } else {
      probe = (lo + hi) / 2;
    }
  }
  // the insertion place: past the key row when only it was left
  int32_t place = stoppedAtKey ? last + 1 : lo;
  if (place > n) place = n;
  fSearchHint = place;
  if (nearest) Index = place;
}

// ---- TVekViewStorageSkip

void TVekViewStorageSkip::Clear() {
  fItems.Clear();
  DropKeys();
  Invalidate();
}

void TVekViewStorageSkip::DropKeys() {
  fPrefixed = false;
  fByRowID = false;
  fItems.SetKeyed(false);
}

void TVekViewStorageSkip::Prepared() {
  // the order may have changed: rows inserted from now on carry the keys of the view's own order
  // (kept when that stayed); rows without keys get them from the first search landing in their
  // bucket
  TVekKeyComparer k;
  bool compiled = fOwner->CompileOrderComparer({}, k);
  bool same = compiled && fPrefixed &&
              (fByRowID ? k.Steps() == 0
                        : fPrefix.SameStep(0, k) && SecondKeyOf(k) == fSecond &&
                              (fSecond != skStep || fPrefix.SameStep(1, k)));
  if (!same) {
    DropKeys();
    if (compiled) UsesKeys(k);
  }
  Invalidate();
}

bool TVekViewStorageSkip::UsesKeys(const TVekKeyComparer& K) {
  if (fPrefixed) return fByRowID ? K.Steps() == 0 : fPrefix.SameStep(0, K);
  // the keys follow the view's own order, whatever columns a search compares
  TVekKeyComparer own;
  if (!fOwner->CompileOrderComparer({}, own)) return false;
  bool byRowID = own.Steps() == 0 && fOwner->Sorting() == omRowID;
  if (byRowID ? K.Steps() != 0 : !own.StepKeyed(0) || !own.SameStep(0, K)) return false;
  fByRowID = byRowID;
  fPrefix = own;
  fSecond = byRowID ? skNone : SecondKeyOf(own);
  fPrefixed = true;
  fItems.SetKeyed(true);
  return true;
}

void TVekViewStorageSkip::Insert(int32_t RecNo, TVekRecord* Row) {
  if (fPrefixed) {
    uint64_t k2;
    uint64_t k = KeysOf(Row, k2);
    fItems.InsertKeyed(RecNo, Row, k, k2);
  } else {
    fItems.Insert(RecNo, Row);
  }
  Invalidate();
}

void TVekViewStorageSkip::Delete(int32_t RecNo) {
  fItems.Delete(RecNo);
  Invalidate();
}

void TVekViewStorageSkip::Switch(int32_t OldRecNo, int32_t NewRecNo) {
  auto* row = static_cast<TVekRecord*>(fItems.Delete(OldRecNo));
  Insert(NewRecNo, row);
}

int32_t TVekViewStorageSkip::DoFind(TVekRecord* Row) {
  TVekOriginalState original(Row);
  int32_t index = -1;
  bool found;
  TVekKeyComparer k;
  if (fOwner->CompileOwnComparer({coUseRowID}, k)) {
    // the compiled comparison, then row identifiers
    const uint8_t* sought = Row->FindBuffer();
    uint32_t id = Row->RowID();
    auto compare = [&](void* stored) -> int32_t {
      auto* r = static_cast<TVekRecord*>(stored);
      if (r == Row) return 0;
      int c = k.Compare(r->FindBuffer(), sought);
      if (c != 0) return c;
      uint32_t x = r->RowID();
      return x < id ? -1 : x > id ? 1 : 0;
    };
    if (UsesKeys(k)) {
      uint64_t k2;
      uint64_t k1 = SoughtKeys(Row, k, true, k2);
      found = fItems.FindByKeys(index, k1, k2, compare,
                                [&](void* stored, uint64_t& s2) { return StoredKeys(stored, s2); });
    } else {
      found = fItems.FindBy(index, compare);
    }
  } else {
    TVekComparer comparer = fOwner->GetComparer({coUseRowID});
    found = fItems.FindBy(index, [&](void* stored) { return comparer(static_cast<TVekRecord*>(stored), Row); });
  }
  return found ? index : -1;
}

void TVekViewStorageSkip::Search(TVekRecord* KeyRow, TVekLocateOptions Options,
                                 const TVekComparer& Comparison, int32_t& Index, bool& Found) {
  Search(KeyRow, Options, nullptr, false, Comparison, Index, Found);
}

void TVekViewStorageSkip::SearchCompiled(TVekRecord* KeyRow, TVekLocateOptions Options, const TVekKeyComparer& Key,
                                         bool ByRowID, const TVekComparer& Comparison, int32_t& Index,
                                         bool& Found) {
  Search(KeyRow, Options, &Key, ByRowID, Comparison, Index, Found);
}

int32_t TVekViewStorageSkip::EqualKeys(TVekRecord* KeyRow, const TVekKeyComparer& K, bool ByRowID,
                                       uint64_t Key2) const {
  if (fByRowID || ByRowID || !KeyRow || K.Steps() < 1 || K.Steps() > 2 || !K.StepKeyOwn(0)) return 0;
  const uint8_t* b = KeyRow->FindBuffer();
  bool exact;
  K.StepKey(0, b, exact);
  if (!exact) return 0;
  if (K.Steps() == 1) return 1;
  // the second key is sought only where the rows keep the same step's keys
  if (Key2 == 0 || !K.StepKeyOwn(1)) return 0;
  K.StepKey(1, b, exact);
  return exact ? 2 : 0;
}

void TVekViewStorageSkip::Search(TVekRecord* KeyRow, TVekLocateOptions Options, const TVekKeyComparer* Key,
                                 bool ByRowID, const TVekComparer& Comparison, int32_t& Index, bool& Found) {
  // The list's own search walks buckets instead of reading positions. It serves whenever any equal
  // row will do: without loNearest, or when row identifiers make every key distinct.
  bool nearest = Options.Contains(loNearest);
  bool listSearch = !Options.Contains(loNoKeyRow) && (!nearest || Options.Contains(loUseRowID));
  bool keyed = listSearch && Key && UsesKeys(*Key);
  uint64_t k1 = 0, k2 = 0;
  if (keyed) k1 = SoughtKeys(KeyRow, *Key, ByRowID, k2);
  auto compare = [&](void* stored) { return Comparison(static_cast<TVekRecord*>(stored), KeyRow); };
  if (nearest && Options.Contains(loUseRowID) && !Options.Contains(loNoKeyRow)) {
    // keys in order: the place is at the hint or just after it
    auto at = [&](int32_t i) { return keyed ? fItems.CompareAt(i, k1, k2, compare) : Comparison(Get(i), KeyRow); };
    int32_t n = Count();
    for (int32_t c = std::max(fSearchHint, 0); c <= std::min(fSearchHint + 1, n); ++c) {
      if (c < n && at(c) <= 0) continue;
      if (c > 0 && at(c - 1) >= 0) break;
      Index = fSearchHint = c;
      Found = false;
      return;
    }
  }
  if (listSearch) {
    Found = keyed ? fItems.FindByKeys(
                        Index, k1, k2, compare, [&](void* stored, uint64_t& s2) { return StoredKeys(stored, s2); },
                        Options.Contains(loPartial) ? 0 : EqualKeys(KeyRow, *Key, ByRowID, k2))
                  : fItems.FindBy(Index, compare);
    fSearchHint = Index;
    if (!Found && !nearest) Index = -1;
    return;
  }
  TVekViewStorage::Search(KeyRow, Options, Comparison, Index, Found);
}

void TVekViewStorageSkip::Sort(TVekCompareOptions Options, bool) {
  Invalidate();
  // columns whose values are computed on reading are compared on one thread
  bool computed = false;
  const TVekOrderColumnList* order = fOwner->Columns();
  TVekColumnList* columns = order && order->Count()
                                ? static_cast<TVekColumnList*>(const_cast<TVekOrderColumnList*>(order))
                                : static_cast<TVekColumnList*>(fOwner->Table()->Columns());
  for (int32_t i = 0; i < columns->Count(); ++i) {
    TVekOccurences o = columns->Items(i)->Occurences();
    if (o.Contains(coDelayedCalc) || o.Contains(coDontStore) || o.Contains(coLazyLookup) ||
        o.Contains(coCalculated) || o.Contains(coReference))
      computed = true;
  }
  // swapped rows are loaded for comparing, which only one thread may do; while the swapper holds
  // none the rows need not be walked
  TVekSwapper* swapper = fOwner->Table() ? fOwner->Table()->Records()->Swapper() : nullptr;
  if (!computed && (!swapper || swapper->CachedRecordsCount() > 0))
    for (IRef<IListEnumerator> e = fItems.GetEnumerator(ledForward); e->MoveNext();)
      if (static_cast<TVekRecord*>(e->Current())->IsSwapped()) {
        computed = true;
        break;
      }
  TVekComparer comparer = fOwner->GetComparer(Options);
  fLastSortParallel = !computed;
  // rows compared by their keys where those decide: the view's order compiled, rows identified
  TVekKeyComparer own;
  bool keyed = !computed && Options.Contains(coUseRowID) && fItems.Count() > 1 &&
               fOwner->CompileOrderComparer(Options, own) && own.StepKeyed(0);
  CacheSkipListIndexes = computed;
  try {
    if (keyed)
      SortByKeys(comparer, own);
    else
      fItems.Sort(AsComparator(comparer), computed ? 1 : 0);
  } catch (...) {
    CacheSkipListIndexes = true;
    throw;
  }
  CacheSkipListIndexes = true;
}

namespace {

struct TSortItem {
  uint64_t Key, Key2;
  TVekRecord* Row;
};

// Radix sort by Key of the items of a keyed list (every bucket keyed) into Items, over the low
// bits up to the highest where two keys differ; stable.
void RadixSortByKey(TUnrolledSkipList& List, std::unique_ptr<TSortItem[]>& Items) {
  constexpr int kDigit = 11;
  constexpr uint64_t kMask = (uint64_t(1) << kDigit) - 1;
  size_t n = size_t(List.Count());
  auto each = [&](auto&& Visit) {
    for (PSkipListBucket b = List.FirstBucket(); b != List.Trailer(); b = b->Level[0].Next)
      for (int32_t i = 0, m = b->List.Count(); i < m; ++i)
        Visit(b->Keys.At(size_t(i)), b->List.Get(i));
  };
  uint64_t first = List.FirstBucket()->Keys.At(0).First, differ = 0;
  each([&](const TSkipListKeys::TPair& k, void*) { differ |= k.First ^ first; });
  int passes = differ ? (64 - __builtin_clzll(differ) + kDigit - 1) / kDigit : 0;
  std::vector<uint32_t> counts(size_t(std::max(passes, 1)) << kDigit);
  each([&](const TSkipListKeys::TPair& k, void*) {
    for (int p = 0; p < passes; ++p)
      ++counts[(size_t(p) << kDigit) | ((k.First >> (p * kDigit)) & kMask)];
  });
  auto offsets = [&](int p) {
    uint32_t* c = counts.data() + (size_t(p) << kDigit);
    uint32_t sum = 0;
    for (uint64_t d = 0; d <= kMask; ++d) {
      uint32_t k = c[d];
      c[d] = sum;
      sum += k;
    }
    return c;
  };
  // the first pass moves the items out of the list, the others between two arrays (left
  // uninitialised: every item is written before it is read)
  Items.reset(new TSortItem[n]);
  TSortItem* out = Items.get();
  if (passes == 0) {
    size_t at = 0;
    each([&](const TSkipListKeys::TPair& k, void* row) { out[at++] = {k.First, k.Second, static_cast<TVekRecord*>(row)}; });
    return;
  }
  uint32_t* c = offsets(0);
  each([&](const TSkipListKeys::TPair& k, void* row) {
    out[c[k.First & kMask]++] = {k.First, k.Second, static_cast<TVekRecord*>(row)};
  });
  std::unique_ptr<TSortItem[]> buffer;
  for (int p = 1; p < passes; ++p) {
    // a digit all keys share moves nothing
    if (counts[(size_t(p) << kDigit) | ((first >> (p * kDigit)) & kMask)] == n) continue;
    if (!buffer) buffer.reset(new TSortItem[n]);
    c = offsets(p);
    TSortItem* dst = buffer.get();
    for (size_t k = 0; k < n; ++k) {
      const TSortItem& i = Items[k];
      dst[c[(i.Key >> (p * kDigit)) & kMask]++] = i;
    }
    Items.swap(buffer);
  }
}

} // namespace

void TVekViewStorageSkip::SortByKeys(const TVekComparer& Comparer, const TVekKeyComparer& Own) {
  // keys of another order may be kept: the rows take this order's (a rebuild gave them on the way
  // in)
  if (!fPrefixed || fByRowID || !fPrefix.SameStep(0, Own) || SecondKeyOf(Own) != fSecond ||
      (fSecond == skStep && !fPrefix.SameStep(1, Own)))
    DropKeys();
  if (!UsesKeys(Own)) {
    fItems.Sort(AsComparator(Comparer));
    return;
  }
  int32_t n = fItems.Count();
  fItems.MakeKeys([&](void* stored, uint64_t& k2) { return StoredKeys(stored, k2); },
                  [](void* stored, int ahead) {
                    auto* row = static_cast<TVekRecord*>(stored);
                    if (ahead == 2)
                      __builtin_prefetch(row);
                    else
                      __builtin_prefetch(row->FindBuffer());
                  });
  bool unknown = false;
  for (PSkipListBucket b = fItems.FirstBucket(); b != fItems.Trailer() && !unknown; b = b->Level[0].Next)
    for (int32_t i = 0, m = b->List.Count(); i < m && !unknown; ++i)
      unknown = b->Keys.At(size_t(i)).First == 0;
  auto compare = [&Comparer](const TSortItem& x, const TSortItem& y) {
    int32_t c = TUnrolledSkipList::Decide(x.Key, x.Key2, y.Key, y.Key2);
    return (c != 2 ? c : Comparer(x.Row, y.Row)) < 0;
  };
  std::unique_ptr<TSortItem[]> items;
  size_t count = size_t(n);
  if (unknown) {
    // a key that orders nothing (a NaN): every row through the comparison where keys do not decide
    std::vector<TSortItem> all;
    all.reserve(count);
    for (PSkipListBucket b = fItems.FirstBucket(); b != fItems.Trailer(); b = b->Level[0].Next)
      for (int32_t i = 0, m = b->List.Count(); i < m; ++i) {
        const TSkipListKeys::TPair& k = b->Keys.At(size_t(i));
        all.push_back({k.First, k.Second, static_cast<TVekRecord*>(b->List.Get(i))});
      }
    std::vector<void*> order(count);
    for (size_t i = 0; i < count; ++i)
      order[i] = &all[i];
    MergeSortList(
        order.data(), 0, n - 1,
        [&](void* a, void* b) {
          auto *x = static_cast<const TSortItem*>(a), *y = static_cast<const TSortItem*>(b);
          return compare(*x, *y) ? -1 : compare(*y, *x) ? 1 : 0;
        },
        0, false);
    items.reset(new TSortItem[count]);
    for (size_t i = 0; i < count; ++i)
      items[i] = *static_cast<const TSortItem*>(order[i]);
  } else {
    // by first keys, then each run of equal ones by second keys or the comparison
    RadixSortByKey(fItems, items);
    for (size_t a = 0; a < count;) {
      size_t b = a + 1;
      while (b < count && items[b].Key == items[a].Key)
        ++b;
      bool ordered = true;
      for (size_t k = a + 1; k < b && ordered; ++k)
        ordered = items[k - 1].Key2 != 0 && items[k - 1].Key2 < items[k].Key2;
      if (!ordered) std::sort(items.get() + a, items.get() + b, compare);
      a = b;
    }
  }
  // sorted apart from the list, so a raising comparison left the list as it was
  size_t next = 0;
  fItems.Refill([&](void*& Item, uint64_t& Key, uint64_t& Key2) {
    const TSortItem& item = items[next++];
    Item = item.Row;
    Key = item.Key;
    Key2 = item.Key2;
  });
}

// ---- TVekViewStorageList

TVekViewStorageList::TVekViewStorageList(TVekView* Owner) : TVekViewStorage(Owner), fItems(nullptr, false) {
  fIndices.resize(16);
}

TVekViewStorageList::~TVekViewStorageList() {
  fItems.Clear();
}

bool TVekViewStorageList::Maintained() const {
  return !fOwner->Rebuilds();
}

void TVekViewStorageList::Clear() {
  fItems.Clear();
  fIndices.assign(16, TVekRecordIndex{});
  fUsed = 0;
  Invalidate();
}

int32_t TVekViewStorageList::IndexPlace(uint32_t RowID, bool& Found) const {
  int32_t lo = 0, hi = fUsed - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    uint32_t id = fIndices[size_t(mid)].RowID;
    if (id == RowID) {
      Found = true;
      return mid;
    }
    if (id < RowID)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  Found = false;
  return lo;
}

void TVekViewStorageList::Insert(int32_t RecNo, TVekRecord* Row) {
  if (Maintained()) {
    if (fUsed >= int32_t(fIndices.size())) {
      size_t len = fIndices.size();
      fIndices.resize(len <= 64 ? len + 16 : len + len / 4);
    }
    for (int32_t i = 0; i < fUsed; ++i)
      if (fIndices[size_t(i)].RecNo >= RecNo) ++fIndices[size_t(i)].RecNo;
    bool found;
    int32_t at = IndexPlace(Row->RowID(), found);
    fIndices.insert(fIndices.begin() + at, TVekRecordIndex{Row->RowID(), RecNo});
    fIndices.pop_back();
    ++fUsed;
  }
  fItems.Insert(RecNo, Row);
  Invalidate();
}

void TVekViewStorageList::Delete(int32_t RecNo) {
  TVekRecord* row = fItems.Items(RecNo);
  fItems.Delete(RecNo);
  if (Maintained()) {
    bool found;
    int32_t at = IndexPlace(row->RowID(), found);
    if (found) {
      fIndices.erase(fIndices.begin() + at);
      fIndices.push_back(TVekRecordIndex{});
      --fUsed;
    }
    for (int32_t i = 0; i < fUsed; ++i)
      if (fIndices[size_t(i)].RecNo >= RecNo) --fIndices[size_t(i)].RecNo;
  }
  Invalidate();
}

void TVekViewStorageList::Switch(int32_t OldRecNo, int32_t NewRecNo) {
  TVekRecord* row = fItems.Items(OldRecNo);
  fItems.Move(OldRecNo, NewRecNo);
  if (Maintained()) {
    for (int32_t i = 0; i < fUsed; ++i) {
      TVekRecordIndex& e = fIndices[size_t(i)];
      if (e.RecNo >= OldRecNo) --e.RecNo;
      if (e.RecNo >= NewRecNo) ++e.RecNo;
    }
    bool found;
    int32_t at = IndexPlace(row->RowID(), found);
    if (found) fIndices[size_t(at)].RecNo = NewRecNo;
  }
  Invalidate();
}

int32_t TVekViewStorageList::DoFind(TVekRecord* Row) {
  bool found;
  int32_t at = IndexPlace(Row->RowID(), found);
  return found ? fIndices[size_t(at)].RecNo : -1;
}

void TVekViewStorageList::Sort(TVekCompareOptions, bool Rebuild) {
  Invalidate();
  fItems.Sort(fOwner->GetComparer({coUseRowID}));
  if (!Rebuild) Prepared();
}

void TVekViewStorageList::Prepared() {
  int32_t n = fItems.Count();
  fIndices.assign(size_t((n / 16 + 1) * 16), TVekRecordIndex{});
  for (int32_t i = 0; i < n; ++i)
    fIndices[size_t(i)] = TVekRecordIndex{fItems.Items(i)->RowID(), i};
  std::sort(fIndices.begin(), fIndices.begin() + n,
            [](const TVekRecordIndex& a, const TVekRecordIndex& b) { return a.RowID < b.RowID; });
  fUsed = n;
  Invalidate();
}

// ---- TVekViewStorageTree

IRef<IListEnumerator> TVekViewStorageTree::GetEnumerator(TListEnumeratorDirection Direction) {
  return IRef<IListEnumerator>(new TPositionEnumerator(this, Direction));
}

void TVekViewStorageTree::Clear() {
  fTree->Clear();
  fIndices.Clear();
  Invalidate();
}

void TVekViewStorageTree::Append(TVekRecord* Row) {
  int32_t at = fTree->Count();
  if (fOwner->Sorting() == omOrder) {
    bool found;
    fOwner->Search(Row, nullptr, -1, {loLastRow, loNearest, loNoKeyRow, loUseRowID}, at, found);
  }
  Insert(at, Row);
}

void TVekViewStorageTree::Insert(int32_t RecNo, TVekRecord* Row) {
  TCartesianNode* node = fTree->Insert(RecNo, Row);
  fIndices.Put(Row->RowID(), node);
  Invalidate();
}

void TVekViewStorageTree::Delete(int32_t RecNo) {
  fIndices.Remove(Get(RecNo)->RowID());
  fTree->Delete(RecNo);
  Invalidate();
}

void TVekViewStorageTree::Switch(int32_t OldRecNo, int32_t NewRecNo) {
  auto* row = static_cast<TVekRecord*>(fTree->Delete(OldRecNo));
  fIndices.Put(row->RowID(), fTree->Insert(NewRecNo, row));
  Invalidate();
}

int32_t TVekViewStorageTree::DoFind(TVekRecord* Row) {
  auto* node = static_cast<TCartesianNode*>(fIndices.Get(Row->RowID()));
  if (!node || node->Value != Row) return -1;
  return fTree->IndexOf(node);
}

void TVekViewStorageTree::Sort(TVekCompareOptions, bool Rebuild) {
  Invalidate();
  if (!Rebuild) return;
  std::vector<TVekRecord*> rows;
  rows.reserve(size_t(fTree->Count()));
  for (int32_t i = 0; i < fTree->Count(); ++i)
    rows.push_back(Get(i));
  auto refill = [&] {
    fTree = std::make_unique<TCartesianTree>();
    fIndices.Clear();
  };
  refill();
  try {
    for (TVekRecord* row : rows)
      Append(row);
  } catch (...) {
    // a failed sort leaves the rows as they were
    refill();
    for (TVekRecord* row : rows)
      Insert(fTree->Count(), row);
    throw;
  }
  Invalidate();
}

// ---- TVekViewStorageLite

void TVekViewStorageLite::Clear() {
  fItems.Clear();
  Invalidate();
}

void TVekViewStorageLite::Insert(int32_t RecNo, TVekRecord* Row) {
  fItems.Insert(RecNo, Row);
  Invalidate();
}

void TVekViewStorageLite::Delete(int32_t RecNo) {
  fItems.Delete(RecNo);
  Invalidate();
}

void TVekViewStorageLite::Switch(int32_t OldRecNo, int32_t NewRecNo) {
  void* row = fItems.GetItem(OldRecNo);
  fItems.Delete(OldRecNo);
  fItems.Insert(NewRecNo, row);
  Invalidate();
}

int32_t TVekViewStorageLite::DoFind(TVekRecord* Row) {
  TVekOriginalState original(Row);
  int32_t index;
  bool found;
  fOwner->Search(Row, nullptr, -1, {loUseRowID}, index, found);
  return found ? index : -1;
}

void TVekViewStorageLite::Sort(TVekCompareOptions Options, bool) {
  Invalidate();
  TVekComparer comparer = fOwner->GetComparer(Options);
  fItems.Sort(AsComparator(comparer));
}

// ---- TVekStorageFactory

int32_t TVekStorageFactory::ExpectedCount(TVekTable* Table) {
  return Table ? Table->Records()->Count() : 0;
}

std::unique_ptr<TVekViewStorage> TVekStorageFactory::CreateStorage(TVekTable*, TVekView* Owner) {
  return std::make_unique<TVekViewStorageSkip>(Owner);
}
