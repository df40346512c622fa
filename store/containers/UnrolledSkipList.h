#pragma once
// The indexable unrolled skip list: up to about a thousand pointers per bucket (a TDeque), buckets
// linked into a skip list whose links carry widths, so a position is found in logarithmic time.
// Positions are not checked. Not thread-safe.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "store/containers/BulkBuffer.h"
#include "store/containers/SmartList.h"

constexpr int32_t SkipListMaxLevel = 10;

struct TSkipListBucket;
using PSkipListBucket = TSkipListBucket*;

struct TSkipListLink {
  PSkipListBucket Next = nullptr;
  // Items from this bucket's first item up to, not including, the first item of Next. Links into the
  // trailer carry a sentinel near 2147483647 instead.
  uint32_t Width = 0;
};

// A bucket's search keys by position, first and second key side by side, in an array with room at
// both ends: an insert or delete moves the shorter side, as the bucket's deque does.
class TSkipListKeys {
public:
  struct TPair {
    uint64_t First, Second;
  };
  TSkipListKeys() = default;
  TSkipListKeys(const TSkipListKeys&) = delete;
  TSkipListKeys& operator=(const TSkipListKeys&) = delete;
  size_t size() const noexcept { return size_t(fEnd - fBegin); }
  bool empty() const noexcept { return fEnd == fBegin; }
  // the first key at I
  uint64_t operator[](size_t I) const noexcept { return fData[fBegin + I].First; }
  const TPair& At(size_t I) const noexcept { return fData[fBegin + I]; }
  TPair& At(size_t I) noexcept { return fData[fBegin + I]; }
  const TPair& back() const noexcept { return fData[fEnd - 1]; }
  void clear() noexcept { fBegin = fEnd = fCapacity / 2; }
  // N pairs of unspecified value
  void resize(size_t N);
  // Room for Expected pairs is made at the first insert (the bucket's capacity, so that a growing
  // bucket does not copy its keys again and again).
  void Insert(size_t I, TPair Pair, size_t Expected = 0);
  void Erase(size_t I);
  void Append(const TSkipListKeys& Source);
  void Prepend(const TSkipListKeys& Source);
  // Moves the pairs from I on to the end of the empty Target.
  void SplitTo(size_t I, TSkipListKeys& Target);
  // Replaces the pairs with Pairs[0..N) (not the array's own); room is made first, so a failed
  // allocation leaves the array as it was.
  void Assign(const TPair* Pairs, size_t N);
  void swap(TSkipListKeys& O) noexcept {
    std::swap(fData, O.fData);
    std::swap(fCapacity, O.fCapacity);
    std::swap(fBegin, O.fBegin);
    std::swap(fEnd, O.fEnd);
  }

private:
  // Makes room for N pairs with space at both ends; the current ones move to the middle, Lead
  // places after its start (room for pairs to come in front).
  void Reserve(size_t N, size_t Lead);
  std::unique_ptr<TPair[]> fData;
  size_t fCapacity = 0, fBegin = 0, fEnd = 0;
};

struct TSkipListBucket {
  TDeque List;
  // the last item's keys while Keyed, so that a search passes the bucket without reading its items
  uint64_t LastKey = 0, LastKey2 = 0;
  PSkipListBucket Prev = nullptr;
  int32_t LevelCount = 1;
  bool Keyed = false;
  TSkipListLink Level[SkipListMaxLevel];
  // The items' search keys by position while Keyed (a keyed list only; made on the first keyed
  // search that lands here, dropped by any change the keys cannot follow).
  TSkipListKeys Keys;
};

// When false, position lookups neither use nor set the remembered bucket.
extern bool CacheSkipListIndexes;

// Reseeds the calling thread's generator of bucket levels (for reproducible tests).
void SeedSkipListLevels(uint64_t Seed);

class TUnrolledSkipListEnumerator;

// An item for TUnrolledSkipList::InsertSorted, with its search keys.
struct TSkipListItem {
  void* Item;
  uint64_t Key, Key2;
};

