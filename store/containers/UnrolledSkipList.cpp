/*
 * Stores pointers in a doubly linked chain of buckets between a header and a trailer, with skip
 * links above it whose widths count the items they pass, so a position is found by subtracting
 * widths on the way down. Inserts and deletes change one bucket, adjust the links that span it,
 * and split or merge buckets by their counts. Optional 64-bit search keys sit beside the items and
 * move, or are dropped, with them. Open enumerators are registered with the list and shifted by
 * single inserts and deletes. Changes to items also bump a counter, which tells keyed searches
 * when their directory of buckets is stale.
 */
#include "store/containers/UnrolledSkipList.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

// InsertAt and Delete still record the bucket they touched when this is false, but BucketFor then
// ignores it.
bool CacheSkipListIndexes = true;

namespace {

constexpr int32_t BucketCapacity = 1024;
// A full bucket at either end of the list is not halved: a new empty one takes the item, so a list
// built by appending has buckets of 1024.
constexpr int32_t SplitAtEnds = 1024;
// A bucket hit in the middle may outgrow BucketCapacity before it is halved, so 1280 items become
// 640 and 640.
constexpr int32_t SplitInside = 1280;
// Compared with two neighbours' counts before the item is deleted, so a merged bucket ends with at
// most 512 items and is far from its next split.
constexpr int32_t MergeLimit = 513;
// A width above this marks a link into the trailer; real distances are expected to stay below it.
constexpr uint32_t TopLevelLimit = 0x3FFFFFFF;
// Widths are unsigned, so the sentinel can grow by the item count without wrapping.
constexpr uint32_t SentinelWidth = 2147483647;

// Uniform generator for bucket levels, seeded once per thread from the clock.
thread_local uint64_t gLevelState = [] {
  uint64_t s = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (uint64_t(std::hash<std::thread::id>()(std::this_thread::get_id())) << 1);
  return s ? s : 0x9E3779B97F4A7C15ull;
}();

// A xorshift step with a multiplied output. The state must not be zero: it would stay zero, and
// RandomLevel would then return the highest level each time.
uint64_t NextRandom() {
  uint64_t& state = gLevelState;
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return state * 0x2545F4914F6CDD1Dull;
}

// Each further level has a chance of one in four, taken from two fresh bits: about 3/4 of buckets
// get level 1 and 3/16 level 2. At most nine pairs of the 64 bits are used.
int32_t RandomLevel() {
  int32_t level = 1;
  uint64_t bits = NextRandom();
  while (level < SkipListMaxLevel && (bits & 3) == 0) {
    level++;
    bits >>= 2;
  }
  return level;
}

} // namespace

// ---- TSkipListKeys

void TSkipListKeys::Reserve(size_t N, size_t Lead) {
  size_t n = size();
  size_t capacity = std::max<size_t>(16, fCapacity);
  // Leaves slack of at least a quarter plus two, so after centring there is a free place at each
  // end. For N = 1024 the need is 1282, the capacity becomes 2048 and the pairs start at 512.
  while (capacity < N + N / 4 + 2)
    capacity *= 2;
  size_t at = (capacity - N) / 2 + Lead;
  if (capacity == fCapacity) {
    // room enough: the pairs move to the middle
    std::memmove(fData.get() + at, fData.get() + fBegin, n * sizeof(TPair));
  } else {
    std::unique_ptr<TPair[]> data(new TPair[capacity]);
    if (n) std::memcpy(data.get() + at, fData.get() + fBegin, n * sizeof(TPair));
    fData = std::move(data);
    fCapacity = capacity;
  }
  fBegin = at;
  fEnd = at + n;
}

void TSkipListKeys::resize(size_t N) {
  // N above the room from fBegin on is also above the present size, so Reserve never has to drop
  // pairs here.
  if (N > fCapacity - fBegin) Reserve(N, 0);
  fEnd = fBegin + N;
}

void TSkipListKeys::Insert(size_t I, TPair Pair, size_t Expected) {
  size_t n = size();
  // The shorter side moves. With 10 pairs, an insert at 3 shifts three pairs one place towards the
  // front, and one at 7 shifts three towards the back.
  bool front = I < n / 2;
  if (fCapacity == 0)
    Reserve(std::max(n + 1, Expected), 0);
  else if (front ? fBegin == 0 : fEnd == fCapacity)
    Reserve(n + 1, 0);
  if (front) {
    std::memmove(fData.get() + fBegin - 1, fData.get() + fBegin, I * sizeof(TPair));
    --fBegin;
  } else {
    std::memmove(fData.get() + fBegin + I + 1, fData.get() + fBegin + I, (n - I) * sizeof(TPair));
    ++fEnd;
  }
  fData[fBegin + I] = Pair;
}

void TSkipListKeys::Erase(size_t I) {
  size_t n = size();
  if (I < n / 2) {
    std::memmove(fData.get() + fBegin + 1, fData.get() + fBegin, I * sizeof(TPair));
    ++fBegin;
  } else {
    std::memmove(fData.get() + fBegin + I, fData.get() + fBegin + I + 1, (n - I - 1) * sizeof(TPair));
    --fEnd;
  }
}

