#include "store/tables/VekData.ViewStorage.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "store/containers/BulkBuffer.h"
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

bool TVekViewStorageSkip::InsertSorted(const std::vector<TVekRecord*>& Rows) {
  int32_t n = int32_t(Rows.size());
  if (!fItems.InsertsSorted(n)) return false;
  // the comparison and keys each row's own search would use
  TVekCompiledCompare compare{{}, true};
  if (!fOwner->CompileOrderComparer({coUseRowID}, compare.Key)) return false;
  bool keyed = UsesKeys(compare.Key);
  std::vector<TSkipListItem> items(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    TSkipListItem& x = items[size_t(i)];
    auto* row = Rows[size_t(i)];
    x.Item = row;
    x.Key2 = 0;
    x.Key = keyed ? KeysOf(row, x.Key2) : 0;
    // a row whose key orders nothing (a NaN) compares equal to rows of any value: it goes in alone
    if (keyed && x.Key == 0) return false;
  }
  std::sort(items.begin(), items.end(), [&](const TSkipListItem& a, const TSkipListItem& b) {
    int32_t c = TUnrolledSkipList::Decide(a.Key, a.Key2, b.Key, b.Key2);
    if (c == 2) c = compare(static_cast<TVekRecord*>(a.Item), static_cast<TVekRecord*>(b.Item));
    return c < 0;
  });
  fItems.InsertSorted(items.data(), n, [&](void* Stored, const TSkipListItem& X) {
    return compare(static_cast<TVekRecord*>(Stored), static_cast<TVekRecord*>(X.Item));
  });
  Invalidate();
  // the hint where the last row's own search left it: at that row
  int32_t last = DoFind(Rows.back());
  if (last >= 0) fSearchHint = last;
  return true;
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

using TSortItems = TBulkArray<TSortItem>;

constexpr int kDigit = 11;
constexpr size_t kDigits = size_t(1) << kDigit;
constexpr uint64_t kMask = kDigits - 1;
// items per task below which a step stays on fewer threads
constexpr size_t kTaskItems = 16384;

int32_t TasksFor(size_t N) {
  return int32_t(std::clamp<size_t>(N / kTaskItems, 1, size_t(std::min(MaxSortingThreads(), 16))));
}

// Stable radix sort of Items by Key over Passes digits from the lowest, between Items and Spare
// (made when first needed), on one task for each stretch [Bounds[T], Bounds[T + 1]): each task counts
// its stretch's digits and moves its stretch to the places those counts give it after the tasks
// before it. Counts holds the first pass's counts by stretch and digit (the caller's, made as it
// took the items in).
void RadixSortByKey(TSortItems& Items, TSortItems& Spare, int Passes, const std::vector<size_t>& Bounds,
                    std::vector<uint32_t>& Counts) {
  size_t n = Items.size();
  int32_t tasks = int32_t(Bounds.size()) - 1;
  for (int p = 0; p < Passes; ++p) {
    int shift = p * kDigit;
    const TSortItem* src = Items.data();
    if (p > 0)
      RunSortingTasks(tasks, [&](int32_t T) {
        uint32_t* c = Counts.data() + size_t(T) * kDigits;
        std::fill(c, c + kDigits, 0u);
        for (size_t k = Bounds[size_t(T)], e = Bounds[size_t(T) + 1]; k < e; ++k)
          ++c[(src[k].Key >> shift) & kMask];
      });
    uint32_t sum = 0;
    bool moves = true;
    for (size_t d = 0; d < kDigits; ++d) {
      uint32_t before = sum;
      for (int32_t t = 0; t < tasks; ++t) {
        uint32_t& c = Counts[size_t(t) * kDigits + d];
        uint32_t k = c;
        c = sum;
        sum += k;
      }
      // a digit all keys share moves nothing
      if (sum - before == n) moves = false;
    }
    if (!moves) continue;
    if (Spare.size() != n) Spare = TSortItems(n);
    TSortItem* dst = Spare.data();
    RunSortingTasks(tasks, [&](int32_t T) {
      uint32_t* c = Counts.data() + size_t(T) * kDigits;
      for (size_t k = Bounds[size_t(T)], e = Bounds[size_t(T) + 1]; k < e; ++k) {
        const TSortItem& i = src[k];
        dst[c[(i.Key >> shift) & kMask]++] = i;
      }
    });
    Items.swap(Spare);
  }
}

} // namespace