class TUnrolledSkipList {
public:
  TUnrolledSkipList();
  ~TUnrolledSkipList();
  TUnrolledSkipList(const TUnrolledSkipList&) = delete;
  TUnrolledSkipList& operator=(const TUnrolledSkipList&) = delete;

  int32_t Count() const noexcept { return fCount; }
  void* Get(int32_t Index);
  void Put(int32_t Index, void* Item);
  void* operator[](int32_t Index) { return Get(Index); }
  int32_t Add(void* Item);
  void Insert(int32_t Index, void* Item);
  // Insert with the item's search keys, kept beside it when its bucket keeps keys.
  void InsertKeyed(int32_t Index, void* Item, uint64_t Key, uint64_t Key2 = 0);
  void* Delete(int32_t Index);
  // Search keys: an order-keeping 64-bit summary of each item, owned by the caller. Keys a and b
  // that are both non-zero and differ order the items as the comparison would; otherwise the
  // comparison decides. A second key orders items whose first keys are equal the same way, so it
  // may be non-zero only where the first key stands for all the comparison looks at before it.
  // Switching keys on or off drops every kept key.
  void SetKeyed(bool Value);
  bool Keyed() const noexcept { return fKeyed; }
  int32_t IndexOf(void* Item) const;
  // Search in a list sorted by Comparer (called with stored item, sought item); on a miss Index is
  // where the item would go.
  bool Find(void* Item, int32_t& Index, const TComparator& Comparer);
  // The same search with Compare(stored item) comparing against what is sought, inlined.
  template <class F> bool FindBy(int32_t& Index, F&& Compare);
  // FindBy through the kept keys: Key is the sought item's key, KeyOf(item) gives a stored item's
  // key when a bucket's keys are made. The result is FindBy's.
  template <class F, class K> bool FindByKey(int32_t& Index, uint64_t Key, F&& Compare, K&& KeyOf) {
    return FindByKeys(Index, Key, 0, Compare, [&](void* Item, uint64_t& Key2) {
      Key2 = 0;
      return KeyOf(Item);
    });
  }
  // FindByKey with both keys; KeysOf(item, key2) gives a stored item's keys. Equal: a stored item
  // whose first key equals Key (1), or whose keys equal Key and a non-zero Key2 (2), equals the
  // sought one without Compare (the caller knows the keys stand for everything compared).
  template <class F, class K>
  bool FindByKeys(int32_t& Index, uint64_t Key, uint64_t Key2, F&& Compare, K&& KeysOf, int32_t Equal = 0);
  // Compare(item at Index), decided by the kept keys where they can.
  template <class F> int32_t CompareAt(int32_t Index, uint64_t Key, uint64_t Key2, F&& Compare);
  // Whether N items are cheaper inserted at once (InsertSorted) than one by one: many against the
  // items held, and no enumerator open.
  bool InsertsSorted(int32_t N) const noexcept {
    return fEnums.empty() && N >= SortedInsertFrom && int64_t(N) * SortedInsertShare >= int64_t(fCount);
  }
  // Inserts Items[0..N), in order by Compare(stored item, TSkipListItem), each where a search
  // (FindBy) would place it alone: before the first stored item not below it. Kept keys decide
  // comparisons where they can (as in FindByKeys) and stay beside the items in buckets that keep
  // keys. No two items may compare equal, nor any with a stored item. One pass over the buckets:
  // each bucket that takes items is merged with them, and split where it grows too large. With an
  // enumerator open the items go in one by one. A raising comparison leaves the list as it was.
  template <class C> void InsertSorted(const TSkipListItem* Items, int32_t N, C&& Compare);
  // Stable; a raising comparison leaves the list as it was.
  void Sort(const TComparator& Comparer, int32_t MaximumThreadCount = 0);
  // Puts every item back in a new order, position by position with its keys when keyed, on up to
  // Tasks sorting tasks, each over its own buckets: At(Position, Item, Key, Key2)
  // gives the item for a position (called from several threads at once, never twice for one).
  // Buckets and enumerators keep their positions.
  // Room for the keys is made before any item moves, so a failed allocation leaves the list whole.
  template <class F> void RefillAt(int32_t Tasks, F&& At);
  // Where a scatter (Scatter) writes: Put writes an item with its keys at the cursor's position
  // and moves on to the next.
  struct TScatterCursor {
    const PSkipListBucket* Bucket = nullptr;
    int32_t Offset = 0;
    bool Keyed = false;
    void Put(void* Item, uint64_t Key, uint64_t Key2) noexcept {
      PSkipListBucket b = *Bucket;
      b->List.Put(Offset, Item);
      if (Keyed) b->Keys.At(size_t(Offset)) = {Key, Key2};
      if (++Offset == b->List.Count()) {
        ++Bucket;
        Offset = 0;
      }
    }
  };
  // Puts every item back in a new order, written from Tasks sorting tasks at once: Work(Task, At)
  // gets At(Position), a cursor at a position, and must write every position it is given cursors
  // for; together the tasks write each position exactly once. Work must not raise. Keys as in
  // RefillAt.
  template <class W> void Scatter(int32_t Tasks, W&& Work);
  // Runs Work(Stretch, First, End, Position) on up to Tasks sorting tasks, over stretches
  // [First, End) of buckets of about equal item counts, numbered from 0 in list order; Position is
  // that of First's first item.
  template <class W> void ForBucketStretches(int32_t Tasks, W&& Work);
  IRef<IListEnumerator> GetEnumerator(TListEnumeratorDirection Direction = ledForward);
  void Clear();