void TSkipListKeys::Append(const TSkipListKeys& Source) {
  size_t m = Source.size();
  if (m == 0) return;
  // Checks only the room behind the pairs; Reserve may then just slide them to the middle instead
  // of allocating.
  if (m > fCapacity - fEnd) Reserve(size() + m, 0);
  std::memcpy(fData.get() + fEnd, Source.fData.get() + Source.fBegin, m * sizeof(TPair));
  fEnd += m;
}

void TSkipListKeys::Prepend(const TSkipListKeys& Source) {
  size_t m = Source.size();
  if (m == 0) return;
  // The lead of m puts the current pairs at least m places in, so the subtraction from fBegin
  // below cannot go under zero.
  if (m > fBegin) Reserve(size() + m, m);
  fBegin -= m;
  std::memcpy(fData.get() + fBegin, Source.fData.get() + Source.fBegin, m * sizeof(TPair));
}

// The target gets its room and its copy before this array is cut at I, so a failed allocation
// leaves the pairs here complete.
void TSkipListKeys::SplitTo(size_t I, TSkipListKeys& Target) {
  size_t m = size() - I;
  Target.clear();
  if (m > Target.fCapacity - Target.fEnd) Target.Reserve(m, 0);
  if (m) std::memcpy(Target.fData.get() + Target.fEnd, fData.get() + fBegin + I, m * sizeof(TPair));
  Target.fEnd += m;
  fEnd = fBegin + I;
}

void TSkipListKeys::Assign(const TPair* Pairs, size_t N) {
  if (N > fCapacity) {
    // The old pairs are not carried over, as they are about to be replaced; that is why this does
    // not go through Reserve.
    size_t capacity = std::max<size_t>(16, fCapacity);
    while (capacity < N + N / 4 + 2)
      capacity *= 2;
    std::unique_ptr<TPair[]> data(new TPair[capacity]);
    fData = std::move(data);
    fCapacity = capacity;
  }
  // room at both ends, as Reserve leaves it
  fBegin = (fCapacity - N) / 2;
  fEnd = fBegin + N;
  if (N) std::memcpy(fData.get() + fBegin, Pairs, N * sizeof(TPair));
}

void SeedSkipListLevels(uint64_t Seed) {
  gLevelState = Seed ? Seed : 0x9E3779B97F4A7C15ull;
}

TUnrolledSkipList::TUnrolledSkipList() {
  Initialize();
}

TUnrolledSkipList::~TUnrolledSkipList() {
  Finalize();
  // An enumerator may outlive the list. With fItems null its MoveNext returns false and its
  // destructor does not touch fEnums.
  for (TUnrolledSkipListEnumerator* e : fEnums)
    e->fItems = nullptr;
}

PSkipListBucket TUnrolledSkipList::CreateBucket(int32_t LevelCount) {
  auto* b = new TSkipListBucket;
  b->LevelCount = LevelCount;
  return b;
}

// Returns the level 0 successor, read before the bucket is freed, so that Finalize can walk from
// the header until the trailer's null link.
PSkipListBucket TUnrolledSkipList::DestroyBucket(PSkipListBucket Bucket) {
  PSkipListBucket next = Bucket->Level[0].Next;
  delete Bucket;
  return next;
}

// Even an empty list has one real bucket, so fFirst and fLast can be used without a null check.
// fKeyed and the enumerators are left as they are.
void TUnrolledSkipList::Initialize() {
  fCount = 0;
  fLevel = 1;
  fHeader = CreateBucket(SkipListMaxLevel);
  fTrailer = CreateBucket(SkipListMaxLevel);
  fFirst = fLast = CreateBucket(1);
  fFirst->List.SetCapacity(BucketCapacity);
  for (int32_t i = 0; i < SkipListMaxLevel; i++) {
    fHeader->Level[i] = {fTrailer, SentinelWidth};
    fTrailer->Level[i] = {nullptr, SentinelWidth};
  }
  // The header holds no items, so its distance to the first bucket is zero and a descent steps
  // over it at once.
  fHeader->Level[0] = {fFirst, 0};
  fFirst->Level[0] = {fTrailer, SentinelWidth};
  fFirst->Prev = fHeader;
  fTrailer->Prev = fFirst;
  fCache = nullptr;
  fCacheOffset = 0;
}

void TUnrolledSkipList::Finalize() {
  for (PSkipListBucket b = fHeader; b;)
    b = DestroyBucket(b);
  fHeader = fTrailer = fFirst = fLast = nullptr;
  fCache = nullptr;
}

void TUnrolledSkipList::Clear() {
  Changed();
  Finalize();
  Initialize();
  for (TUnrolledSkipListEnumerator* e : fEnums) {
    e->Bucket = fFirst;
    e->Offset = e->fOrder == ledForward ? -1 : 0;
  }
}