void TVekViewStorageSkip::SortByKeys(const TVekComparer& Comparer, const TVekKeyComparer& Own) {
  // keys of another order may be kept: the rows take this order's
  if (!fPrefixed || fByRowID || !fPrefix.SameStep(0, Own) || SecondKeyOf(Own) != fSecond ||
      (fSecond == skStep && !fPrefix.SameStep(1, Own)))
    DropKeys();
  if (!UsesKeys(Own)) {
    fItems.Sort(AsComparator(Comparer));
    return;
  }
  size_t count = size_t(fItems.Count());
  int32_t tasks = TasksFor(count);
  fLastSortTasks = tasks;
  // the rows with their keys (kept ones, else made here) into one array, on several threads: what
  // bits the first keys differ in, and whether a row has none (a NaN)
  TSortItems items(count);
  struct TStretch {
    size_t Start = 0;
    uint64_t First = 0, Differ = 0;
    bool Unknown = false, Any = false;
    // whether the second keys of each lowest digit rise through the stretch
    bool Rising = true;
  };
  std::vector<TStretch> stretches(static_cast<size_t>(tasks));
  // the lowest radix digit's counts by stretch, made on the way, and the first and last second
  // key of each digit in each stretch
  std::vector<uint32_t> counts(size_t(tasks) * kDigits);
  std::vector<uint64_t> seconds(size_t(tasks) * kDigits * 2);
  fItems.ForBucketStretches(tasks, [&](int32_t T, PSkipListBucket First, PSkipListBucket End, int32_t Position) {
    constexpr int32_t Ahead = 8;
    TStretch& s = stretches[size_t(T)];
    uint32_t* c = counts.data() + size_t(T) * kDigits;
    uint64_t* firsts = seconds.data() + size_t(T) * kDigits * 2;
    uint64_t* lasts = firsts + kDigits;
    TSortItem* out = items.data() + Position;
    s.Start = size_t(Position);
    for (PSkipListBucket b = First; b != End; b = b->Level[0].Next) {
      int32_t m = b->List.Count();
      for (int32_t i = 0; i < m; ++i) {
        auto* row = static_cast<TVekRecord*>(b->List.Get(i));
        uint64_t k, k2;
        if (b->Keyed) {
          const TSkipListKeys::TPair& pair = b->Keys.At(size_t(i));
          k = pair.First;
          k2 = pair.Second;
        } else {
          if (i + 2 * Ahead < m) __builtin_prefetch(b->List.Get(i + 2 * Ahead));
          if (i + Ahead < m) __builtin_prefetch(static_cast<TVekRecord*>(b->List.Get(i + Ahead))->FindBuffer());
          k = StoredKeys(row, k2);
        }
        if (!s.Any) {
          s.First = k;
          s.Any = true;
        }
        s.Differ |= k ^ s.First;
        s.Unknown |= k == 0;
        size_t d = k & kMask;
        if (c[d]++ == 0)
          firsts[d] = k2;
        else
          s.Rising &= lasts[d] < k2;
        lasts[d] = k2;
        s.Rising &= k2 != 0;
        *out++ = {k, k2, row};
      }
    }
  });
  uint64_t first = 0, differ = 0;
  bool unknown = false, any = false;
  std::vector<size_t> bounds;
  for (const TStretch& s : stretches) {
    if (!s.Any) continue;
    bounds.push_back(s.Start);
    if (!any) first = s.First;
    any = true;
    differ |= s.Differ | (s.First ^ first);
    unknown |= s.Unknown;
  }
  auto compare = [&Comparer](const TSortItem& x, const TSortItem& y) {
    int32_t c = TUnrolledSkipList::Decide(x.Key, x.Key2, y.Key, y.Key2);
    return (c != 2 ? c : Comparer(x.Row, y.Row)) < 0;
  };
  if (unknown) {
    // a key that orders nothing (a NaN): every row through the comparison where keys do not decide
    std::vector<void*> order(count);
    for (size_t i = 0; i < count; ++i)
      order[i] = &items[i];
    MergeSortList(
        order.data(), 0, int32_t(count) - 1,
        [&](void* a, void* b) {
          auto *x = static_cast<const TSortItem*>(a), *y = static_cast<const TSortItem*>(b);
          return compare(*x, *y) ? -1 : compare(*y, *x) ? 1 : 0;
        },
        0, false);
    TSortItems sorted(count);
    for (size_t i = 0; i < count; ++i)
      sorted[i] = *static_cast<const TSortItem*>(order[i]);
    items.swap(sorted);
  } else {
    // by first keys, then each run of equal ones by second keys or the comparison
    TSortItems spare;
    int passes = differ ? (64 - __builtin_clzll(differ) + kDigit - 1) / kDigit : 0;
    // the stretches that took items, in order (their counts moved up to match)
    size_t used = 0;
    bool rising = true;
    for (size_t t = 0; t < stretches.size(); ++t)
      if (stretches[t].Any) {
        if (used != t) {
          std::copy_n(counts.data() + t * kDigits, kDigits, counts.data() + used * kDigits);
          std::copy_n(seconds.data() + t * kDigits * 2, kDigits * 2, seconds.data() + used * kDigits * 2);
        }
        rising &= stretches[t].Rising;
        ++used;
      }
    counts.resize(used * kDigits);
    bounds.push_back(count);
    if (passes <= 1 && rising) {
      // the lowest digit stands for the whole first key, and rows of one key come in rising second
      // keys across the stretches too: one stable pass orders everything, so it writes straight
      // into the buckets
      std::vector<uint64_t> last(kDigits, 0);
      for (size_t t = 0; t < used && rising; ++t) {
        const uint64_t* firsts = seconds.data() + t * kDigits * 2;
        const uint32_t* c = counts.data() + t * kDigits;
        for (size_t d = 0; d < kDigits; ++d)
          if (c[d]) {
            rising &= last[d] < firsts[d];
            last[d] = firsts[d + kDigits];
          }
      }
    }
    if (passes <= 1 && rising) {
      uint32_t sum = 0;
      for (size_t d = 0; d < kDigits; ++d)
        for (size_t t = 0; t < used; ++t) {
          uint32_t& c = counts[t * kDigits + d];
          uint32_t k = c;
          c = k ? sum : UINT32_MAX;
          sum += k;
        }
      // made here: nothing may fail once the scatter has begun
      std::vector<TUnrolledSkipList::TScatterCursor> all(used * kDigits);
      fItems.Scatter(int32_t(used), [&](int32_t T, auto&& At) {
        const uint32_t* c = counts.data() + size_t(T) * kDigits;
        TUnrolledSkipList::TScatterCursor* cursors = all.data() + size_t(T) * kDigits;
        for (size_t d = 0; d < kDigits; ++d)
          if (c[d] != UINT32_MAX) cursors[d] = At(int32_t(c[d]));
        for (size_t k = bounds[size_t(T)], e = bounds[size_t(T) + 1]; k < e; ++k) {
          const TSortItem& i = items[k];
          cursors[i.Key & kMask].Put(i.Row, i.Key, i.Key2);
        }
      });
      return;
    }
    RadixSortByKey(items, spare, passes, bounds, counts);
    spare = TSortItems();
    // each task orders the runs that begin in its stretch
    RunSortingTasks(int32_t(bounds.size()) - 1, [&](int32_t T) {
      size_t a = bounds[size_t(T)], end = bounds[size_t(T) + 1];
      while (a > 0 && a < end && items[a].Key == items[a - 1].Key)
        ++a;
      while (a < end) {
        size_t b = a + 1;
        while (b < count && items[b].Key == items[a].Key)
          ++b;
        bool ordered = true;
        for (size_t k = a + 1; k < b && ordered; ++k)
          ordered = items[k - 1].Key2 != 0 && items[k - 1].Key2 < items[k].Key2;
        if (!ordered) std::sort(items.data() + a, items.data() + b, compare);
        a = b;
      }
    });
  }
  // sorted apart from the list, so a raising comparison left the list as it was
  fItems.RefillAt(tasks, [&](int32_t Position, void*& Item, uint64_t& Key, uint64_t& Key2) {
    const TSortItem& item = items[size_t(Position)];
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