  PSkipListBucket BucketFor(int32_t Index, int32_t& Offset);

  // Inspection, for tests and diagnostics.
  int32_t LevelInUse() const noexcept { return fLevel; }
  PSkipListBucket FirstBucket() const noexcept { return fFirst; }
  PSkipListBucket LastBucket() const noexcept { return fLast; }
  PSkipListBucket Trailer() const noexcept { return fTrailer; }
  std::vector<int32_t> BucketCounts() const;
  // Checks every width, link and count; describes the first fault found.
  bool CheckStructure(std::string* Fault = nullptr) const;

private:
  friend class TUnrolledSkipListEnumerator;
  PSkipListBucket CreateBucket(int32_t LevelCount);
  PSkipListBucket DestroyBucket(PSkipListBucket Bucket);
  void Initialize();
  void Finalize();
  void MoveEnums(PSkipListBucket From, PSkipListBucket To, int32_t Shift, int32_t FromOffset = 0);
  void InsertAt(int32_t Index, void* Item, const uint64_t* Key);
  static void Unkey(PSkipListBucket Bucket) {
    Bucket->Keyed = false;
    Bucket->Keys.clear();
  }
  static void KeepLast(PSkipListBucket Bucket) {
    if (!Bucket->Keyed || Bucket->Keys.empty()) return;
    Bucket->LastKey = Bucket->Keys.back().First;
    Bucket->LastKey2 = Bucket->Keys.back().Second;
  }
  // A bucket whose items (and keys, in a keyed list) were all written again.
  void Settle(PSkipListBucket Bucket) const {
    if (fKeyed) {
      Bucket->Keyed = true;
      KeepLast(Bucket);
    } else {
      Unkey(Bucket);
    }
  }
public:
  // How the keys of a stored item and a sought one compare: -1 or 1 where they decide, else 2.
  static int32_t Decide(uint64_t Stored, uint64_t Stored2, uint64_t Key, uint64_t Key2) {
    if (Stored == 0 || Key == 0) return 2;
    if (Stored != Key) return Stored < Key ? -1 : 1;
    if (Stored2 == 0 || Key2 == 0 || Stored2 == Key2) return 2;
    return Stored2 < Key2 ? -1 : 1;
  }

private:
  void RemoveBucket(PSkipListBucket R, PSkipListBucket* U);
  static constexpr int32_t SortedInsertFrom = 16, SortedInsertShare = 128;
  // InsertSorted's runs: Count items from First go into Bucket, item i before its stored item
  // Offsets[i].
  struct TSortedRun {
    PSkipListBucket Bucket;
    int32_t First, Count;
  };
  void MergeRuns(const TSkipListItem* Items, const int32_t* Offsets, const std::vector<TSortedRun>& Runs);
  // Sets every link's width from the buckets' counts, and the count.
  void Rewidth() noexcept;