// Takes the remembered bucket if the position lies in it, else walks down from the top level. With
// buckets of 600 and 500 items, Index 700 passes the first, leaving offset 100 and a cached start
// of 600. Index equal to the count gives the last bucket with an offset one past its items.
PSkipListBucket TUnrolledSkipList::BucketFor(int32_t Index, int32_t& Offset) {
  if (CacheSkipListIndexes && fCache && fCacheOffset <= Index &&
      Index < fCacheOffset + fCache->List.Count()) {
    Offset = Index - fCacheOffset;
    return fCache;
  }
  PSkipListBucket b = fHeader;
  uint32_t r = uint32_t(Index);
  for (int32_t i = fLevel - 1; i >= 0; i--)
    while (r >= b->Level[i].Width) {
      r -= b->Level[i].Width;
      b = b->Level[i].Next;
    }
  Offset = int32_t(r);
  if (CacheSkipListIndexes) {
    fCache = b;
    fCacheOffset = Index - int32_t(r);
  }
  return b;
}

void* TUnrolledSkipList::Get(int32_t Index) {
  int32_t offset;
  PSkipListBucket b = BucketFor(Index, offset);
  return b->List.Get(offset);
}

void TUnrolledSkipList::Put(int32_t Index, void* Item) {
  int32_t offset;
  PSkipListBucket b = BucketFor(Index, offset);
  b->List.Put(offset, Item);
  // The keys of the new item are unknown here, so the whole bucket loses its keys; the next keyed
  // search that lands in it makes them again.
  Unkey(b);
  Changed();
}

void TUnrolledSkipList::SetKeyed(bool Value) {
  Changed();
  fKeyed = Value;
  for (PSkipListBucket b = fFirst; b && b != fTrailer; b = b->Level[0].Next)
    Unkey(b);
}

int32_t TUnrolledSkipList::Add(void* Item) {
  int32_t index = fCount;
  Insert(index, Item);
  return index;
}

// Reassigns enumerators standing at FromOffset or later. With the default of 0, a forward one
// still waiting at -1 stays with From.
void TUnrolledSkipList::MoveEnums(PSkipListBucket From, PSkipListBucket To, int32_t Shift,
                                  int32_t FromOffset) {
  for (TUnrolledSkipListEnumerator* e : fEnums)
    if (e->Bucket == From && e->Offset >= FromOffset) {
      e->Bucket = To;
      e->Offset += Shift;
    }
}

void TUnrolledSkipList::Insert(int32_t Index, void* Item) {
  InsertAt(Index, Item, nullptr);
}

void TUnrolledSkipList::InsertKeyed(int32_t Index, void* Item, uint64_t Key, uint64_t Key2) {
  const uint64_t keys[2] = {Key, Key2};
  InsertAt(Index, Item, keys);
}

// Shared by plain and keyed inserts; Key is null or points to two keys. It picks the bucket,
// splits it if full, corrects the widths, and only then stores the item, its keys and the
// enumerators' places.
void TUnrolledSkipList::InsertAt(int32_t Index, void* Item, const uint64_t* Key) {
  Changed();
  PSkipListBucket target;
  int32_t offset;
  // Appending needs no descent. Links that pass over the last bucket end in the trailer, and their
  // sentinels need not be exact, so only the bucket's own links are widened.
  if (Index == fCount && fLast->List.Count() < SplitAtEnds) {
    target = fLast;
    offset = Index - (fCount - target->List.Count());
    for (int32_t i = 0; i < target->LevelCount; i++)
      target->Level[i].Width++;
  } else if (Index == 0 && fFirst->List.Count() < SplitAtEnds) {
    target = fFirst;
    offset = 0;
    for (int32_t i = 0; i < target->LevelCount; i++)
      target->Level[i].Width++;
    // Above the first bucket's levels it is the header's links that pass over it, so they grow
    // instead.
    for (int32_t i = target->LevelCount; i < fLevel; i++)
      fHeader->Level[i].Width++;
  } else {
    // U[i] is the bucket where the descent left level i, whose link there spans the insert
    // position; S[i] is the number of items passed on that level. Both are needed to link in a new
    // bucket with exact widths.
    PSkipListBucket U[SkipListMaxLevel];
    uint32_t S[SkipListMaxLevel];
    PSkipListBucket b = fHeader;
    uint32_t r = uint32_t(Index);
    for (int32_t i = fLevel - 1; i >= 0; i--) {
      S[i] = 0;
      while (r >= b->Level[i].Width) {
        r -= b->Level[i].Width;
        S[i] += b->Level[i].Width;
        b = b->Level[i].Next;
      }
      U[i] = b;
    }
    target = b;
    offset = int32_t(r);
    int32_t threshold = (Index == 0 || Index == fCount) ? SplitAtEnds : SplitInside;
    if (target->List.Count() >= threshold) {
      int32_t L = RandomLevel();
      // Levels not used so far start at the header, whose links there already lead to the trailer.
      if (L > fLevel) {
        for (int32_t j = fLevel; j < L; j++) {
          U[j] = fHeader;
          S[j] = 0;
        }
        fLevel = L;
      }
      PSkipListBucket B = CreateBucket(L);
      if (target == fLast) fLast = B;
      // kept keys go with their items
      B->Keyed = target->Keyed;
      int32_t count = target->List.Count();
      if (Index == 0) {
        // The new bucket takes over all items and the old one stays in front, empty. This way
        // fFirst and the links into it need no change, and the new bucket is linked behind it as
        // in the other cases.
        target->List.Swap(B->List);
        target->List.SetCapacity(BucketCapacity);
        target->Keys.swap(B->Keys);
        B->LastKey = target->LastKey;
        B->LastKey2 = target->LastKey2;
        MoveEnums(target, B, 0);
      } else if (offset < count) {
        int32_t keep = count / 2;
        B->List.SetCapacity(std::max(BucketCapacity, count - keep));
        for (int32_t i = keep; i < count; i++)
          B->List.Add(target->List.Get(i));
        // Only the items from keep on were copied, so the enumerators from that offset follow them
        // below, shifted back by keep.
        target->List.SetCount(keep);
        if (target->Keyed) {
          target->Keys.SplitTo(size_t(keep), B->Keys);
          KeepLast(B);
          KeepLast(target);
        }
        MoveEnums(target, B, -keep, keep);
      } else {
        B->List.SetCapacity(BucketCapacity);
        // a reverse enumerator waiting after the last item stays with the end of the list
        MoveEnums(target, B, -count, count);
      }
      int32_t n = target->List.Count();
      uint32_t m = uint32_t(n);
      // m is the distance from U[j] to the new bucket: the items left in the target plus those
      // passed on all levels below j. With 640 left and S[0] = 900, the link at level 0 gets 640
      // and the one at level 1 gets 1540. The new bucket's link takes the rest of the old width.
      for (int32_t j = 0; j < L; j++) {
        if (j > 0) m += S[j - 1];
        B->Level[j].Next = U[j]->Level[j].Next;
        B->Level[j].Width = U[j]->Level[j].Width - m;
        U[j]->Level[j].Next = B;
        U[j]->Level[j].Width = m;
      }
      B->Prev = target;
      B->Level[0].Next->Prev = B;
      // The test for zero keeps a front insert in the emptied first bucket; there n is 0 too, and
      // the second condition alone would send the item to the new one.
      if (offset != 0 && offset >= n) {
        offset -= n;
        target = B;
      }
    }
    // Exactly one link per level spans the new item: the target's own where it has the level, else
    // that of the bucket the descent left there.
    for (int32_t i = 0; i < target->LevelCount; i++)
      target->Level[i].Width++;
    for (int32_t j = target->LevelCount; j < fLevel; j++)
      U[j]->Level[j].Width++;
  }
  // an empty bucket of a keyed list starts keeping keys with its first keyed item
  if (Key && fKeyed && target->List.Count() == 0) Unkey(target), target->Keyed = true;
  target->List.Insert(offset, Item);
  // Keys must match the items one for one, so an item that comes without keys costs the bucket all
  // of its keys.
  if (target->Keyed) {
    if (Key) {
      target->Keys.Insert(size_t(offset), {Key[0], Key[1]}, size_t(target->List.Capacity()));
      KeepLast(target);
    } else {
      Unkey(target);
    }
  }
  fCount++;
  fCache = target;
  fCacheOffset = Index - offset;
  // An enumerator on the item that was at this offset moves on with it, so it does not meet that
  // item twice.
  for (TUnrolledSkipListEnumerator* e : fEnums)
    if (e->Bucket == target && e->Offset >= offset) e->Offset++;
}

// Unlinks and frees R. U must hold R's predecessor on each of R's levels; its link takes over R's
// width, so the distance to what follows stays right.
void TUnrolledSkipList::RemoveBucket(PSkipListBucket R, PSkipListBucket* U) {
  for (int32_t i = 0; i < R->LevelCount; i++) {
    U[i]->Level[i].Next = R->Level[i].Next;
    U[i]->Level[i].Width += R->Level[i].Width;
  }
  PSkipListBucket next = R->Level[0].Next;
  next->Prev = R->Prev;
  if (fFirst == R) fFirst = next;
  if (fLast == R) fLast = R->Prev;
  if (fCache == R) fCache = nullptr;
  for (TUnrolledSkipListEnumerator* e : fEnums)
    if (e->Bucket == R) {
      bool hasNext = next != fTrailer, hasPrev = R->Prev != fHeader;
      // A forward enumerator goes before the first item of the next bucket; a reverse one with
      // nothing before it gets offset 0 there, so its next MoveNext ends.
      if ((e->fOrder == ledForward && hasNext) || !hasPrev) {
        e->Bucket = next;
        e->Offset = e->fOrder == ledForward ? -1 : 0;
      } else if (e->fOrder == ledForward) {
        // With no bucket after R it stands on the last remaining item, and so still meets items
        // appended later.
        e->Bucket = R->Prev;
        e->Offset = R->Prev->List.Count() - 1;
      } else {
        // One past the last item, so that the next step back returns that item.
        e->Bucket = R->Prev;
        e->Offset = R->Prev->List.Count();
      }
    }
  DestroyBucket(R);
  // A header link with a sentinel width leads straight to the trailer, so the level is empty and
  // would only lengthen each descent.
  while (fLevel > 1 && fHeader->Level[fLevel - 1].Width > TopLevelLimit)
    fLevel--;
}