  int32_t fCount = 0;
  int32_t fLevel = 1;
  PSkipListBucket fHeader = nullptr;
  PSkipListBucket fTrailer = nullptr;
  PSkipListBucket fFirst = nullptr;
  PSkipListBucket fLast = nullptr;
  std::vector<TUnrolledSkipListEnumerator*> fEnums;
  PSkipListBucket fCache = nullptr;
  int32_t fCacheOffset = 0;
  bool fKeyed = false;
  // Every change of the items, their order or their keys counts here.
  uint64_t fChanges = 0;
  void Changed() noexcept { ++fChanges; }
  // The buckets' last keys in one array, for keyed searches that follow one another without a
  // change (finds by key): a bisection over it instead of a walk through the buckets' links, whose
  // every step is another cache miss. Made after DirectoryAfter searches without a change; an
  // entry of a bucket without keys (then) compares its last item, and takes the keys once a search
  // made them.
  // The keys a bucket's bisection reads in its first four steps, as a tree: node i's halves are
  // nodes 2i + 1 and 2i + 2 (a copy, so that those steps miss no cache line of the bucket's).
  static constexpr int32_t TopKeys = 15;
  struct TDirectoryEntry {
    uint64_t LastKey, LastKey2;
    PSkipListBucket Bucket;
    int32_t Base;
    bool Keyed;
    TSkipListKeys::TPair Top[TopKeys];
  };
  static void CopyTop(TDirectoryEntry& E, int32_t Node, int32_t Lo, int32_t Hi) {
    if (Node >= TopKeys || Lo > Hi) return;
    int32_t mid = Lo + (Hi - Lo) / 2;
    E.Top[Node] = E.Bucket->Keys.At(size_t(mid));
    CopyTop(E, 2 * Node + 1, Lo, mid - 1);
    CopyTop(E, 2 * Node + 2, mid + 1, Hi);
  }
  static TDirectoryEntry EntryOf(PSkipListBucket Bucket, int32_t Base) {
    TDirectoryEntry e{0, 0, Bucket, Base, false, {}};
    if (!Bucket->Keyed || Bucket->Keys.empty()) return e;
    e.LastKey = Bucket->LastKey;
    e.LastKey2 = Bucket->LastKey2;
    e.Keyed = true;
    CopyTop(e, 0, 0, Bucket->List.Count() - 1);
    return e;
  }
  // Fetches the keys a bisection of [Lo, Hi] reads Depth steps on.
  static constexpr int32_t FetchFrom = 32;
  static void FetchAhead(const TSkipListKeys::TPair* Keys, int32_t Lo, int32_t Hi, int Depth) {
    // the ranges Depth halvings below [Lo, Hi], split in place (at most eight)
    int32_t lo[8], hi[8];
    int n = 1;
    lo[0] = Lo;
    hi[0] = Hi;
    for (int d = 0; d < Depth; d++) {
      for (int i = n - 1; i >= 0; i--) {
        int32_t mid = lo[i] + (hi[i] - lo[i]) / 2;
        lo[2 * i] = lo[i], hi[2 * i + 1] = hi[i];
        hi[2 * i] = mid - 1, lo[2 * i + 1] = mid + 1;
      }
      n *= 2;
    }
    for (int i = 0; i < n; i++)
      if (lo[i] <= hi[i]) __builtin_prefetch(Keys + lo[i] + (hi[i] - lo[i]) / 2);
  }
  static constexpr int32_t DirectoryAfter = 64;
  std::vector<TDirectoryEntry> fDirectory;
  uint64_t fDirectoryChanges = ~uint64_t(0), fSearchedChanges = ~uint64_t(0);
  int32_t fSearches = 0;
  // Whether fDirectory is current (made here when due).
  bool DirectoryReady();
};