// Removes and returns the item; the caller keeps ownership. C ends up as the bucket holding the
// item and R as the one to unlink, if any. Small neighbours are merged before the item is taken
// out, and R is unlinked last, when widths and enumerators are settled.
void* TUnrolledSkipList::Delete(int32_t Index) {
  Changed();
  PSkipListBucket C;
  PSkipListBucket R = nullptr;
  PSkipListBucket U[SkipListMaxLevel];
  int32_t offset;
  // The two quick ways need a second item in the bucket, so they never leave it empty and need no
  // predecessors; they do not merge either.
  if (Index == fCount - 1 && fLast->List.Count() > 1) {
    C = fLast;
    offset = C->List.Count() - 1;
    for (int32_t i = 0; i < C->LevelCount; i++)
      C->Level[i].Width--;
  } else if (Index == 0 && fFirst->List.Count() > 1) {
    C = fFirst;
    offset = 0;
    for (int32_t i = 0; i < C->LevelCount; i++)
      C->Level[i].Width--;
    for (int32_t i = C->LevelCount; i < fLevel; i++)
      fHeader->Level[i].Width--;
  } else {
    PSkipListBucket b = fHeader;
    uint64_t r = uint32_t(Index);
    for (int32_t i = fLevel - 1; i >= 0; i--) {
      for (;;) {
        PSkipListBucket next = b->Level[i].Next;
        uint64_t w = b->Level[i].Width;
        // Stops before the first bucket that ends after the position, so U[i] is a true
        // predecessor on each level. An insert's descent would stop in the bucket itself, which
        // could then not be unlinked.
        if (w + uint64_t(next->List.Count()) > r) break;
        r -= w;
        b = next;
      }
      U[i] = b;
    }
    PSkipListBucket T = U[0]->Level[0].Next;
    // What is left of r counts from the first item of U[0], so its items are taken off. The header
    // counts none.
    offset = int32_t(r) - U[0]->List.Count();
    int32_t uc = U[0]->List.Count(), tc = T->List.Count();
    PSkipListBucket N = T->Level[0].Next;
    if (U[0] != fHeader && uc + tc <= MergeLimit) {
      U[0]->List.Append(T->List);
      if (U[0]->Keyed && T->Keyed) {
        U[0]->Keys.Append(T->Keys);
      } else {
        Unkey(U[0]);
      }
      MoveEnums(T, U[0], uc);
      offset += uc;
      C = U[0];
      R = T;
    } else if (N != fTrailer && tc + N->List.Count() <= MergeLimit) {
      N->List.Prepand(T->List);
      if (N->Keyed && T->Keyed) {
        N->Keys.Prepend(T->Keys);
      } else {
        Unkey(N);
      }
      // The next bucket's own enumerators must shift first; in the other order those coming from T
      // would be shifted as well.
      MoveEnums(N, N, tc);
      MoveEnums(T, N, 0);
      for (int32_t i = 0; i < N->LevelCount; i++)
        N->Level[i].Width += uint32_t(tc);
      // T's links at levels N also has now end at N's moved items; above N's levels they still span
      // N and are handed on to U when T is unlinked.
      for (int32_t i = 0; i < std::min(T->LevelCount, N->LevelCount); i++)
        T->Level[i].Width -= uint32_t(tc);
      // On levels that N has and T has not, the link into N comes from U[j]. N now begins tc items
      // earlier, so that link gets shorter.
      for (int32_t j = T->LevelCount; j < N->LevelCount; j++)
        U[j]->Level[j].Width -= uint32_t(tc);
      C = N;
      R = T;
    } else if (tc == 1 && fFirst != fLast) {
      C = T;
      R = T;
    } else {
      C = T;
    }
    // The item leaves C, so C's links, and above its levels the links passing over it, shrink by
    // one. The width of R's links is still to be folded into U by RemoveBucket.
    for (int32_t i = 0; i < C->LevelCount; i++)
      C->Level[i].Width--;
    for (int32_t j = C->LevelCount; j < fLevel; j++)
      U[j]->Level[j].Width--;
  }
  void* item = C->List.Get(offset);
  C->List.Delete(offset);
  if (C->Keyed) {
    C->Keys.Erase(size_t(offset));
    KeepLast(C);
  }
  fCount--;
  fCache = C;
  fCacheOffset = Index - offset;
  // A forward enumerator on the deleted item steps back, so its next move reaches the item after
  // it. A reverse one stays, as it steps back by itself.
  for (TUnrolledSkipListEnumerator* e : fEnums)
    if (e->Bucket == C && (e->Offset > offset || (e->Offset == offset && e->fOrder == ledForward)))
      e->Offset--;
  if (R) RemoveBucket(R, U);
  if (fCount == 0 && fFirst->LevelCount > 1) {
    // the last bucket standing drops its upper levels, so an empty list is back at one level
    for (int32_t i = 1; i < fFirst->LevelCount; i++)
      fHeader->Level[i] = {fTrailer, SentinelWidth};
    fFirst->LevelCount = 1;
    fLevel = 1;
  }
  // Puts back the links Initialize gives, with exact widths for the next insert to build on.
  if (fCount == 0) {
    fLevel = 1;
    fHeader->Level[0] = {fFirst, 0};
    fFirst->Level[0] = {fTrailer, SentinelWidth};
  }
  return item;
}

// Merges the sorted runs in one pass over the buckets; Runs must be in list order and Offsets
// refer to the stored items before the merge. Widths and fCount are out of date during the pass
// and are set by Rewidth at the end, also when an allocation fails.
void TUnrolledSkipList::MergeRuns(const TSkipListItem* Items, const int32_t* Offsets,
                                  const std::vector<TSortedRun>& Runs) {
  Changed();
  fCache = nullptr;
  // the last bucket of each level before the place reached, for linking new buckets in
  PSkipListBucket pred[SkipListMaxLevel];
  for (PSkipListBucket& p : pred)
    p = fHeader;
  std::vector<void*> items;
  std::vector<TSkipListKeys::TPair> keys;
  size_t run = 0;
  try {
    for (PSkipListBucket b = fFirst; b != fTrailer && run < Runs.size();) {
      // Read before new buckets are linked in behind b, so the pass goes on with the old successor
      // and does not visit them.
      PSkipListBucket next = b->Level[0].Next;
      if (Runs[run].Bucket != b) {
        for (int32_t i = 0; i < b->LevelCount; i++)
          pred[i] = b;
        b = next;
        continue;
      }
      const TSortedRun& r = Runs[run++];
      int32_t n = b->List.Count(), total = n + r.Count;
      // an empty bucket of a keyed list keeps the keys of its first items
      bool keyed = fKeyed && (b->Keyed || n == 0);
      // the bucket's items written: its keys kept or dropped, and it is the way down for what follows
      auto settle = [&] {
        if (keyed) {
          b->Keyed = true;
          KeepLast(b);
        } else {
          Unkey(b);
        }
        for (int32_t i = 0; i < b->LevelCount; i++)
          pred[i] = b;
      };
      if (total <= SplitInside) {
        // in place: room first (nothing fails once items move), then a merge from the back, so
        // the items before the first new one stay where they are
        if (b->List.Capacity() < total) b->List.SetCapacity(std::max(total, BucketCapacity));
        b->List.Normalize();
        if (keyed) b->Keys.resize(size_t(total));
        b->List.SetCount(total);
        void** list = b->List.Normalize();
        TSkipListKeys::TPair* pairs = keyed ? &b->Keys.At(0) : nullptr;
        // From the back, each stretch of stored items moves straight to its final place. Stored
        // 10, 20, 30 with 15 at offset 1 and 35 at offset 3: 35 goes to place 4, then 20 and 30
        // move to places 2 and 3, 15 goes to place 1, and 10 is not touched.
        int32_t w = total, from = n;
        for (int32_t i = r.First + r.Count - 1; i >= r.First; --i) {
          int32_t at = Offsets[i], k = from - at;
          w -= k;
          std::memmove(list + w, list + at, size_t(k) * sizeof(void*));
          if (keyed) std::memmove(pairs + w, pairs + at, size_t(k) * sizeof(TSkipListKeys::TPair));
          from = at;
          --w;
          list[w] = Items[i].Item;
          if (keyed) pairs[w] = {Items[i].Key, Items[i].Key2};
        }
        settle();
        b = next;
        continue;
      }
      // Too many for one bucket: stored and new items are merged front to back into the scratch
      // arrays, because the bucket's own storage is about to be overwritten. The scratch arrays
      // are reused from run to run.
      void** stored = b->List.Normalize();
      const TSkipListKeys::TPair* storedKeys = keyed && n > 0 ? &b->Keys.At(0) : nullptr;
      items.resize(size_t(total));
      if (keyed) keys.resize(size_t(total));
      int32_t from = 0, out = 0;
      auto copyStored = [&](int32_t To) {
        int32_t k = To - from;
        if (k <= 0) return;
        std::memcpy(items.data() + out, stored + from, size_t(k) * sizeof(void*));
        if (keyed)
          std::memcpy(keys.data() + out, storedKeys + from, size_t(k) * sizeof(TSkipListKeys::TPair));
        out += k;
        from = To;
      };
      for (int32_t i = r.First, e = r.First + r.Count; i < e; ++i) {
        copyStored(Offsets[i]);
        items[size_t(out)] = Items[i].Item;
        if (keyed) keys[size_t(out)] = {Items[i].Key, Items[i].Key2};
        ++out;
      }
      copyStored(n);
      // grown past a split: pieces of about a bucket's capacity
      int32_t pieces = (total + BucketCapacity - 1) / BucketCapacity;
      // Spreads the items evenly. A total of 3000 gives three pieces starting at 0, 1000 and 2000;
      // 1281 gives pieces of 640 and 641. The product is taken in 64 bits so that it cannot
      // overflow.
      auto pieceStart = [&](int32_t P) { return int32_t(int64_t(total) * P / pieces); };
      // New buckets are owned here until all are filled, so if one cannot be allocated the rest
      // are freed and b is still unchanged.
      std::vector<std::unique_ptr<TSkipListBucket>> made;
      for (int32_t p = 1; p < pieces; ++p) {
        made.push_back(std::make_unique<TSkipListBucket>());
        TSkipListBucket* B = made.back().get();
        B->LevelCount = RandomLevel();
        int32_t at = pieceStart(p), count = pieceStart(p + 1) - at;
        B->List.SetCapacity(std::max(BucketCapacity, count));
        B->List.Assign(items.data() + at, count);
        if (keyed) {
          B->Keys.Assign(keys.data() + at, size_t(count));
          B->Keyed = true;
          KeepLast(B);
        }
      }
      // room first: nothing fails once the bucket's items are written
      int32_t first = pieceStart(1);
      if (b->List.Capacity() < first) b->List.SetCapacity(first);
      if (keyed) b->Keys.Assign(keys.data(), size_t(first));
      b->List.Assign(items.data(), first);
      settle();
      PSkipListBucket prev = b;
      for (auto& m : made) {
        PSkipListBucket B = m.release();
        if (B->LevelCount > fLevel) fLevel = B->LevelCount;
        // After settle, pred holds b on b's levels and an earlier bucket or the header above them.
        // Advancing it to B makes the next piece follow this one on each shared level.
        for (int32_t i = 0; i < B->LevelCount; i++) {
          B->Level[i].Next = pred[i]->Level[i].Next;
          pred[i]->Level[i].Next = B;
          pred[i] = B;
        }
        B->Prev = prev;
        B->Level[0].Next->Prev = B;
        prev = B;
      }
      if (fLast == b) fLast = prev;
      b = next;
    }
  } catch (...) {
    // the items merged so far stay, counted
    Rewidth();
    throw;
  }
  Rewidth();
}