template <class F> bool TUnrolledSkipList::FindBy(int32_t& Index, F&& Compare) {
  if (fFirst == fLast) return fFirst->List.FindBy(Index, Compare);
  PSkipListBucket b = fHeader;
  int32_t p = 0;
  for (int32_t i = fLevel - 1; i >= 0; i--)
    for (;;) {
      PSkipListBucket next = b->Level[i].Next;
      if (next == fTrailer || Compare(next->List.Last()) >= 0) break;
      p += int32_t(b->Level[i].Width);
      b = next;
    }
  PSkipListBucket candidate = b->Level[0].Next;
  p += b->List.Count();
  if (candidate == fTrailer) {
    Index = fCount;
    return false;
  }
  if (CacheSkipListIndexes) {
    fCache = candidate;
    fCacheOffset = p;
  }
  int32_t at;
  bool found = candidate->List.FindBy(at, Compare);
  Index = p + at;
  return found;
}

template <class C> void TUnrolledSkipList::InsertSorted(const TSkipListItem* Items, int32_t N, C&& Compare) {
  if (N <= 0) return;
  if (!fEnums.empty()) {
    // enumerators follow single inserts
    for (int32_t i = 0; i < N; ++i) {
      const TSkipListItem& x = Items[i];
      int32_t at;
      FindBy(at, [&](void* Stored) { return Compare(Stored, x); });
      InsertKeyed(at, x.Item, x.Key, x.Key2);
    }
    return;
  }
  // where each item goes, found before anything changes
  std::vector<int32_t> offsets(static_cast<size_t>(N));
  std::vector<TSortedRun> runs;
  int32_t j = 0;
  for (PSkipListBucket b = fFirst; j < N; b = b->Level[0].Next) {
    int32_t n = b->List.Count();
    bool keyed = fKeyed && b->Keyed;
    auto compare = [&](int32_t I, const TSkipListItem& X) -> int32_t {
      if (keyed) {
        const TSkipListKeys::TPair& k = b->Keys.At(size_t(I));
        int32_t c = Decide(k.First, k.Second, X.Key, X.Key2);
        if (c != 2) return c;
      }
      return Compare(b->List.Get(I), X);
    };
    // the bucket takes the items up to its last one; the last bucket takes the rest
    int32_t e = j;
    if (b == fLast)
      e = N;
    else
      while (e < N && compare(n - 1, Items[e]) >= 0)
        ++e;
    if (e == j) continue;
    runs.push_back({b, j, e - j});
    int32_t lo = 0;
    // many items for the bucket: one walk through its keys (read in order, so fetched ahead)
    // costs less than a bisection for each, whose every step misses the cache
    bool walk = int64_t(e - j) * 16 >= n;
    for (; j < e; ++j) {
      if (walk) {
        while (lo < n && compare(lo, Items[j]) < 0)
          ++lo;
      } else {
        int32_t hi = n - 1;
        while (lo <= hi) {
          int32_t mid = lo + (hi - lo) / 2;
          if (compare(mid, Items[j]) < 0)
            lo = mid + 1;
          else
            hi = mid - 1;
        }
      }
      offsets[size_t(j)] = lo;
    }
  }
  MergeRuns(Items, offsets.data(), runs);
}

template <class F, class K>
bool TUnrolledSkipList::FindByKeys(int32_t& Index, uint64_t Key, uint64_t Key2, F&& Compare, K&& KeysOf,
                                   int32_t Equal) {
  if (!fKeyed) return FindBy(Index, Compare);
  if (Key == 0 || (Equal == 2 && Key2 == 0)) Equal = 0;
  // 2 from Decide: the keys leave it to the comparison
  auto decide = [&](uint64_t Stored, uint64_t Stored2) -> int32_t {
    int32_t c = Decide(Stored, Stored2, Key, Key2);
    if (c == 2 && Equal != 0 && Stored == Key && (Equal == 1 || Stored2 == Key2)) c = 0;
    return c;
  };
  auto at = [&](PSkipListBucket b, int32_t i) -> int32_t {
    const TSkipListKeys::TPair& k = b->Keys.At(size_t(i));
    int32_t c = decide(k.First, k.Second);
    return c != 2 ? c : Compare(b->List.Get(i));
  };
  auto bisect = [&](PSkipListBucket b, int32_t& At, const TDirectoryEntry* Entry = nullptr) {
    if (!b->Keyed) {
      int32_t n = b->List.Count();
      b->Keys.resize(size_t(n));
      for (int32_t i = 0; i < n; i++) {
        TSkipListKeys::TPair& k = b->Keys.At(size_t(i));
        k.First = KeysOf(b->List.Get(i), k.Second);
      }
      b->Keyed = true;
      KeepLast(b);
    }
    // TDeque::FindBy's bisection; the keys the next three steps may read are fetched ahead, so
    // that their cache misses overlap instead of following one another
    int32_t lo = 0, hi = b->List.Count() - 1;
    bool result = false;
    // the first steps from the directory's copy of the keys they read, while the keys decide
    if (Entry && Entry->Keyed)
      for (int32_t node = 0; node < TopKeys && lo <= hi;) {
        int32_t mid = lo + (hi - lo) / 2;
        int32_t c = decide(Entry->Top[node].First, Entry->Top[node].Second);
        if (c == 2) break;
        if (c < 0) {
          lo = mid + 1;
          node = 2 * node + 2;
        } else {
          hi = mid - 1;
          node = 2 * node + 1;
          if (c == 0) {
            result = true;
            lo = mid;
          }
        }
      }
    const TSkipListKeys::TPair* keys = b->List.Count() > 0 ? &b->Keys.At(0) : nullptr;
    if (hi - lo >= FetchFrom)
      for (int depth = 0; depth < 3; depth++)
        FetchAhead(keys, lo, hi, depth);
    bool near = false;
    while (lo <= hi) {
      int32_t mid = lo + (hi - lo) / 2;
      if (hi - lo >= FetchFrom) FetchAhead(keys, lo, hi, 3);
      if (!near && hi - lo < 8) {
        // the place is among these: its item is read next, by the caller if not here
        near = true;
        b->List.Fetch(lo);
        b->List.Fetch(hi);
      }
      int32_t c = at(b, mid);
      if (c < 0) {
        lo = mid + 1;
      } else {
        hi = mid - 1;
        if (c == 0) {
          result = true;
          lo = mid;
        }
      }
    }
    At = lo;
    return result;
  };
  if (fFirst == fLast) return bisect(fFirst, Index);
  // the first bucket whose last item is not below the sought one
  PSkipListBucket candidate;
  int32_t p = 0;
  TDirectoryEntry* entry = nullptr;
  if (DirectoryReady()) {
    size_t lo = 0, hi = fDirectory.size();
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      const TDirectoryEntry& e = fDirectory[mid];
      int32_t c = e.Keyed ? decide(e.LastKey, e.LastKey2) : 2;
      if (c == 2) c = Compare(e.Bucket->List.Last());
      if (c < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == fDirectory.size()) {
      Index = fCount;
      return false;
    }
    entry = &fDirectory[lo];
    candidate = entry->Bucket;
    p = entry->Base;
  } else {
    PSkipListBucket b = fHeader;
    for (int32_t i = fLevel - 1; i >= 0; i--)
      for (;;) {
        PSkipListBucket next = b->Level[i].Next;
        if (next == fTrailer) break;
        int32_t c = next->Keyed ? decide(next->LastKey, next->LastKey2) : 2;
        if (c == 2) c = Compare(next->List.Last());
        if (c >= 0) break;
        p += int32_t(b->Level[i].Width);
        b = next;
      }
    candidate = b->Level[0].Next;
    p += b->List.Count();
    if (candidate == fTrailer) {
      Index = fCount;
      return false;
    }
  }
  if (CacheSkipListIndexes) {
    fCache = candidate;
    fCacheOffset = p;
  }
  int32_t found;
  bool result = bisect(candidate, found, entry);
  if (entry && !entry->Keyed && candidate->Keyed) *entry = EntryOf(candidate, p);
  Index = p + found;
  return result;
}