// Rebuilds the widths from the level 0 chain and the buckets' counts alone, so it needs correct
// links but no correct widths. It allocates nothing and can run while an exception is under way.
void TUnrolledSkipList::Rewidth() noexcept {
  PSkipListBucket last[SkipListMaxLevel];
  int64_t lastAt[SkipListMaxLevel];
  for (int32_t i = 0; i < SkipListMaxLevel; i++) {
    last[i] = fHeader;
    lastAt[i] = 0;
  }
  int64_t at = 0;
  for (PSkipListBucket b = fFirst; b != fTrailer; b = b->Level[0].Next) {
    for (int32_t i = 0; i < b->LevelCount; i++) {
      // With buckets of 600, 500 and 400 items, the middle one without level 1, the third starts
      // at 1100, so the first one's link on level 1 gets 1100.
      last[i]->Level[i].Width = uint32_t(at - lastAt[i]);
      last[i] = b;
      lastAt[i] = at;
    }
    at += b->List.Count();
  }
  // links into the trailer: the sentinel and the items still ahead
  for (int32_t i = 0; i < fLevel; i++)
    last[i]->Level[i].Width = uint32_t(SentinelWidth + (at - lastAt[i]));
  fCount = int32_t(at);
}

// Compares the pointers themselves, not what they point to, bucket by bucket from the front.
// Returns the first match, or -1.
int32_t TUnrolledSkipList::IndexOf(void* Item) const {
  int32_t base = 0;
  for (PSkipListBucket b = fFirst; b != fTrailer; b = b->Level[0].Next) {
    const TDeque& d = b->List;
    for (int32_t i = 0, n = d.Count(); i < n; i++)
      if (d.Get(i) == Item) return base + i;
    base += d.Count();
  }
  return -1;
}

// A change makes the directory stale and restarts the count of searches, so a list that is
// searched and changed in turn does not pay for rebuilding it.
bool TUnrolledSkipList::DirectoryReady() {
  if (fDirectoryChanges == fChanges) return true;
  if (fSearchedChanges != fChanges) {
    fSearchedChanges = fChanges;
    fSearches = 0;
  }
  // The 64th search in a row without a change builds the directory; the ones before it walk the
  // links.
  if (++fSearches < DirectoryAfter) return false;
  fDirectory.clear();
  int32_t base = 0;
  for (PSkipListBucket b = fFirst; b != fTrailer; b = b->Level[0].Next) {
    int32_t n = b->List.Count();
    // An empty bucket has no last item to compare with and is left out.
    if (n > 0) fDirectory.push_back(EntryOf(b, base));
    base += n;
  }
  fDirectoryChanges = fChanges;
  return true;
}

bool TUnrolledSkipList::Find(void* Item, int32_t& Index, const TComparator& Comparer) {
  return FindBy(Index, [&](void* stored) { return Comparer(stored, Item); });
}

// One bucket is sorted where it is. Several are copied out, sorted, and appended again to a
// cleared list, which fills the buckets: 2000 items end as 1024 and 976. Kept keys are lost either
// way, and open enumerators go back to the start when the list is rebuilt.
void TUnrolledSkipList::Sort(const TComparator& Comparer, int32_t MaximumThreadCount) {
  Changed();
  if (fCount <= 1) return;
  if (fFirst == fLast) {
    fFirst->List.Sort(Comparer);
    Unkey(fFirst);
    return;
  }
  std::vector<void*> items;
  items.reserve(size_t(fCount));
  for (PSkipListBucket b = fFirst; b != fTrailer; b = b->Level[0].Next)
    for (int32_t i = 0, n = b->List.Count(); i < n; i++)
      items.push_back(b->List.Get(i));
  // sorted apart from the list, so a raising comparison leaves the list untouched
  MergeSortList(items.data(), 0, int32_t(items.size()) - 1, Comparer, MaximumThreadCount, false);
  Clear();
  for (void* p : items)
    Insert(fCount, p);
}

IRef<IListEnumerator> TUnrolledSkipList::GetEnumerator(TListEnumeratorDirection Direction) {
  return IRef<IListEnumerator>(new TUnrolledSkipListEnumerator(this, Direction));
}