template <class F> int32_t TUnrolledSkipList::CompareAt(int32_t Index, uint64_t Key, uint64_t Key2, F&& Compare) {
  int32_t offset;
  PSkipListBucket b = BucketFor(Index, offset);
  int32_t c = 2;
  if (fKeyed && b->Keyed) {
    const TSkipListKeys::TPair& k = b->Keys.At(size_t(offset));
    c = Decide(k.First, k.Second, Key, Key2);
  }
  return c != 2 ? c : Compare(b->List.Get(offset));
}

template <class W> void TUnrolledSkipList::ForBucketStretches(int32_t Tasks, W&& Work) {
  std::vector<PSkipListBucket> firsts;
  std::vector<int32_t> starts;
  int32_t per = fCount / std::max<int32_t>(Tasks, 1) + 1, at = 0, next = 0;
  for (PSkipListBucket b = fFirst; b != fTrailer; b = b->Level[0].Next) {
    if (at >= next) {
      firsts.push_back(b);
      starts.push_back(at);
      next = at + per;
    }
    at += b->List.Count();
  }
  firsts.push_back(fTrailer);
  RunSortingTasks(int32_t(starts.size()),
                  [&](int32_t T) { Work(T, firsts[size_t(T)], firsts[size_t(T) + 1], starts[size_t(T)]); });
}

template <class W> void TUnrolledSkipList::Scatter(int32_t Tasks, W&& Work) {
  Changed();
  std::vector<PSkipListBucket> buckets;
  std::vector<int32_t> starts;
  int32_t at = 0;
  // room for the keys first, as in RefillAt
  for (PSkipListBucket b = fFirst; b != fTrailer; b = b->Level[0].Next) {
    size_t n = size_t(b->List.Count());
    if (n == 0) continue;
    if (fKeyed) {
      b->Keys.resize(n);
      MakePresent(&b->Keys.At(0), n * sizeof(TSkipListKeys::TPair));
    }
    buckets.push_back(b);
    starts.push_back(at);
    at += int32_t(n);
  }
  buckets.push_back(fTrailer);
  auto cursor = [&](int32_t Position) {
    size_t i = size_t(std::upper_bound(starts.begin(), starts.end(), Position) - starts.begin()) - 1;
    return TScatterCursor{buckets.data() + i, Position - starts[i], fKeyed};
  };
  RunSortingTasks(Tasks, [&](int32_t T) { Work(T, cursor); });
  for (size_t i = 0; i + 1 < buckets.size(); ++i)
    Settle(buckets[i]);
}

template <class F> void TUnrolledSkipList::RefillAt(int32_t Tasks, F&& At) {
  Changed();
  // on the calling thread, whose heap has room to spare more often than the sorting threads',
  // their pages made present at once (cheaper than a fault for each)
  if (fKeyed)
    for (PSkipListBucket b = fFirst; b != fTrailer; b = b->Level[0].Next) {
      size_t n = size_t(b->List.Count());
      b->Keys.resize(n);
      if (n) MakePresent(&b->Keys.At(0), n * sizeof(TSkipListKeys::TPair));
    }
  ForBucketStretches(Tasks, [&](int32_t, PSkipListBucket First, PSkipListBucket End, int32_t Position) {
    for (PSkipListBucket b = First; b != End; b = b->Level[0].Next) {
      int32_t n = b->List.Count();
      for (int32_t i = 0; i < n; i++) {
        void* item;
        uint64_t key, key2;
        At(Position++, item, key, key2);
        b->List.Put(i, item);
        if (fKeyed) b->Keys.At(size_t(i)) = {key, key2};
      }
      Settle(b);
    }
  });
}

class TUnrolledSkipListEnumerator : public TInterfacedObject, public IListEnumerator {
public:
  TUnrolledSkipListEnumerator(TUnrolledSkipList* Items, TListEnumeratorDirection Order);
  ~TUnrolledSkipListEnumerator() override;
  void* GetCurrent() override { return Bucket->List.Get(Offset); }
  bool MoveNext() override;

  TUnrolledSkipList* fItems;
  TListEnumeratorDirection fOrder;
  PSkipListBucket Bucket;
  int32_t Offset;
};