std::vector<int32_t> TUnrolledSkipList::BucketCounts() const {
  std::vector<int32_t> counts;
  for (PSkipListBucket b = fFirst; b != fTrailer; b = b->Level[0].Next)
    counts.push_back(b->List.Count());
  return counts;
}

// Walks level 0 first to learn each bucket's position, then tests each used level against those
// positions, and the kept keys last. Fault may be null. Looking up positions is a linear search,
// so it is slow on long lists.
bool TUnrolledSkipList::CheckStructure(std::string* Fault) const {
  auto fail = [&](const std::string& why) {
    if (Fault) *Fault = why;
    return false;
  };
  // positions of every bucket's first item
  std::vector<PSkipListBucket> buckets;
  std::vector<int64_t> pos;
  int64_t total = 0;
  PSkipListBucket prev = fHeader;
  for (PSkipListBucket b = fHeader->Level[0].Next; b != fTrailer; b = b->Level[0].Next) {
    if (!b) return fail("level 0 does not reach the trailer");
    if (b->Prev != prev) return fail("Prev link broken");
    if (b->LevelCount < 1 || b->LevelCount > SkipListMaxLevel) return fail("bad level count");
    // Only a list with a single bucket may have an empty one.
    if (b->List.Count() == 0 && (buckets.size() > 0 || b->Level[0].Next != fTrailer))
      return fail("empty bucket in a list of several buckets");
    buckets.push_back(b);
    pos.push_back(total);
    total += b->List.Count();
    prev = b;
  }
  if (fTrailer->Prev != prev) return fail("trailer Prev broken");
  if (buckets.empty()) return fail("no bucket");
  if (buckets.front() != fFirst || buckets.back() != fLast) return fail("first/last wrong");
  if (total != fCount)
    return fail("count " + std::to_string(fCount) + " but buckets hold " + std::to_string(total));
  auto posOf = [&](PSkipListBucket b) -> int64_t {
    // The header shares position 0 with the first bucket, which is why its link to that bucket has
    // width 0.
    if (b == fHeader) return 0;
    auto it = std::find(buckets.begin(), buckets.end(), b);
    return it == buckets.end() ? -1 : pos[size_t(it - buckets.begin())];
  };
  for (int32_t i = 0; i < fLevel; i++) {
    PSkipListBucket b = fHeader;
    while (b != fTrailer) {
      PSkipListBucket next = b->Level[i].Next;
      if (!next) return fail("null link at level " + std::to_string(i));
      if (next != fTrailer) {
        if (next->LevelCount <= i) return fail("link to a bucket without the level");
        int64_t want = posOf(next) - posOf(b);
        if (int64_t(b->Level[i].Width) != want)
          return fail("width at level " + std::to_string(i) + " is " + std::to_string(b->Level[i].Width) +
                      ", expected " + std::to_string(want));
      } else if (b->Level[i].Width <= TopLevelLimit) {
        return fail("trailer link without sentinel width at level " + std::to_string(i));
      }
      b = next;
    }
  }
  for (PSkipListBucket b : buckets) {
    if (b->LevelCount > fLevel) return fail("bucket above the level in use");
    if (!b->Keyed) continue;
    size_t n = size_t(b->List.Count());
    if (b->Keys.size() != n) return fail("keys beside a bucket's items miscounted");
    if (n > 0 && (b->LastKey != b->Keys.back().First || b->LastKey2 != b->Keys.back().Second))
      return fail("a bucket's last keys are not its last item's");
  }
  return true;
}

// Starts one place outside the items, so the first MoveNext lands on the first or last one.
// Registering in fEnums is what lets the list shift it on inserts and deletes.
TUnrolledSkipListEnumerator::TUnrolledSkipListEnumerator(TUnrolledSkipList* Items,
                                                         TListEnumeratorDirection Order)
    : fItems(Items), fOrder(Order) {
  if (Order == ledForward) {
    Bucket = Items->fFirst;
    Offset = -1;
  } else {
    Bucket = Items->fLast;
    Offset = Bucket->List.Count();
  }
  Items->fEnums.push_back(this);
}

TUnrolledSkipListEnumerator::~TUnrolledSkipListEnumerator() {
  if (!fItems) return;
  auto& v = fItems->fEnums;
  v.erase(std::find(v.begin(), v.end(), this));
}

// Bucket and Offset are written only when an item was found. At the end the enumerator thus stays
// on its last item, and a later call can still reach items added beyond it.
bool TUnrolledSkipListEnumerator::MoveNext() {
  if (!fItems) return false;
  PSkipListBucket b = Bucket;
  if (fOrder == ledForward) {
    int32_t o = Offset + 1;
    // Moves on past the end of a bucket, and over empty ones, but not beyond the last.
    while (o >= b->List.Count() && b != fItems->fLast && b != fItems->fTrailer) {
      b = b->Level[0].Next;
      o = 0;
    }
    if (b == fItems->fTrailer || o >= b->List.Count()) return false;
    Bucket = b;
    Offset = o;
    return true;
  }
  int32_t o = Offset - 1;
  while (o < 0 && b != fItems->fFirst) {
    b = b->Prev;
    o = b->List.Count() - 1;
  }
  if (o < 0) return false;
  Bucket = b;
  Offset = o;
  return true;
}
